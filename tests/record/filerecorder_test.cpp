/*
 * Drives FileRecorder through the Recording helper. Each test builds the file a recorder will
 * find, appends numbered records, and waits for rows or a fault. It then destroys the recorder and
 * compares the file's bytes with CsvHeader and Rows. Checks of rec.reasons, rec.message or Said
 * come after the reset, so they cover everything the recorder reported in its life. The tests
 * cover the header rule, cutting torn rows, keeping an old file's columns, refusing foreign or
 * non-regular files, the file lock, and faults from a removed file, lost permission and a full
 * disk.
 */
#include "record/filerecorder.h"
#include "tests/record/recorderprobe.h"

#include "board/reading.h"

#include "tests/support/ptyboard.h"
#include "tests/support/qtprint.h"
#include "tests/support/targetcommand.h"
#include "tests/support/unwritable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnix;
using namespace varnix::probe;
using namespace std::chrono_literals;

namespace {

TEST(FileRecorder, TheHeaderOnlyWhenTheFileIsNewOrEmptyThenRowsFollow)
{
    // Both styles and both starting states, a missing file and an empty one, must end with exactly
    // one header.
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("gravacao.csv");
        const QByteArray header = QByteArray::fromStdString(CsvHeader(style));
        for (const bool existsEmpty : {false, true}) {
            QFile::remove(path);
            if (existsEmpty)
                Write(path, {});
            {
                // The first recorder writes the header and rows 0 to 2, and its block ends it
                // before the second opens the same file.
                Recording rec(path, style);
                for (int i = 0; i < 3; ++i)
                    rec.recorder->Append(Record(i));
                ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 3; }));
                EXPECT_EQ(Contents(path), header + Rows(0, 3, style));
            }
            {
                Recording rec(path, style);
                // Once opened, the second recorder has counted the three rows already in the file,
                // and it adds row 3 with no second header.
                ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
                EXPECT_EQ(rec.recorder->Rows(), 3u);
                rec.recorder->Append(Record(3));
            }
            // This is checked after the block with no wait, so ending the recorder has written row
            // 3.
            EXPECT_EQ(Contents(path), header + Rows(0, 4, style));
        }
    }
}

TEST(FileRecorder, ATornLastRowIsCutOffOnOpening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gravacao.csv");
    const QByteArray header = QByteArray::fromStdString(CsvHeader(CsvStyle::Plain));
    // The first 20 bytes of row 2, as a write cut short would leave them.
    const QByteArray torn = Rows(2, 3).left(20);
    const struct {
        const char *name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"torn row", header + Rows(0, 2) + torn, header + Rows(0, 2) + Rows(5, 6)},
        {"row without its line feed", header + Rows(0, 2).chopped(1), header + Rows(0, 1) + Rows(5, 6)},
        {"torn header", header.left(17), header + Rows(5, 6)},
    };
    // A last row without its line feed counts as torn too, so row 1 goes. A header cut at 17 bytes
    // is rewritten whole.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.before);
        {
            Recording rec(path);
            rec.recorder->Append(Record(5));
        }
        EXPECT_EQ(Contents(path), c.after);
    }
}

// A file recorded before the local time column came goes on in its columns,
// so that every row of it still has the header's.
TEST(FileRecorder, AFileGoesOnInTheColumnsOfItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gravacao.csv");
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale})
        for (const CsvColumns columns : {CsvColumns::IsoTimeOnly, CsvColumns::WithLocalTime}) {
            SCOPED_TRACE(CsvHeader(style, columns));
            const QByteArray header = QByteArray::fromStdString(CsvHeader(style, columns));
            // For each style and column set, rows keep the columns of the header found: after
            // rows, after a bare header, and in place of a torn row cut at 40 bytes.
            const struct {
                const char *name;
                QByteArray before;
                QByteArray after;
            } cases[] = {
                {"rows", header + Rows(0, 2, style, columns), header + Rows(0, 3, style, columns)},
                {"header only", header, header + Rows(2, 3, style, columns)},
                {"torn row", header + Rows(0, 2, style, columns) + Rows(7, 8, style, columns).left(40),
                 header + Rows(0, 3, style, columns)},
            };
            for (const auto &c : cases) {
                SCOPED_TRACE(c.name);
                Write(path, c.before);
                {
                    Recording rec(path, style);
                    rec.recorder->Append(Record(2));
                }
                EXPECT_EQ(Contents(path), c.after);
            }
        }
    QFile::remove(path);
    {
        Recording rec(path);
        rec.recorder->Append(Record(0));
    }
    // A new file gets the header that has the local time column.
    EXPECT_TRUE(Contents(path).startsWith("data_hora,hora_local,canal,"));
}

