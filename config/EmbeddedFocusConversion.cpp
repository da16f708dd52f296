/*
 * Turns a flow ratio into a focus position through a callable whose shared state loads the carried
 * configuration on the first call and reuses that result, good or bad, on later ones.
 */
#include "config/EmbeddedFocusConversion.h"

#include "config/DriverConfiguration.h"
#include "config/DriverConfigurationLoader.h"
#include "config/FocusPositionForRatio.h"
#include "config/XercesPlatform.h"

#include <memory>
#include <mutex>
#include <optional>

namespace solvane::config {

namespace {

struct Loaded {
    std::once_flag once;
    std::optional<XercesPlatform> platform;
    DriverConfiguration configuration;
    bool usable = false;

    const DriverConfiguration* Get()
    {
        // When the platform cannot start, the exception leaves call_once with the flag unset, so
        // the next call tries again. A failed load sets the flag, and the conversion then stays at
        // 0.
        std::call_once(once, [this] {
            platform.emplace();
            std::string error;
            usable = DriverConfigurationLoader().LoadEmbedded(configuration, error);
        });
        return usable ? &configuration : nullptr;
    }
};

}  // namespace

std::function<float(float)> EmbeddedFocusConversion()
{
    // std::function needs a copyable target and a once_flag cannot be copied, hence the
    // shared_ptr.
    return [loaded = std::make_shared<Loaded>()](float ratioPercent) {
        const DriverConfiguration* configuration = loaded->Get();
        return configuration != nullptr ? FocusPositionForRatio(*configuration, ratioPercent) : 0.0f;
    };
}

}  // namespace solvane::config
