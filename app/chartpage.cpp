/*
 * Shows a reading history, either the live one or a record opened from a file, as a chart drawn by
 * a plugin canvas above a statistics table. It works in one of two roles: Page, with
 * fixed-position controls for recording, reading and opening files, and Window, a laid-out copy
 * opened from the page. Controls are built lazily: each setter stores its value and pushes it to
 * the control if the control exists, each getter reads the control once it is built, and
 * ControlsReady copies the stored values in. New readings start a 100 ms single-shot timer whose
 * Refresh syncs index_ with shown_ and then draws a decimated frame, the table and the cursor
 * readout for the range in view_. A page with an open window forwards its title, legend, formats,
 * readings and record changes to the window's own TChartPage.
 */
#include "app/chartpage.h"

#include "app/chartplugin.h"
#include "app/chartwindow.h"
#include "app/niceaxis.h"
#include "app/picturefile.h"
#include "app/statisticstable.h"
#include "app/timeaxis.h"
#include "core/localenumberformat.h"
#include "plugin/pluginloader.h"
#include "record/decimation.h"
#include "record/rangestatistics.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// At most ten redraws a second, however fast readings arrive.
constexpr int RefreshMs = 100;
// A step of "Ampliar" halves the time shown; a notch of the wheel takes a fifth.
constexpr double ZoomStep = 0.5;
// Notches combine as powers: an angleDelta of 240 (two notches forward) gives 0.8² = 0.64 of the
// span, and -120 gives 1.25, so one notch back undoes one notch forward.
constexpr double WheelStep = 0.8;
// An arrow key moves the time shown by a tenth of it.
constexpr double ArrowPan = 0.1;
// Of the 252 pixels that the chart shares with the table "Estatísticas",
// which then shows its header and three rows.
constexpr int SplitterHeight = 225;
// The chart's share of the splitter; the table gets the other 55 of the 225 pixels.
constexpr int ChartHeight = 170;
// A value label takes about this many pixels of the plot's height; the
// window, with room to spare, spaces them wider and shows up to twice as many.
constexpr int PixelsPerValueTick = 20;
// A plot 400 pixels tall gets 400 / 45 = 8 value ticks in the window. The page's 20 pixels would
// allow 20 ticks there, which its cap of 6 cuts down.
constexpr int WindowPixelsPerValueTick = 45;
// Under the plot, where a drag marks a stretch rather than pans.
constexpr int TimeAxisBand = 30;
// The name of the sixth line, the raw volts, which ShowRecord never replaces with a file's titles.
const QString RawVoltsName = QStringLiteral("Volts (canal 1)");

// Title "Temperatura" with unit "°C" gives "Temperatura (°C)"; an empty unit leaves the title
// alone.
QString LineName(const QString &title, const QString &unit)
{
    return unit.isEmpty() ? title : title + QStringLiteral(" (") + unit + QLatin1Char(')');
}

} // namespace

TChartPage::TChartPage(const varnix::ReadingHistory &history, QWidget *parent, Role role)
    : TLazyPage(parent)
    , role_(role)
    , live_(history)
    , shown_(&history)
    , format_(LocaleNumberFormat(QLocale()))
{
    for (int i = 0; i < LineCount; ++i)
        names_[i] = i < 5 ? QStringLiteral("Canal %1").arg(i + 1) : RawVoltsName;
    // The live names and formats are what ShowLive and ShowRecord return to. Only the raw-volts
    // line has a unit before SetChannelFormats supplies the rest.
    liveNames_ = names_;
    liveFormats_[LineCount - 1].unit = QStringLiteral("v");
    formats_ = liveFormats_;

    // Single-shot, so that a burst of readings restarts nothing: ReadingRecorded starts the timer
    // only when it is idle, and Refresh stops it, so 50 readings within 100 ms draw once.
    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &TChartPage::Refresh);
}

TChartPage::~TChartPage()
{
    // Deletes the window that OpenWindow made; data() is null when no window was made.
    delete window_.data();
}