TEST(FileRecorder, AFileNotOursOrOfTheOtherStyleIsLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("outro.csv");
    // A header that is not a recorder's, or that is the other style's, gives one fault. The file's
    // bytes stay as written even after an Append, and the message names the file.
    const struct {
        const char *name;
        QByteArray contents;
        CsvStyle style;
        const char *reason;
    } cases[] = {
        {"foreign", "nome,idade\r\nAna,30\r\n", CsvStyle::Plain, "não é um registro do monitor"},
        {"binary", QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00", 9), CsvStyle::Plain, "não é um registro do monitor"},
        {"other style", QByteArray::fromStdString(CsvHeader(CsvStyle::Locale)) + Rows(0, 1, CsvStyle::Locale), CsvStyle::Plain,
         "arquivo no outro formato"},
        {"other style, locale asked", QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)), CsvStyle::Locale,
         "arquivo no outro formato"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, c.contents);
        Recording rec(path, c.style);
        ASSERT_TRUE(rec.WaitForFault());
        rec.recorder->Append(Record(1));
        // Resetting ends the recorder, so the reasons checked below are all it gave.
        rec.recorder.reset();
        EXPECT_EQ(rec.reasons, std::vector<std::string>{c.reason});
        EXPECT_NE(rec.message.find("outro.csv"), std::string::npos) << rec.message;
        EXPECT_EQ(Contents(path), c.contents);
    }
}

// A FIFO was taken for a file and stopped the recording with "Invalid
// argument"; a device took the rows into nowhere.
TEST(FileRecorder, OnlyARegularFileIsRecordedInto)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const struct {
        QString path;
        const char *message;
    } cases[] = {
        {fifo, "O arquivo de gravação %1 não é um arquivo comum (é um FIFO); a gravação não foi iniciada"},
        {"/dev/null", "O arquivo de gravação %1 não é um arquivo comum (é um dispositivo); a gravação não foi iniciada"},
        {dir.path(), "O arquivo de gravação %1 não é um arquivo comum (é uma pasta); a gravação não foi iniciada"},
    };
    // A FIFO, a device and a folder are each refused with a message naming what kind of file it
    // is.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Recording rec(c.path);
        rec.recorder->Append(Record(0));
        ASSERT_TRUE(rec.WaitForFault());
        // Never tried again.
        EXPECT_TRUE(WaitFor([&] { return rec.recorder->Ended(); }));
        rec.recorder.reset();
        // There is exactly one reason, since the recorder ends instead of trying again.
        EXPECT_EQ(rec.reasons, std::vector<std::string>{"não é um arquivo comum"});
        EXPECT_EQ(rec.message, QString(c.message).arg(c.path).toStdString());
    }
}

