#pragma once

#include "config/DocumentError.h"

#include <xercesc/sax/ErrorHandler.hpp>

#include <vector>

namespace solvane::config {

// Keeps every error and fatal error of a parse with its line and column, in
// the order the parser found them; warnings are ignored.
class ParseErrorCollector final : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override;

    const std::vector<DocumentError>& Errors() const { return errors_; }

private:
    void Record(const xercesc::SAXParseException& e);

    std::vector<DocumentError> errors_;
};

}  // namespace solvane::config
