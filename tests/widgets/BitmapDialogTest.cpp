/*
 * Compares what a background dialog paints, pixel by pixel, with the same picture decoded on its
 * own. Picture gives the expected image, Render grabs the dialog at a chosen size, and Mismatch
 * names the first pixel that differs, so an empty string means a full match. Each layout is
 * expressed as a small function that maps a dialog pixel back to a picture pixel or to the
 * palette's window colour.
 */
#include "BmpBuilder.h"
#include "widgets/CBitmapDialog.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSlider>

using namespace solvane::widgets;

namespace {

// The dialog's picture, as the resource holds it.
QImage Picture(int id)
{
    CDIBitmap dib;
    dib.LoadFromResource(id);
    return dib.ToImage();
}

QImage Render(CBitmapDialog& dialog, QSize client)
{
    dialog.resize(client);
    // Pixels of an RGB32 image read back with alpha 0xFF, as QColor::rgb() gives them, so both can
    // be compared without a mask.
    return dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// First pixel where shown(x, y) != expected(x, y), or an empty string.
template <typename Expected>
std::string Mismatch(const QImage& shown, Expected expected)
{
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

}  // namespace

TEST(BitmapDialog, TileDrawsOnePictureOnItsOwnSizeAndRepeatsItOnALargerArea)
{
    const QImage picture = Picture(149);
    CBitmapDialog dialog;
    dialog.SetBackgroundBitmap(149, CBitmapDialog::Tile);

    EXPECT_EQ(Render(dialog, picture.size()), picture);
    const QImage large = Render(dialog, QSize(1300, 600));
    // The area holds two full tiles and part of a third across, and one and a part down: pixel
    // (1218, 536) shows picture pixel (0, 0) again.
    EXPECT_EQ(Mismatch(large, [&](int x, int y) { return picture.pixel(x % 609, y % 536); }), "");
}

TEST(BitmapDialog, CentreOffsetsMayBeNegativeAndLeaveTheDialogColourAround)
{
    const QImage picture = Picture(149);
    CBitmapDialog dialog;
    dialog.SetBackgroundBitmap(149, CBitmapDialog::Centre);
    // (400 - 609) / 2 and (300 - 536) / 2, truncated toward zero.
    EXPECT_EQ(Mismatch(Render(dialog, QSize(400, 300)), [&](int x, int y) { return picture.pixel(x + 104, y + 118); }),
              "");

    const QImage small = Picture(136);  // 42 x 40
    const QRgb plain = dialog.palette().color(QPalette::Window).rgb();
    dialog.SetBackgroundBitmap(136, CBitmapDialog::Centre);
    EXPECT_EQ(Mismatch(Render(dialog, QSize(101, 100)),
                       [&](int x, int y) {
                           // (101 - 42) / 2 = 29 and (100 - 40) / 2 = 30; the odd pixel of width
                           // goes to the right, which keeps 30 plain columns against 29 on the
                           // left.
                           const QPoint at(x - 29, y - 30);
                           return small.rect().contains(at) ? small.pixel(at) : plain;
                       }),
              "");
}

TEST(BitmapDialog, StretchScalesThePictureOverTheWholeArea)
{
    const QImage picture = Picture(136);
    CBitmapDialog dialog;
    dialog.SetBackgroundBitmap(136, CBitmapDialog::Stretch);
    // 84 x 120 is exactly 2 x 3 times 42 x 40, so each picture pixel becomes a whole block and
    // (83, 119) comes from (41, 39).
    EXPECT_EQ(Mismatch(Render(dialog, QSize(84, 120)), [&](int x, int y) { return picture.pixel(x / 2, y / 3); }), "");
}

TEST(BitmapDialog, WithoutAPictureItPaintsAsAPlainDialog)
{
    CBitmapDialog dialog;
    dialog.SetBackgroundBitmap(9999, CBitmapDialog::Tile);
    const QRgb plain = dialog.palette().color(QPalette::Window).rgb();
    EXPECT_EQ(Mismatch(Render(dialog, QSize(120, 80)), [&](int, int) { return plain; }), "");
}

TEST(BitmapDialog, SliderKeepsThePlainDialogColourOverThePicture)
{
    CBitmapDialog dialog;
    dialog.SetBackgroundBitmap(149, CBitmapDialog::Tile);
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setGeometry(300, 100, 150, 40);
    dialog.resize(609, 536);
    dialog.show();
    const QImage shown = dialog.grab().toImage();
    const QRgb plain = dialog.palette().color(QPalette::Window).rgb();
    // The slider covers columns 300 to 449 and rows 100 to 139, so the two samples lie one pixel
    // inside opposite corners.
    EXPECT_EQ(shown.pixel(301, 101), plain);
    EXPECT_EQ(shown.pixel(448, 138), plain);
    // The picture must differ from the plain colour here, or the checks above would pass even with
    // the picture showing through.
    EXPECT_NE(Picture(149).pixel(301, 101), plain);
}

// A dialog whose picture comes from a file rather than a resource.
class FileBackgroundDialog : public CBitmapDialog {
public:
    bool LoadBackground(const QByteArray& bmp)
    {
        // QBuffer needs a byte array it may change, and one that outlives it, hence a named copy
        // declared first.
        QByteArray data = bmp;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return m_background.Read(buffer);
    }
};

TEST(BitmapDialog, TopDownPictureTilesUpright)
{
    FileBackgroundDialog dialog;
    // SetBackgroundBitmap is not called here, so the expected tiling is the layout the dialog
    // starts with.
    ASSERT_TRUE(dialog.LoadBackground(test::MakeBmp(10, 6, 24, true).Bytes()));
    EXPECT_EQ(Mismatch(Render(dialog, QSize(25, 13)),
                       [](int x, int y) { return test::PatternColour(x % 10, y % 6, 24) | 0xFF000000; }),
              "");
}
