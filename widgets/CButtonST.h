#pragma once
// A push button that draws itself: flat, lit under the mouse, an image drawn
// through a key-colour mask (one for the hovered or pressed state, one for
// the normal state, one for the disabled state) and a caption in
// state-dependent colours. In transparent mode it paints no face, so it sits
// on the dialog's picture.

#include "dialog/Bitmap.h"

#include <QColor>
#include <QImage>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <optional>

namespace solvane::widgets {

class CButtonST : public QPushButton {
    Q_OBJECT
public:
    // Active means hovered or pressed.
    enum StateColor { BackActive = 0, TextActive = 1, BackNormal = 2, TextNormal = 3, BackFocus = 4, TextFocus = 5 };
    enum ImageAlignment : std::uint8_t { ImageLeft = 0, ImageTop = 1, ImageRight = 2 };
    // Passed as the normal image of SetImages: derive it from the active one.
    static constexpr int ImageMakeGray = -2;
    static constexpr int ImageMakeDarker = -3;
    // Image pixels of exactly this colour are transparent.
    static constexpr QRgb ImageKeyColor = 0xFF000000u | dialog::kImageKeyColour;

    explicit CButtonST(const QString& caption = {}, QWidget* parent = nullptr);
    ~CButtonST() override;

    // Replaces every image, the disabled one included, with bitmap resources:
    // activeId for the hovered or pressed state (0: no images at all) and
    // normalId (0: none, or ImageMakeGray / ImageMakeDarker). Returns 0 when
    // done, 1 when a bitmap is missing or not valid, 2 when no mask can be
    // made; after a failure the button holds no image.
    int SetImages(int activeId, int normalId);
    // Loads the disabled image from a bitmap resource; results as SetImages.
    int SetDisabledImage(int resourceId);
    void SetTransparentMode();
    void SetBorderVisible(bool visible);
    void SetStateColor(int index, const QColor& colour);
    void SetImageAlignment(std::uint8_t alignment);

    // Where an image of the given size goes inside item; moves the caption
    // area aside when there is a caption.
    QRect PrepareImageRect(bool hasCaption, const QRect& item, QRect& caption, bool pressed, int imageWidth,
                           int imageHeight) const;

protected:
    virtual void DrawBackground(QPainter& painter, const QRect& area);
    virtual void DrawBorder(QPainter& painter, const QRect& area);
    virtual void DrawImageBitmap(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                                 bool disabled);
    virtual void DrawCaption(QPainter& painter, const QString& caption, const QRect& item, QRect area, bool pressed,
                             bool disabled);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    bool m_embossDisabled = true;
    int m_imageMarginX = 3;
    int m_imageMarginY = 3;
    int m_pressOffsetX = 1;
    int m_pressOffsetY = 1;
    bool m_hovered = false;
    bool m_transparent = false;
    bool m_pressed = false;  // state of the paint in progress
    bool m_focused = false;
    bool m_disabled = false;
    std::uint8_t m_alignment = ImageLeft;
    bool m_drawBorder = true;
    std::array<QColor, 6> m_colors;

private:
    struct ImageRecord {
        QImage image;   // as loaded
        QImage masked;  // key-colour pixels transparent, made once
    };
    enum ImageIndex { Active = 0, Normal = 1, Disabled = 2 };

    static QImage LoadBitmap(int resourceId);
    static std::optional<ImageRecord> MakeRecord(const QImage& image);
    static QImage CreateGrayImage(const QImage& image);
    static QImage CreateDarkerImage(const QImage& image);
    void DrawEmbossed(QPainter& painter, const QPoint& at, const QImage& image) const;
    void FreeImages();
    int FailImages(int result);
    void ResetColors();
    void SetHovered(bool hovered);
    void MoveFocusAway();

    std::array<std::optional<ImageRecord>, 3> m_bitmaps;
};

}  // namespace solvane::widgets
