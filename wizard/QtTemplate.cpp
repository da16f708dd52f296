/*
 * Hands dialog-unit scaling to the shared DluToPixelRect and repacks its left, top, width and
 * height as a QRect.
 */
#include "wizard/QtTemplate.h"

namespace solvane::wizard {

QRect DluToPixels(int x, int y, int width, int height, double dpi)
{
    const PixelRect r = DluToPixelRect(x, y, width, height, dpi);
    return QRect(r.left, r.top, r.width, r.height);
}

}  // namespace solvane::wizard