void TChartPage::Build()
{
    // The window role gets a layout. The page role places each control at fixed coordinates in an
    // area 535 pixels wide.
    if (role_ == Role::Window) {
        BuildWindow();
        return;
    }
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setGeometry(0, 0, 535, SplitterHeight);
    splitter_->setChildrenCollapsible(false);
    // The table is the splitter's only child until EnsureChart inserts the chart above it, at
    // index 0.
    Statistics = new TStatisticsTable(splitter_);
    QFont small = font();
    small.setPixelSize(11);
    Statistics->setFont(small);
    Statistics->horizontalHeader()->setFont(small);
    Statistics->verticalHeader()->setDefaultSectionSize(16);
    Statistics->setMinimumHeight(36);

    RecordToFile = new QCheckBox(QStringLiteral("Gravar em arquivo"), this);
    RecordToFile->setGeometry(8, 229, 118, 21);
    RecordFileButton = new QPushButton(QStringLiteral("Arquivo…"), this);
    RecordFileButton->setGeometry(128, 227, 70, 25);
    RecordingLabel = new QLabel(this);
    RecordingLabel->setGeometry(206, 229, 322, 21);
    RecordingLabel->setTextFormat(Qt::PlainText);

    // The day split on a row of its own, under the recording it shapes.
    DaySplit = new QCheckBox(QStringLiteral("Um arquivo por dia"), this);
    DaySplit->setGeometry(8, 256, 142, 21);
    DaySplit->setToolTip(QStringLiteral("Grava um arquivo por dia, com a data no nome (registro-2026-12-13.csv), "
                                        "e continua em outro (-2, -3, …) a cada 1.000.000 linhas"));
    KeepDaysLabel = new QLabel(QStringLiteral("Manter dias anteriores:"), this);
    KeepDaysLabel->setGeometry(156, 256, 140, 21);
    KeepDays = new QSpinBox(this);
    KeepDays->setRange(0, 36500);
    KeepDays->setSpecialValueText(QStringLiteral("todos"));
    KeepDays->setKeyboardTracking(false);
    KeepDays->setGeometry(298, 256, 82, 21);
    KeepDays->setAccessibleName(QStringLiteral("Dias anteriores mantidos"));
    KeepDays->setToolTip(QStringLiteral("Os arquivos de dias mais antigos desta gravação são apagados"));
    KeepDaysLabel->setBuddy(KeepDays);
    WindowButton = new QPushButton(QStringLiteral("Abrir em janela"), this);
    WindowButton->setGeometry(400, 254, 128, 25);
    WindowButton->setAccessibleName(QStringLiteral("Abrir o gráfico em janela"));
    connect(WindowButton, &QPushButton::clicked, this, &TChartPage::OpenWindow);

    OpenButton = new QPushButton(QStringLiteral("Abrir registro…"), this);
    OpenButton->setGeometry(8, 281, 100, 25);
    LiveButton = new QPushButton(QStringLiteral("Ao vivo"), this);
    LiveButton->setGeometry(112, 281, 70, 25);
    // Progress counts in permille, 0 to 1000, as SetProgress receives it. The bar overlaps the
    // zoom row between x 190 and 440, and ShowBusy shows one or the other.
    Progress = new QProgressBar(this);
    Progress->setGeometry(190, 283, 250, 21);
    Progress->setRange(0, 1000);
    Progress->setTextVisible(false);
    CancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    CancelButton->setGeometry(446, 281, 82, 25);
    // Where the progress shows while a long task runs.
    ZoomInButton = new QPushButton(QStringLiteral("Ampliar"), this);
    ZoomInButton->setGeometry(190, 281, 64, 25);
    ZoomOutButton = new QPushButton(QStringLiteral("Reduzir"), this);
    ZoomOutButton->setGeometry(258, 281, 64, 25);
    WholeButton = new QPushButton(QStringLiteral("Tudo"), this);
    WholeButton->setGeometry(326, 281, 50, 25);
    FollowBox = new QCheckBox(QStringLiteral("Acompanhar"), this);
    FollowBox->setGeometry(384, 283, 100, 21);
    connect(ZoomInButton, &QPushButton::clicked, this, &TChartPage::ZoomIn);
    connect(ZoomOutButton, &QPushButton::clicked, this, &TChartPage::ZoomOut);
    connect(WholeButton, &QPushButton::clicked, this, &TChartPage::ShowWhole);
    connect(FollowBox, &QCheckBox::toggled, this, &TChartPage::SetFollowing);

    AutoReading = new QCheckBox(QStringLiteral("Leitura automática"), this);
    AutoReading->setGeometry(8, 310, 120, 21);
    IntervalSeconds = new QSpinBox(this);
    // Automatic reading runs anywhere from once a second to once an hour.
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

// The window's chart takes what the zoom row and the whole table leave.
void TChartPage::BuildWindow()
{
    // No recording, opening, live or automatic-reading controls are made here, so those pointers
    // stay null, and every method that touches them checks them first.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The chart alone in the splitter, where the page has it beside the table.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_, 1);
    Statistics = new TStatisticsTable(this);
    layout->addWidget(Statistics);
    Statistics->verticalHeader()->setDefaultSectionSize(20);
    // The table's height follows its rows, set in ShowStatistics, and it has no horizontal scroll
    // bar.
    Statistics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    ZoomInButton = new QPushButton(QStringLiteral("Ampliar"), this);
    ZoomOutButton = new QPushButton(QStringLiteral("Reduzir"), this);
    WholeButton = new QPushButton(QStringLiteral("Tudo"), this);
    FollowBox = new QCheckBox(QStringLiteral("Acompanhar"), this);
    CountLabel = new QLabel(this);
    ExportImageButton = new QPushButton(QStringLiteral("Exportar imagem"), this);
    ExportImageButton->setAccessibleName(QStringLiteral("Exportar imagem do gráfico"));
    for (QWidget *control : {static_cast<QWidget *>(ZoomInButton), static_cast<QWidget *>(ZoomOutButton),
                             static_cast<QWidget *>(WholeButton), static_cast<QWidget *>(FollowBox),
                             static_cast<QWidget *>(CountLabel)})
        row->addWidget(control);
    row->addStretch(1);
    row->addWidget(ExportImageButton);
    connect(ZoomInButton, &QPushButton::clicked, this, &TChartPage::ZoomIn);
    connect(ZoomOutButton, &QPushButton::clicked, this, &TChartPage::ZoomOut);
    connect(WholeButton, &QPushButton::clicked, this, &TChartPage::ShowWhole);
    connect(FollowBox, &QCheckBox::toggled, this, &TChartPage::SetFollowing);
    // The page names itself as the source, so the receiver can call ExportImage on the chart the
    // request came from.
    connect(ExportImageButton, &QPushButton::clicked, this, [this] { emit ImageExportRequested(this); });
}

void TChartPage::ControlsReady()
{
    // The window has no page-only controls to fill, so it only syncs the follow box and the count.
    if (role_ == Role::Window) {
        ShowFollowing();
        ShowCount();
        emit ControlsBuilt();
        return;
    }
    // Values set before the controls existed are copied in here; each setter has already stored
    // its value, built or not.
    AutoReading->setChecked(autoReading_);
    IntervalSeconds->setValue(intervalSeconds_);
    RecordToFile->setChecked(recordToFile_);
    RecordingLabel->setText(recordingText_);
    RecordingLabel->setToolTip(recordingStatus_);
    SetDaySplit(daySplit_, keepDays_);
    // The live button is enabled only while a file's record is shown.
    LiveButton->setEnabled(!ShowingLive());
    ShowFollowing();
    ShowBusy();
    ShowCount();
    emit ControlsBuilt();
}

int TChartPage::ReadingIntervalSeconds() const
{
    // Reads the control once it exists, and otherwise the last value stored; DaySplitOn and
    // KeptDays follow the same rule.
    return IntervalSeconds != nullptr ? IntervalSeconds->value() : intervalSeconds_;
}

void TChartPage::SetAutoReading(bool on)
{
    autoReading_ = on;
    if (AutoReading != nullptr) {
        // Blocking keeps this change from reaching the checkbox's toggled connections as if the
        // user had clicked it.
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
    // An unbuilt page, and a window, which never has these controls, keep the values only for
    // ControlsReady.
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
    // The chart is made once. After a plugin failure unavailable_ stays set, so later calls
    // neither retry nor add a second label.
    if (canvas_ != nullptr || unavailable_ != nullptr)
        return;
    // The splitter that receives the chart exists only after the controls are built.
    EnsureBuilt();
    try {
        canvas_ = CreateChartCanvas(this, 11);
    } catch (const varnix::PluginError &e) {
        // The plugin's error text is shown, word-wrapped and centred, in place of the chart, and
        // the rest of the page works without it.
        unavailable_ = new QLabel(QStringLiteral("Gráfico indisponível. ") + QString::fromStdString(e.what()));
        unavailable_->setTextFormat(Qt::PlainText);
        unavailable_->setWordWrap(true);
        unavailable_->setAlignment(Qt::AlignCenter);
        splitter_->insertWidget(0, unavailable_);
        if (role_ == Role::Page)
            splitter_->setSizes({ChartHeight, SplitterHeight - ChartHeight});
        return;
    }
    QWidget *view = canvas_->Widget();
    splitter_->insertWidget(0, view);
    splitter_->setStretchFactor(0, 1);
    if (role_ == Role::Page)
        splitter_->setSizes({ChartHeight, SplitterHeight - ChartHeight});
    view->setAccessibleName(QStringLiteral("Gráfico"));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &TChartPage::ShowContextMenu);
    view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(this);
    // The canvas widget must be a QAbstractScrollArea: mouse events arrive on its viewport, in the
    // same coordinates as PlotArea.
    QWidget *viewport = static_cast<QAbstractScrollArea *>(view)->viewport();
    // Without mouse tracking no MouseMove arrives while no button is held, and the cursor readout
    // would not follow the pointer.
    viewport->setMouseTracking(true);
    viewport->installEventFilter(this);
    cursorLine_ = new QFrame(viewport);
    cursorLine_->setFrameShape(QFrame::VLine);
    cursorLine_->setFrameShadow(QFrame::Plain);
    // The line and the label let the mouse through, so the viewport under them keeps receiving
    // presses, moves and wheel events.
    cursorLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cursorLine_->hide();
    CursorLabel = new QLabel(viewport);
    CursorLabel->setObjectName(QStringLiteral("Cursor"));
    CursorLabel->setTextFormat(Qt::PlainText);
    CursorLabel->setFrameShape(QFrame::Box);
    CursorLabel->setAutoFillBackground(true);
    CursorLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = font();
    small.setPixelSize(11);
    CursorLabel->setFont(small);
    CursorLabel->hide();
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport);
    canvas_->SetTitle(ShownTitle());
    canvas_->SetLineNames(names_);
    // A legend click flips the line's hidden flag and redraws. A hidden line also drops out of the
    // value range and the table.
    canvas_->OnLegendClicked([this](int line) { SetLineHidden(line, !LineHidden(line)); });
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

// The title is stored for the live record; while a file is shown, the canvas keeps the file's
// title.
void TChartPage::SetTitle(const QString &title)
{
    if (window_ != nullptr)
        window_->Chart().SetTitle(title);
    title_ = title;
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
}

void TChartPage::SetLegend(const QStringList &titles, const QStringList &units)
{
    if (window_ != nullptr)
        window_->Chart().SetLegend(titles, units);
    // Only the five channels are renamed, and only as far as both lists reach; the raw-volts line
    // keeps its name.
    for (int i = 0; i < 5 && i < titles.size() && i < units.size(); ++i)
        liveNames_[i] = LineName(titles[i], units[i]);
    // An opened record keeps the names read from its file; the live names take over again in
    // ShowLive.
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

void TChartPage::ReadingRecorded()
{
    if (window_ != nullptr)
        window_->Chart().ReadingRecorded();
    // Live readings do not redraw an opened record, which they do not change.
    if (!ShowingLive())
        return;
    if (!refresh_.isActive())
        refresh_.start();
}

void TChartPage::Rebuild()
{
    RebuildShown();
    if (window_ != nullptr)
        window_->Chart().Rebuild();
}

void TChartPage::RebuildShown()
{
    // Resetting the index makes the next Refresh sync it from the start of shown_, as needed after
    // the history was cleared or replaced.
    index_.Reset();
    // A cleared record starts again shown whole, following what comes.
    if (shown_->Size() == 0) {
        view_ = varnix::TimeView();
        ShowFollowing();
    }
    Refresh();
}

void TChartPage::ShowRecord(std::unique_ptr<varnix::ReadingHistory> record, const QString &name)
{
    // The page owns the opened record, and shown_ points into it until ShowLive releases it.
    opened_ = std::move(record);
    openedName_ = name;
    shown_ = opened_.get();
    // The lines are named after the titles and units the file holds, and
    // their statistics written with the precision each channel last had.
    names_ = liveNames_;
    formats_ = liveFormats_;
    // Each reading overwrites its line's format, so the last reading of a channel decides. If
    // channel 1 was first written with precision 2 and later with 3, its statistics use 3.
    for (std::size_t i = 0; i < opened_->Size(); ++i) {
        const varnix::RecordedReading &r = opened_->At(i);
        const auto &s = opened_->SettingsOf(r);
        formats_[varnix::SeriesLineOf(r)] = {s.precision, QString::fromStdString(s.unit)};
        // Raw-volts readings set the sixth line's format but never its name.
        if (!varnix::ReadingHistory::IsRawVolts(r))
            names_[r.channelCode] = LineName(QString::fromStdString(s.title), QString::fromStdString(s.unit));
    }
    // A newly opened record starts shown whole.
    view_ = varnix::TimeView();
    ShowFollowing();
    if (LiveButton != nullptr)
        LiveButton->setEnabled(true);
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
    ApplyNames();
    RebuildShown();
    // The window's chart takes this page's record, names and formats, and draws from the same
    // history.
    if (window_ != nullptr)
        window_->Chart().Mirror(*this);
}

void TChartPage::ShowLive()
{
    // shown_ is pointed at the live history before the opened record it pointed into is released.
    shown_ = &live_;
    opened_.reset();
    openedName_.clear();
    names_ = liveNames_;
    formats_ = liveFormats_;
    view_ = varnix::TimeView();
    ShowFollowing();
    if (LiveButton != nullptr)
        LiveButton->setEnabled(false);
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
    ApplyNames();
    RebuildShown();
    if (window_ != nullptr)
        window_->Chart().Mirror(*this);
}

void TChartPage::SetBusy(bool busy)
{
    busy_ = busy;
    // Each busy phase starts from zero progress.
    progress_ = 0;
    ShowBusy();
}

void TChartPage::ShowBusy()
{
    // The window has no progress, cancel or open controls. An unbuilt page gets its busy state
    // later, from ControlsReady.
    if (!Built() || role_ == Role::Window)
        return;
    Progress->setValue(progress_);
    Progress->setVisible(busy_);
    CancelButton->setVisible(busy_);
    // While busy, the progress bar and the cancel button take the zoom row's place.
    for (QWidget *zoom : {static_cast<QWidget *>(ZoomInButton), static_cast<QWidget *>(ZoomOutButton),
                          static_cast<QWidget *>(WholeButton), static_cast<QWidget *>(FollowBox)})
        zoom->setVisible(!busy_);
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
    // Stopping the timer drops a redraw that is already pending, since this call draws everything
    // now.
    refresh_.stop();
    // Sync brings the index up to shown_'s readings before the count, the frame and the table read
    // it.
    index_.Sync(*shown_);
    ShowCount();
    const varnix::TimeAxis axis = ShownAxis();
    if (canvas_ != nullptr)
        canvas_->Draw(Frame(axis));
    ShowStatistics(axis);
    // The cursor readout is rebuilt at the same column, so its values follow new readings.
    if (cursorX_)
        ShowCursorAt(cursorX_);
}

void TChartPage::ShowCount()
{
    if (CountLabel != nullptr)
        CountLabel->setText(ShowingLive() ? QStringLiteral("%1 leituras").arg(shown_->Size())
                                          : QStringLiteral("%1 leituras no registro").arg(shown_->Size()));
}

int TChartPage::Columns() const
{
    // Without a canvas the width is taken as 428, and it is never less than 1.
    return std::max(1, canvas_ != nullptr ? canvas_->PlotWidth() : 428);
}

varnix::TimeAxis TChartPage::ShownAxis() const
{
    std::int64_t first, last;
    // With no readings the axis shows the last minute, up to now.
    if (index_.Empty()) {
        last = QDateTime::currentMSecsSinceEpoch();
        first = last - 60000;
    } else {
        const varnix::TimeRange shown = view_.Shown(index_.FirstMs(), index_.LastMs());
        first = shown.fromMs;
        last = shown.toMs;
    }
    // The whole series runs from tick to tick; a stretch of it is shown exactly.
    const int offset = QDateTime::fromMSecsSinceEpoch(first).offsetFromUtc();
    if (view_.Shows() != varnix::TimeView::Mode::Whole)
        return varnix::TimeAxisWithin(first, last, Columns(), offset);
    // A label is drawn only where all of it lies right of the plot's left
    // edge: the whole series starts half a label before its first tick.
    varnix::TimeAxis axis = varnix::TimeAxisFor(first, last, Columns(), offset);
    // A label is reckoned at 4 pixels per character of the time format, plus 4, so "HH:mm:ss"
    // gives 36. With 428 columns and 600000 ms shown, firstMs moves 600000 × 36 / 392 = 55102 ms
    // earlier.
    const int halfLabel = int(axis.format.size()) * 4 + 4;
    axis.firstMs -= (axis.lastMs - axis.firstMs) * halfLabel / std::max(1, Columns() - halfLabel);
    return axis;
}

varnix::TimeRange TChartPage::ShownRange() const
{
    const varnix::TimeAxis axis = ShownAxis();
    return {axis.firstMs, axis.lastMs};
}

std::array<bool, TChartPage::LineCount> TChartPage::Present() const
{
    // A line is present when the index holds any reading of it; an empty index leaves every line
    // absent.
    std::array<bool, LineCount> present{};
    if (!index_.Empty())
        for (int line = 0; line < LineCount; ++line)
            present[std::size_t(line)] = index_.HasLine(line);
    return present;
}

ChartFrame TChartPage::Frame(const varnix::TimeAxis &axis) const
{
    ChartFrame frame;
    frame.time = axis;
    // Each tick is labelled in the axis's own format, in local time.
    for (const qint64 tick : varnix::TimeTicks(axis, QDateTime::fromMSecsSinceEpoch(axis.firstMs).offsetFromUtc())) {
        frame.timeTicks.push_back(double(tick));
        frame.timeLabels << QDateTime::fromMSecsSinceEpoch(tick).toString(axis.format);
    }
    frame.present = Present();
    frame.hidden = hidden_;
    // Decimate is given the plot's column count, so the size of the frame follows the plot's width
    // rather than the record's length.
    const auto lines = varnix::Decimate(index_, axis.firstMs, axis.lastMs, Columns());
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = 0; i < LineCount; ++i) {
        for (const varnix::ChartPoint &p : lines[std::size_t(i)]) {
            frame.lines[i].append(QPointF(static_cast<double>(p.timeMs), p.value));
            // Hidden lines and non-finite values do not widen the value range, so hiding a line
            // lets the others fill the plot.
            if (!hidden_[std::size_t(i)] && std::isfinite(p.value)) {
                low = std::min(low, p.value);
                high = std::max(high, p.value);
            }
        }
    }
    // With nothing visible to measure, the value axis runs from 0 to 5.
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 5;
    }
    // PlotArea needs the canvas; Frame is called only from Refresh, and only once canvas_ exists.
    const double plotHeight = canvas_->PlotArea().height();
    // The page gets one tick per 20 pixels, from 2 to 6; the window one per 45 pixels, from 2 to
    // 12. A 120-pixel plot gets 6 on the page and 2 in the window. Before layout, a height of 0
    // asks for 6.
    const int valueTicks = role_ == Role::Page ? std::clamp(int(plotHeight) / PixelsPerValueTick, 2, 6)
                                               : std::clamp(int(plotHeight) / WindowPixelsPerValueTick, 2, 12);
    frame.values = varnix::NiceAxisFor(low, high, plotHeight > 0 ? valueTicks : 6);
    frame.valueLabels = varnix::TickLabels(frame.values, QLocale::system());
    // With a scale exponent, the points are converted by Plotted into the axis's units to match
    // the labels; with exponent 0 they keep their read values.
    if (frame.values.exponent != 0)
        for (auto &line : frame.lines)
            for (QPointF &p : line)
                p.setY(frame.values.Plotted(p.y()));
    return frame;
}