// Two recorders of one file on a disk that filled each cut the file back to
// where they thought it ended, leaving a torn row and NUL bytes.
TEST(FileRecorderLock, ASecondRecorderOfTheSameFileRecordsNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gravacao.csv");
    // The first recorder holds the file from its first written row on.
    Recording first(path);
    first.recorder->Append(Record(0));
    ASSERT_TRUE(WaitFor([&] { return first.recorder->Rows() == 1; }));
    {
        Recording second(path);
        second.recorder->Append(Record(1));
        ASSERT_TRUE(second.WaitForFault());
        second.recorder.reset();
        EXPECT_EQ(second.reasons, std::vector<std::string>{"arquivo em uso"});
        // The second recorder, in the same process, is told that this process uses the file and
        // that it retries every 10 s.
        EXPECT_EQ(second.message, "O arquivo " + path.toStdString() + " já está sendo gravado por este programa (processo "
                                      + std::to_string(::getpid())
                                      + "); a gravação não foi iniciada; nova tentativa a cada 10 s");
    }
    first.recorder->Append(Record(2));
    first.recorder.reset();
    EXPECT_TRUE(first.Reasons().empty());
    // Row 1 went to the refused recorder, so the file holds only rows 0 and 2.
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Row(0).c_str() + Row(2).c_str());
    // Once the first recorder is gone, a new recorder of the file opens, so the hold ends with the
    // recorder.
    Recording after(path);
    ASSERT_TRUE(WaitFor([&] { return after.recorder->Opened(); }));
}

// The child this test starts holds the file while its input is open.
TEST(FileRecorderLock, AnotherProcessHoldingTheFileIsNamedAndLetsGoWhenItEnds)
{
    // In the child the variable is set, so this run only holds the file, prints a marker and
    // blocks on stdin. It returns at end of input, which ends the Recording and so the hold.
    if (qEnvironmentVariableIsSet("VARNIX_HOLD_RECORDING")) {
        Recording held(qEnvironmentVariable("VARNIX_HOLD_RECORDING"));
        ASSERT_TRUE(WaitFor([&] { return held.recorder->Opened(); }));
        std::printf("holding the file\n");
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("gravacao.csv");
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VARNIX_HOLD_RECORDING", path);
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test alone in a child, with the file path in its environment.
    StartTarget(holder, QCoreApplication::applicationFilePath(),
                {"--gtest_filter=FileRecorderLock.AnotherProcessHoldingTheFileIsNamedAndLetsGoWhenItEnds"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    QByteArray output;
    // The merged output is read in 50 ms slices until the child says it holds the file.
    ASSERT_TRUE(WaitFor([&] {
        holder.waitForReadyRead(50);
        output += holder.readAll();
        return output.contains("holding the file");
    }, 20s)) << output.toStdString();
    // The second recorder waits for the lock, and takes it once it is let go.
    Recording second(path, CsvStyle::Plain, Retrying());
    second.recorder->Append(Record(0));
    ASSERT_TRUE(second.WaitForFault());
    EXPECT_EQ(second.Reasons(), std::vector<std::string>{"arquivo em uso"});
    // The message names the child's process id and the 200 ms retry of the Retrying setting.
    EXPECT_EQ(second.message, "O arquivo " + path.toStdString() + " já está sendo gravado por outro programa (processo "
                                  + std::to_string(holder.processId())
                                  + "); a gravação não foi iniciada; nova tentativa a cada 200 ms");
    second.recorder->Append(Record(1));
    // Closing the child's input ends its read loop, so it exits with status 0 and lets the file
    // go.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0) << (output + holder.readAll()).toStdString();
    // Both records appended while the file was refused are written once the lock is taken.
    ASSERT_TRUE(WaitFor([&] { return second.recorder->Rows() == 2; }));
    second.recorder.reset();
    // There is one reason for the whole wait, and one event saying the recording came back.
    EXPECT_EQ(second.reasons, std::vector<std::string>{"arquivo em uso"});
    EXPECT_EQ(second.Said(RecorderEvent::Kind::Writing),
              std::vector<std::string>{"A gravação no arquivo " + path.toStdString() + " voltou"});
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Rows(0, 2));
}

TEST(FileRecorder, ARemovedFileOrFolderStopsTheRecordingOnce)
{
    // Removing the file alone, or its whole folder, must each stop the recording with a single
    // reason.
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        QTemporaryDir dir;
        const QString sub = dir.filePath("sub");
        QDir().mkpath(sub);
        const QString path = sub + "/gravacao.csv";
        Recording rec(path);
        rec.recorder->Append(Record(0));
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 1; }));
        if (folder)
            ASSERT_TRUE(QDir(sub).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(path));
        // Row 0 is already written. Appending goes on until the recorder notices the removal.
        int i = 1;
        ASSERT_TRUE(WaitFor([&] {
            rec.recorder->Append(Record(i++));
            return !rec.Reasons().empty();
        }));
        rec.recorder.reset();
        // There is exactly one reason, although appends went on after the fault.
        EXPECT_EQ(rec.reasons, std::vector<std::string>{"arquivo removido"});
    }
}

