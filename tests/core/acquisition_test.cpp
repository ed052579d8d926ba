// The whole path of a reading without a window: the core on the board
// simulator's pseudo-terminal, from a read command to the display's text,
// the history, a recording file and a real broker, and the line's faults.

#include "core/acquisition.h"

#include "board/serialportng.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "record/filerecording.h"
#include "tests/support/files.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using varnix::LineState;

// Counts 512 on channel 1, 1023 on channel 2, 256 on the rest.
class CoreTest : public testing::Test {
protected:
    // Stops the test at once if the simulator reported an error while starting.
    void SetUp() override
    {
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
    }

    QString Path() const { return dir.filePath("Varnix.ini"); }

    // Writes a minimal settings file: HARDWARE picks COM1 and PORTAS maps COM1 to the simulator's
    // link path; a test's extra sections follow.
    void WriteSettings(const QByteArray &more = {})
    {
        WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\r\n"
                               + more);
    }

    // Both signals are connected before Start so no early event is lost; the first line event must
    // be Connected before the test goes on.
    varnix::TAcquisition &Start(const QByteArray &more = {})
    {
        WriteSettings(more);
        core = std::make_unique<varnix::TAcquisition>(Path(), PtBr);
        QObject::connect(core.get(), &varnix::TAcquisition::ReadingShown,
                         [this](const varnix::ShownReading &reading) { shown.push_back(reading); });
        QObject::connect(core.get(), &varnix::TAcquisition::LineChanged,
                         [this](const varnix::LineEvent &event) { lines.push_back(event.state); });
        core->Start();
        EXPECT_TRUE(WaitFor([&] { return !lines.empty(); }));
        EXPECT_EQ(lines.front(), LineState::Connected);
        return *core;
    }

    // Reads the channel and waits for its reading.
    const varnix::ShownReading *Read(int channel)
    {
        // Returns null when no new reading arrives in time; otherwise the pointer is into shown
        // and holds only until a later push_back may reallocate.
        const std::size_t before = shown.size();
        core->ReadChannel(channel);
        if (!WaitFor([&] { return shown.size() > before; }))
            return nullptr;
        return &shown.back();
    }

    QTemporaryDir dir;
    SimulatorProcess sim{{"--fixed", "512,1023,256", "--unplugged", "500"}};
    std::unique_ptr<varnix::TAcquisition> core;
    std::vector<varnix::ShownReading> shown;
    std::vector<LineState> lines;
};

TEST_F(CoreTest, AReadCommandGivesTheReadingWithTheLiveSettings)
{
    Start("[CANAL 2]\r\nT\xedtulo=Press\xe3o\r\nRela\xe7\xe3o=1\r\nUnidade=V\r\n");
    const auto *first = Read(2);
    ASSERT_TRUE(first);
    EXPECT_TRUE(sim.WaitForReceived("rx 6c l"));
    EXPECT_EQ(first->shown.display, 2u);
    EXPECT_EQ(first->shown.text, "4,995 V");

    // A ratio typed and not saved applies to the next reading already.
    core->Settings().SetRatio(2, "0,001");
    core->Settings().SetUnit(2, "mV");
    const auto *second = Read(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->shown.text, "4.995,117 mV");
    EXPECT_EQ(second->ratioText, "0,001");

    core->Close();
    // Closing sends the board a last command the simulator must receive.
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F"));
}

TEST_F(CoreTest, OnlyChannelsWithTheRecordFlagAreKeptAndRead)
{
    Start();
    // Without its record flag channel 3 is still read and shown, but kept out of the history.
    core->Settings().SetRecordFlag(3, false);
    ASSERT_TRUE(Read(3));
    EXPECT_FALSE(shown.back().recordFlag);
    EXPECT_EQ(core->History().Size(), 0u);
    ASSERT_TRUE(Read(1));
    EXPECT_EQ(core->History().Size(), 1u);

    EXPECT_EQ(core->RecordedChannels(), (std::vector<int>{1, 2, 4, 5}));
    // Marks where the received list stood, so only commands sent by auto reading count; it must
    // send the four flagged channels' commands and never the one left out.
    const qsizetype before = sim.Received().size();
    ASSERT_TRUE(core->StartAutoReading(1000));
    for (const char *command : {"rx 6b k", "rx 6c l", "rx 6e n", "rx 6f o"})
        EXPECT_TRUE(sim.WaitForReceived(command, before, 5s)) << command;
    core->StopAutoReading();
    EXPECT_FALSE(sim.Received().mid(before).contains("rx 6d m"));
}

