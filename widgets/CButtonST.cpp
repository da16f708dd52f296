/*
 * Draws a push button with up to three pictures, a caption and colours that change as the mouse or
 * the focus arrives. Pictures are loaded once into records, each holding the original and a copy
 * whose key colour is transparent. Mouse, focus and activation events all meet in SetHovered,
 * which repaints when the state changes. paintEvent first takes down the pressed, focused and
 * disabled states that the drawing methods read, then paints background, border, picture and
 * caption in that order, because placing the picture also cuts down the caption's area.
 */
#include "widgets/CButtonST.h"

#include "widgets/CDIBitmap.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

namespace solvane::widgets {

namespace {

constexpr int kCaptionFormat = Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

// Compares the colour alone: the alpha byte is masked off, so opaque and alpha-less pixels both
// match.
bool IsKeyColour(QRgb pixel)
{
    return (pixel & 0xFFFFFF) == (CButtonST::ImageKeyColor & 0xFFFFFF);
}

// Draws a one-pixel 3D frame: top and left in one colour, bottom and right
// in the other.
void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // One pixel short of the corner, as is the left edge below, so the top-right and bottom-left
    // corners belong to the second colour. In a 10 by 10 frame at 0,0 the top edge covers x 0 to 8
    // and the right edge is x 9.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

}  // namespace

CButtonST::CButtonST(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    ResetColors();
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // light the button under a free mouse.
    setMouseTracking(true);
}

CButtonST::~CButtonST() = default;

// Sets three pairs of background and text colour from the palette, overwriting whatever
// SetStateColor stored before.
void CButtonST::ResetColors()
{
    const QColor face = palette().color(QPalette::Button);
    const QColor text = palette().color(QPalette::ButtonText);
    m_colors = {face, text, face, text, face, text};
}

// A null image stands for a failed load; the callers turn it into result 1.
QImage CButtonST::LoadBitmap(int resourceId)
{
    CDIBitmap dib;
    if (!dib.LoadFromResource(resourceId))
        return {};
    return dib.ToImage();
}

// Keeps the picture twice: untouched, because DrawEmbossed still has to find the key colour in it,
// and masked for normal drawing.
std::optional<CButtonST::ImageRecord> CButtonST::MakeRecord(const QImage& image)
{
    // Not premultiplied yet, so the colours can be compared exactly and each pixel is one 32-bit
    // value.
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    if (masked.isNull())
        return std::nullopt;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if (IsKeyColour(line[x]))
                line[x] = 0;
    }
    masked = masked.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (masked.isNull())
        return std::nullopt;
    return ImageRecord{image, masked};
}

QImage CButtonST::CreateGrayImage(const QImage& image)
{
    // 32 bits per pixel, so that a scan line can be walked as QRgb values.
    QImage grey = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            // Key pixels keep their colour, or MakeRecord would no longer find them and the
            // surround would turn opaque.
            if (IsKeyColour(line[x]))
                continue;
            // Weighted by how bright the eye sees each colour: pure red, 255 * 0.299 = 76.2,
            // becomes grey 76.
            const int g = static_cast<int>(qGreen(line[x]) * 0.587 + qRed(line[x]) * 0.299 + qBlue(line[x]) * 0.114);
            line[x] = qRgb(g, g, g);
        }
    }
    return grey;
}

QImage CButtonST::CreateDarkerImage(const QImage& image)
{
    QImage darker = image.convertToFormat(QImage::Format_RGB32);
    // Takes a quarter off and drops the fraction: 200 becomes 150, 255 becomes 191.
    const auto darken = [](int c) { return static_cast<int>(c - 0.25 * c); };
    for (int y = 0; y < darker.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(darker.scanLine(y));
        for (int x = 0; x < darker.width(); ++x)
            if (!IsKeyColour(line[x]))
                line[x] = qRgb(darken(qRed(line[x])), darken(qGreen(line[x])), darken(qBlue(line[x])));
    }
    return darker;
}

void CButtonST::FreeImages()
{
    for (auto& record : m_bitmaps)
        record.reset();
}

// A failure leaves no half set of pictures: all records go, the disabled one included, and the
// button shows its caption alone. The result is handed through so that callers can return in one
// line.
int CButtonST::FailImages(int result)
{
    FreeImages();
    update();
    return result;
}

