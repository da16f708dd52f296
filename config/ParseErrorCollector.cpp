/*
 * Stores parse errors up to a fixed number and only counts those beyond it, so memory stays
 * bounded; the count becomes an extra entry when the list is asked for.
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
    more_ = 0;
}

const std::vector<DocumentError>& ParseErrorCollector::Errors() const
{
    if (more_ == 0)
        return errors_;
    // Built in a copy so that errors_ keeps only real errors: with 1000 kept and 7 counted, the
    // caller gets 1001 entries. The next call overwrites the list returned here.
    withCount_ = errors_;
    withCount_.push_back({0, 0, "and " + std::to_string(more_) + " more errors"});
    return withCount_;
}

void ParseErrorCollector::Record(const xercesc::SAXParseException& e)
{
    if (errors_.size() < kKept)
        errors_.push_back({e.getLineNumber(), e.getColumnNumber(), ToUtf8(e.getMessage())});
    else
        ++more_;
}

}  // namespace solvane::config
