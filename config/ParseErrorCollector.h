#pragma once

#include <xercesc/sax/ErrorHandler.hpp>

#include <string>

namespace solvane::config {

// Keeps the first error or fatal error of a parse as a readable message with
// the file name, line and column; warnings are ignored.
class ParseErrorCollector final : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override;

    bool HasError() const { return !first_.empty(); }
    const std::string& FirstError() const { return first_; }

private:
    void Record(const xercesc::SAXParseException& e);

    std::string first_;
};

}  // namespace solvane::config
