#include "config/XercesPlatform.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <mutex>
#include <stdexcept>

namespace solvane::config {

namespace {

std::mutex& PlatformLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

XercesPlatform::XercesPlatform()
{
    std::lock_guard guard(PlatformLock());
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (const xercesc::XMLException&) {
        throw std::runtime_error("the XML parser could not be started");
    }
}

XercesPlatform::~XercesPlatform()
{
    std::lock_guard guard(PlatformLock());
    xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace solvane::config
