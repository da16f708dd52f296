#pragma once
// The application icon: a blue disc with a download arrow into a chip, drawn
// for each size so that small sizes stay crisp.

#include <QImage>
#include <QString>

class QPainter;

namespace solvane::tools {

class IconArtwork {
public:
    static QImage Paint(int size);  // size x size, 32 bits with alpha
    // The 48-pixel drawing as a scalable picture (SVG) for desktops that
    // draw icons at any size; false when the file cannot be written.
    static bool WriteScalable(const QString& path);

private:
    static void Draw(QPainter& p, int size);
};

}  // namespace solvane::tools
