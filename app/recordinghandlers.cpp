// The chart page's handlers for recording to a file, opening a record and
// exporting: the window starts the work and shows its progress; the work
// itself runs on other threads (record/).

#include "app/chartpage.h"
#include "app/errorbox.h"
#include "app/formprincipal.h"
#include "config/configuration.h"
#include "record/backgroundjob.h"
#include "record/badrowsmessage.h"
#include "record/csvload.h"
#include "record/filerecording.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>

#include <stdexcept>

namespace {

constexpr int RecordingInfoMs = 500;
constexpr int JobProgressMs = 100;

} // namespace

QString TFormPrincipal::CsvFilters(QString *local) const
{
    const QString plain = QStringLiteral("CSV, vírgula e ponto decimal (*.csv)");
    *local = QStringLiteral("CSV para planilha, ponto e vírgula e \"%1\" decimal (*.csv)")
                 .arg(QString::fromStdString(numberFormat_.decimalSeparator));
    return plain + QStringLiteral(";;") + *local;
}

void TFormPrincipal::BuildRecording()
{
    connect(FileRecording, &varnix::TFileRecording::Failed, this, &TFormPrincipal::RecordingFailed);
    recordingInfo_.setInterval(RecordingInfoMs);
    connect(&recordingInfo_, &QTimer::timeout, this, &TFormPrincipal::ShowRecordingInfo);
    jobProgress_.setInterval(JobProgressMs);
    connect(&jobProgress_, &QTimer::timeout, this, [this] {
        if (Job != nullptr)
            TabSheet4->SetProgress(Job->Progress());
    });
}

// A monitor that was recording when it last saved goes on recording into the
// same file as soon as it starts.
void TFormPrincipal::ResumeRecording()
{
    const auto saved = varnix::ReadRecordingSettings(configurationPath_);
    recordingSectionRead_ = saved.has_value();
    if (!saved)
        return;
    recordingSettings_ = *saved;
    TabSheet4->SetRecordingText(QFileInfo(saved->file).fileName());
    if (saved->active) {
        TabSheet4->SetRecordToFile(true);
        RecordToFileToggled(true);
    }
}

void TFormPrincipal::ChooseRecordingFile(const QString &path, varnix::CsvStyle style)
{
    recordingSettings_.file = path;
    recordingSettings_.format = style == varnix::CsvStyle::Locale ? 1 : 0;
    if (FileRecording->Active())
        StartRecording();
    else
        TabSheet4->SetRecordingText(QFileInfo(path).fileName());
}

void TFormPrincipal::RecordFileClick()
{
    QString local;
    const QString filters = CsvFilters(&local);
    QString chosen = recordingSettings_.format == 1 ? local : QString();
    const QString start = recordingSettings_.file.isEmpty()
                              ? QDir::home().filePath(QStringLiteral("gravacao-varnix.csv"))
                              : recordingSettings_.file;
    // The rows go after what the file holds, so choosing it is no overwrite.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Arquivo de gravação"), start, filters,
                                                      &chosen, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    ChooseRecordingFile(path, chosen == local ? varnix::CsvStyle::Locale : varnix::CsvStyle::Plain);
}

void TFormPrincipal::RecordToFileToggled(bool on)
{
    if (!on) {
        FileRecording->Stop();
        recordingInfo_.stop();
        recordingSettings_.active = false;
        if (!recordingSettings_.file.isEmpty())
            TabSheet4->SetRecordingText(QFileInfo(recordingSettings_.file).fileName());
        return;
    }
    if (recordingSettings_.file.isEmpty())
        RecordFileClick();
    if (recordingSettings_.file.isEmpty()) {
        TabSheet4->SetRecordToFile(false);
        return;
    }
    StartRecording();
}

void TFormPrincipal::StartRecording()
{
    recordingSettings_.active = true;
    FileRecording->Start(recordingSettings_.file,
                         recordingSettings_.format == 1 ? varnix::CsvStyle::Locale : varnix::CsvStyle::Plain);
    ShowRecordingInfo();
    recordingInfo_.start();
}

