#pragma once
// The palette of a picture of 8 bits per pixel or fewer, built from its
// colour table; the picture draws its indexed pixels through it.

#include <QList>
#include <QRgb>

namespace solvane::widgets {

class CDIBitmap;

class CBmpPalette {
public:
    // Takes biClrUsed entries, or 2 to the power of the depth when that is 0.
    explicit CBmpPalette(const CDIBitmap& dib);

    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    const QList<QRgb>& Entries() const { return m_entries; }

private:
    QList<QRgb> m_entries;
};

}  // namespace solvane::widgets
