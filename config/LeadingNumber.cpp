/*
 * Parses numbers with strtod_l against one "C" locale object that is made on first use and kept
 * for the life of the process.
 */
#include "config/LeadingNumber.h"

#include <cstdlib>
#include <locale.h>
#include <new>

namespace solvane::config {

namespace {

locale_t CLocale()
{
    static const locale_t c = [] {
        const locale_t made = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        // Throwing leaves the static uninitialised, so a later call tries again.
        if (made == static_cast<locale_t>(nullptr))
            throw std::bad_alloc();
        return made;
    }();
    return c;
}

}  // namespace

double LeadingNumber(const std::string& text)
{
    return strtod_l(text.c_str(), nullptr, CLocale());
}

}  // namespace solvane::config
