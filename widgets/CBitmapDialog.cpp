#include "widgets/CBitmapDialog.h"

#include <QChildEvent>
#include <QPainter>
#include <QSlider>

namespace solvane::widgets {

CBitmapDialog::CBitmapDialog(QWidget* parent) : QDialog(parent) {}

CBitmapDialog::~CBitmapDialog() = default;

void CBitmapDialog::SetBackgroundBitmap(int resourceId, BackgroundMode mode)
{
    m_mode = mode;
    m_background.LoadFromResource(resourceId);
    update();
}

bool CBitmapDialog::event(QEvent* event)
{
    // A slider over the picture would be hard to read, so it keeps the plain
    // dialog colour behind it, as trackbars always did.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* slider = qobject_cast<QSlider*>(static_cast<QChildEvent*>(event)->child()))
            slider->setAutoFillBackground(true);
    }
    return QDialog::event(event);
}

void CBitmapDialog::paintEvent(QPaintEvent* event)
{
    if (!m_background.IsLoaded()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const int clientWidth = width();
    const int clientHeight = height();
    const int w = m_background.Size().width();
    const int h = m_background.Size().height();
    switch (m_mode) {
    case Stretch:
        m_background.StretchDraw(painter, 0, 0, clientWidth, clientHeight);
        break;
    case Centre:
        // The dialog colour is already under the picture; offsets may be
        // negative, cutting a larger picture on all sides.
        m_background.Draw(painter, (clientWidth - w) / 2, (clientHeight - h) / 2);
        break;
    default:
        if (w <= 0 || h <= 0)
            break;
        for (int y = 0; y < clientHeight; y += h)
            for (int x = 0; x < clientWidth; x += w)
                m_background.Draw(painter, x, y);
        break;
    }
}

}  // namespace solvane::widgets
