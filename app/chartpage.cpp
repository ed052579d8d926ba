#include "app/chartpage.h"

#include "app/niceaxis.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// At most ten redraws a second, however fast readings arrive.
constexpr int RefreshMs = 100;
// Readings lost at the history's front before the lines are drawn again.
constexpr std::uint64_t RebuildAfterDropped = 50'000;
const QString RawVoltsName = QStringLiteral("Volts (canal 1)");

QString LineName(const QString &title, const QString &unit)
{
    return unit.isEmpty() ? title : title + QStringLiteral(" (") + unit + QLatin1Char(')');
}

} // namespace

TChartPage::TChartPage(const varnix::ReadingHistory &history, QWidget *parent)
    : QWidget(parent)
    , live_(history)
    , shown_(&history)
{
    for (int i = 0; i < LineCount; ++i)
        names_[i] = i < 5 ? QStringLiteral("Canal %1").arg(i + 1) : RawVoltsName;
    liveNames_ = names_;

    RecordToFile = new QCheckBox(QStringLiteral("Gravar em arquivo"), this);
    RecordToFile->setGeometry(8, 256, 118, 21);
    RecordFileButton = new QPushButton(QStringLiteral("Arquivo…"), this);
    RecordFileButton->setGeometry(128, 254, 70, 25);
    RecordingLabel = new QLabel(this);
    RecordingLabel->setGeometry(206, 256, 322, 21);
    RecordingLabel->setTextFormat(Qt::PlainText);

    OpenButton = new QPushButton(QStringLiteral("Abrir registro…"), this);
    OpenButton->setGeometry(8, 281, 100, 25);
    LiveButton = new QPushButton(QStringLiteral("Ao vivo"), this);
    LiveButton->setGeometry(112, 281, 70, 25);
    LiveButton->setEnabled(false);
    Progress = new QProgressBar(this);
    Progress->setGeometry(190, 283, 250, 21);
    Progress->setRange(0, 1000);
    Progress->setTextVisible(false);
    Progress->hide();
    CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    CancelButton->setGeometry(446, 281, 82, 25);
    CancelButton->hide();

    AutoReading = new QCheckBox(QStringLiteral("Leitura automática"), this);
    AutoReading->setGeometry(8, 310, 120, 21);
    IntervalSeconds = new QSpinBox(this);
    IntervalSeconds->setRange(1, 3600);
    IntervalSeconds->setValue(5);
    IntervalSeconds->setSuffix(QStringLiteral(" s"));
    IntervalSeconds->setGeometry(128, 310, 72, 21);
    IntervalSeconds->setAccessibleName(QStringLiteral("Intervalo da leitura automática"));
    CountLabel = new QLabel(QStringLiteral("0 leituras"), this);
    CountLabel->setGeometry(208, 310, 150, 21);
    ExportButton = new QPushButton(QStringLiteral("Exportar CSV"), this);
    ExportButton->setGeometry(368, 308, 85, 25);
    ClearButton = new QPushButton(QStringLiteral("Limpar"), this);
    ClearButton->setGeometry(458, 308, 70, 25);

    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TChartPage::Refresh);
}

TChartPage::~TChartPage() = default;

void TChartPage::EnsureChart()
{
    if (Chart != nullptr)
        return;
    Chart = new QChart;
    Chart->setMargins(QMargins(4, 4, 4, 4));
    Chart->setLocalizeNumbers(true);
    Chart->setLocale(QLocale::system());
    QFont small = font();
    small.setPixelSize(11);
    Chart->legend()->setFont(small);
    Chart->legend()->setAlignment(Qt::AlignBottom);
    Chart->setTitleFont(small);
    Chart->setTitle(title_.toHtmlEscaped());
    TimeAxis = new QDateTimeAxis;
    TimeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    TimeAxis->setTickCount(5);
    ValueAxis = new QValueAxis;
    ValueAxis->setTickType(QValueAxis::TicksDynamic);
    ValueAxis->setTickAnchor(0);
    Chart->addAxis(TimeAxis, Qt::AlignBottom);
    Chart->addAxis(ValueAxis, Qt::AlignLeft);
    for (int i = 0; i < LineCount; ++i) {
        Lines[i] = new QLineSeries;
        Lines[i]->setName(names_[i].toHtmlEscaped());
        Chart->addSeries(Lines[i]);
        Lines[i]->attachAxis(TimeAxis);
        Lines[i]->attachAxis(ValueAxis);
        markerShown_[i] = true;
    }
    ChartView = new QChartView(Chart, this);
    ChartView->setGeometry(0, 0, 535, 252);
    ChartView->setAccessibleName(QStringLiteral("Gráfico"));
    ChartView->show();
    Refresh();
}

void TChartPage::SetTitle(const QString &title)
{
    title_ = title;
    if (Chart != nullptr && ShowingLive())
        Chart->setTitle(title.toHtmlEscaped());
}

void TChartPage::SetLegend(const QStringList &titles, const QStringList &units)
{
    for (int i = 0; i < 5 && i < titles.size() && i < units.size(); ++i)
        liveNames_[i] = LineName(titles[i], units[i]);
    if (ShowingLive()) {
        names_ = liveNames_;
        ApplyNames();
    }
}

