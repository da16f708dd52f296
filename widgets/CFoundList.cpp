/*
 * Shows rows as a flat table with one row selectable at a time, and reports a person's selection
 * as RowChosen with the row's index. Refilling keeps the selection by first-column text and emits
 * nothing, so an owner can refresh the rows without having to answer its own change. Column widths
 * come from stored shares and are worked out again on each resize.
 */
#include "widgets/CFoundList.h"

#include <QHeaderView>
#include <QSignalBlocker>

namespace solvane::widgets {

CFoundList::CFoundList(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(true);
    // Losing the selection fires this signal too; with nothing selected there is no row to report.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> chosen = selectedItems();
        if (!chosen.isEmpty())
            emit RowChosen(indexOfTopLevelItem(chosen.front()));
    });
}

void CFoundList::SetColumns(const QStringList& headings, const std::vector<double>& shares)
{
    setColumnCount(static_cast<int>(headings.size()));
    setHeaderLabels(headings);
    shares_ = shares;
    SizeColumns();
}

void CFoundList::SetColours(const QColor& background, const QColor& text, const QColor& chosen,
                            const QColor& chosenText)
{
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, background);
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::Button, background);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, chosen);
        p.setColor(group, QPalette::HighlightedText, chosenText);
    }
    setPalette(p);
    header()->setPalette(p);
    viewport()->setAutoFillBackground(true);
}

void CFoundList::SetRows(const std::vector<QStringList>& rows)
{
    // The text is copied out before clear() deletes the item it is read from.
    const QList<QTreeWidgetItem*> was = selectedItems();
    const QString chosen = was.isEmpty() ? QString() : was.front()->text(0);
    // Rows put in are no person's choice.
    const QSignalBlocker quiet(this);
    clear();
    QTreeWidgetItem* again = nullptr;
    for (const QStringList& row : rows) {
        auto* item = new QTreeWidgetItem(this, row);
        // When several rows share the text, the last of them is selected; an empty text is not
        // looked for.
        if (!chosen.isEmpty() && row.value(0) == chosen)
            again = item;
    }
    if (again != nullptr) {
        again->setSelected(true);
        setCurrentItem(again);
    }
}

void CFoundList::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    SizeColumns();
}

void CFoundList::SizeColumns()
{
    const int width = viewport()->width();
    for (std::size_t i = 0; i + 1 < shares_.size() && static_cast<int>(i) < columnCount(); ++i)
        setColumnWidth(static_cast<int>(i), static_cast<int>(width * shares_[i]));
}

}  // namespace solvane::widgets
