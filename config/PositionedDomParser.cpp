/*
 * Notes the scanner's position for each element while the tree is being built, keyed by node
 * address, so that ErrorAt can look a node up after the parse.
 */
#include "config/PositionedDomParser.h"

#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/internal/XMLScanner.hpp>

namespace solvane::config {

DocumentError PositionedDomParser::ErrorAt(const xercesc::DOMNode* node, std::string message) const
{
    const auto it = positions_.find(node);
    if (it == positions_.end())
        return {0, 0, std::move(message)};
    return {it->second.first, it->second.second, std::move(message)};
}

void PositionedDomParser::DisallowDocumentType()
{
    getScanner()->setDisallowDTD(true);
}

void PositionedDomParser::startElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId,
                                       const XMLCh* elemPrefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                                       XMLSize_t attrCount, bool isEmpty, bool isRoot)
{
    // The base class has to run first: it creates the node that getCurrentNode() returns below,
    // and without it the position would be filed under another node.
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    // The element just made stays the current node even when it was empty and
    // has already been closed.
    const xercesc::Locator* where = getScanner()->getLocator();
    // Assignment replaces an older entry, so an address used again for a new node gets the new
    // position.
    positions_[getCurrentNode()] = {where->getLineNumber(), where->getColumnNumber()};
}

}  // namespace solvane::config
