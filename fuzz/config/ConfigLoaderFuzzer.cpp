// Any bytes given to the configuration loader: it must not crash, and it
// either fills the configuration or leaves it empty with a reason.
//
// An input starting with an odd byte (a UTF-8 byte-order mark does) is also
// validated against the schema; others are read leniently, as the program does.

#include "config/DriverConfiguration.h"
#include "config/DriverConfigurationLoader.h"
#include "config/XercesPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

using solvane::config::DriverConfiguration;
using solvane::config::DriverConfigurationLoader;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Held for the whole run, as the device driver holds it, so that each
    // input does not start and stop the platform.
    static const solvane::config::XercesPlatform platform;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto validation = size > 0 && (data[0] & 1) != 0 ? DriverConfigurationLoader::Validation::Strict
                                                           : DriverConfigurationLoader::Validation::Lenient;
    DriverConfiguration config;
    std::string error;
    if (!DriverConfigurationLoader(validation).Load(std::span(data, size), config, error)) {
        if (error.empty() || !config.Devices().empty() || !config.ParameterTypes().empty())
            std::abort();
        return 0;
    }
    // Whatever loaded must answer every query.
    std::string value;
    for (const auto& [id, device] : config.Devices()) {
        config.GetSepDevKind(id);
        config.GetParameterValue(id, "SpacerWidth", value);
        for (const auto& [name, parameter] : config.GetEffectiveParameters(id))
            config.GetParameterValue(id, name, value);
    }
    return 0;
}
