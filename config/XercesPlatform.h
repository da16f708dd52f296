#pragma once

namespace solvane::config {

// Holds one reference on the Xerces-C platform for its lifetime; the only
// place that starts and stops the parser. Xerces counts Initialize and
// Terminate calls, so holders nest (the device driver for its whole life, the
// loader for each load), but the count itself is not thread-safe, hence the
// lock around both calls.
class XercesPlatform {
public:
    // Throws std::runtime_error when the platform cannot be started.
    XercesPlatform();
    ~XercesPlatform();

    XercesPlatform(const XercesPlatform&) = delete;
    XercesPlatform& operator=(const XercesPlatform&) = delete;
};

}  // namespace solvane::config
