#pragma once
// Text from outside the program (a file's contents, a file or folder name,
// the environment) as it is shown on a terminal, in a journal or a window:
// every control character (C0, DEL, and C1 as UTF-8) written as \xNN or
// \u00NN, and every byte that is not part of UTF-8 as \xNN. Nothing in it can
// then move the cursor, clear the screen, set a window's title or begin a
// line of its own. A backslash stays as it is, so that text shown twice
// reads the same as text shown once.

#include <cstddef>
#include <string>
#include <string_view>

namespace solvane::platform {

std::string Printable(std::string_view text);

// The length of the UTF-8 sequence at text[at]: 1 for ASCII, 0 where no
// valid one begins (a stray byte, an overlong form, a surrogate, a value
// beyond U+10FFFF, or one cut off by the end).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace solvane::platform
