#include "app/chartpage.h"

#include "app/chartplugin.h"
#include "app/niceaxis.h"
#include "app/timeaxis.h"
#include "plugin/pluginloader.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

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
    : TLazyPage(parent)
    , live_(history)
    , shown_(&history)
{
    for (int i = 0; i < LineCount; ++i)
        names_[i] = i < 5 ? QStringLiteral("Canal %1").arg(i + 1) : RawVoltsName;
    liveNames_ = names_;

    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TChartPage::Refresh);
}

TChartPage::~TChartPage() = default;

void TChartPage::Build()
{
    RecordToFile = new QCheckBox(QStringLiteral("Gravar em arquivo"), this);
    RecordToFile->setGeometry(8, 256, 118, 21);
    RecordFileButton = new QPushButton(QStringLiteral("Arquivo…"), this);
    RecordFileButton->setGeometry(128, 254, 70, 25);
    RecordingLabel = new QLabel(this);
    RecordingLabel->setGeometry(206, 256, 322, 21);
    RecordingLabel->setTextFormat(Qt::PlainText);

    // A progress bar and "Cancelar" take their place while a task runs.
    DaySplit = new QCheckBox(QStringLiteral("Um arquivo por dia"), this);
    DaySplit->setGeometry(190, 283, 124, 21);
    DaySplit->setToolTip(QStringLiteral("Grava um arquivo por dia, com a data no nome (registro-2026-12-13.csv), "
                                        "e continua em outro (-2, -3, …) a cada 1.000.000 linhas"));
    KeepDaysLabel = new QLabel(QStringLiteral("Manter dias anteriores:"), this);
    KeepDaysLabel->setGeometry(316, 283, 128, 21);
    KeepDays = new QSpinBox(this);
    KeepDays->setRange(0, 36500);
    KeepDays->setSpecialValueText(QStringLiteral("todos"));
    KeepDays->setKeyboardTracking(false);
    KeepDays->setGeometry(446, 283, 82, 21);
    KeepDays->setAccessibleName(QStringLiteral("Dias anteriores mantidos"));
    KeepDays->setToolTip(QStringLiteral("Os arquivos de dias mais antigos desta gravação são apagados"));
    KeepDaysLabel->setBuddy(KeepDays);

    OpenButton = new QPushButton(QStringLiteral("Abrir registro…"), this);
    OpenButton->setGeometry(8, 281, 100, 25);
    LiveButton = new QPushButton(QStringLiteral("Ao vivo"), this);
    LiveButton->setGeometry(112, 281, 70, 25);
    Progress = new QProgressBar(this);
    Progress->setGeometry(190, 283, 250, 21);
    Progress->setRange(0, 1000);
    Progress->setTextVisible(false);
    CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    CancelButton->setGeometry(446, 281, 82, 25);

    AutoReading = new QCheckBox(QStringLiteral("Leitura automática"), this);
    AutoReading->setGeometry(8, 310, 120, 21);
    IntervalSeconds = new QSpinBox(this);
    IntervalSeconds->setRange(1, 3600);
    IntervalSeconds->setSuffix(QStringLiteral(" s"));
    IntervalSeconds->setGeometry(128, 310, 72, 21);
    IntervalSeconds->setAccessibleName(QStringLiteral("Intervalo da leitura automática"));
    CountLabel = new QLabel(this);
    CountLabel->setGeometry(208, 310, 150, 21);
    ExportButton = new QPushButton(QStringLiteral("Exportar CSV"), this);
    ExportButton->setGeometry(368, 308, 85, 25);
    ClearButton = new QPushButton(QStringLiteral("Limpar"), this);
    ClearButton->setGeometry(458, 308, 70, 25);
}

void TChartPage::ControlsReady()
{
    AutoReading->setChecked(autoReading_);
    IntervalSeconds->setValue(intervalSeconds_);
    RecordToFile->setChecked(recordToFile_);
    RecordingLabel->setText(recordingText_);
    RecordingLabel->setToolTip(recordingStatus_);
    SetDaySplit(daySplit_, keepDays_);
    LiveButton->setEnabled(!ShowingLive());
    ShowBusy();
    ShowCount();
    emit ControlsBuilt();
}

int TChartPage::ReadingIntervalSeconds() const
{
    return IntervalSeconds != nullptr ? IntervalSeconds->value() : intervalSeconds_;
}

void TChartPage::SetAutoReading(bool on)
{
    autoReading_ = on;
    if (AutoReading != nullptr) {
        const QSignalBlocker blocker(AutoReading);
        AutoReading->setChecked(on);
    }
}

void TChartPage::SetRecordToFile(bool on)
{
    recordToFile_ = on;
    if (RecordToFile != nullptr) {
        const QSignalBlocker blocker(RecordToFile);
        RecordToFile->setChecked(on);
    }
}

void TChartPage::SetDaySplit(bool on, int keepDays)
{
    daySplit_ = on;
    keepDays_ = keepDays;
    if (DaySplit == nullptr)
        return;
    const QSignalBlocker blockSplit(DaySplit);
    const QSignalBlocker blockDays(KeepDays);
    DaySplit->setChecked(on);
    KeepDays->setValue(keepDays);
    // Days are kept only of a recording split by day.
    KeepDays->setEnabled(on);
    KeepDaysLabel->setEnabled(on);
}

