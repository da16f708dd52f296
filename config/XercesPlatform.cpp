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
        // Xerces takes the locale of its messages from the first start only;
        // every holder asks for the same one, so the order does not matter.
        xercesc::XMLPlatformUtils::Initialize("en_US");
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