// A recording stopped for good at the first fault, however it was mended.
TEST(FileRecorder, LostPermissionStopsTheRecordingOnceAndItResumesWhenGivenBack)
{
    ImmutableCapableDir dir(ImmutableStops::WritesThroughOpenFiles);
    // Skipped where no file can be made immutable in a way that stops writes through an already
    // open file.
    if (!dir.IsValid())
        GTEST_SKIP() << dir.Why();
    const QString path = dir.FilePath("gravacao.csv");
    Recording rec(path, CsvStyle::Plain, Retrying());
    rec.recorder->Append(Record(0));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 1; }));
    ASSERT_TRUE(dir.MakeImmutable(path));
    // The write of row 1 fails once the file is immutable.
    rec.recorder->Append(Record(1));
    ASSERT_TRUE(rec.WaitForFault());
    rec.recorder->Append(Record(2));
    // Rows 1 and 2 are held back, so the file still ends at row 0.
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Rows(0, 1));
    ASSERT_TRUE(SetImmutable(path, false));
    // Made writable again, the recorder writes the held rows with no new Append, reaching three.
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 3; }));
    rec.recorder->Append(Record(3));
    rec.recorder.reset();
    // Row 3 went straight in, and the fault and the return were each reported once.
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"sem permissão de escrita"});
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Writing),
              std::vector<std::string>{"A gravação no arquivo " + path.toStdString() + " voltou"});
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Rows(0, 4));
}

// The mount point, as this process sees it, of the mount that holds path;
// empty when none does (a root that is no mount point of its own).
std::string MountHolding(const std::string &path)
{
    QFile file("/proc/self/mountinfo");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::string holder;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The line feed at the end leaves an empty last line, which the field count passes over.
        if (fields.size() < 5)
            continue;
        // Blanks and backslashes in it are written as octal escapes.
        std::string point;
        // The mount point is the fifth field of a mountinfo line.
        const QByteArray escaped = fields[4];
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            // A backslash starts three octal digits, so \040 becomes a blank. The bound check
            // keeps all three digits inside the field.
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                point += static_cast<char>(escaped.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                point += escaped[i];
            }
        }
        // Point "/" holds every path. Any other point holds the path itself or paths below it, and
        // the added slash keeps /tmp from holding /tmpx.
        const bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        // The longest holding point wins, and with >= a later line for the same point replaces an
        // earlier one. For /tmp/a with / and /tmp mounted, /tmp is returned.
        if (holds && point.size() >= holder.size())
            holder = point;
    }
    return holder;
}

