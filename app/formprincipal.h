#pragma once

// The main window, a view of the acquisition core: the readings page
// "Leitores" with its five displays and read buttons, the configuration,
// chart, network and alarm pages. The pages edit the core's settings as the user
// types; the displays and status panels follow the core's signals. What
// stays here is widgets, their wiring and the dialogs.

#include "board/linestate.h"
#include "board/shownreading.h"
#include "core/acquisition.h"
#include "record/csvexport.h"
#include "record/csvload.h"

#include <QTimer>
#include <QWidget>

#include <QByteArray>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TAlarmsPage;
class TAlarmView;
class TChartPage;
class TConfigurationPage;
class TNetworkPage;

class TFormPrincipal : public QWidget {
    Q_OBJECT
public:
    // configurationPath is the settings file; start-up (FormCreate) runs here.
    explicit TFormPrincipal(const QString &configurationPath, QWidget *parent = nullptr);
    ~TFormPrincipal() override;

    const QString &ConfigurationPath() const { return Core.ConfigurationPath(); }

    // Runs a handler; an error it throws is shown in the standard error box
    // and the rest of the handler is skipped.
    void Guard(const std::function<void()> &handler);

    void FormCreate();
    void FormClose();
    void TabSheet1Show();
    void ReadChannel(int channel); // BitBtn2Click, BitBtn4Click, ... BitBtn8Click
    void BitBtn1Click();           // "Salvar"
    void BitBtn7Click();           // "Cancelar"
    // A reading of the core into its display.
    void SerialPortNG1RxClusterEvent(const varnix::ShownReading &reading);
    void ChartPageShow();
    void ExportCsvClick();                                      // "Exportar CSV"
    void ExportCsv(const QString &path, varnix::CsvStyle style); // throws when it cannot write
    void ClearClick();                                          // "Limpar"
    void AutoReadingToggled(bool on);
    void DevicesClick();                                        // "Dispositivos…"
    void ShowLineState(const varnix::LineEvent &event);
    void AlarmFileFailed(const QString &message);
    void TellUnusableAlarms();

    // The folder under which "Dispositivos…" looks for serial devices.
    QString DeviceRoot = QStringLiteral("/");

    // Recording to a file and records read back (app/recordinghandlers.cpp).
    void RecordToFileToggled(bool on); // "Gravar em arquivo"
    void RecordFileClick();            // "Arquivo…"
    void OpenRecordClick();            // "Abrir registro…"
    void OpenRecord(const QString &path);
    // Several files as one record, in time order (a week of day files).
    void OpenRecords(const QStringList &paths);
    void LiveClick();                  // "Ao vivo"
    void StartExport(const QString &path, varnix::CsvStyle style);
    void CancelJobClick();             // "Cancelar" of a running export or load
    bool Busy() const;
    void ChooseRecordingFile(const QString &path, varnix::CsvStyle style);
    // "Um arquivo por dia" and the days kept before today's.
    void DaySplitChanged();

    const varnix::ReadingHistory &History() const { return Core.History(); }

    // Constructed first: the pages are views of it.
    varnix::TAcquisition Core;

    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    TConfigurationPage *TabSheet3;
    TChartPage *ChartPage;
    TNetworkPage *NetworkPage; // "Rede"
    TAlarmsPage *AlarmsPage;  // "Alarmes"
    QWidget *Panel1;
    std::array<QLineEdit *, 5> Displays;   // MaskEdit1 .. MaskEdit5
    std::array<QLabel *, 5> TitleLabels;   // Label1 .. Label5
    std::array<QPushButton *, 5> ReadButtons; // BitBtn2, BitBtn4, BitBtn5, BitBtn6, BitBtn8
    QPushButton *BitBtn3; // "&Fechar"
    QStatusBar *StatusBar1;
    std::array<QLabel *, 2> StatusPanels;
    QLabel *LinkStatePanel; // the third panel: the state of the line
    QLabel *AlarmCountPanel; // shown while a channel is in alarm
    TAlarmView *AlarmView;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildReadingsPage();
    // Connects the chart page's controls once it has built them.
    void WireChartControls();
    // "Exportar imagem" on the page's chart or its window's: the file, then the picture.
    void ExportImageClick(TChartPage *chart);
    // A button whose click runs the handler through Guard.
    void OnClick(QPushButton *button, void (TFormPrincipal::*handler)());

    void ShowTitles();
    void BuildRecording();
    void ShowRecording();
    void RecordingFailed(const QString &reason, const QString &message);
    void RecordingNotice(const QString &message);
    // Connects the chart page's recording controls once it has built them.
    void WireRecordingControls();
    void JobStarted();
    void JobFinished(const QString &error);
    void RecordOpened(std::shared_ptr<varnix::LoadedRecord> record, const QString &name);
    QString CsvFilters(QString *local) const;

    bool shownOnce_ = false;
    QTimer recordingInfo_;
    QTimer jobProgress_;
};