bool TChartPage::DaySplitOn() const
{
    return DaySplit != nullptr ? DaySplit->isChecked() : daySplit_;
}

int TChartPage::KeptDays() const
{
    return KeepDays != nullptr ? KeepDays->value() : keepDays_;
}

void TChartPage::EnsureChart()
{
    if (canvas_ != nullptr || unavailable_ != nullptr)
        return;
    const QRect area(0, 0, 535, 252);
    try {
        canvas_ = CreateChartCanvas(this, 11);
    } catch (const varnix::PluginError &e) {
        unavailable_ = new QLabel(QStringLiteral("Gráfico indisponível. ") + QString::fromStdString(e.what()), this);
        unavailable_->setTextFormat(Qt::PlainText);
        unavailable_->setWordWrap(true);
        unavailable_->setAlignment(Qt::AlignCenter);
        unavailable_->setGeometry(area);
        unavailable_->show();
        return;
    }
    QWidget *view = canvas_->Widget();
    view->setGeometry(area);
    view->setAccessibleName(QStringLiteral("Gráfico"));
    canvas_->SetTitle(ShownTitle());
    canvas_->SetLineNames(names_);
    view->show();
    Refresh();
}

// The board's title over the live record, the file's name over one opened.
QString TChartPage::ShownTitle() const
{
    return ShowingLive() ? title_ : QStringLiteral("Registro: ") + openedName_;
}

QWidget *TChartPage::ChartWidget() const
{
    return canvas_ != nullptr ? canvas_->Widget() : nullptr;
}

void TChartPage::SetTitle(const QString &title)
{
    title_ = title;
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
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

void TChartPage::ApplyNames()
{
    if (canvas_ != nullptr)
        canvas_->SetLineNames(names_);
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
    if (LiveButton != nullptr)
        LiveButton->setEnabled(true);
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
    ApplyNames();
    Rebuild();
}

void TChartPage::ShowLive()
{
    shown_ = &live_;
    opened_.reset();
    openedName_.clear();
    names_ = liveNames_;
    if (LiveButton != nullptr)
        LiveButton->setEnabled(false);
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
    ApplyNames();
    Rebuild();
}

void TChartPage::SetBusy(bool busy)
{
    busy_ = busy;
    progress_ = 0;
    ShowBusy();
}

void TChartPage::ShowBusy()
{
    if (!Built())
        return;
    Progress->setValue(progress_);
    Progress->setVisible(busy_);
    CancelButton->setVisible(busy_);
    for (QWidget *control : {static_cast<QWidget *>(DaySplit), static_cast<QWidget *>(KeepDaysLabel),
                             static_cast<QWidget *>(KeepDays)})
        control->setVisible(!busy_);
    OpenButton->setEnabled(!busy_);
    ExportButton->setEnabled(!busy_);
}

void TChartPage::SetProgress(int permille)
{
    progress_ = permille;
    if (Progress != nullptr)
        Progress->setValue(permille);
}

void TChartPage::SetRecordingText(const QString &text)
{
    recordingText_ = text;
    if (RecordingLabel != nullptr)
        RecordingLabel->setText(text);
}

void TChartPage::SetRecordingStatus(const QString &status)
{
    recordingStatus_ = status;
    if (RecordingLabel != nullptr)
        RecordingLabel->setToolTip(status);
}

void TChartPage::Refresh()
{
    refresh_.stop();
    ShowCount();
    if (canvas_ != nullptr)
        canvas_->Draw(Frame());
}

void TChartPage::ShowCount()
{
    if (CountLabel != nullptr)
        CountLabel->setText(ShowingLive() ? QStringLiteral("%1 leituras").arg(shown_->Size())
                                          : QStringLiteral("%1 leituras no registro").arg(shown_->Size()));
}

ChartFrame TChartPage::Frame() const
{
    ChartFrame frame;
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = 0; i < LineCount; ++i) {
        for (const auto &p : buckets_[i].Points()) {
            frame.lines[i].append(QPointF(static_cast<double>(p.timeMs), p.value));
            first = std::min(first, p.timeMs);
            last = std::max(last, p.timeMs);
            if (std::isfinite(p.value)) {
                low = std::min(low, p.value);
                high = std::max(high, p.value);
            }
        }
    }
    if (first > last) {
        last = QDateTime::currentMSecsSinceEpoch();
        first = last - 60000;
        low = 0;
        high = 5;
    }
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 5;
    }
    frame.time = varnix::TimeAxisFor(first, last, canvas_->PlotWidth(),
                                     QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc());
    frame.values = varnix::NiceAxisFor(low, high);
    frame.valueLabels = varnix::TickLabels(frame.values, QLocale::system());
    if (frame.values.exponent != 0)
        for (auto &line : frame.lines)
            for (QPointF &p : line)
                p.setY(frame.values.Plotted(p.y()));
    return frame;
}
