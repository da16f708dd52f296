// Writes each image of an icon file (.ico) as a PNG in the desktop's icon
// theme layout, so that the menu shows the same pictures as the window:
//   solvane-icon-png <icon file> <output folder> <icon name>
// gives <output folder>/<N>x<N>/apps/<icon name>.png for each N in the file.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // image format plug-ins are found through it
    if (argc != 4) {
        std::fprintf(stderr, "usage: solvane-icon-png <icon file> <output folder> <icon name>\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "ico");
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    const int count = reader.imageCount();
    if (count <= 0) {
        std::fprintf(stderr, "%s: no icon images (%s)\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        QImage image;
        if (!reader.jumpToImage(i) || !reader.read(&image)) {
            std::fprintf(stderr, "%s: image %d unreadable (%s)\n", argv[1], i, qPrintable(reader.errorString()));
            return 1;
        }
        const QString size = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
        const QString path = folder.filePath(size + QStringLiteral("/apps/") + name + QStringLiteral(".png"));
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