void TChartPage::ShowStatistics(const varnix::TimeAxis &axis)
{
    if (Statistics == nullptr)
        return;
    const auto statistics = varnix::StatisticsOf(index_, axis.firstMs, axis.lastMs);
    const auto present = Present();
    std::vector<TStatisticsTable::Row> rows;
    for (int i = 0; i < LineCount; ++i) {
        const auto line = std::size_t(i);
        // Rows appear only for lines that are present and not hidden, in line order.
        if (!present[line] || hidden_[line])
            continue;
        // Precision is held to between 1 and 3 decimals: a channel set to 0 shows 1, and one set
        // to 5 shows 3.
        const int precision = std::clamp(formats_[line].precision, 1, 3);
        rows.push_back({names_[line], varnix::StatisticsTextsOf(statistics[line], precision,
                                                                formats_[line].unit.toStdString(), format_)});
    }
    Statistics->ShowRows(rows);
    // In the window the table is as tall as its rows, and the chart takes the rest.
    if (role_ == Role::Window)
        Statistics->setFixedHeight(Statistics->RowsHeight());
}

void TChartPage::SetChannelFormats(const std::array<int, 5> &precisions, const std::array<QString, 5> &units)
{
    if (window_ != nullptr)
        window_->Chart().SetChannelFormats(precisions, units);
    // The live formats are always stored; the table is rewritten only when they are the ones shown
    // and the page is built.
    for (std::size_t i = 0; i < 5; ++i)
        liveFormats_[i] = {precisions[i], units[i]};
    if (ShowingLive()) {
        formats_ = liveFormats_;
        if (Built())
            ShowStatistics(ShownAxis());
    }
}

