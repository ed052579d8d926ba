// The recording as both front ends control and tell it: its status in one
// sentence, said once a change, and a recording split by day crossing
// midnight on a clock the test sets (no clock can be faked for a process
// under the sanitizers).

#include "core/acquisition.h"

#include "board/serialportng.h"
#include "core/recordingcontrol.h"
#include "core/recordingstatus.h"
#include "record/filerecording.h"
#include "tests/support/files.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/qtprint.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using varnix::RecordingState;

// Each case gives RecordingStatusText the same path and reason. Off uses neither, Opening and
// Writing use only the path, and Stopped puts the reason after the "Gravação parada: " prefix,
// with that prefix written exactly once.
TEST(RecordingStatus, OneSentenceAStateWithItsPrefixOnce)
{
    const struct {
        RecordingState state;
        const char *text;
    } cases[] = {
        {RecordingState::Off, "Gravação desligada"},
        {RecordingState::Opening, "Abrindo /d/registro-2026-12-13.csv…"},
        {RecordingState::Writing, "Gravando em /d/registro-2026-12-13.csv"},
        {RecordingState::Stopped, "Gravação parada: disco cheio"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(varnix::RecordingStatusText(c.state, "/d/registro-2026-12-13.csv", "disco cheio").toStdString(),
                  c.text);
}

// Counts 512 on channel 1 and 1023 on channel 2, which is beyond its
// critical maximum.
class CoreRecording : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
        WriteBytes(dir.filePath("Varnix.ini"), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1="
                                                   + sim.LinkPath().toLocal8Bit()
                                                   + "\r\n[ALARMES]\r\nCanal2MaximoCritico=4.9\r\n");
        core = std::make_unique<varnix::TAcquisition>(dir.filePath("Varnix.ini"), PtBr);
        QObject::connect(core.get(), &varnix::TAcquisition::ReadingShown, [this] { ++readings; });
        varnix::TRecordingControl &recording = core->Recording();
        // Keeps a status only when it differs from the last one kept, so a StateChanged that
        // leaves the sentence unchanged adds nothing and the tests can compare the exact sequence
        // of sentences. The captured reference is to the control that the core owns.
        QObject::connect(&recording, &varnix::TRecordingControl::StateChanged, [this, &recording] {
            if (statuses.empty() || statuses.back() != recording.Status())
                statuses.push_back(recording.Status());
        });
        // Only the message argument is kept; the first QString argument is ignored.
        QObject::connect(&recording, &varnix::TRecordingControl::Failed,
                         [this](const QString &, const QString &message) { failures << message; });
        core->Start();
        // Every test reads channels, so the link must be active before any test body runs.
        ASSERT_TRUE(WaitFor([&] { return core->Link().Active(); }));
    }

    // Snapshots the count of ReadingShown signals, asks for the channel, and waits until the count
    // passes the snapshot. It returns false if WaitFor gives up.
    bool Read(int channel)
    {
        const int before = readings;
        core->ReadChannel(channel);
        return WaitFor([&] { return readings > before; });
    }

    QTemporaryDir dir;
    // Every read of channel 1 gives 512 counts and every read of channel 2 gives 1023, which is
    // over the Canal2MaximoCritico written in SetUp.
    SimulatorProcess sim{{"--fixed", "512,1023"}};
    // Held by pointer so the core is built in SetUp, after Varnix.ini has been written.
    std::unique_ptr<varnix::TAcquisition> core;
    int readings = 0;
    QStringList statuses;
    QStringList failures;
};

// "Gravando em X" was said of a file then refused, and the stop was said as
// "Gravação parada: Gravação parada: ...".
TEST_F(CoreRecording, ARefusedFileIsNeverSaidToBeWrittenAndItsStopIsSaidOnce)
{
    const QString fifo = dir.filePath("fifo.csv");
    // A named pipe is a path that exists but is not a regular file, so the recorder opens it and
    // then refuses it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    core->Recording().ChooseFile(fifo, varnix::CsvStyle::Plain);
    // Clears anything ChooseFile reported, so only the sentences that follow Start are compared.
    statuses.clear();
    // Start only accepts the request; the refusal arrives later through Failed, which is why the
    // next line waits.
    ASSERT_TRUE(core->Recording().Start());
    ASSERT_TRUE(WaitFor([&] { return !failures.empty(); }));
    EXPECT_FALSE(core->Recording().Active());
    // Exactly two sentences: Opening, then the stop with its reason. No "Gravando em" sentence may
    // appear between them.
    EXPECT_EQ(statuses, (QStringList{"Abrindo " + fifo + "…", "Gravação parada: não é um arquivo comum"}));
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(core->Recording().Text(), "Gravação parada: não é um arquivo comum");
}

