#pragma once

// The page "Gráfico": the recorded readings over time, one line per channel
// (and one for raw-volts readings), with the automatic reading, the CSV
// export, the clearing of the record, the recording to a file, and a
// recording opened from a file in place of the live record.
// The chart draws its title and legend as rich text, so the user's titles
// and units are escaped to be shown as typed.

#include "record/readinghistory.h"
#include "record/timebuckets.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QValueAxis;

class TChartPage : public QWidget {
    Q_OBJECT
public:
    // One line per channel, then the raw-volts line.
    static constexpr int LineCount = 6;
    // About one bucket for every two pixels of the plot: each keeps two points.
    static constexpr int BucketCount = 256;

    TChartPage(const varnix::ReadingHistory &history, QWidget *parent = nullptr);
    ~TChartPage() override;

    // Builds the chart; it waits for the page's first showing, so that a
    // window that never shows it starts without it.
    void EnsureChart();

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
    // Beside "Gravar em arquivo": the file being recorded, or why it stopped.
    void SetRecordingText(const QString &text);

    QChartView *ChartView = nullptr;
    QChart *Chart = nullptr;
    std::array<QLineSeries *, LineCount> Lines{};
    QDateTimeAxis *TimeAxis = nullptr;
    QValueAxis *ValueAxis = nullptr;
    QCheckBox *AutoReading;   // "Leitura automática"
    QSpinBox *IntervalSeconds;
    QPushButton *ExportButton; // "Exportar CSV"
    QPushButton *ClearButton;  // "Limpar"
    QLabel *CountLabel;
    QCheckBox *RecordToFile;        // "Gravar em arquivo"
    QPushButton *RecordFileButton;  // "Arquivo…"
    QLabel *RecordingLabel;
    QPushButton *OpenButton;        // "Abrir registro…"
    QPushButton *LiveButton;        // "Ao vivo"
    QProgressBar *Progress;
    QPushButton *CancelButton;      // "Cancelar"

private:
    void Draw(const varnix::RecordedReading &r);
    void ApplyNames();

    const varnix::ReadingHistory &live_;
    const varnix::ReadingHistory *shown_;
    std::unique_ptr<varnix::ReadingHistory> opened_;
    QString openedName_;
    QString title_;
    std::array<QString, LineCount> names_;
    std::array<QString, LineCount> liveNames_;
    std::array<bool, LineCount> markerShown_{};
    std::array<varnix::TimeBuckets, LineCount> buckets_{varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount),
                                                        varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount),
                                                        varnix::TimeBuckets(BucketCount), varnix::TimeBuckets(BucketCount)};
    std::uint64_t droppedAtRebuild_ = 0;
    QTimer refresh_;
};
