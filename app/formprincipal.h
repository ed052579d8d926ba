#pragma once

// The main window: the readings page "Leitores" with its five displays and
// read buttons, the configuration page and the chart page. It wires the
// controls to the board link and to the settings file. Every reading it shows
// leaves through one signal, ReadingShown, to whatever keeps or passes on
// readings; the in-memory history it owns is the first of those. The link's
// line events reach the third status panel and the reconnecting.

#include "board/linestate.h"
#include "board/reading.h"
#include "board/shownreading.h"
#include "config/recordingsettings.h"
#include "config/portmap.h"
#include "record/csvexport.h"
#include "record/readinghistory.h"

#include <QTimer>
#include <QWidget>

#include <QByteArray>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TAutoReader;
class TChartPage;
class TConfigurationPage;
class TNetworkPage;
class TReadingPublisher;
class TLinkReconnect;
class TSerialPortNG;
namespace varnix {
class TBackgroundJob;
class TFileRecording;
} // namespace varnix

class TFormPrincipal : public QWidget {
    Q_OBJECT
public:
    // configurationPath is the settings file; start-up (FormCreate) runs here.
    explicit TFormPrincipal(const QString &configurationPath, QWidget *parent = nullptr);
    ~TFormPrincipal() override;

    const QString &ConfigurationPath() const { return configurationPath_; }

    // Runs a handler; an error it throws is shown in the standard error box
    // and the rest of the handler is skipped.
    void Guard(const std::function<void()> &handler);

    void FormCreate();
    void FormClose();
    void TabSheet1Show();
    void ReadChannel(int channel); // BitBtn2Click, BitBtn4Click, ... BitBtn8Click
    void BitBtn1Click();           // "Salvar"
    void BitBtn7Click();           // "Cancelar"
    void SerialPortNG1RxClusterEvent(TSerialPortNG &sender);
    void ChartPageShow();
    void ExportCsvClick();                                      // "Exportar CSV"
    void ExportCsv(const QString &path, varnix::CsvStyle style); // throws when it cannot write
    void ClearClick();                                          // "Limpar"
    void AutoReadingToggled(bool on);
    void DevicesClick();                                        // "Dispositivos…"
    void ShowLineState(const varnix::LineEvent &event);

    // The folder under which "Dispositivos…" looks for serial devices.
    QString DeviceRoot = QStringLiteral("/");

    // Recording to a file and records read back (app/recordinghandlers.cpp).
    void RecordToFileToggled(bool on); // "Gravar em arquivo"
    void RecordFileClick();            // "Arquivo…"
    void OpenRecordClick();            // "Abrir registro…"
    void OpenRecord(const QString &path);
    void LiveClick();                  // "Ao vivo"
    void StartExport(const QString &path, varnix::CsvStyle style);
    void CancelJobClick();             // "Cancelar" of a running export or load
    bool Busy() const;
    const varnix::RecordingSettings &Recording() const { return recordingSettings_; }
    void ChooseRecordingFile(const QString &path, varnix::CsvStyle style);

    const varnix::ReadingHistory &History() const { return history_; }

signals:
    // Each reading written into a display, after it is shown.
    void ReadingShown(const varnix::ShownReading &reading);

public:

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    TConfigurationPage *TabSheet3;
    TChartPage *TabSheet4;
    TNetworkPage *TabSheet5; // "Rede"
    TReadingPublisher *Publisher;
    TAutoReader *AutoReader;
    QWidget *Panel1;
    std::array<QLineEdit *, 5> Displays;   // MaskEdit1 .. MaskEdit5
    std::array<QLabel *, 5> TitleLabels;   // Label1 .. Label5
    std::array<QPushButton *, 5> ReadButtons; // BitBtn2, BitBtn4, BitBtn5, BitBtn6, BitBtn8
    QPushButton *BitBtn3; // "&Fechar"
    QStatusBar *StatusBar1;
    std::array<QLabel *, 2> StatusPanels;
    QLabel *LinkStatePanel; // the third panel: the state of the line
    TSerialPortNG *SerialPortNG1;
    varnix::TFileRecording *FileRecording;
    varnix::TBackgroundJob *Job = nullptr;
    TLinkReconnect *LinkReconnect;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildReadingsPage();
    // Connects the chart page's controls once it has built them.
    void WireChartControls();
    // A button whose click runs the handler through Guard.
    void OnClick(QPushButton *button, void (TFormPrincipal::*handler)());

    void Record(const varnix::ShownReading &reading);
    void BuildRecording();
    void ResumeRecording();
    void StartRecording();
    void RecordingFailed(const QString &reason, const QString &message);
    void ShowRecordingInfo();
    void RunJob(std::function<void(varnix::TBackgroundJob &)> work, std::function<void()> done);
    QString CsvFilters(QString *local) const;

    QString configurationPath_;
    // The settings file's bytes as this window last read or wrote them.
    std::optional<QByteArray> fileSeen_;
    varnix::NumberFormat numberFormat_;
    varnix::ReadingHistory history_;
    // The saved titles, as the readings page last showed them.
    std::array<QString, 5> channelTitles_;
    bool shownOnce_ = false;
    varnix::RecordingSettings recordingSettings_;
    bool recordingSectionRead_ = false;
    QTimer recordingInfo_;
    QTimer jobProgress_;
    // The devices chosen in "Dispositivos…", for the next "Salvar".
    std::optional<varnix::PortMap> chosenPorts_;
    std::optional<varnix::LineState> shownLineState_;
};
