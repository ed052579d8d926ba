// The chart page's handlers for recording to a file, opening a record and
// exporting: the window asks the core and shows how the work goes; the work
// itself runs on other threads.

#include "app/chartpage.h"
#include "app/errorbox.h"
#include "app/formprincipal.h"
#include "core/jobrunner.h"
#include "core/recordingcontrol.h"
#include "record/badrowsmessage.h"
#include "record/filerecording.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSpinBox>
#include <QStatusBar>

#include <stdexcept>

namespace {

constexpr int RecordingInfoMs = 500;
constexpr int JobProgressMs = 100;
constexpr int RecordingNoticeMs = 15'000;

} // namespace

QString TFormPrincipal::CsvFilters(QString *local) const
{
    const QString plain = QStringLiteral("CSV, vírgula e ponto decimal (*.csv)");
    *local = QStringLiteral("CSV para planilha, ponto e vírgula e \"%1\" decimal (*.csv)")
                 .arg(QString::fromStdString(Core.Format().decimalSeparator));
    return plain + QStringLiteral(";;") + *local;
}

void TFormPrincipal::BuildRecording()
{
    varnix::TRecordingControl &recording = Core.Recording();
    connect(&recording, &varnix::TRecordingControl::StateChanged, this, &TFormPrincipal::ShowRecording);
    connect(&recording, &varnix::TRecordingControl::Failed, this, &TFormPrincipal::RecordingFailed);
    connect(&recording, &varnix::TRecordingControl::Notice, this, &TFormPrincipal::RecordingNotice);
    recordingInfo_.setInterval(RecordingInfoMs);
    connect(&recordingInfo_, &QTimer::timeout, this, &TFormPrincipal::ShowRecording);
    jobProgress_.setInterval(JobProgressMs);
    connect(&jobProgress_, &QTimer::timeout, this, [this] { ChartPage->SetProgress(Core.Jobs().Progress()); });
    varnix::TJobRunner &jobs = Core.Jobs();
    connect(&jobs, &varnix::TJobRunner::Started, this, &TFormPrincipal::JobStarted);
    connect(&jobs, &varnix::TJobRunner::Finished, this, &TFormPrincipal::JobFinished);
    connect(&jobs, &varnix::TJobRunner::RecordOpened, this, &TFormPrincipal::RecordOpened);
}

void TFormPrincipal::WireRecordingControls()
{
    connect(ChartPage->RecordToFile, &QCheckBox::toggled, this,
            [this](bool on) { Guard([this, on] { RecordToFileToggled(on); }); });
    OnClick(ChartPage->RecordFileButton, &TFormPrincipal::RecordFileClick);
    OnClick(ChartPage->OpenButton, &TFormPrincipal::OpenRecordClick);
    connect(ChartPage->DaySplit, &QCheckBox::toggled, this, [this] { Guard([this] { DaySplitChanged(); }); });
    connect(ChartPage->KeepDays, &QSpinBox::valueChanged, this, [this] { Guard([this] { DaySplitChanged(); }); });
}

void TFormPrincipal::ShowRecording()
{
    const varnix::TRecordingControl &recording = Core.Recording();
    ChartPage->SetRecordToFile(recording.Active());
    ChartPage->SetDaySplit(recording.Settings().splitByDay, recording.Settings().keepDays);
    // Every pass that let old days go stays readable here, however soon the
    // status bar moved on.
    QString status = recording.Status();
    for (const QString &deleted : recording.Deletions())
        status += QLatin1Char('\n') + deleted;
    ChartPage->SetRecordingStatus(status);
    if (recording.Active())
        recordingInfo_.start();
    else
        recordingInfo_.stop();
    const QString text = recording.Text();
    if (!text.isEmpty())
        ChartPage->SetRecordingText(text);
}

void TFormPrincipal::ChooseRecordingFile(const QString &path, varnix::CsvStyle style)
{
    Core.Recording().ChooseFile(path, style);
}