TEST_F(CoreRecording, ASplitRecordingCrossesMidnightOnTheClockItIsGiven)
{
    // 13 December 2026, 23:59:59.500 at UTC-3.
    QDateTime now(QDate(2026, 12, 13), QTime(23, 59, 59, 500), QTimeZone(-3 * 3600));
    // The core and the recorder both read the same `now` by reference, so moving `now` moves both
    // clocks together. The offset is passed in minutes, here -180.
    core->SetClock([&now] { return now; });
    varnix::RecorderOptions tuning;
    tuning.clock = [&now] { return varnix::LocalMoment{now.toMSecsSinceEpoch(), now.offsetFromUtc() / 60}; };
    core->Recording().SetRecorderTuning(tuning);
    const QString path = dir.filePath("registro.csv");
    core->Recording().ChooseFile(path, varnix::CsvStyle::Plain);
    // Turns day splitting on. The second argument is the keep-days value that the last test shows
    // as ManterDias.
    core->Recording().SetDaySplit(true, 0);
    ASSERT_TRUE(core->Recording().Start());
    // The date is inserted before the extension of the chosen name, giving registro-2026-12-13.csv
    // here.
    const QString first = dir.filePath("registro-2026-12-13.csv");
    const QString second = dir.filePath("registro-2026-12-14.csv");
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Status() == "Gravando em " + first; }))
        << core->Recording().Status().toStdString();
    // Trace: the first read happens at 23:59:59.500 and the second at .900, both on the 13th. The
    // channel 2 read crosses its critical maximum, which starts the alarm. Adding 200 ms gives
    // 00:00:00.100 on the 14th, where the last two reads go to the second file.
    ASSERT_TRUE(Read(1));
    now = now.addMSecs(400);
    ASSERT_TRUE(Read(2));
    now = now.addMSecs(200);
    ASSERT_TRUE(Read(1));
    ASSERT_TRUE(Read(2));
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Status() == "Gravando em " + second; }))
        << core->Recording().Status().toStdString();
    // Rows counts the rows of the file now being written, the 14th's, which holds the two reads
    // made after midnight.
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Rows() == 2; }));
    core->Recording().Stop();
    // Splitting on '\n' yields the header, two rows and an empty piece after the final newline,
    // hence a size of 4.
    const QList<QByteArray> before = ReadBytes(first).split('\n');
    const QList<QByteArray> after = ReadBytes(second).split('\n');
    ASSERT_EQ(before.size(), 4) << ReadBytes(first).toStdString();
    ASSERT_EQ(after.size(), 4) << ReadBytes(second).toStdString();
    EXPECT_TRUE(before[0].startsWith("data_hora,"));
    EXPECT_TRUE(before[1].startsWith("2026-12-13T23:59:59.500-03:00,")) << before[1].toStdString();
    EXPECT_TRUE(before[2].startsWith("2026-12-13T23:59:59.900-03:00,")) << before[2].toStdString();
    EXPECT_TRUE(after[0].startsWith("data_hora,"));
    EXPECT_TRUE(after[1].startsWith("2026-12-14T00:00:00.100-03:00,")) << after[1].toStdString();
    EXPECT_TRUE(after[2].startsWith("2026-12-14T00:00:00.100-03:00,")) << after[2].toStdString();
    // The alarm began on the 13th: its event is kept beside that day's file.
    const QByteArray events = ReadBytes(dir.filePath("registro-2026-12-13-alarmes.csv"));
    EXPECT_TRUE(events.contains("2026-12-13T23:59:59.900-03:00,")) << events.toStdString();
    // Only dated names are ever written; the chosen path itself never appears.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_TRUE(statuses.contains("Gravando em " + first));
    EXPECT_EQ(statuses.back(), "Gravação desligada");
}

// At a midnight that let two old days go, the status bar showed the last
// for 15 s, and the first was never readable.
TEST_F(CoreRecording, EveryPassThatLetOldDaysGoIsReadableAfterwards)
{
    // Twelve old day files are made, for December 1 through 12, each with its modification time
    // set to noon of the day its name carries.
    const QTimeZone zone = QTimeZone(-3 * 3600);
    QDateTime now(QDate(2026, 12, 13), QTime(23, 59, 59, 500), zone);
    core->SetClock([&now] { return now; });
    varnix::RecorderOptions tuning;
    tuning.clock = [&now] { return varnix::LocalMoment{now.toMSecsSinceEpoch(), now.offsetFromUtc() / 60}; };
    core->Recording().SetRecorderTuning(tuning);
    for (int day = 1; day <= 12; ++day) {
        const QDate date(2026, 12, day);
        QFile file(dir.filePath("registro-" + date.toString(Qt::ISODate) + ".csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("de um dia antigo\n");
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime(date, QTime(12, 0), zone), QFileDevice::FileModificationTime));
    }
    QStringList notices;
    // Connected before Start so that the notice from the first pass is caught.
    QObject::connect(&core->Recording(), &varnix::TRecordingControl::Notice,
                     [&notices](const QString &message) { notices << message; });
    core->Recording().ChooseFile(dir.filePath("registro.csv"), varnix::CsvStyle::Plain);
    // Keeps two days. On the 13th the 11th and 12th stay; after midnight the 12th and 13th stay,
    // along with the 14th being written.
    core->Recording().SetDaySplit(true, 2);
    ASSERT_TRUE(core->Recording().Start());
    // The first pass runs at Start and deletes the 1st through the 10th. Deletions grows by one
    // sentence per pass.
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Deletions().size() == 1; }));
    ASSERT_TRUE(Read(1));
    // Moving 1000 ms from 23:59:59.500 lands on 00:00:00.500 of the 14th, which triggers the
    // second pass that deletes the 11th.
    now = now.addMSecs(1000);
    ASSERT_TRUE(Read(1));
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Deletions().size() == 2; }));
    core->Recording().Stop();
    // A pass that deletes several files gives one sentence with the count and the date range. A
    // pass that deletes a single file names that file.
    const QStringList said{
        "10 arquivos de gravação antigos apagados em " + dir.path() + " (ManterDias=2), dos dias 2026-12-01 a 2026-12-10",
        "Arquivo de gravação antigo apagado: " + dir.filePath("registro-2026-12-11.csv") + " (ManterDias=2)"};
    EXPECT_EQ(core->Recording().Deletions(), said);
    // Each pass emits exactly one Notice carrying the same sentence it appends to Deletions.
    EXPECT_EQ(notices, said);
    // Listed sorted by name. The 13th and 14th exist because the recording wrote them.
    EXPECT_EQ(QDir(dir.path()).entryList({"registro-*"}, QDir::Files, QDir::Name),
              (QStringList{"registro-2026-12-12.csv", "registro-2026-12-13.csv",
                           "registro-2026-12-14.csv"}));
}

} // namespace