// The legend lays its entries out again only when it is shown anew; without
// that, names longer than the first ones and entries shown later stay cut.
void TChartPage::ApplyNames()
{
    if (Chart == nullptr)
        return;
    bool changed = false;
    for (int i = 0; i < LineCount; ++i)
        if (Lines[i]->name() != names_[i].toHtmlEscaped()) {
            Lines[i]->setName(names_[i].toHtmlEscaped());
            changed = true;
        }
    if (changed) {
        Chart->legend()->hide();
        Chart->legend()->show();
    }
}

void TChartPage::Draw(const varnix::RecordedReading &r)
{
    const int line = varnix::ReadingHistory::IsRawVolts(r) ? 5 : r.channelCode;
    buckets_[line].Add(r.timeMs, static_cast<double>(shown_->Value(r)));
}

void TChartPage::ReadingRecorded()
{
    if (!ShowingLive())
        return;
    if (live_.Dropped() - droppedAtRebuild_ >= RebuildAfterDropped) {
        Rebuild();
        return;
    }
    if (live_.Size() > 0)
        Draw(live_.At(live_.Size() - 1));
    if (!refresh_.isActive())
        refresh_.start();
}

void TChartPage::Rebuild()
{
    for (auto &b : buckets_)
        b.Clear();
    for (std::size_t i = 0; i < shown_->Size(); ++i)
        Draw(shown_->At(i));
    droppedAtRebuild_ = shown_->Dropped();
    Refresh();
}

void TChartPage::ShowRecord(std::unique_ptr<varnix::ReadingHistory> record, const QString &name)
{
    opened_ = std::move(record);
    openedName_ = name;
    shown_ = opened_.get();
    // The lines are named after the titles and units the file holds.
    names_ = liveNames_;
    for (std::size_t i = 0; i < opened_->Size(); ++i) {
        const varnix::RecordedReading &r = opened_->At(i);
        if (!varnix::ReadingHistory::IsRawVolts(r)) {
            const auto &s = opened_->SettingsOf(r);
            names_[r.channelCode] = LineName(QString::fromStdString(s.title), QString::fromStdString(s.unit));
        }
    }
    LiveButton->setEnabled(true);
    if (Chart != nullptr)
        Chart->setTitle(QStringLiteral("Registro: ") + name);
    ApplyNames();
    Rebuild();
}

void TChartPage::ShowLive()
{
    shown_ = &live_;
    opened_.reset();
    openedName_.clear();
    names_ = liveNames_;
    LiveButton->setEnabled(false);
    if (Chart != nullptr)
        Chart->setTitle(title_);
    ApplyNames();
    Rebuild();
}

void TChartPage::SetBusy(bool busy)
{
    Progress->setValue(0);
    Progress->setVisible(busy);
    CancelButton->setVisible(busy);
    OpenButton->setEnabled(!busy);
    ExportButton->setEnabled(!busy);
}

void TChartPage::SetProgress(int permille)
{
    Progress->setValue(permille);
}

void TChartPage::SetRecordingText(const QString &text)
{
    RecordingLabel->setText(text);
}

void TChartPage::Refresh()
{
    refresh_.stop();
    CountLabel->setText(ShowingLive() ? QStringLiteral("%1 leituras").arg(shown_->Size())
                                      : QStringLiteral("%1 leituras no registro").arg(shown_->Size()));
    if (Chart == nullptr)
        return;
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
    double low = std::numeric_limits<double>::infinity(), high = -low;
    bool markersChanged = false;
    for (int i = 0; i < LineCount; ++i) {
        QList<QPointF> points;
        for (const auto &p : buckets_[i].Points()) {
            points.append(QPointF(static_cast<double>(p.timeMs), p.value));
            first = std::min(first, p.timeMs);
            last = std::max(last, p.timeMs);
            if (std::isfinite(p.value)) {
                low = std::min(low, p.value);
                high = std::max(high, p.value);
            }
        }
        Lines[i]->replace(points);
        // A line of one point draws no segment: the point itself is drawn.
        Lines[i]->setPointsVisible(points.size() == 1);
        // A line with nothing recorded, such as raw volts, takes no room in the legend.
        const bool show = !points.isEmpty();
        if (show != markerShown_[i]) {
            for (QLegendMarker *marker : Chart->legend()->markers(Lines[i]))
                marker->setVisible(show);
            markerShown_[i] = show;
            markersChanged = true;
        }
    }
    if (markersChanged) {
        Chart->legend()->hide();
        Chart->legend()->show();
    }
    if (first > last) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        TimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(now - 60000), QDateTime::fromMSecsSinceEpoch(now));
        low = 0;
        high = 5;
    } else {
        if (last - first < 1000)
            last = first + 1000;
        TimeAxis->setFormat(last - first > 24 * 3600 * 1000 ? QStringLiteral("dd/MM HH:mm") : QStringLiteral("HH:mm:ss"));
        TimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    }
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 5;
    }
    const varnix::NiceAxis axis = varnix::NiceAxisFor(low, high);
    ValueAxis->setRange(axis.low, axis.high);
    ValueAxis->setTickInterval(axis.step);
    ValueAxis->setLabelFormat(QStringLiteral("%.%1f").arg(axis.decimals));
}
