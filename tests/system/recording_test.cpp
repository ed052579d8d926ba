// Recording to a file on the real program: killed with SIGKILL in the middle
// of a flood of readings, it has every reading shown more than a second
// before the kill in the file, every whole row parses, and a restart cuts a
// torn last row off and goes on recording into the same file.

#include "record/csvload.h"
#include "tests/system/systemtest.h"

#include <QDateTime>
#include <QFile>

namespace {

using namespace std::chrono_literals;

using RecordingSystem = SystemTest;

struct FileState {
    std::size_t rows = 0;
    std::size_t badRows = 0;
    std::int64_t lastMs = 0;
    bool ordered = true;
    bool endsWithLineEnd = false;
};

FileState Read(const QString &path)
{
    FileState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QByteArray data = file.readAll();
    state.endsWithLineEnd = data.endsWith("\r\n");
    const auto loaded = varnix::LoadCsv(std::string_view(data.constData(), std::size_t(data.size())));
    if (!loaded)
        return state;
    const varnix::ReadingHistory &h = *loaded->history;
    state.rows = h.Size();
    state.badRows = loaded->badRows;
    for (std::size_t i = 1; i < h.Size(); ++i)
        state.ordered = state.ordered && h.At(i).timeMs >= h.At(i - 1).timeMs;
    state.lastMs = h.Size() > 0 ? h.At(h.Size() - 1).timeMs : 0;
    return state;
}

TEST_F(RecordingSystem, KilledInAFloodLosesNothingShownASecondBeforeAndResumesAfterARestart)
{
    desktop = std::make_unique<Desktop>();
    ASSERT_TRUE(desktop->Error().isEmpty()) << desktop->Error().toStdString();
    board = std::make_unique<SimulatorProcess>(QStringList{"--flood"});
    ASSERT_TRUE(board->Error().isEmpty()) << board->Error().toStdString();
    monitor = std::make_unique<MonitorProcess>(*desktop);
    ASSERT_TRUE(monitor->Copied());
    const QString file = monitor->Folder() + "/gravacao.csv";
    monitor->WriteSettings(SettingsFile(board->LinkPath()) + "[GRAVA\xC7\xC3O]\r\nArquivo=" + QFile::encodeName(file)
                           + "\r\nFormato=0\r\nAtiva=1\r\n");
    monitor->Start();
    ASSERT_TRUE(monitor->WaitForWindow()) << monitor->Output().toStdString();

    ASSERT_TRUE(WaitFor([&] { return Read(file).rows >= 20; }, 15s)) << "nothing recorded";
    Pause(3s);
    const std::int64_t killedAt = QDateTime::currentMSecsSinceEpoch();
    monitor->Kill();
    ASSERT_FALSE(monitor->Running());

    const FileState killed = Read(file);
    // A row the kill tore can only be the last, and counts as one bad row.
    EXPECT_LE(killed.badRows, killed.endsWithLineEnd ? 0u : 1u);
    EXPECT_TRUE(killed.ordered);
    EXPECT_GE(killed.lastMs, killedAt - 1000) << (killedAt - killed.lastMs) << " ms before the kill is missing";

    // Started again, it cuts off a torn row and goes on in the same file.
    monitor->Start();
    ASSERT_TRUE(monitor->WaitForWindow()) << monitor->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Read(file).rows > killed.rows + 10; }, 15s)) << "recording did not resume";
    ExpectClosesWithAltF4();
    const FileState resumed = Read(file);
    EXPECT_EQ(resumed.badRows, 0u);
    EXPECT_TRUE(resumed.endsWithLineEnd);
    EXPECT_TRUE(resumed.ordered);
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll().count("data_hora"), 1);
}

} // namespace
