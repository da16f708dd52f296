#pragma once
// Fills a DriverConfiguration from the configuration document.

#include "config/DocumentError.h"
#include "config/DriverConfiguration.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solvane::config {

class DriverConfigurationLoader {
public:
    enum class Validation {
        // Checks the structure the model needs and nothing more. The shipped
        // document puts CalibrationData after the parameters, which its own
        // schema does not allow, so this is what loads it.
        Lenient,
        // Also validates against the embedded schema.
        Strict,
    };

    explicit DriverConfigurationLoader(Validation validation = Validation::Lenient);

    // The document the program carries.
    static std::span<const std::uint8_t> EmbeddedDocument();

    // Loads the document the program carries.
    bool LoadEmbedded(DriverConfiguration& configuration, std::string& error) const;

    // On success replaces the configuration's devices and parameter types. On
    // failure leaves it without any, sets error to a readable reason (the
    // first error, with its line and column) and returns false. The document
    // is never trusted: any bytes are safe here.
    bool Load(std::span<const std::uint8_t> document, DriverConfiguration& configuration, std::string& error) const;

    // The same, returning every error the parser reports (or the first one
    // in the document's structure), in document order; none on success.
    std::vector<DocumentError> Load(std::span<const std::uint8_t> document, DriverConfiguration& configuration) const;

private:
    Validation validation_;
};

}  // namespace solvane::config
