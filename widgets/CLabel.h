#pragma once
// A static text control that paints its own text: colour and font of its own,
// no background (transparent), a solid or gradient background, a one-pixel
// shadow, rotation, blinking, or a link opened by a click. Every setter
// returns the label, so calls chain.

#include "widgets/StaticStyle.h"

#include <QBasicTimer>
#include <QColor>
#include <QCursor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace solvane::widgets {

class CLabel : public QWidget {
    Q_OBJECT
public:
    enum LinkType { LinkNone = 0, LinkOpen = 1, LinkShell = 2 };
    enum BlinkMode { BlinkNone = 0, BlinkText = 1, BlinkBackground = 2 };
    static constexpr int kBlinkPeriodMs = 500;

    explicit CLabel(QWidget* parent = nullptr);
    ~CLabel() override;

    // A solid background of colour, or a gradient from colour (left) to
    // colour2 (right).
    virtual CLabel& SetBackground(const QColor& colour, const QColor& colour2 = {}, bool gradient = false);
    virtual CLabel& SetForeColor(const QColor& colour);
    virtual CLabel& SetLabelText(const QString& text);
    virtual CLabel& SetBold(bool bold);
    virtual CLabel& SetFaceName(const QString& family);
    virtual CLabel& SetUnderline(bool underline);
    virtual CLabel& SetItalic(bool italic);
    virtual CLabel& SetPointSize(int points);
    virtual CLabel& SetStaticEdge(bool on);   // a sunken one-pixel edge
    virtual CLabel& SetWindowBorder(bool on); // a plain one-pixel border
    virtual CLabel& SetTransparentBackground(bool transparent);
    // Blinking runs on a 500 ms timer; each tick flips the phase and repaints.
    virtual CLabel& SetBlinkText(bool on);
    virtual CLabel& SetBlinkBackground(bool on);
    // A click opens the link target (or else the text); with notify, a click
    // only emits LabelClick.
    virtual CLabel& SetOpenLink(bool on, bool notify);
    virtual CLabel& SetHoverCursor(const std::optional<QCursor>& cursor);
    virtual CLabel& SetShadowText(bool on, bool raised);
    // The text turned by degrees (counter-clockwise) about the label's centre.
    virtual CLabel& SetTextAngle(int degrees, bool rotated);
    virtual CLabel& SetShadowColor(const QColor& colour);
    virtual CLabel& SetLogFont(const QFont& font);
    virtual CLabel& SetShellLink(bool on, bool notify);
    virtual CLabel& SetLinkTarget(const QString& target);

    const QString& LabelText() const { return m_text; }
    const QColor& ForeColor() const { return m_foreColor; }
    std::uint32_t GetStyle() const { return m_style; }
    // Removes, then adds style bits (SS_CENTER, SS_RIGHT, SS_CENTERIMAGE, ...).
    void ModifyStyle(std::uint32_t remove, std::uint32_t add);

signals:
    // A click on a label set to notify its parent.
    void LabelClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void RedrawLabel();
    void ApplyFont(const QFont& font);
    void UpdateFrameMargins();
    void PaintFrame(QPainter& painter) const;
    void PaintLabel(QPainter& painter, const QRect& area) const;
    void PaintGradient(QPainter& painter, const QRect& area) const;
    int TextFormat(const QString& text) const;

    QString m_text;
    std::uint32_t m_style = SS_LEFT;
    QColor m_foreColor;
    QColor m_shadowColor{255, 255, 255};
    std::optional<QColor> m_customColor;  // solid background; none with a gradient or none set
    bool m_blinkPhase = false;
    QBasicTimer m_blinkTimer;
    LinkType m_linkType = LinkNone;
    bool m_transparent = false;
    bool m_shadowText = false;
    bool m_notifyParent = false;
    bool m_rotated = false;
    BlinkMode m_blinkMode = BlinkNone;
    bool m_shadowRaised = false;
    bool m_gradient = false;
    QColor m_gradientEnd{0, 0, 0};
    QColor m_gradientStart{0, 0, 0};
    QString m_linkTarget;
    int m_angleTenths = 0;
    bool m_staticEdge = false;
    bool m_windowBorder = false;
};

}  // namespace solvane::widgets
