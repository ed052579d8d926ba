#pragma once

// The table "Estatísticas" under the chart: one row per line shown, its name
// as the legend gives it, then the count, lowest, highest, mean and sample
// standard deviation of its readings in the time the chart shows.

#include "record/rangestatistics.h"

#include <QString>
#include <QTableWidget>

#include <vector>

class TStatisticsTable : public QTableWidget {
public:
    struct Row {
        QString name;
        varnix::StatisticsTexts texts;
    };

    explicit TStatisticsTable(QWidget *parent = nullptr);

    void ShowRows(const std::vector<Row> &rows);
    // The height that shows the header and every row without scrolling.
    int RowsHeight() const;
    // The texts of row `row`, column by column, as shown.
    QStringList RowTexts(int row) const;
};
