#pragma once
// The application icon: a blue disc with a download arrow into a chip, drawn
// for each size so that small sizes stay crisp.

#include <QImage>

namespace solvane::tools {

class IconArtwork {
public:
    static QImage Paint(int size);  // size x size, 32 bits with alpha
};

}  // namespace solvane::tools