void TChartPage::ViewChanged()
{
    ShowFollowing();
    Refresh();
}

void TChartPage::ShowFollowing()
{
    if (FollowBox == nullptr)
        return;
    const QSignalBlocker blocker(FollowBox);
    // Following applies only to the live record; while a file is shown, the box is disabled and
    // unchecked.
    FollowBox->setEnabled(ShowingLive());
    FollowBox->setChecked(ShowingLive() && view_.Following());
}

void TChartPage::ZoomIn()
{
    if (index_.Empty())
        return;
    const std::int64_t first = index_.FirstMs(), last = index_.LastMs();
    const varnix::TimeRange shown = view_.Shown(first, last);
    // Zooms about the middle of the shown span: for 10:00 to 10:10 that middle is 10:05, and the
    // span is halved around it.
    view_.Zoom(ZoomStep, shown.fromMs + (shown.toMs - shown.fromMs) / 2, first, last);
    ViewChanged();
}

void TChartPage::ZoomOut()
{
    if (index_.Empty())
        return;
    const std::int64_t first = index_.FirstMs(), last = index_.LastMs();
    const varnix::TimeRange shown = view_.Shown(first, last);
    // 1 / ZoomStep doubles the span about the same middle.
    view_.Zoom(1 / ZoomStep, shown.fromMs + (shown.toMs - shown.fromMs) / 2, first, last);
    ViewChanged();
}