void TFormPrincipal::ShowRecordingInfo()
{
    if (!FileRecording->Active())
        return;
    const QLocale locale = QLocale::system();
    const QString name = QFileInfo(FileRecording->Path()).fileName();
    if (!FileRecording->Opened()) {
        TabSheet4->SetRecordingText(QStringLiteral("Abrindo %1…").arg(name));
        return;
    }
    TabSheet4->SetRecordingText(
        QStringLiteral("%1 — %2 — %3 linhas")
            .arg(name, locale.formattedDataSize(qint64(FileRecording->Bytes()), 1, QLocale::DataSizeTraditionalFormat),
                 locale.toString(qulonglong(FileRecording->Rows()))));
}

// The recording stopped by itself; the rest of the monitor goes on.
void TFormPrincipal::RecordingFailed(const QString &reason, const QString &message)
{
    recordingInfo_.stop();
    recordingSettings_.active = false;
    TabSheet4->SetRecordToFile(false);
    TabSheet4->SetRecordingText(QStringLiteral("Gravação parada: ") + reason);
    Guard([&message] { throw std::runtime_error(message.toStdString()); });
}

bool TFormPrincipal::Busy() const
{
    return Job != nullptr && Job->Running();
}

void TFormPrincipal::RunJob(std::function<void(varnix::TBackgroundJob &)> work, std::function<void()> done)
{
    if (Busy())
        return;
    delete Job;
    Job = new varnix::TBackgroundJob(std::move(work), this);
    connect(Job, &varnix::TBackgroundJob::Finished, this, [this, done](const QString &error) {
        jobProgress_.stop();
        TabSheet4->SetBusy(false);
        Guard([&] {
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
            if (!Job->Cancelled())
                done();
        });
    });
    TabSheet4->SetBusy(true);
    jobProgress_.start();
    Job->Start();
}

void TFormPrincipal::CancelJobClick()
{
    if (Job != nullptr)
        Job->Cancel();
}

void TFormPrincipal::StartExport(const QString &path, varnix::CsvStyle style)
{
    // The export writes a copy, so the record goes on growing meanwhile.
    auto snapshot = std::make_shared<varnix::ReadingHistory>(TabSheet4->Shown());
    const varnix::NumberFormat format = numberFormat_;
    RunJob(
        [snapshot, path, style, format](varnix::TBackgroundJob &job) {
            const std::size_t total = std::max<std::size_t>(snapshot->Size(), 1);
            varnix::WriteCsvFile(path, *snapshot, style, format, [&job, total](std::size_t done) {
                job.SetProgress(static_cast<int>(done * 1000 / total));
                return !job.Cancelled();
            });
        },
        [] {});
}

void TFormPrincipal::OpenRecordClick()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Abrir registro"), QDir::homePath(),
                                                      QStringLiteral("CSV (*.csv);;Todos os arquivos (*)"));
    if (!path.isEmpty())
        OpenRecord(path);
}

void TFormPrincipal::OpenRecord(const QString &path)
{
    auto result = std::make_shared<std::optional<varnix::LoadedRecord>>();
    const QString name = QFileInfo(path).fileName();
    RunJob(
        [result, path, name](varnix::TBackgroundJob &job) {
            try {
                *result = varnix::LoadCsvFile(path, [&job](int permille) {
                    job.SetProgress(permille);
                    return !job.Cancelled();
                });
            } catch (const varnix::CsvError &error) {
                throw std::runtime_error("O arquivo " + name.toStdString() + " não pode ser aberto: " + error.what());
            }
        },
        [this, result, name] {
            if (!result->has_value())
                return;
            varnix::LoadedRecord &loaded = **result;
            TabSheet4->ShowRecord(std::move(loaded.history), name);
            if (loaded.badRows > 0)
                ShowMessage(this, varnix::BadRowsMessage(loaded, name));
        });
}

void TFormPrincipal::LiveClick()
{
    TabSheet4->ShowLive();
}
