#pragma once

#include <string>

namespace solvane::config {

// The number at the start of text, as the C library's atof reads it in the
// "C" locale: leading white space, a sign, "." as the decimal point, an
// exponent; 0 when the text does not start with a number. Unlike atof it
// does not follow the process's LC_NUMERIC, under which a German locale
// would read "21.5" as 21.
double LeadingNumber(const std::string& text);

}  // namespace solvane::config
