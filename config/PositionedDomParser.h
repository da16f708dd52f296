#pragma once

#include "config/DocumentError.h"

#include <xercesc/parsers/XercesDOMParser.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace solvane::config {

// A DOM parser that remembers where each element's start tag ends, so that a
// problem found in the tree after parsing can still name its line and column.
class PositionedDomParser final : public xercesc::XercesDOMParser {
public:
    // The message placed at the element's start tag; at no place (0, 0) for
    // nullptr or a node that is not an element.
    DocumentError ErrorAt(const xercesc::DOMNode* node, std::string message) const;

    // A document type declaration is a fatal error, not read.
    void DisallowDocumentType();

    void startElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                      bool isRoot) override;

private:
    std::unordered_map<const xercesc::DOMNode*, std::pair<std::uint64_t, std::uint64_t>> positions_;
};

}  // namespace solvane::config
