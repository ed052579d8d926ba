#pragma once

// What the page "Gráfico" sees of its chart. The implementation, which links
// Qt Charts, lives in a plugin loaded when the page is first shown (see
// chartplugin.h), so that a window that never shows the chart never loads
// the library.

#include "app/niceaxis.h"
#include "app/timeaxis.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

class QWidget;

// One line per channel, then the raw-volts line.
inline constexpr int ChartLineCount = 6;

// What one redraw shows: the points of each line (x in milliseconds since
// the epoch, y in the value axis's plotted units), the time axis, and the
// value axis with a label for each of its ticks.
struct ChartFrame {
    std::array<QList<QPointF>, ChartLineCount> lines;
    varnix::TimeAxis time;
    varnix::NiceAxis values;
    QStringList valueLabels;
};

class TChartCanvas {
public:
    virtual ~TChartCanvas() = default;

    // The widget that draws the chart, a child of the one it was made for.
    virtual QWidget *Widget() = 0;
    // Texts are drawn as typed, though the chart reads its texts as rich text.
    virtual void SetTitle(const QString &title) = 0;
    virtual void SetLineNames(const std::array<QString, ChartLineCount> &names) = 0;
    // A line of one point shows the point; a line without points takes no
    // room in the legend.
    virtual void Draw(const ChartFrame &frame) = 0;
    // The width of the plot, in which the time axis's labels must fit.
    virtual int PlotWidth() const = 0;
};

// The plugin's one exported symbol: a new canvas drawn in `parent`, in the
// parent's font at `legendPixelSize` for its title and legend. Owned by the
// caller; its widget is the parent's child.
using CreateChartCanvasFunction = TChartCanvas *(*)(QWidget *parent, int legendPixelSize);
inline constexpr const char *CreateChartCanvasSymbol = "varnix_create_chart_canvas";
