#pragma once
// The two pictures of the wizard's pages: the instrument's front display
// with its IP-address line ringed, and a warning triangle.

#include <QImage>

namespace solvane::tools {

class PanelArtwork {
public:
    static QImage InstrumentDisplay();  // 281 x 62
    static QImage WarningTriangle();    // 42 x 40
};

}  // namespace solvane::tools