// A small file system that fills up; mounted in a mount namespace of this
// test's own, below a mount made private there, so that nothing outside
// sees it and it goes with the process. The root need not be a mount point
// (a package build's chroot): the mount that holds the temporary folder is
// the one made private.
TEST(FileRecorderDisk, AFullDiskStopsTheRecordingWithWholeRowsUntilSpaceIsFreed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // In the outer run, this binary starts again under unshare in a new mount namespace with the
    // variable set. The outer run then reports what the inner run did.
    if (!qEnvironmentVariableIsSet("VARNIX_PRIVATE_MOUNTS")) {
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VARNIX_PRIVATE_MOUNTS", "1");
        inner.setProcessEnvironment(env);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start("unshare", QStringList{"--mount", "--propagation", "unchanged"}
                                   + TargetCommand(QCoreApplication::applicationFilePath(), {"--gtest_filter=FileRecorderDisk.*"}));
        if (!inner.waitForStarted(5000))
            GTEST_SKIP() << "unshare cannot be started";
        ASSERT_TRUE(inner.waitForFinished(60000));
        const std::string output = QString::fromUtf8(inner.readAll()).toStdString();
        // No RUN line means the inner test never started, so unshare could not give it a
        // namespace.
        if (output.find("[ RUN      ] FileRecorderDisk.") == std::string::npos)
            GTEST_SKIP() << "no mount namespace of its own here: " << output;
        // An inner skip is passed on with its reason. That is the text after ": Skipped" and its
        // line feed, 10 characters, up to the next line feed.
        if (const auto skipped = output.find(": Skipped\n"); skipped != std::string::npos)
            GTEST_SKIP() << output.substr(skipped + 10, output.find('\n', skipped + 10) - skipped - 10);
        EXPECT_EQ(inner.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    // readlink writes no terminating NUL and returns -1 on failure, so the length is clamped at
    // zero and an unreadable link gives an empty name.
    const auto mountNamespace = [](const std::string &process) {
        char target[64] = {};
        const ssize_t n = ::readlink(("/proc/" + process + "/ns/mnt").c_str(), target, sizeof target);
        return std::string(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    };
    // The parent process must be in another mount namespace, or the mounts below would be seen
    // outside.
    ASSERT_NE(mountNamespace("self"), mountNamespace(std::to_string(::getppid()))) << "not in a mount namespace of its own";
    QTemporaryDir dir;
    const std::string holder = MountHolding(QFileInfo(dir.path()).canonicalFilePath().toStdString());
    if (holder.empty())
        GTEST_SKIP() << "no mount that this root shows holds " << dir.path().toStdString()
                     << ", so none can be made private";
    // Making the holding mount private, recursively, keeps the tmpfs mounted below it from
    // spreading to the mounts it was shared with outside.
    if (::mount(nullptr, holder.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "the mount on " << holder << " cannot be made private: " << std::strerror(errno);
    const QString point = dir.filePath("disco");
    QDir().mkpath(point);
    // The 64 KiB filler takes half of this 128 KiB tmpfs. The test expects more than 100 rows to
    // fit before it fills.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, "size=128k"), 0) << std::strerror(errno);
    // What is freed later.
    const QString filler = point + "/ocupado";
    Write(filler, QByteArray(64 * 1024, 'x'));
    const QString path = point + "/gravacao.csv";
    Recording rec(path, CsvStyle::Plain, Retrying());
    int appended = 0;
    // Appends 50 records a round until the full disk is reported, for up to 20 s.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < 50; ++i)
            rec.recorder->Append(Record(appended++));
        return !rec.Reasons().empty();
    }, 20s));
    const std::uint64_t rows = rec.recorder->Rows();
    EXPECT_GT(rows, 100u);
    // The file holds the header and whole rows only, up to the last one counted, with no torn row.
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Rows(0, static_cast<int>(rows)));
    // Readings of the meantime wait, and follow once there is room.
    for (int i = 0; i < 20; ++i)
        rec.recorder->Append(Record(appended++));
    ASSERT_TRUE(QFile::remove(filler));
    // Freeing the filler makes room, and every record, the waiting ones included, must then be
    // written within 10 s.
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == static_cast<std::uint64_t>(appended); }, 10s))
        << rec.recorder->Rows() << " of " << appended;
    rec.recorder.reset();
    // The full disk is reported once, and its end once.
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"disco cheio"});
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Writing),
              std::vector<std::string>{"A gravação no arquivo " + path.toStdString() + " voltou"});
    EXPECT_EQ(Contents(path), QByteArray::fromStdString(CsvHeader(CsvStyle::Plain)) + Rows(0, appended));
    ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
}

} // namespace
