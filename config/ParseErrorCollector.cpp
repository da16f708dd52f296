/*
 * Copies each reported error out of the parser's exception into a list that can be read after the
 * parse; errors and fatal errors are stored alike.
 */
#include "config/ParseErrorCollector.h"

#include "config/XmlText.h"

#include <xercesc/sax/SAXParseException.hpp>

namespace solvane::config {

void ParseErrorCollector::warning(const xercesc::SAXParseException&) {}

void ParseErrorCollector::error(const xercesc::SAXParseException& e)
{
    Record(e);
}

void ParseErrorCollector::fatalError(const xercesc::SAXParseException& e)
{
    Record(e);
}

void ParseErrorCollector::resetErrors()
{
    errors_.clear();
}

void ParseErrorCollector::Record(const xercesc::SAXParseException& e)
{
    // The text is converted now, so the entry does not depend on the exception's lifetime.
    errors_.push_back({e.getLineNumber(), e.getColumnNumber(), ToUtf8(e.getMessage())});
}

}  // namespace solvane::config
