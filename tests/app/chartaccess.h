#pragma once

// The Qt Charts objects behind the page "Gráfico", for the tests that check
// what the chart draws. The page itself reaches them only through its plugin.

#include "app/chartpage.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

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

inline QValueAxis *ValueAxisOf(const TChartPage &page)
{
    return qobject_cast<QValueAxis *>(ChartOf(page)->axes(Qt::Vertical).at(0));
}
