// The floor of the wizard's start figure: a Qt dialog with the wizard's title
// and nothing else, started and timed the same way (bench/start_time.py).

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Solvane Firmware Update Tool"));
    dialog.resize(609, 535);
    dialog.show();
    return QApplication::exec();
}
