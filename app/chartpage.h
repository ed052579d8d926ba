#pragma once

// The page "Gráfico": the recorded readings over time, one line per channel
// (and one for raw-volts readings), with the automatic reading, the CSV
// export, the clearing of the record, the recording to a file, and a
// recording opened from a file in place of the live record.
// The time shown is zoomed with the wheel, "Ampliar"/"Reduzir" or +/-, panned
// by dragging or with the arrows, marked with a rubber band (a drag with
// Shift or Ctrl, or along the time axis), and shown whole with "Tudo" or 0.
// The table "Estatísticas" covers the time shown; the cursor names the
// reading of each line nearest the pointer; a legend entry hides its line.
// The chart itself comes from a plugin loaded when the page is first shown;
// the controls are built then too, from the state the page holds until then.
// "Abrir em janela" opens the same chart in a window of its own
// (app/chartwindow.h), itself a TChartPage in the role of a window: the
// chart, its zoom controls, "Estatísticas" and "Exportar imagem", laid out
// to the window's size, showing what the page shows with a zoom of its own.

#include "app/chartcanvas.h"
#include "app/lazypage.h"
#include "app/timeview.h"
#include "board/reading.h"
#include "record/readinghistory.h"
#include "record/seriesindex.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QRubberBand;
class QSpinBox;
class QSplitter;
class TChartWindow;
class TStatisticsTable;

class TChartPage : public TLazyPage {
    Q_OBJECT
public:
    static constexpr int LineCount = ChartLineCount;

    enum class Role { Page, Window };

    TChartPage(const varnix::ReadingHistory &history, QWidget *parent = nullptr, Role role = Role::Page);
    ~TChartPage() override;

    // Loads and builds the chart; it waits for the page's first showing, so
    // that a window that never shows it starts without it. Where the chart
    // cannot be loaded, the page says why in its place and works on.
    void EnsureChart();
    // What draws the chart, once built; null before, or when it could not be.
    QWidget *ChartWidget() const;

    // The newest reading of the live record is to be drawn.
    void ReadingRecorded();
    // Draws the whole record shown again, after it was cleared or lost
    // readings at its front.
    void Rebuild();
    void SetLegend(const QStringList &titles, const QStringList &units);
    void SetTitle(const QString &title);
    // The live channels' present precision and unit, which the statistics
    // of the live record are written with.
    void SetChannelFormats(const std::array<int, 5> &precisions, const std::array<QString, 5> &units);
    // Brings the lines up to date now rather than at the next refresh.
    void Refresh();

    // Shows a record read from a file in place of the live one, until ShowLive.
    void ShowRecord(std::unique_ptr<varnix::ReadingHistory> record, const QString &name);
    void ShowLive();
    bool ShowingLive() const { return shown_ == &live_; }
    const varnix::ReadingHistory &Shown() const { return *shown_; }
    const varnix::ReadingHistory &Live() const { return live_; }
    // Shows the record `source` shows, with its names, units, title and
    // hidden lines, from the whole record on: a window's chart follows its page.
    void Mirror(const TChartPage &source);

    // Opens the chart in its window, or raises the window already open.
    void OpenWindow();
    // The window open on this page's chart; null while none is.
    TChartWindow *Window() const;

    // Writes what the chart shows to `path`, a PNG, SVG or PDF file by its
    // suffix. Throws std::runtime_error when it cannot.
    void ExportImage(const QString &path);
    // The time shown, as a picture of the chart names it.
    QString ShownRangeText() const;

    // A long task is running: the progress bar and "Cancelar" show.
    void SetBusy(bool busy);
    void SetProgress(int permille);
    // Beside "Gravar em arquivo": the file being recorded, or why it stopped;
    // its tooltip, the recording's state in full.
    void SetRecordingText(const QString &text);
    void SetRecordingStatus(const QString &status);
    // "Um arquivo por dia" and the days kept before today's (0: all), set
    // without their controls' signals, and as the user left them.
    void SetDaySplit(bool on, int keepDays);
    bool DaySplitOn() const;
    int KeptDays() const;

    // The interval of the automatic reading, as the user left it.
    int ReadingIntervalSeconds() const;
    // Set the switches without their controls' signals.
    void SetAutoReading(bool on);
    void SetRecordToFile(bool on);