void TFormPrincipal::RecordFileClick()
{
    QString local;
    const QString filters = CsvFilters(&local);
    const varnix::RecordingSettings &settings = Core.Recording().Settings();
    QString chosen = settings.format == 1 ? local : QString();
    const QString start = settings.file.isEmpty() ? QDir::home().filePath(QStringLiteral("gravacao-varnix.csv"))
                                                  : settings.file;
    // The rows go after what the file holds, so choosing it is no overwrite.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Arquivo de gravação"), start, filters,
                                                      &chosen, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    ChooseRecordingFile(path, chosen == local ? varnix::CsvStyle::Locale : varnix::CsvStyle::Plain);
}

void TFormPrincipal::RecordToFileToggled(bool on)
{
    varnix::TRecordingControl &recording = Core.Recording();
    if (!on) {
        recording.Stop();
        return;
    }
    if (recording.Settings().file.isEmpty())
        RecordFileClick();
    if (!recording.Start())
        ChartPage->SetRecordToFile(false);
}

void TFormPrincipal::DaySplitChanged()
{
    Core.Recording().SetDaySplit(ChartPage->DaySplitOn(), ChartPage->KeptDays());
}

// A day file full, the recording back after a stop, an old file deleted:
// said in the window's status, as the logger says it on its standard error.
void TFormPrincipal::RecordingNotice(const QString &message)
{
    StatusBar1->showMessage(message, RecordingNoticeMs);
}

// The recording stopped by itself; the rest of the monitor goes on.
void TFormPrincipal::RecordingFailed(const QString &, const QString &message)
{
    Guard([&message] { throw std::runtime_error(message.toStdString()); });
}

bool TFormPrincipal::Busy() const
{
    return Core.Jobs().Busy();
}

void TFormPrincipal::JobStarted()
{
    ChartPage->SetBusy(true);
    jobProgress_.start();
}

void TFormPrincipal::JobFinished(const QString &error)
{
    jobProgress_.stop();
    ChartPage->SetBusy(false);
    Guard([&error] {
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
    });
}

void TFormPrincipal::CancelJobClick()
{
    Core.Jobs().Cancel();
}

void TFormPrincipal::StartExport(const QString &path, varnix::CsvStyle style)
{
    Core.Jobs().StartExport(path, style, ChartPage->Shown());
}

void TFormPrincipal::OpenRecordClick()
{
    // Several files (a week of day files) open as one record.
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Abrir registro"), QDir::homePath(),
                                                            QStringLiteral("CSV (*.csv);;Todos os arquivos (*)"));
    if (!paths.isEmpty())
        OpenRecords(paths);
}

void TFormPrincipal::OpenRecord(const QString &path)
{
    OpenRecords({path});
}

void TFormPrincipal::OpenRecords(const QStringList &paths)
{
    Core.Jobs().OpenRecords(paths);
}

void TFormPrincipal::RecordOpened(std::shared_ptr<varnix::LoadedRecord> record, const QString &name)
{
    varnix::LoadedRecord &loaded = *record;
    // A file with no reading in it leaves the chart as it was.
    if (loaded.history->Size() == 0) {
        QString text = QStringLiteral("%1 não tem nenhuma leitura válida; o gráfico fica como estava.").arg(name);
        if (loaded.badRows > 0)
            text += QLatin1Char('\n') + varnix::BadRowsMessage(loaded, name);
        ShowMessage(this, text);
        return;
    }
    ChartPage->ShowRecord(std::move(loaded.history), name);
    if (loaded.badRows > 0)
        ShowMessage(this, varnix::BadRowsMessage(loaded, name));
}

// A record still loading is given up: the live readings are what the user wants now.
void TFormPrincipal::LiveClick()
{
    if (Core.Jobs().Loading())
        Core.Jobs().Cancel();
    ChartPage->ShowLive();
}
