/*
 * Fills a read-only table with one row per named series, whose statistics arrive already formatted
 * as text, and reports the height that fits every row. ShowRows reuses the cells already there and
 * sets a text only when it differs, so a refresh with the same values leaves every cell as it was.
 * RowTexts reads back what the cells show. RowsHeight adds the header, the rows at their default
 * height and the frame.
 */
#include "app/statisticstable.h"

#include <QHeaderView>

namespace {

// The order here must match the texts array built in ShowRows, and the list's size sets the column
// count.
const QStringList Columns{QStringLiteral("Canal"), QStringLiteral("N"), QStringLiteral("Mín."), QStringLiteral("Máx."),
                          QStringLiteral("Média"), QStringLiteral("Desvio padrão")};

} // namespace

TStatisticsTable::TStatisticsTable(QWidget *parent)
    : QTableWidget(0, int(Columns.size()), parent)
{
    setObjectName(QStringLiteral("Estatisticas"));
    setAccessibleName(QStringLiteral("Estatísticas"));
    setHorizontalHeaderLabels(Columns);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the name column stretches; the number columns take the width of their contents.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
}

void TStatisticsTable::ShowRows(const std::vector<Row> &rows)
{
    // setRowCount drops the rows past the new count and adds empty rows, whose cells are created
    // below on first use.
    setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const varnix::StatisticsTexts &t = rows[std::size_t(r)].texts;
        const QString texts[] = {rows[std::size_t(r)].name,       QString::fromStdString(t.count),
                                 QString::fromStdString(t.low),   QString::fromStdString(t.high),
                                 QString::fromStdString(t.mean),  QString::fromStdString(t.deviation)};
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem *cell = item(r, c);
            if (cell == nullptr) {
                // A new cell gets its alignment once: names go left, numbers right so that their
                // digits line up.
                cell = new QTableWidgetItem;
                cell->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
                setItem(r, c, cell);
            }
            // Comparing first leaves an unchanged cell untouched.
            if (cell->text() != texts[c])
                cell->setText(texts[c]);
        }
    }
}

QStringList TStatisticsTable::RowTexts(int row) const
{
    QStringList texts;
    for (int c = 0; c < columnCount(); ++c)
        texts << (item(row, c) != nullptr ? item(row, c)->text() : QString());
    return texts;
}

int TStatisticsTable::RowsHeight() const
{
    // Every row is taken at the default height: for example a 25 px header, three 30 px rows and a
    // 1 px frame give 25 + 90 + 2 = 117.
    return horizontalHeader()->sizeHint().height() + rowCount() * verticalHeader()->defaultSectionSize()
           + 2 * frameWidth();
}
