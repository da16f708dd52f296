#pragma once
// Colours shared by the wizard's pictures. The buttons and the small
// pictures are drawn over the plain part of the background, so their edges
// are smoothed against that colour.

#include <QColor>

namespace solvane::tools {

inline const QColor kPlainBackground(14, 32, 56);
inline const QColor kBandBackground(7, 18, 33);
inline const QColor kAccentAmber(236, 203, 19);
inline const QColor kAccentCyan(64, 186, 236);
inline const QColor kMutedText(150, 172, 204);
inline constexpr QRgb kImageKeyColor = 0xFF013567;  // transparent pixels of button images

}  // namespace solvane::tools
