/*
 * Transcodes parser text to UTF-8 and returns it as a string of its own.
 */
#include "config/XmlText.h"

#include <xercesc/util/TransService.hpp>

namespace solvane::config {

std::string ToUtf8(const XMLCh* text)
{
    if (text == nullptr)
        return {};
    const xercesc::TranscodeToStr utf8(text, "UTF-8");
    // The transcoder frees its buffer on return, so the bytes are copied.
    return {reinterpret_cast<const char*>(utf8.str()), utf8.length()};
}

}  // namespace solvane::config