void TChartPage::ShowWhole()
{
    view_.ShowWhole();
    ViewChanged();
}

void TChartPage::Pan(double shareOfSpan)
{
    if (index_.Empty())
        return;
    const std::int64_t first = index_.FirstMs(), last = index_.LastMs();
    const varnix::TimeRange shown = view_.Shown(first, last);
    // The share is turned into milliseconds of the shown span: Right with a 10-minute span pans by
    // 60000 ms, Left by -60000.
    view_.Pan(std::llround(shareOfSpan * double(shown.toMs - shown.fromMs)), first, last);
    ViewChanged();
}

void TChartPage::SetFollowing(bool on)
{
    // Without readings there is nothing to follow or hold, and only the redraw happens.
    if (!index_.Empty()) {
        if (on)
            view_.Follow(index_.FirstMs(), index_.LastMs());
        else
            view_.Hold(index_.FirstMs(), index_.LastMs());
    }
    ViewChanged();
}

void TChartPage::SetLineHidden(int line, bool hidden)
{
    hidden_[std::size_t(line)] = hidden;
    Refresh();
}

bool TChartPage::eventFilter(QObject *watched, QEvent *event)
{
    // Before the canvas exists, no event is taken.
    if (canvas_ == nullptr)
        return false;
    // The canvas widget gets key presses and resizes; its viewport, filtered as well, gets the
    // mouse.
    if (watched == canvas_->Widget()) {
        // The axes take as many labels as the new size has room for, once
        // the chart has laid its plot out again.
        if (event->type() == QEvent::Resize && !refresh_.isActive())
            refresh_.start();
        return KeyEvent(event);
    }
    return MouseEvent(event);
}

