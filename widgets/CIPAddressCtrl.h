#pragma once
// An IPv4 address field: four fields of 0 to 255 separated by dots. Only
// digits can be typed; a value above 255 becomes 255 with a visible note.
// A dot after digits, or a third digit, moves on to the next field.

#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

namespace solvane::widgets {

class CIPAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // True when all four fields are empty.
    bool IsBlank() const;
    // The four bytes, first octet first; empty fields read as 0. Returns how
    // many fields are not empty.
    int GetAddress(std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2, std::uint8_t& b3) const;
    void SetAddress(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    void ClearAddress();
    // The four fields, first octet first.
    const std::array<QLineEdit*, 4>& Fields() const { return m_fields; }

signals:
    // A value above 255 was typed into field (0 to 3) and replaced by 255.
    void ValueClamped(int field, int typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFieldEdited(int field);
    void MoveTo(int field, bool atEnd);

    std::array<QLineEdit*, 4> m_fields{};
};

}  // namespace solvane::widgets
