#pragma once
// A dialog that paints a picture behind its controls instead of the plain
// dialog colour. Labels, check boxes and buttons paint no background of their
// own, so the picture shows through them; sliders keep their own.

#include "widgets/CDIBitmap.h"

#include <QDialog>

namespace solvane::widgets {

class CBitmapDialog : public QDialog {
    Q_OBJECT
public:
    enum BackgroundMode { Tile = 0, Stretch = 1, Centre = 2 };

    explicit CBitmapDialog(QWidget* parent = nullptr);
    ~CBitmapDialog() override;

    // Stores the mode and loads the picture from bitmap resource resourceId.
    // A failed load is silent: the dialog then paints as a plain dialog.
    void SetBackgroundBitmap(int resourceId, BackgroundMode mode);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    CDIBitmap m_background;
    int m_mode = Tile;
};

}  // namespace solvane::widgets
