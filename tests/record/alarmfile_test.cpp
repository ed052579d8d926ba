// The alarm transitions as CSV rows, and the events file beside a
// recording that the recorder's thread appends them to.

#include "record/alarmcsv.h"
#include "record/alarmfile.h"
#include "record/dayfiles.h"
#include "tests/record/recorderprobe.h"
#include "tests/support/files.h"
#include "tests/support/samplealarm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using varnix::AlarmChange;

TEST(AlarmCsv, RowsInBothStylesWithTheFormulaGuard)
{
    EXPECT_EQ(varnix::AlarmCsvHeader(varnix::CsvStyle::Plain),
              "data_hora,hora_local,canal,titulo,evento,estado,reconhecido,valor,texto,limite\r\n");
    EXPECT_EQ(varnix::AlarmCsvHeader(varnix::CsvStyle::Locale),
              "\xEF\xBB\xBF" "data_hora;hora_local;canal;titulo;evento;estado;reconhecido;valor;texto;limite\r\n");
    EXPECT_EQ(varnix::AlarmCsvRow(SampleAlarmEvent(), varnix::CsvStyle::Plain, ","),
              "2025-12-13T06:30:01.250-03:00,2025-12-13 06:30:01.250,2,\"'=Pressão, \"\"alta\"\"\",início,critico,não,"
              "4.95,\"4,950 V\",4.9\r\n");
    varnix::AlarmEvent ack = SampleAlarmEvent();
    ack.change = AlarmChange::Acknowledged;
    ack.acknowledged = true;
    ack.value.reset();
    ack.limit.reset();
    ack.text.clear();
    EXPECT_EQ(varnix::AlarmCsvRow(ack, varnix::CsvStyle::Locale, ","),
              "2025-12-13T06:30:01.250-03:00;2025-12-13 06:30:01,250;2;\"'=Pressão, \"\"alta\"\"\";reconhecimento;critico;sim;;;"
              "\r\n");
    EXPECT_EQ(varnix::AlarmFilePath("/dados/bancada.csv"), "/dados/bancada-alarmes.csv");
    EXPECT_EQ(varnix::AlarmFilePath("/dados/bancada"), "/dados/bancada-alarmes.csv");
}

// A torn last row was ended and kept as a short row; the recording cuts its
// torn row, and so does the events file now.
TEST(AlarmFile, AppendsAfterAHeaderInTheFilesOwnStyleAndCutsATornRow)
{
    QTemporaryDir dir;
    const QString recording = dir.filePath("bancada.csv");
    const QString path = varnix::AlarmFilePath(recording);
    EXPECT_EQ(varnix::AppendAlarmRow(recording, varnix::CsvStyle::Locale, ",", SampleAlarmEvent()), std::nullopt);
    EXPECT_TRUE(ReadBytes(path).startsWith("\xEF\xBB\xBF" "data_hora;"));
    EXPECT_EQ(ReadBytes(path).count('\n'), 2);
    const QByteArray header = QByteArray::fromStdString(varnix::AlarmCsvHeader(varnix::CsvStyle::Plain));
    const QByteArray row = QByteArray::fromStdString(varnix::AlarmCsvRow(SampleAlarmEvent(), varnix::CsvStyle::Plain, ","));
    const QByteArray asked = QByteArray::fromStdString(varnix::AlarmCsvHeader(varnix::CsvStyle::Locale)
                                                       + varnix::AlarmCsvRow(SampleAlarmEvent(), varnix::CsvStyle::Locale, ","));
    const struct {
        const char *name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        // Begun in the plain style, which it keeps.
        {"torn row", header + row + "2025-12-13T06:30", header + row + row},
        {"row without its line feed", header + row.chopped(1), header + row},
        // Nothing whole is left: begun anew, in the style asked.
        {"torn header", header.left(12), asked},
        {"whole rows", header + row, header + row + row},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.before);
        EXPECT_EQ(varnix::AppendAlarmRow(recording, varnix::CsvStyle::Locale, ",", SampleAlarmEvent()), std::nullopt);
        EXPECT_EQ(ReadBytes(path), c.after);
    }

    // Never a FIFO: opening one for writing would wait for a reader.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto why = varnix::AppendAlarmRow(recording, varnix::CsvStyle::Plain, ",", SampleAlarmEvent());
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->contains("bancada-alarmes.csv")) << why->toStdString();
}

// The reasons were the C library's English ("Is a directory").
TEST(AlarmFile, TheReasonAPersonReadsIsPortuguese)
{
    QTemporaryDir dir;
    const QString recording = dir.filePath("bancada.csv");
    ASSERT_TRUE(QDir().mkpath(varnix::AlarmFilePath(recording)));
    const auto folder = varnix::AppendAlarmRow(recording, varnix::CsvStyle::Plain, ",", SampleAlarmEvent());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith("bancada-alarmes.csv: é uma pasta")) << folder->toStdString();
    const auto missing = varnix::AppendAlarmRow(dir.filePath("sumiu/bancada.csv"), varnix::CsvStyle::Plain, ",", SampleAlarmEvent());
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->endsWith(": não existe")) << missing->toStdString();
}


// The recorder's thread keeps the transitions: beside the file of the
// event's own day when split by day, and a file it cannot use is said once a
// cause, however many transitions it refuses.
TEST(AlarmFile, TheRecordersThreadKeepsEachTransitionBesideItsDaysFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bancada.csv");
    varnix::RecorderOptions options;
    options.splitByDay = true;
    varnix::probe::Recording recording(path, varnix::CsvStyle::Plain, options);
    varnix::AlarmEvent event = SampleAlarmEvent();
    recording.recorder->AppendEvent(event);
    const QString dayFile = QFile::decodeName(QByteArray::fromStdString(
        varnix::DayFilePath(QFile::encodeName(path).toStdString(), varnix::LocalDate{2025, 12, 13})));
    const QString events = varnix::AlarmFilePath(dayFile);
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(events).count('\n') == 2; })) << events.toStdString();
    EXPECT_TRUE(ReadBytes(events).endsWith(
        QByteArray::fromStdString(varnix::AlarmCsvRow(event, varnix::CsvStyle::Plain, ","))));

    ASSERT_TRUE(QFile::remove(events));
    ASSERT_TRUE(QDir().mkpath(events));
    for (int i = 0; i < 3; ++i)
        recording.recorder->AppendEvent(event);
    using Kind = varnix::RecorderEvent::Kind;
    ASSERT_TRUE(WaitFor([&] { return recording.Said(Kind::EventsFailed).size() == 1; }));
    ASSERT_TRUE(QDir().rmdir(events));
    recording.recorder->AppendEvent(event);
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(events).count('\n') == 2; }));
    ASSERT_TRUE(QFile::remove(events));
    ASSERT_TRUE(QDir().mkpath(events));
    recording.recorder->AppendEvent(event);
    // A row kept in between: the same cause is a new fault.
    ASSERT_TRUE(WaitFor([&] { return recording.Said(Kind::EventsFailed).size() == 2; }));
    EXPECT_TRUE(recording.Said(Kind::EventsFailed)[0].ends_with("é uma pasta")) << recording.Said(Kind::EventsFailed)[0];
}
