// The chart of the page "Gráfico" drawn with Qt Charts: the plugin's one
// source, so that only it links the library.

#include "app/chartcanvas.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>

namespace {

class TQtChartCanvas final : public TChartCanvas {
public:
    TQtChartCanvas(QWidget *parent, int legendPixelSize)
    {
        chart_ = new QChart;
        chart_->setMargins(QMargins(4, 4, 4, 4));
        chart_->setLocalizeNumbers(true);
        chart_->setLocale(QLocale::system());
        QFont small = parent->font();
        small.setPixelSize(legendPixelSize);
        chart_->legend()->setFont(small);
        chart_->legend()->setAlignment(Qt::AlignBottom);
        chart_->setTitleFont(small);
        time_ = new QDateTimeAxis;
        time_->setFormat(QStringLiteral("HH:mm:ss"));
        time_->setTickCount(5);
        // Qt's own value ticks are added up from the first, which loses end
        // ticks and prints "-0" to rounding, and are laid out by the
        // thousand when a new range meets the old step: the ticks and their
        // labels are the page's.
        values_ = new QCategoryAxis;
        values_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        chart_->addAxis(time_, Qt::AlignBottom);
        chart_->addAxis(values_, Qt::AlignLeft);
        for (int i = 0; i < ChartLineCount; ++i) {
            lines_[i] = new QLineSeries;
            chart_->addSeries(lines_[i]);
            lines_[i]->attachAxis(time_);
            lines_[i]->attachAxis(values_);
            markerShown_[i] = true;
        }
        view_ = new QChartView(chart_, parent);
    }

    QWidget *Widget() override { return view_; }

    void SetTitle(const QString &title) override { chart_->setTitle(title.toHtmlEscaped()); }

    // The legend lays its entries out again only when it is shown anew;
    // without that, names longer than the first ones stay cut.
    void SetLineNames(const std::array<QString, ChartLineCount> &names) override
    {
        bool changed = false;
        for (int i = 0; i < ChartLineCount; ++i)
            if (lines_[i]->name() != names[i].toHtmlEscaped()) {
                lines_[i]->setName(names[i].toHtmlEscaped());
                changed = true;
            }
        if (changed)
            RelayoutLegend();
    }

    void Draw(const ChartFrame &frame) override
    {
        bool markersChanged = false;
        for (int i = 0; i < ChartLineCount; ++i) {
            lines_[i]->replace(frame.lines[i]);
            // A line of one point draws no segment: the point itself is drawn.
            lines_[i]->setPointsVisible(frame.lines[i].size() == 1);
            const bool show = !frame.lines[i].isEmpty();
            if (show != markerShown_[i]) {
                for (QLegendMarker *marker : chart_->legend()->markers(lines_[i]))
                    marker->setVisible(show);
                markerShown_[i] = show;
                markersChanged = true;
            }
        }
        if (markersChanged)
            RelayoutLegend();
        time_->setFormat(frame.time.format);
        time_->setTickCount(frame.time.tickCount);
        time_->setRange(QDateTime::fromMSecsSinceEpoch(frame.time.firstMs),
                        QDateTime::fromMSecsSinceEpoch(frame.time.lastMs));
        SetValueTicks(frame.values, frame.valueLabels);
        values_->setRange(frame.values.low, frame.values.high);
    }

    // Before the first layout, the view less a value axis's usual width.
    int PlotWidth() const override
    {
        const int plot = int(chart_->plotArea().width());
        return plot > 0 ? plot : view_->width() * 4 / 5;
    }

private:
    // Each label is drawn at its category's end; the first category starts
    // a step below the axis, where nothing is drawn.
    void SetValueTicks(const varnix::NiceAxis &axis, const QStringList &labels)
    {
        if (labels == values_->categoriesLabels() && axis.ticks == valueTicks_)
            return;
        for (const QString &label : values_->categoriesLabels())
            values_->remove(label);
        values_->setStartValue(axis.ticks.front() - axis.step);
        for (std::size_t i = 0; i < axis.ticks.size() && i < std::size_t(labels.size()); ++i)
            values_->append(labels[int(i)], axis.ticks[i]);
        valueTicks_ = axis.ticks;
    }

    void RelayoutLegend()
    {
        chart_->legend()->hide();
        chart_->legend()->show();
    }

    QChart *chart_;
    QChartView *view_;
    QDateTimeAxis *time_;
    QCategoryAxis *values_;
    std::vector<double> valueTicks_;
    std::array<QLineSeries *, ChartLineCount> lines_{};
    std::array<bool, ChartLineCount> markerShown_{};
};

} // namespace

extern "C" __attribute__((visibility("default"))) TChartCanvas *varnix_create_chart_canvas(QWidget *parent,
                                                                                         int legendPixelSize)
{
    return new TQtChartCanvas(parent, legendPixelSize);
}
