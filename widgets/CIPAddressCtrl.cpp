/*
 * Builds one address entry out of four line edits. Typed digits pass a validator, then
 * OnFieldEdited clamps the value or moves the focus on; the event filter sees key presses before
 * the line edits do and carries dots, arrows and Backspace across field borders. Both paths change
 * field through MoveTo. The text in the line edits is the only copy of the address.
 */
#include "widgets/CIPAddressCtrl.h"

#include "widgets/Accessibility.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolTip>

namespace solvane::widgets {

namespace {
constexpr int kMaxOctet = 255;
constexpr int kDigitsPerField = 3;
}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QFrame(parent)
{
    InstallAccessibility();
    setAccessibleName(tr("IP address"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    // Three digits still allow 256 to 999, which OnFieldEdited brings down to 255.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,3}"));
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(new QRegularExpressionValidator(digits, field));
        field->installEventFilter(this);
        field->setAccessibleName(tr("Octet %1 of %2").arg(i + 1).arg(m_fields.size()));
        // textEdited fires for a person's edits only, so setText in SetAddress and in the clamp
        // does not re-enter OnFieldEdited.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(static_cast<int>(i)); });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    setFocusProxy(m_fields[0]);
}

bool CIPAddressCtrl::IsBlank() const
{
    for (const QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

int CIPAddressCtrl::GetAddress(std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2, std::uint8_t& b3) const
{
    std::uint8_t* bytes[] = {&b0, &b1, &b2, &b3};
    int filled = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const QString text = m_fields[i]->text();
        // An empty field converts to 0, so only the returned count tells a blank address from four
        // typed zeros.
        filled += text.isEmpty() ? 0 : 1;
        *bytes[i] = static_cast<std::uint8_t>(qBound(0, text.toInt(), kMaxOctet));
    }
    return filled;
}

void CIPAddressCtrl::SetAddress(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    const std::uint8_t bytes[] = {b0, b1, b2, b3};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(QString::number(bytes[i]));
}

void CIPAddressCtrl::ClearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

// field must be 0 to 3; callers check the border first. end(false) drops the selection and puts
// the cursor after the last digit, ready for Backspace; selectAll lets the next digit replace the
// old value.
void CIPAddressCtrl::MoveTo(int field, bool atEnd)
{
    QLineEdit* target = m_fields[static_cast<std::size_t>(field)];
    target->setFocus(Qt::TabFocusReason);
    if (atEnd)
        target->end(false);
    else
        target->selectAll();
}

void CIPAddressCtrl::OnFieldEdited(int field)
{
    QLineEdit* edit = m_fields[static_cast<std::size_t>(field)];
    const int typed = edit->text().toInt();
    if (typed > kMaxOctet) {
        edit->setText(QString::number(kMaxOctet));
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())),
                           tr("%1 is not a valid entry. Please specify a value between 0 and 255.").arg(typed), edit);
        emit ValueClamped(field, typed);
        return;
    }
    // Only a third digit entered at the end moves on: typing 192 from left to right does,
    // inserting a 1 before 92 does not. A clamped value has already returned, so its field keeps
    // the focus.
    if (edit->text().size() == kDigitsPerField && edit->cursorPosition() == kDigitsPerField &&
        field + 1 < static_cast<int>(m_fields.size()))
        MoveTo(field + 1, false);
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    int field = -1;
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i] == watched)
            field = static_cast<int>(i);
    if (field < 0)
        return QFrame::eventFilter(watched, event);

    const QLineEdit* edit = m_fields[static_cast<std::size_t>(field)];
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool first = field == 0;
    const bool last = field + 1 == static_cast<int>(m_fields.size());
    // With digits selected, the arrows stay with the line edit, which first collapses the
    // selection. MoveTo may leave digits selected, so Right then needs a second press to cross.
    const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
    switch (key->key()) {
    case Qt::Key_Period:
        // A dot ends a field that has digits; in an empty one (say right
        // after a third digit moved on) it is swallowed.
        if (!last && !edit->text().isEmpty())
            MoveTo(field + 1, false);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        // Backspace crosses over without deleting; the next press removes the last digit of the
        // earlier field.
        if (atStart && !first) {
            MoveTo(field - 1, true);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (atEnd && !last) {
            MoveTo(field + 1, false);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace solvane::widgets