bool TChartPage::KeyEvent(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Plus:
    // On many keyboards = is the unshifted + key, and it zooms in as well.
    case Qt::Key_Equal:
        ZoomIn();
        return true;
    case Qt::Key_Minus:
        ZoomOut();
        return true;
    case Qt::Key_Left:
        Pan(-ArrowPan);
        return true;
    case Qt::Key_Right:
        Pan(ArrowPan);
        return true;
    case Qt::Key_0:
        ShowWhole();
        return true;
    default:
        return false;
    }
}

bool TChartPage::MouseEvent(QEvent *event)
{
    // The plot is in viewport coordinates, the same as the mouse positions below.
    const QRectF plot = canvas_->PlotArea();
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPointF at = wheel->position();
        if (!plot.contains(at) || index_.Empty() || wheel->angleDelta().y() == 0)
            return false;
        // A notch is 120 units of angleDelta, and the zoom is centred on the time under the
        // pointer.
        const double factor = std::pow(WheelStep, wheel->angleDelta().y() / 120.0);
        view_.Zoom(factor, std::llround(canvas_->TimeAt(at.x())), index_.FirstMs(), index_.LastMs());
        ViewChanged();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        const bool onPlot = plot.contains(at);
        // The time-axis band is as wide as the plot and reaches 30 pixels below its bottom edge.
        const bool onAxis = at.x() >= plot.left() && at.x() <= plot.right() && at.y() > plot.bottom()
                            && at.y() <= plot.bottom() + TimeAxisBand;
        if (mouse->button() != Qt::LeftButton || (!onPlot && !onAxis) || index_.Empty())
            return false;
        // Focus goes to the chart, so the keys work after a click.
        canvas_->Widget()->setFocus(Qt::MouseFocusReason);
        pressAt_ = at;
        // A press on the axis, or one made with Shift or Ctrl held, marks a stretch; a plain press
        // on the plot pans.
        if (onAxis || (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            drag_ = Drag::Band;
            band_->setGeometry(QRect(at.x(), int(plot.top()), 1, int(plot.height())));
            band_->show();
        } else {
            drag_ = Drag::Pan;
            const varnix::TimeRange shown = ShownRange();
            // The view is copied at the press and held, so following stops. Each move pans that
            // copy by the whole distance from the press, so rounding does not add up over many
            // moves.
            pressView_ = view_;
            pressView_.Hold(index_.FirstMs(), index_.LastMs());
            // 600000 ms over 400 pixels gives 1500 ms per pixel. Dragging 20 pixels right makes
            // pressAt_.x() - x equal -20, a pan of 30000 ms into the past.
            pressMsPerPixel_ = double(shown.toMs - shown.fromMs) / std::max(1.0, plot.width());
        }
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (drag_ == Drag::Pan) {
            view_ = pressView_;
            view_.Pan(std::llround((pressAt_.x() - at.x()) * pressMsPerPixel_), index_.FirstMs(), index_.LastMs());
            ViewChanged();
        } else if (drag_ == Drag::Band) {
            // The band's moving edge stops at the plot's sides.
            const int x = std::clamp(at.x(), int(plot.left()), int(plot.right()));
            band_->setGeometry(QRect(QPoint(std::min(x, pressAt_.x()), int(plot.top())),
                                     QPoint(std::max(x, pressAt_.x()), int(plot.bottom()))));
        }
        // The readout is hidden while a band is being marked or while the pointer is off the plot.
        ShowCursorAt(plot.contains(at) && drag_ != Drag::Band ? std::optional<int>(at.x()) : std::nullopt);
        // Moves are consumed only during a drag.
        return drag_ != Drag::None;
    }
    case QEvent::MouseButtonRelease: {
        if (drag_ == Drag::None)
            return false;
        if (drag_ == Drag::Band) {
            band_->hide();
            const QRect marked = band_->geometry();
            // A band under 3 pixels wide is taken as a click and zooms nothing.
            if (marked.width() >= 3) {
                view_.ZoomTo(std::llround(canvas_->TimeAt(marked.left())), std::llround(canvas_->TimeAt(marked.right())),
                             index_.FirstMs(), index_.LastMs());
                ViewChanged();
            }
        }
        drag_ = Drag::None;
        return true;
    }
    case QEvent::Leave:
        ShowCursorAt(std::nullopt);
        return false;
    default:
        return false;
    }
}