// Returns 0 when done, 1 when a picture could not be loaded, 2 when its record could not be made.
// It starts by dropping every record, so SetDisabledImage has to be called after it.
int CButtonST::SetImages(int activeId, int normalId)
{
    FreeImages();
    // No active picture means no pictures at all, which counts as success.
    if (activeId == 0) {
        update();
        return 0;
    }
    const QImage active = LoadBitmap(activeId);
    if (active.isNull())
        return FailImages(1);
    QImage normal;
    // The two special values ask for a picture derived from the active one and must be tested
    // before the number is used as a resource. With 0 the normal record stays empty and the active
    // picture serves both states.
    if (normalId == ImageMakeDarker) {
        normal = CreateDarkerImage(active);
    } else if (normalId == ImageMakeGray) {
        normal = CreateGrayImage(active);
    } else if (normalId != 0) {
        normal = LoadBitmap(normalId);
        if (normal.isNull())
            return FailImages(1);
    }
    m_bitmaps[Active] = MakeRecord(active);
    if (!m_bitmaps[Active])
        return FailImages(2);
    if (!normal.isNull()) {
        m_bitmaps[Normal] = MakeRecord(normal);
        if (!m_bitmaps[Normal])
            return FailImages(2);
    }
    update();
    return 0;
}

// Adds to the pictures of SetImages. paintEvent draws no picture without an active one, so this
// record alone shows nothing.
int CButtonST::SetDisabledImage(int resourceId)
{
    const QImage image = LoadBitmap(resourceId);
    if (image.isNull())
        return FailImages(1);
    m_bitmaps[Disabled] = MakeRecord(image);
    if (!m_bitmaps[Disabled])
        return FailImages(2);
    update();
    return 0;
}

void CButtonST::SetTransparentMode()
{
    m_transparent = true;
    update();
}

void CButtonST::SetBorderVisible(bool visible)
{
    m_drawBorder = visible;
    update();
}

void CButtonST::SetStateColor(int index, const QColor& colour)
{
    // An index out of range is ignored without a repaint.
    if (index < 0 || index >= static_cast<int>(m_colors.size()))
        return;
    m_colors[static_cast<std::size_t>(index)] = colour;
    update();
}

void CButtonST::SetImageAlignment(std::uint8_t alignment)
{
    m_alignment = alignment;
    update();
}

// Returns where the picture goes and shrinks the caption area in place to make room for it.
// Without a caption the area is left alone.
QRect CButtonST::PrepareImageRect(bool hasCaption, const QRect& item, QRect& caption, bool pressed, int imageWidth,
                                  int imageHeight) const
{
    int left = item.left();
    int top = item.top();
    const int w = item.width();
    const int h = item.height();
    switch (m_alignment) {
    case ImageLeft:
        if (hasCaption) {
            left += m_imageMarginX;
            // setLeft keeps the right edge, so the area narrows. With margin 4 and a picture 16
            // wide, the picture starts at 4 and the caption at 20.
            caption.setLeft(caption.left() + m_imageMarginX + imageWidth);
        } else {
            left += (w - imageWidth) / 2;
        }
        top += (h - imageHeight) / 2;
        break;
    case ImageTop:
        left += (w - imageWidth) / 2;
        if (hasCaption) {
            top = m_imageMarginY;
            caption.setTop(caption.top() + imageHeight);
        } else {
            top += (h - imageHeight) / 2;
        }
        break;
    case ImageRight:
        if (hasCaption) {
            // The caption ends where the picture begins: 100 wide, margin 4, picture 16 gives 100
            // - 20 = 80, so the caption covers 4 to 79 and the picture starts at 80.
            const int captionEnd = caption.left() + caption.width() - (m_imageMarginX + caption.left() + imageWidth);
            caption.setLeft(m_imageMarginX);
            caption.setWidth(captionEnd - m_imageMarginX);
            left = width() - m_imageMarginX - imageWidth;
            top += (h - imageHeight) / 2;
        } else {
            left += (w - imageWidth) / 2;
        }
        break;
    default:
        break;
    }
    QRect place(left, top, imageWidth, imageHeight);
    // A checkable button stays put, as it would otherwise sit shifted for as long as it is
    // checked. DrawCaption applies the same rule, so picture and text move together.
    if (pressed && !isCheckable())
        place.translate(m_pressOffsetX, m_pressOffsetY);
    return place;
}

void CButtonST::DrawBackground(QPainter& painter, const QRect& area)
{
    // Hovering or pressing wins over focus; DrawCaption picks the text colour in the same order.
    const int index = (m_hovered || m_pressed) ? BackActive : m_focused ? BackFocus : BackNormal;
    painter.fillRect(area, m_colors[static_cast<std::size_t>(index)]);
}

void CButtonST::DrawBorder(QPainter& painter, const QRect& area)
{
    if (!m_drawBorder)
        return;
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // Swapping the two colours makes the frame look sunken when pressed and raised when hovered;
    // at rest there is none.
    if (m_pressed)
        Draw3dRect(painter, area, shadow, highlight);
    else if (m_hovered)
        Draw3dRect(painter, area, highlight, shadow);
}