TEST_F(CoreTest, ReadingsAreRecordedToAFile)
{
    Start();
    const QString file = dir.filePath("gravacao.csv");
    core->Recording().ChooseFile(file, varnix::CsvStyle::Plain);
    ASSERT_TRUE(core->Recording().Start());
    ASSERT_TRUE(Read(1));
    ASSERT_TRUE(Read(2));
    // Two rows recorded, then Stop; three newlines mean the line before them and both readings are
    // on disk. The first may come quoted or not.
    ASSERT_TRUE(WaitFor([&] { return core->Recording().Rows() == 2; }));
    core->Recording().Stop();
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(file).count('\n') == 3; }));
    const QList<QByteArray> rows = ReadBytes(file).split('\n');
    EXPECT_TRUE(rows[1].contains("\"2,500 V\"") || rows[1].contains("2,500 V")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains("4,995 V")) << rows[2].toStdString();
    EXPECT_TRUE(core->Recording().Text().startsWith("gravacao.csv")) << core->Recording().Text().toStdString();
}

TEST_F(CoreTest, ReadingsArePublishedToTheBroker)
{
    MosquittoBroker broker;
    broker.Start();
    Start();
    MosquittoSubscriber subscriber(broker, "bancada/#");
    varnix::MqttSettings mqtt = core->Mqtt();
    mqtt.server = "127.0.0.1";
    mqtt.port = broker.Port();
    mqtt.topic = "bancada";
    mqtt.active = true;
    // MQTT is switched on while running; the test waits for Connected so the reading goes out to
    // the live broker.
    core->SetMqtt(mqtt);
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().state == varnix::LinkState::Connected; }, 10s));
    ASSERT_TRUE(Read(2));
    const QStringList lines = subscriber.WaitLines(2, 10s);
    EXPECT_TRUE(lines.join('\n').contains("bancada/canal/2 ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains("4,995 V")) << lines.join('\n').toStdString();
}

TEST_F(CoreTest, AnUnpluggedBoardIsLostThenReadAgain)
{
    Start();
    sim.Unplug();
    // The unplugged board makes the line Lost and the link inactive; with no call from the test,
    // the core connects again and reads normally.
    ASSERT_TRUE(WaitFor([&] { return lines.back() == LineState::Lost; }));
    EXPECT_FALSE(core->Link().Active());
    ASSERT_TRUE(WaitFor([&] { return lines.back() == LineState::Connected; }, 10s));
    const auto *reading = Read(1);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->shown.text, "2,500 V");
}

TEST_F(CoreTest, ClosingReturnsAtOnceAndTheCoreWaitsForTheLastCommand)
{
    Start();
    core->ReadChannel(1);
    const auto started = std::chrono::steady_clock::now();
    core->Close();
    // Close must return within 100 ms though a read is pending; the closing command is awaited
    // only after the core is destroyed, and the read's command must be the last but one the board
    // got.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    core.reset();
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F", 0, 2s));
    const QStringList received = sim.Received();
    EXPECT_EQ(received.indexOf("rx 6b k"), received.size() - 2) << received.join(' ').toStdString();
}

TEST_F(CoreTest, AFailingReadingShowsNothingAndReceptionGoesOn)
{
    Start();
    // A ratio of 0 makes the reading fail: the command goes out yet nothing is shown in 600 ms;
    // after putting 1 back the next read is shown, so reception went on.
    core->Settings().SetRatio(1, "0");
    core->ReadChannel(1);
    ASSERT_TRUE(sim.WaitForReceived("rx 6b k"));
    QTest::qWait(600);
    EXPECT_TRUE(shown.empty());
    core->Settings().SetRatio(1, "1");
    EXPECT_TRUE(Read(1));
}

TEST_F(CoreTest, AReadOnlyStartLeavesTheFileAsItWas)
{
    WriteSettings("[CANAL 1]\r\nRela\xe7\xe3o=2\r\n");
    const QByteArray before = ReadBytes(Path());
    varnix::TAcquisition reader(Path(), PtBr);
    // With readOnly the settings are still read, as the ratio of 2 shows, and the link opens, yet
    // the file's bytes stay as they were after Close.
    reader.Start({.readOnly = true});
    EXPECT_EQ(reader.Settings().Ratio(1), "2");
    EXPECT_TRUE(WaitFor([&] { return reader.Link().Active(); }));
    reader.Close();
    EXPECT_EQ(ReadBytes(Path()), before);
}

} // namespace
