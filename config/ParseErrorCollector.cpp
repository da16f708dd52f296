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
    first_.clear();
}

void ParseErrorCollector::Record(const xercesc::SAXParseException& e)
{
    if (HasError())
        return;
    first_ = ToUtf8(e.getSystemId()) + ", line " + std::to_string(e.getLineNumber()) + ", column "
        + std::to_string(e.getColumnNumber()) + ": " + ToUtf8(e.getMessage());
}

}  // namespace solvane::config