void CButtonST::DrawEmbossed(QPainter& painter, const QPoint& at, const QImage& image) const
{
    // The symbol as it stands on white: every pixel that is neither key
    // colour nor white, engraved in the highlight and shadow colours.
    QImage shape(image.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!IsKeyColour(pixel) && (pixel & 0xFFFFFF) != 0xFFFFFF)
                shape.setPixel(x, y, 0xFF000000);
        }
    const auto tinted = [&shape](const QColor& colour) {
        QImage result = shape;
        QPainter tint(&result);
        // SourceIn keeps the alpha of the shape and takes the colour of the fill, so only the
        // symbol is tinted.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(result.rect(), colour);
        return result;
    };
    // The highlight goes first, one pixel down and right, so that the shadow drawn next covers all
    // but its edge.
    painter.drawImage(at + QPoint(1, 1), tinted(palette().color(QPalette::Light)));
    painter.drawImage(at, tinted(palette().color(QPalette::Dark)));
}

// Needs an active record, which paintEvent checks: it is the fallback when the state has no
// picture of its own.
void CButtonST::DrawImageBitmap(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                                bool disabled)
{
    int index = Active;
    if (pressed || (m_hovered && !isCheckable()))
        index = Active;
    else if (m_disabled && m_bitmaps[Disabled])
        index = Disabled;
    else if (m_bitmaps[Normal])
        index = Normal;
    const ImageRecord& record = *m_bitmaps[static_cast<std::size_t>(index)];
    const QRect place =
        PrepareImageRect(hasCaption, item, caption, pressed, record.image.width(), record.image.height());
    // Embossing stands in for a missing disabled picture and works from the unmasked original.
    if (disabled && m_embossDisabled && !m_bitmaps[Disabled])
        DrawEmbossed(painter, place.topLeft(), record.image);
    else
        painter.drawImage(place.topLeft(), record.masked);
}

void CButtonST::DrawCaption(QPainter& painter, const QString& caption, const QRect&, QRect area, bool, bool)
{
    if (m_pressed && !isCheckable())
        area.translate(m_pressOffsetX, m_pressOffsetY);
    // Centre the text block in the caption area, both ways.
    const QSize box = painter.fontMetrics().boundingRect(area, kCaptionFormat, caption).size();
    // Only the height shrinks to the text: a block 14 high in an area of 30 starts 8 down. The
    // full width stays, for the format to centre each line in.
    const QRect line(area.left(), area.top() + (area.height() - box.height()) / 2, area.width(), box.height());

    if (m_disabled) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(line.translated(1, 1), kCaptionFormat, caption);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(line, kCaptionFormat, caption);
        return;
    }
    const int index = (m_hovered || m_pressed) ? TextActive : m_focused ? TextFocus : TextNormal;
    painter.setPen(m_colors[static_cast<std::size_t>(index)]);
    painter.drawText(line, kCaptionFormat, caption);
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A checked button counts as pressed even when the mouse is not holding it down.
    m_pressed = isCheckable() ? (isDown() || isChecked()) : isDown();
    m_focused = hasFocus();
    m_disabled = !isEnabled();
    const QRect item = rect();
    if (!m_transparent)
        DrawBackground(painter, item);
    DrawBorder(painter, item);
    const QString caption = text();
    QRect captionArea = item;
    if (m_bitmaps[Active])
        DrawImageBitmap(painter, !caption.isEmpty(), item, captionArea, m_pressed, m_disabled);
    if (!caption.isEmpty())
        DrawCaption(painter, caption, item, captionArea, m_pressed, m_disabled);
}

void CButtonST::SetHovered(bool hovered)
{
    // Mouse moves call this constantly; only a real change is worth the immediate repaint.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    repaint();
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    // Entering with the left button held (a drag from elsewhere) lights nothing.
    if (isEnabled() && !(QApplication::mouseButtons() & Qt::LeftButton))
        SetHovered(true);
    QPushButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent* event)
{
    SetHovered(false);
    QPushButton::leaveEvent(event);
}

void CButtonST::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    // While a button is held, moves keep coming from outside the widget, so the position decides,
    // not enter and leave alone.
    const bool inside = rect().contains(event->position().toPoint());
    if (!inside)
        SetHovered(false);
    else if (!(event->buttons() & Qt::LeftButton))
        SetHovered(true);
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    SetHovered(false);
}

void CButtonST::MoveFocusAway()
{
    // The next control in tab order that can take the focus, else the parent.
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // The focus chain is a ring through the whole window: the search ends on coming back to this
    // button, and only enabled, visible descendants of the parent that accept Tab qualify.
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        if (next != parent && parent->isAncestorOf(next) && next->isEnabled() && next->isVisibleTo(parent) &&
            (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    parent->setFocus(Qt::OtherFocusReason);
}

bool CButtonST::event(QEvent* event)
{
    // System colours changed: the state colours follow, own ones are lost.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        ResetColors();
        update();
    }
    return QPushButton::event(event);
}

void CButtonST::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // The event also comes on enabling, when nothing needs clearing.
        if (!isEnabled()) {
            SetHovered(false);
            MoveFocusAway();
        }
        break;
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            SetHovered(false);
        break;
    default:
        break;
    }
}

}  // namespace solvane::widgets
