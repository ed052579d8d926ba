#pragma once

// The Qt Charts objects behind the page "Gráfico", for the tests that check
// what the chart draws. The page itself reaches them only through its plugin.

#include "app/chartpage.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>

inline QChartView *ChartViewOf(const TChartPage &page)
{
    return qobject_cast<QChartView *>(page.ChartWidget());
}

inline QChart *ChartOf(const TChartPage &page)
{
    return ChartViewOf(page)->chart();
}

// In the page's order: one line per channel, then the raw-volts line.
inline QLineSeries *LineOf(const TChartPage &page, int line)
{
    return qobject_cast<QLineSeries *>(ChartOf(page)->series().at(line));
}

// The value axis: its ticks and their labels are the page's, one category
// ending at each tick.
inline QCategoryAxis *ValueAxisOf(const TChartPage &page)
{
    return qobject_cast<QCategoryAxis *>(ChartOf(page)->axes(Qt::Vertical).at(0));
}

inline QList<double> ValueTicksOf(const TChartPage &page)
{
    QCategoryAxis *axis = ValueAxisOf(page);
    QList<double> ticks;
    for (const QString &label : axis->categoriesLabels())
        ticks << axis->endValue(label);
    return ticks;
}

// The time axis: ticks on round steps of local time, labelled by the page.
inline QCategoryAxis *TimeAxisOf(const TChartPage &page)
{
    return qobject_cast<QCategoryAxis *>(ChartOf(page)->axes(Qt::Horizontal).at(0));
}
