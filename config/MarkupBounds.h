#pragma once
// What the XML parser is handed only within bounds that no configuration
// document comes near, checked on the bytes first in one pass: the parser's
// own costs grow faster than the document (an element's attributes are
// compared with each other and with the schema's, and validation of deep
// nesting grows with its depth), so a small file could otherwise hold the
// program for minutes. A document type declaration is refused here too: a
// configuration document needs none, and its entities are what amplify a
// small file into gigabytes.

#include "config/DocumentError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace solvane::config {

struct MarkupBounds {
    // The shipped document has 73 KB, about 3,500 elements, at most 3
    // attributes on one and a depth of 6.
    std::size_t largestDocument = 1024 * 1024;
    std::size_t elements = 50'000;
    std::size_t attributesPerElement = 64;
    std::size_t depth = 32;
};

// The first bound the document crosses, or its DOCTYPE, with the line and
// column of the markup that does; none when it keeps within them. Markup it
// cannot follow is left to the parser, which reports it. Documents in UTF-8
// (or another encoding that keeps ASCII as it is) and UTF-16 are read; one
// in UTF-32 or EBCDIC, which a configuration document is never in, is
// refused.
std::optional<DocumentError> CheckMarkup(std::span<const std::uint8_t> document, const MarkupBounds& bounds = {});

}  // namespace solvane::config