namespace {

// The moment of a reading in the zone its clock was in, to the millisecond.
QString ReadingTime(const varnix::RecordedReading &r, const varnix::RecordSettings &s, bool withDate)
{
    // The offset in the record's settings dates the reading, not the machine's zone. The
    // milliseconds follow the locale's decimal point, so 14:03:07 and 250 ms read 14:03:07,250
    // where that point is a comma.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(r.timeMs, QTimeZone(s.utcOffsetMinutes * 60));
    return at.toString(withDate ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : QStringLiteral("HH:mm:ss"))
           + QLocale().decimalPoint() + at.toString(QStringLiteral("zzz"));
}

} // namespace

void TChartPage::ShowCursorAt(std::optional<int> x)
{
    // x is kept even when nothing is drawn, so Refresh can show the readout again at the same
    // column.
    cursorX_ = x;
    if (CursorLabel == nullptr)
        return;
    if (!x || index_.Empty()) {
        cursorLine_->hide();
        CursorLabel->hide();
        CursorLabel->clear();
        return;
    }
    const QRectF plot = canvas_->PlotArea();
    const auto at = std::llround(canvas_->TimeAt(*x));
    const auto present = Present();
    // Each time gets its date only when the axis labels carry the day.
    const bool withDate = ShownAxis().format.contains(QLatin1String("dd"));
    QStringList lines;
    for (int i = 0; i < LineCount; ++i) {
        if (!present[std::size_t(i)] || hidden_[std::size_t(i)])
            continue;
        // For each shown line, the reading nearest in time to the pointer's column is listed; a
        // line with no such reading is left out.
        const auto r = varnix::NearestReading(index_, i, at);
        if (!r)
            continue;
        lines << names_[std::size_t(i)] + QStringLiteral(": ") + QString::fromStdString(shown_->Text(*r, format_))
                     + QStringLiteral(", ") + ReadingTime(*r, shown_->SettingsOf(*r), withDate);
    }
    cursorLine_->setGeometry(*x, int(plot.top()), 1, int(plot.height()));
    cursorLine_->show();
    CursorLabel->setText(lines.join(QLatin1Char('\n')));
    CursorLabel->adjustSize();
    // Beside the line, on the side with room.
    const int left = *x + 6 + CursorLabel->width() <= int(plot.right()) ? *x + 6 : *x - 6 - CursorLabel->width();
    CursorLabel->move(std::max(0, left), int(plot.top()) + 2);
    // When every line is hidden or has no reading, the list is empty and the label hides while the
    // line stays.
    CursorLabel->setVisible(!lines.isEmpty());
    CursorLabel->raise();
}

