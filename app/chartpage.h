#pragma once

// The page "Gráfico": the recorded readings over time, one line per channel
// (and one for raw-volts readings), with the automatic reading, the CSV
// export, the clearing of the record, the recording to a file, and a
// recording opened from a file in place of the live record.
// The chart itself comes from a plugin loaded when the page is first shown;
// the controls are built then too, from the state the page holds until then.

#include "app/chartcanvas.h"
#include "app/lazypage.h"
#include "record/readinghistory.h"
#include "record/timebuckets.h"

#include <QTimer>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

class TChartPage : public TLazyPage {
    Q_OBJECT
public:
    static constexpr int LineCount = ChartLineCount;
    // About one bucket for every two pixels of the plot: each keeps two points.
    static constexpr int BucketCount = 256;

    TChartPage(const varnix::ReadingHistory &history, QWidget *parent = nullptr);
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
    // Brings the lines up to date now rather than at the next refresh.
    void Refresh();

    // Shows a record read from a file in place of the live one, until ShowLive.
    void ShowRecord(std::unique_ptr<varnix::ReadingHistory> record, const QString &name);
    void ShowLive();
    bool ShowingLive() const { return shown_ == &live_; }
    const varnix::ReadingHistory &Shown() const { return *shown_; }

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

signals:
    // The controls exist now; their signals can be connected.
    void ControlsBuilt();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    void ShowBusy();
    void ShowCount();

    void Draw(const varnix::RecordedReading &r);
    void ApplyNames();
    QString ShownTitle() const;
    ChartFrame Frame() const;

    const varnix::ReadingHistory &live_;
    const varnix::ReadingHistory *shown_;
    std::unique_ptr<varnix::ReadingHistory> opened_;
    QString openedName_;
    QString title_;
    std::array<QString, LineCount> names_;
    std::array<QString, LineCount> liveNames_;
    std::unique_ptr<TChartCanvas> canvas_;
    QLabel *unavailable_ = nullptr;
    std::array<varnix::TimeBuckets, LineCount> buckets_{varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount),
                                                        varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount),
                                                        varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount)};
    std::uint64_t droppedAtRebuild_ = 0;
    QTimer refresh_;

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
