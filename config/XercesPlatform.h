#pragma once

namespace solvane::config {

// Holds one reference on the Xerces-C platform for its lifetime. Xerces counts
// Initialize and Terminate calls, so this works whether or not the caller (the
// device driver) has initialised the platform already; the count itself is not
// thread-safe, hence the lock around both calls.
class XercesPlatform {
public:
    // Throws std::runtime_error when the platform cannot be started.
    XercesPlatform();
    ~XercesPlatform();

    XercesPlatform(const XercesPlatform&) = delete;
    XercesPlatform& operator=(const XercesPlatform&) = delete;
};

}  // namespace solvane::config
