// The chart of the page "Gráfico" drawn with Qt Charts: the plugin's one
// source, so that only it links the library.

#include "app/chartcanvas.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>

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
        // The time axis's ticks fall on round steps of local time wherever
        // its ends are, as Qt's evenly spaced date ticks cannot.
        time_ = new QCategoryAxis;
        time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Qt would cut each label to the plot's width over its count of
        // categories; the step already leaves each label its room.
        time_->setTruncateLabels(false);
        // Qt's own value ticks are added up from the first, which loses end
        // ticks and prints "-0" to rounding, and are laid out by the
        // thousand when a new range meets the old step: the ticks and their
        // labels are the page's.
        values_ = new QCategoryAxis;
        values_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Its labels, like the time axis's, are spaced by the page to fit.
        values_->setTruncateLabels(false);
        chart_->addAxis(time_, Qt::AlignBottom);
        chart_->addAxis(values_, Qt::AlignLeft);
        for (int i = 0; i < ChartLineCount; ++i) {
            lines_[i] = new QLineSeries;
            chart_->addSeries(lines_[i]);
            lines_[i]->attachAxis(time_);
            lines_[i]->attachAxis(values_);
            markerShown_[i] = true;
        }
        labelBrush_ = chart_->legend()->labelBrush();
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
            if (lines_[i]->isVisible() == frame.hidden[i]) {
                lines_[i]->setVisible(!frame.hidden[i]);
                // Hiding a line hides its legend entry too, which must stay
                // to be clicked again: it is greyed instead.
                for (QLegendMarker *marker : chart_->legend()->markers(lines_[i])) {
                    marker->setVisible(markerShown_[i]);
                    marker->setLabelBrush(frame.hidden[i] ? QBrush(Qt::gray) : labelBrush_);
                }
                markersChanged = true;
            }
            const bool show = frame.present[i];
            if (show != markerShown_[i]) {
                for (QLegendMarker *marker : chart_->legend()->markers(lines_[i]))
                    marker->setVisible(show);
                markerShown_[i] = show;
                markersChanged = true;
            }
        }
        if (markersChanged)
            RelayoutLegend();
        // A horizontal category's label shows only where the category starts
        // within the range: the first starts just inside it, which reaches
        // half a millisecond past each end so that a tick on an end shows.
        SetTicks(time_, frame.timeTicks, frame.timeLabels, double(frame.time.firstMs) - 0.25, timeTicks_);
        time_->setRange(double(frame.time.firstMs) - 0.5, double(frame.time.lastMs) + 0.5);
        // Half the last label reaches past the plot: the margin keeps it in view.
        const int halfLabel = frame.timeLabels.isEmpty()
                                  ? 0
                                  : QFontMetrics(time_->labelsFont()).horizontalAdvance(frame.timeLabels.last()) / 2 + 2;
        const QMargins margins(4, 4, std::max(4, halfLabel), 4);
        if (chart_->margins() != margins)
            chart_->setMargins(margins);
        if (!frame.values.ticks.empty())
            SetTicks(values_, frame.values.ticks, frame.valueLabels, frame.values.ticks.front() - frame.values.step,
                     valueTicks_);
        values_->setRange(frame.values.low, frame.values.high);
    }

    // Before the first layout, the view less a value axis's usual width.
    int PlotWidth() const override
    {
        const int plot = int(chart_->plotArea().width());
        return plot > 0 ? plot : view_->width() * 4 / 5;
    }

    QRectF PlotArea() const override
    {
        return view_->mapFromScene(chart_->mapToScene(chart_->plotArea())).boundingRect();
    }

    double TimeAt(double x) const override
    {
        const QPointF scene = view_->mapToScene(QPoint(int(std::lround(x)), 0));
        return chart_->mapToValue(chart_->mapFromScene(scene), lines_[0]).x();
    }

    double XAt(double timeMs) const override
    {
        const QPointF chart = chart_->mapToPosition(QPointF(timeMs, 0), lines_[0]);
        return view_->mapFromScene(chart_->mapToScene(chart)).x();
    }

    void OnLegendClicked(std::function<void(int line)> clicked) override
    {
        for (int i = 0; i < ChartLineCount; ++i)
            for (QLegendMarker *marker : chart_->legend()->markers(lines_[i]))
                QObject::connect(marker, &QLegendMarker::clicked, view_, [clicked, i] { clicked(i); });
    }

    void SavePicture(const QString &path, PictureFormat format, const ChartPicture &picture) override
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(QStringLiteral("Não foi possível gravar a imagem em %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        const QSizeF chart = chart_->size();
        const int textHeight = QFontMetrics(chart_->titleFont()).height() + 6;
        const QSize size(int(std::ceil(chart.width())), int(std::ceil(chart.height())) + textHeight);
        bool written = true;
        switch (format) {
        case PictureFormat::Png: {
            QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                PaintWithRange(painter, QRectF(QPointF(0, 0), QSizeF(size)), textHeight, picture.timeRange, false);
            }
            written = image.save(&file, "PNG");
            break;
        }
        case PictureFormat::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&file);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(picture.title);
            svg.setDescription(picture.timeRange);
            QPainter painter;
            written = painter.begin(&svg);
            if (written) {
                PaintWithRange(painter, QRectF(QPointF(0, 0), QSizeF(size)), textHeight, picture.timeRange, true);
                written = painter.end();
            }
            break;
        }
        case PictureFormat::Pdf:
            written = PaintPage(file, picture);
            break;
        }
        file.close();
        if (!written || file.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("Não foi possível gravar a imagem em %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
    }

private:
    // The chart as the screen shows it, scaled into `target`. Qt Charts
    // draws a line segment by segment, which a vector file would keep as
    // thousands of elements: each line is drawn here as one polyline instead.
    // On pixels a polyline of many reversals is slow to stroke: there it
    // stays segments.
    void PaintChart(QPainter &painter, const QRectF &target, bool vector)
    {
        const QRectF source = chart_->sceneBoundingRect();
        const double scale = std::min(target.width() / source.width(), target.height() / source.height());
        painter.save();
        painter.translate(target.center());
        painter.scale(scale, scale);
        painter.translate(-source.center());
        std::array<qreal, ChartLineCount> opacity{};
        for (int i = 0; i < ChartLineCount; ++i) {
            opacity[i] = lines_[i]->opacity();
            lines_[i]->setOpacity(0);
        }
        chart_->scene()->render(&painter, source, source);
        for (int i = 0; i < ChartLineCount; ++i)
            lines_[i]->setOpacity(opacity[i]);
        painter.setClipRect(chart_->mapRectToScene(chart_->plotArea()));
        painter.setRenderHint(QPainter::Antialiasing);
        for (QLineSeries *line : lines_) {
            if (!line->isVisible() || line->count() == 0)
                continue;
            QPolygonF polyline;
            polyline.reserve(line->count());
            for (const QPointF &p : line->points())
                polyline << chart_->mapToScene(chart_->mapToPosition(p, line));
            painter.setPen(line->pen());
            if (polyline.size() == 1) {
                painter.setBrush(line->pen().color());
                painter.drawEllipse(polyline.front(), line->markerSize() / 2, line->markerSize() / 2);
                painter.setBrush(Qt::NoBrush);
            } else if (vector) {
                painter.drawPolyline(polyline);
            } else {
                QList<QLineF> segments;
                segments.reserve(polyline.size() - 1);
                for (qsizetype p = 1; p < polyline.size(); ++p)
                    segments << QLineF(polyline[p - 1], polyline[p]);
                painter.drawLines(segments);
            }
        }
        painter.restore();
    }

    // The chart, and the time range centred under it.
    void PaintWithRange(QPainter &painter, const QRectF &target, int textHeight, const QString &timeRange, bool vector)
    {
        PaintChart(painter, target.adjusted(0, 0, 0, -textHeight), vector);
        painter.setFont(chart_->titleFont());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(target.left(), target.bottom() - textHeight, target.width(), textHeight),
                         Qt::AlignCenter, timeRange);
    }

    // One A4 landscape page: the title, the time range, the chart, then the
    // statistics as a table.
    bool PaintPage(QFile &file, const ChartPicture &picture)
    {
        QPdfWriter pdf(&file);
        pdf.setTitle(picture.title);
        pdf.setCreator(QStringLiteral("Varnix"));
        pdf.setResolution(96);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                      QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&pdf))
            return false;
        const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
        QFont titleFont = chart_->titleFont();
        titleFont.setPixelSize(18);
        titleFont.setBold(true);
        QFont text = chart_->titleFont();
        text.setPixelSize(12);
        QFont bold = text;
        bold.setBold(true);
        const double titleHeight = QFontMetricsF(titleFont).height() + 4;
        const double line = QFontMetricsF(text).height() + 6;
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        painter.drawText(QRectF(page.left(), page.top(), page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         picture.title);
        painter.setFont(text);
        painter.drawText(QRectF(page.left(), page.top() + titleHeight, page.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, picture.timeRange);
        const double tableHeight = line * double(picture.tableRows.size() + 1);
        const double chartTop = page.top() + titleHeight + line + 4;
        const QRectF chartArea(page.left(), chartTop, page.width(), page.bottom() - tableHeight - 8 - chartTop);
        PaintChart(painter, chartArea, true);

        // The name takes what the figures leave of the width.
        const int columns = int(picture.tableHeader.size());
        if (columns == 0)
            return painter.end();
        const double figures = std::min(110.0, page.width() / columns);
        const double nameWidth = page.width() - figures * (columns - 1);
        double y = page.bottom() - tableHeight;
        const auto row = [&](const QStringList &cells, const QFont &font) {
            painter.setFont(font);
            double x = page.left();
            for (int c = 0; c < columns; ++c) {
                const double width = c == 0 ? nameWidth : figures;
                painter.drawText(QRectF(x + 3, y, width - 6, line),
                                 (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cells.value(c));
                x += width;
            }
            y += line;
            painter.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
        };
        painter.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
        row(picture.tableHeader, bold);
        for (const QStringList &cells : picture.tableRows)
            row(cells, text);
        return painter.end();
    }

    // Each label is drawn at its category's end; the first category starts
    // at `start`.
    static void SetTicks(QCategoryAxis *axis, const std::vector<double> &ticks, const QStringList &labels, double start,
                         std::vector<double> &shown)
    {
        if (labels == axis->categoriesLabels() && ticks == shown && axis->startValue() == start)
            return;
        for (const QString &label : axis->categoriesLabels())
            axis->remove(label);
        axis->setStartValue(start);
        for (std::size_t i = 0; i < ticks.size() && i < std::size_t(labels.size()); ++i)
            axis->append(labels[int(i)], ticks[i]);
        shown = ticks;
    }

    void RelayoutLegend()
    {
        chart_->legend()->hide();
        chart_->legend()->show();
    }

    QChart *chart_;
    QChartView *view_;
    QCategoryAxis *time_;
    QCategoryAxis *values_;
    std::vector<double> timeTicks_;
    std::vector<double> valueTicks_;
    std::array<QLineSeries *, ChartLineCount> lines_{};
    std::array<bool, ChartLineCount> markerShown_{};
    QBrush labelBrush_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) TChartCanvas *varnix_create_chart_canvas(QWidget *parent,
                                                                                         int legendPixelSize)
{
    return new TQtChartCanvas(parent, legendPixelSize);
}
