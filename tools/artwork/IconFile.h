#pragma once
// Writes an icon file (.ico) holding several square images, each stored as
// a 32-bit BMP image with its AND mask, as the icon resource carries them.

#include <QImage>
#include <QList>
#include <QString>

namespace solvane::tools {

class IconFile {
public:
    // Images must be square and at most 256 pixels; false when one is not or
    // the file cannot be written.
    static bool Write(const QString& path, const QList<QImage>& images);
};

}  // namespace solvane::tools