QString TChartPage::CursorText() const
{
    // Empty whenever the readout is hidden.
    return CursorLabel != nullptr && !CursorLabel->isHidden() ? CursorLabel->text() : QString();
}

void TChartPage::Mirror(const TChartPage &source)
{
    // The window's page shares the source's history through shown_ without owning it, so an opened
    // record lives on in the source page. The view restarts shown whole.
    shown_ = source.shown_;
    openedName_ = source.openedName_;
    title_ = source.title_;
    names_ = source.names_;
    liveNames_ = source.liveNames_;
    formats_ = source.formats_;
    liveFormats_ = source.liveFormats_;
    hidden_ = source.hidden_;
    view_ = varnix::TimeView();
    ShowFollowing();
    if (canvas_ != nullptr)
        canvas_->SetTitle(ShownTitle());
    ApplyNames();
    RebuildShown();
}

void TChartPage::OpenWindow()
{
    // The window is made once and reused. Export requests from its chart are passed on with that
    // chart as the source.
    if (window_ == nullptr) {
        window_ = new TChartWindow(*this);
        connect(&window_->Chart(), &TChartPage::ImageExportRequested, this, &TChartPage::ImageExportRequested);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TChartPage::ShowContextMenu(const QPoint &at)
{
    QMenu menu(this);
    // Only the page offers to open the window; both roles offer the image export.
    if (role_ == Role::Page)
        connect(menu.addAction(QStringLiteral("Abrir em janela")), &QAction::triggered, this, &TChartPage::OpenWindow);
    connect(menu.addAction(QStringLiteral("Exportar imagem")), &QAction::triggered, this,
            [this] { emit ImageExportRequested(this); });
    // For a scroll area the requested position is in viewport coordinates, so it is mapped to the
    // screen from the viewport.
    menu.exec(static_cast<QAbstractScrollArea *>(canvas_->Widget())->viewport()->mapToGlobal(at));
}

QString TChartPage::ShownRangeText() const
{
    const varnix::TimeRange range = ShownRange();
    const QString format = QStringLiteral("dd/MM/yyyy HH:mm:ss");
    // Both ends are in the machine's local time, unlike the cursor readout, which uses each
    // record's offset.
    return QDateTime::fromMSecsSinceEpoch(range.fromMs).toString(format) + QStringLiteral(" – ")
           + QDateTime::fromMSecsSinceEpoch(range.toMs).toString(format);
}

void TChartPage::ExportImage(const QString &path)
{
    // The format is chosen from the path; an unknown one throws, with the path in the message.
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    if (!format)
        throw std::runtime_error(
            QStringLiteral("Formato de imagem desconhecido: %1 (use .png, .svg ou .pdf)").arg(path).toStdString());
    if (canvas_ == nullptr)
        throw std::runtime_error("Gráfico indisponível: não há imagem a exportar");
    // Refreshing first makes the picture and the copied table match the current readings and view.
    Refresh();
    ChartPicture picture;
    picture.title = ShownTitle();
    picture.timeRange = ShownRangeText();
    // The table's header and rows are copied as shown, with hidden lines already left out.
    for (int c = 0; c < Statistics->columnCount(); ++c)
        picture.tableHeader << Statistics->horizontalHeaderItem(c)->text();
    for (int r = 0; r < Statistics->rowCount(); ++r)
        picture.tableRows.push_back(Statistics->RowTexts(r));
    // SavePicture throws std::runtime_error when the file cannot be written; like the two errors
    // above, that reaches the caller.
    canvas_->SavePicture(path, *format, picture);
}

TChartWindow *TChartPage::Window() const
{
    // Null until OpenWindow has made the window.
    return window_.data();
}
