#include "widgets/Accessibility.h"

#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace solvane::widgets {

namespace {

// A label reads as static text named by the text it paints.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(CLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (!own.isEmpty())
                return own;
            QString text = StripMnemonic(static_cast<const CLabel*>(object())->LabelText());
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            return text;
        }
        return QAccessibleWidget::text(t);
    }
};

// The address field reads as one group of its four fields; the dots between
// them are drawing only.
class AddressAccessible : public QAccessibleWidget {
public:
    explicit AddressAccessible(CIPAddressCtrl* control) : QAccessibleWidget(control, QAccessible::Grouping) {}

    int childCount() const override { return static_cast<int>(Control()->Fields().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const auto& fields = Control()->Fields();
        if (index < 0 || index >= static_cast<int>(fields.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(fields[static_cast<std::size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto& fields = Control()->Fields();
        for (std::size_t i = 0; child != nullptr && i < fields.size(); ++i)
            if (child->object() == fields[i])
                return static_cast<int>(i);
        return -1;
    }

private:
    const CIPAddressCtrl* Control() const { return static_cast<const CIPAddressCtrl*>(object()); }
};

QAccessibleInterface* Describe(const QString& className, QObject* object)
{
    if (className == QLatin1String("solvane::widgets::CLabel"))
        return new LabelAccessible(static_cast<CLabel*>(object));
    if (className == QLatin1String("solvane::widgets::CIPAddressCtrl"))
        return new AddressAccessible(static_cast<CIPAddressCtrl*>(object));
    return nullptr;
}

}  // namespace

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&Describe);
        return true;
    }();
    (void)installed;
}

QString StripMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                ++i;
            else
                continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace solvane::widgets