    // What the buttons, keys and mouse do to the time shown.
    void ZoomIn();
    void ZoomOut();
    void ShowWhole();
    void Pan(double shareOfSpan);
    void SetFollowing(bool on);
    bool Following() const { return view_.Following(); }
    // The time the chart shows, from its axis's first tick to its last.
    varnix::TimeRange ShownRange() const;
    void SetLineHidden(int line, bool hidden);
    bool LineHidden(int line) const { return hidden_[std::size_t(line)]; }
    // The cursor's text, one line per line shown; empty while it is not shown.
    QString CursorText() const;

    QCheckBox *AutoReading = nullptr;   // "Leitura automática"
    QSpinBox *IntervalSeconds = nullptr;
    QPushButton *ExportButton = nullptr; // "Exportar CSV"
    QPushButton *ClearButton = nullptr;  // "Limpar"
    QLabel *CountLabel = nullptr;
    QCheckBox *RecordToFile = nullptr;        // "Gravar em arquivo"
    QPushButton *RecordFileButton = nullptr;  // "Arquivo…"
    QLabel *RecordingLabel = nullptr;
    QCheckBox *DaySplit = nullptr;            // "Um arquivo por dia"
    QLabel *KeepDaysLabel = nullptr;          // "Manter dias anteriores:"
    QSpinBox *KeepDays = nullptr;
    QPushButton *OpenButton = nullptr;        // "Abrir registro…"
    QPushButton *LiveButton = nullptr;        // "Ao vivo"
    QProgressBar *Progress = nullptr;
    QPushButton *CancelButton = nullptr;      // "Cancelar"
    QPushButton *ZoomInButton = nullptr;      // "Ampliar"
    QPushButton *ZoomOutButton = nullptr;     // "Reduzir"
    QPushButton *WholeButton = nullptr;       // "Tudo"
    QCheckBox *FollowBox = nullptr;           // "Acompanhar"
    TStatisticsTable *Statistics = nullptr;   // "Estatísticas"
    QLabel *CursorLabel = nullptr;
    QPushButton *WindowButton = nullptr;      // "Abrir em janela", on the page
    QPushButton *ExportImageButton = nullptr; // "Exportar imagem", in the window

signals:
    // The controls exist now; their signals can be connected.
    void ControlsBuilt();
    // "Exportar imagem" was chosen on `chart`, the page's or its window's.
    void ImageExportRequested(TChartPage *chart);

protected:
    void Build() override;
    void BuildWindow();
    void ControlsReady() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LineFormat {
        int precision = 3;
        QString unit;
    };

    void ShowBusy();
    void RebuildShown();
    void ShowContextMenu(const QPoint &at);
    void ShowCount();

    void ApplyNames();
    QString ShownTitle() const;
    ChartFrame Frame(const varnix::TimeAxis &axis) const;
    varnix::TimeAxis ShownAxis() const;
    int Columns() const;
    std::array<bool, LineCount> Present() const;
    void ShowStatistics(const varnix::TimeAxis &axis);
    void ViewChanged();
    void ShowFollowing();

    bool MouseEvent(QEvent *event);
    bool KeyEvent(QEvent *event);
    void ShowCursorAt(std::optional<int> x);

    const Role role_;
    const varnix::ReadingHistory &live_;
    const varnix::ReadingHistory *shown_;
    std::unique_ptr<varnix::ReadingHistory> opened_;
    QString openedName_;
    QString title_;
    std::array<QString, LineCount> names_;
    std::array<QString, LineCount> liveNames_;
    std::unique_ptr<TChartCanvas> canvas_;
    QLabel *unavailable_ = nullptr;
    QSplitter *splitter_ = nullptr;
    varnix::SeriesIndex index_;
    varnix::TimeView view_;
    std::array<bool, LineCount> hidden_{};
    std::array<LineFormat, LineCount> formats_;
    std::array<LineFormat, LineCount> liveFormats_;
    varnix::NumberFormat format_;
    QTimer refresh_;
    QPointer<TChartWindow> window_;

    // The mouse on the plot: a drag pans from where it began, a marked
    // stretch zooms to it, and hovering shows the cursor.
    enum class Drag { None, Pan, Band };
    Drag drag_ = Drag::None;
    QPoint pressAt_;
    varnix::TimeView pressView_;
    double pressMsPerPixel_ = 0;
    std::optional<int> cursorX_;
    QFrame *cursorLine_ = nullptr;
    QRubberBand *band_ = nullptr;

    bool autoReading_ = false;
    int intervalSeconds_ = 5;
    bool recordToFile_ = false;
    QString recordingText_;
    QString recordingStatus_;
    bool daySplit_ = false;
    int keepDays_ = 0;
    bool busy_ = false;
    int progress_ = 0;
};
