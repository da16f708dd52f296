#pragma once
// The Qt window's side of dialog template 102: the shared description
// (dialog/DialogTemplate.h) named in this namespace, its places as Qt
// rectangles.

#include "dialog/DialogTemplate.h"

#include <QRect>

namespace solvane::wizard {

using namespace solvane::dialog;  // the ids, classes and texts of the template

// Dialog units to pixels (dialog::DluToPixelRect) as a Qt rectangle.
QRect DluToPixels(int x, int y, int width, int height, double dpi = 96.0);

}  // namespace solvane::wizard
