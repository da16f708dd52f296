#pragma once
// A list of rows in columns, one chosen at a time, drawn in the dialog's
// colours: what a search found. A screen reader hears it as Qt's own tree
// table (AT-SPI roles and names of its rows' cells, the headings as column
// headers).

#include <QColor>
#include <QStringList>
#include <QTreeWidget>

#include <vector>

namespace solvane::widgets {

class CFoundList : public QTreeWidget {
    Q_OBJECT
public:
    explicit CFoundList(QWidget* parent = nullptr);

    // The headings, and each column's share of the width (the last takes
    // what is left).
    void SetColumns(const QStringList& headings, const std::vector<double>& shares);
    void SetColours(const QColor& background, const QColor& text, const QColor& chosen, const QColor& chosenText);
    // Every row; the chosen one stays chosen when a row with its first
    // column's text is among them.
    void SetRows(const std::vector<QStringList>& rows);

signals:
    // A person chose this row (a click, or the arrow keys).
    void RowChosen(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeColumns();

    std::vector<double> shares_;
};

}  // namespace solvane::widgets
