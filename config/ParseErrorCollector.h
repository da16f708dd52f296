#pragma once

#include "config/DocumentError.h"

#include <xercesc/sax/ErrorHandler.hpp>

#include <vector>

namespace solvane::config {

// Keeps the errors and fatal errors of a parse with their line and column,
// in the order the parser found them, the first kKept of them, and after
// those one that counts the rest (a document can hold an error in every few
// bytes); warnings are ignored.
class ParseErrorCollector final : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override;

    static constexpr std::size_t kKept = 1000;

    const std::vector<DocumentError>& Errors() const;

private:
    void Record(const xercesc::SAXParseException& e);

    std::vector<DocumentError> errors_;
    std::size_t more_ = 0;
    mutable std::vector<DocumentError> withCount_;
};

}  // namespace solvane::config
