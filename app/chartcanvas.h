#pragma once

// What the page "Gráfico" sees of its chart. The implementation, which links
// Qt Charts, lives in a plugin loaded when the page is first shown (see
// chartplugin.h), so that a window that never shows the chart never loads
// the library.

#include "app/niceaxis.h"
#include "app/timeaxis.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class QWidget;

// One line per channel, then the raw-volts line.
inline constexpr int ChartLineCount = 6;

// What one redraw shows: the points of each line (x in milliseconds since
// the epoch, y in the value axis's plotted units), which lines have readings
// at all (in the legend) and which the user hid, the time axis, and the
// value axis with a label for each of its ticks.
struct ChartFrame {
    std::array<QList<QPointF>, ChartLineCount> lines;
    std::array<bool, ChartLineCount> present{};
    std::array<bool, ChartLineCount> hidden{};
    // The time axis's ends, and its ticks with their labels.
    varnix::TimeAxis time;
    std::vector<double> timeTicks;
    QStringList timeLabels;
    varnix::NiceAxis values;
    QStringList valueLabels;
};

// A picture of the chart kept in a file: PNG at twice the screen's pixels,
// SVG, or PDF on one A4 landscape page.
enum class PictureFormat { Png, Svg, Pdf };

// What a picture shows beside the chart: the time range under it, and on
// the PDF page the board's title over it and the table "Estatísticas" under.
struct ChartPicture {
    QString title;
    QString timeRange;
    QStringList tableHeader;
    std::vector<QStringList> tableRows;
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
    // The plot in the coordinates of the widget's viewport, where the mouse
    // is; and the time at a column of it and back, per the last frame drawn.
    virtual QRectF PlotArea() const = 0;
    virtual double TimeAt(double x) const = 0;
    virtual double XAt(double timeMs) const = 0;
    // Called with a line's number when its legend entry is clicked.
    virtual void OnLegendClicked(std::function<void(int line)> clicked) = 0;
    // Writes what the chart shows now, its points as drawn (the lowest and
    // highest reading per column of the plot), to `path`. Throws
    // std::runtime_error, its text in Portuguese, when the file cannot be written.
    virtual void SavePicture(const QString &path, PictureFormat format, const ChartPicture &picture) = 0;
};

// The plugin's one exported symbol: a new canvas drawn in `parent`, in the
// parent's font at `legendPixelSize` for its title and legend. Owned by the
// caller; its widget is the parent's child.
using CreateChartCanvasFunction = TChartCanvas *(*)(QWidget *parent, int legendPixelSize);
inline constexpr const char *CreateChartCanvasSymbol = "varnix_create_chart_canvas";
