#pragma once
// What the self-painted controls tell assistive technology (screen readers
// through AT-SPI): Qt describes its own widgets, these describe ours.

#include <QString>

namespace solvane::widgets {

// Installs the descriptions of the custom controls once per process; every
// such control calls it when it is made.
void InstallAccessibility();

// A text as a static control draws it: "&&" is one ampersand, a single "&"
// only underlines the letter after it.
QString StripMnemonic(const QString& text);

}  // namespace solvane::widgets
