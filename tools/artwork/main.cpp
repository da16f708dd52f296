// Draws the wizard's bitmaps and icon (the icon also as a scalable picture
// for the desktop's menu) and writes them into a folder (the committed
// copies live in resources/bitmaps):
//   solvane-artwork <output folder>
// The build compiles this program but never runs it.

#include "BackgroundArtwork.h"
#include "ButtonArtwork.h"
#include "IconArtwork.h"
#include "IconFile.h"
#include "PanelArtwork.h"
#include "widgets/CDIBitmap.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

using solvane::tools::ButtonArtwork;

namespace {

// Stored as uncompressed 24-bit BMP files, as the bitmap resources are.
bool SaveBitmap(const QDir& folder, const QString& name, const QImage& image)
{
    solvane::widgets::CDIBitmap dib;
    // SaveFile() runs only when the conversion worked, and either failure gives the same message.
    if (!dib.CreateFromBitmap(image) || !dib.SaveFile(folder.filePath(name))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(folder.filePath(name)));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");  // fonts need a GUI application, not a screen
    QGuiApplication app(argc, argv);
    // Checked after the application is constructed, because Qt takes the options it knows out of
    // argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: solvane-artwork <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath() also creates missing parent folders.
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }

    // One row per button file. Only the width varies; the height of 28 is given in the loop below.
    struct ButtonPicture {
        const char* name;
        ButtonArtwork::Symbol symbol;
        ButtonArtwork::State state;
        int width;
    };
    // Each symbol appears in all three states with the same width, 30 for Back and 29 for the
    // others, so the pictures of one button can replace each other without a shift.
    const ButtonPicture buttons[] = {
        {"next-137.bmp", ButtonArtwork::Symbol::Next, ButtonArtwork::State::Normal, 29},
        {"back-138.bmp", ButtonArtwork::Symbol::Back, ButtonArtwork::State::Normal, 30},
        {"cancel-139.bmp", ButtonArtwork::Symbol::Cancel, ButtonArtwork::State::Normal, 29},
        {"next-disabled-140.bmp", ButtonArtwork::Symbol::Next, ButtonArtwork::State::Disabled, 29},
        {"back-disabled-141.bmp", ButtonArtwork::Symbol::Back, ButtonArtwork::State::Disabled, 30},
        {"cancel-disabled-142.bmp", ButtonArtwork::Symbol::Cancel, ButtonArtwork::State::Disabled, 29},
        {"back-glow-143.bmp", ButtonArtwork::Symbol::Back, ButtonArtwork::State::Glowing, 30},
        {"cancel-glow-144.bmp", ButtonArtwork::Symbol::Cancel, ButtonArtwork::State::Glowing, 29},
        {"next-glow-145.bmp", ButtonArtwork::Symbol::Next, ButtonArtwork::State::Glowing, 29},
    };
    bool ok = SaveBitmap(folder, QStringLiteral("display-135.bmp"), solvane::tools::PanelArtwork::InstrumentDisplay());
    // The call stands left of && so that it runs even after an earlier failure. The other way
    // round, one failed picture would keep all later ones from being written.
    ok = SaveBitmap(folder, QStringLiteral("warning-136.bmp"), solvane::tools::PanelArtwork::WarningTriangle()) && ok;
    for (const ButtonPicture& b : buttons)
        ok = SaveBitmap(folder, QString::fromLatin1(b.name), ButtonArtwork::Paint(b.symbol, b.state, QSize(b.width, 28))) &&
             ok;
    ok = SaveBitmap(folder, QStringLiteral("background-149.bmp"), solvane::tools::BackgroundArtwork::Paint()) && ok;

    QList<QImage> icon;
    // Each size is drawn afresh, not shrunk from the largest, because the strokes depend on the
    // size. The file keeps this order.
    for (int size : {48, 32, 24, 16})
        icon.push_back(solvane::tools::IconArtwork::Paint(size));
    if (!solvane::tools::IconFile::Write(folder.filePath(QStringLiteral("app-133.ico")), icon)) {
        std::fprintf(stderr, "could not write the icon\n");
        ok = false;
    }
    // Tried even when the .ico file failed, so one run reports every output that could not be
    // written.
    if (!solvane::tools::IconArtwork::WriteScalable(folder.filePath(QStringLiteral("app-133.svg")))) {
        std::fprintf(stderr, "could not write the scalable icon\n");
        ok = false;
    }
    // The exit code is 0 when everything was written, 1 when a folder or file failed, and 2 for
    // wrong usage.
    return ok ? 0 : 1;
}
