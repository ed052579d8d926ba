/*
 * Runs TSerialPortNG against PtyBoard, a pseudo-terminal whose other end the test reads and
 * writes. The fixture starts a clock, records each ClusterReceived cluster with its arrival time,
 * opens the link on the board's device and waits until it reports Active. Bytes sent from the
 * board are expected back grouped into clusters by a quiet gap of about a quarter second, in order
 * and unchanged. Commands leave as bare bytes, and closing returns quickly while a pending command
 * still reaches the board. Opening failures are read from LineChanged.
 */
#include "board/serialportng.h"

#include "tests/support/ptyboard.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Arrival {
    QByteArray bytes;
    qint64 atMs;
};

// A link on the program's end of a pseudo-terminal, recording every cluster
// it hands on and when.
class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The clock starts before the port opens, so atMs values and clock.elapsed() readings in a
        // test share one origin.
        clock.start();
        // The link is the context object, so arrivals are appended on the test thread and only
        // while its event loop runs.
        QObject::connect(&link, &TSerialPortNG::ClusterReceived, &link,
                         [this](const QByteArray &bytes) { arrivals.push_back({bytes, clock.elapsed()}); });
        link.SetCommPort(board.DevicePath());
        link.SetActive(true);
        ASSERT_TRUE(WaitFor([&] { return link.Active(); }));
    }

    bool WaitForClusters(std::size_t count, std::chrono::milliseconds deadline = 3s)
    {
        return WaitFor([&] { return arrivals.size() >= count; }, deadline);
    }

    PtyBoard board;
    TSerialPortNG link;
    QElapsedTimer clock;
    std::vector<Arrival> arrivals;
};

// CLOCK_PROCESS_CPUTIME_ID counts the CPU time of all the process's threads, so a spinning worker
// adds to it.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

TEST_F(LinkTest, ACommandIsOneByteWithNothingAround)
{
    link.SendText("m");
    EXPECT_EQ(board.Receive(10s), QByteArray("\x6d"));
    // A second read of 100 ms that finds nothing shows that no terminator or padding follows the
    // byte.
    EXPECT_EQ(board.Receive(100ms), QByteArray());
}

TEST_F(LinkTest, AnAnswerArrivesAsOneClusterAQuarterSecondLater)
{
    const qint64 sent = clock.elapsed();
    board.Send(QByteArray("\xff\x13", 2));
    ASSERT_TRUE(WaitForClusters(1));
    EXPECT_EQ(arrivals[0].bytes, QByteArray("\xff\x13", 2));
    // The latency runs from the board's send to the signal. It must exceed 170 ms because a
    // cluster closes only after the line stays quiet, and stay under 2 s so a stalled link fails.
    const qint64 latency = arrivals[0].atMs - sent;
    EXPECT_GT(latency, 170);
    EXPECT_LT(latency, 2000);
}

TEST_F(LinkTest, BytesWithinAQuarterSecondShareACluster)
{
    board.Send(QByteArray("\xff\x03", 2));
    // A 50 ms pause is within the quiet gap, so both frames join one cluster, and no second
    // cluster appears in the next 500 ms.
    QTest::qWait(50);
    board.Send(QByteArray("\x00\x10", 2));
    ASSERT_TRUE(WaitForClusters(1));
    EXPECT_FALSE(WaitForClusters(2, 500ms));
    EXPECT_EQ(arrivals[0].bytes, QByteArray("\xff\x03\x00\x10", 4));
}

TEST_F(LinkTest, FramesFarApartAreClustersOfTheirOwn)
{
    for (int i = 0; i < 3; ++i) {
        board.Send(QByteArray(1, char(i)) + QByteArray(1, char(0x10 * i)));
        ASSERT_TRUE(WaitForClusters(i + 1));
        // Each frame is awaited and then 150 ms more pass before the next is sent.
        QTest::qWait(150);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(arrivals[i].bytes, QByteArray(1, char(i)) + QByteArray(1, char(0x10 * i)));
}

TEST_F(LinkTest, NulAndEveryOtherByteValuePassUnchanged)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    board.Send(all);
    ASSERT_TRUE(WaitForClusters(1));
    EXPECT_EQ(arrivals[0].bytes, all);
}

TEST_F(LinkTest, ClustersWaitInOrderWhileTheReceiverIsBusy)
{
    // The event loop is not served: the worker goes on reading and queues.
    for (int i = 0; i < 3; ++i) {
        board.Send(QByteArray(1, char('a' + i)));
        // Each 450 ms sleep blocks the test thread, so the clusters pile up undelivered until
        // WaitForClusters lets them through in sending order.
        std::this_thread::sleep_for(450ms);
    }
    ASSERT_TRUE(WaitForClusters(3));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(arrivals[i].bytes, QByteArray(1, char('a' + i)));
}

TEST_F(LinkTest, TheClosingCommandLeavesBeforeThePortCloses)
{
    link.SendText("F");
    // SetActive(false) reports inactive at once, yet the "F" queued just before still reaches the
    // board, and the port is released afterwards.
    link.SetActive(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(board.Receive(10s), QByteArray("F"));
    EXPECT_TRUE(WaitFor([&] { return link.Released(); }));
}

TEST_F(LinkTest, ClosingReturnsAtOnceAndTheLastCommandStillLeaves)
{
    // More than the line's buffer holds while the far end reads nothing.
    link.SendText(QByteArray(8192, 'k'));
    QElapsedTimer closing;
    closing.start();
    // CloseWith must return within 100 ms although the board reads nothing and writes are stalled.
    // Received bytes are collected until the last one is the closing "F".
    link.CloseWith("F");
    EXPECT_LT(closing.elapsed(), 100);
    EXPECT_FALSE(link.Active());
    QByteArray received;
    EXPECT_TRUE(WaitFor([&] { return (received += board.Receive()).endsWith('F'); }, 10s));
    EXPECT_TRUE(WaitFor([&] { return link.Released(); }));
}

TEST_F(LinkTest, ThePortOpensAgainAfterAClose)
{
    // After a close and a reopen, the closing "F" arrives first, then the command sent on the new
    // opening.
    link.CloseWith("F");
    link.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return link.Active(); }));
    EXPECT_EQ(board.Receive(5s), QByteArray("F"));
    link.SendText("k");
    EXPECT_EQ(board.Receive(5s), QByteArray("k"));
}

TEST_F(LinkTest, NothingIsSentOnAClosedPort)
{
    link.SetActive(false);
    // On an inactive port SendText starts no send at all.
    link.SendText("k");
    EXPECT_FALSE(link.SendInProgress());
    EXPECT_EQ(board.Receive(200ms), QByteArray());
}

TEST_F(LinkTest, AVanishedFarEndLeavesTheLinkQuietAndClosable)
{
    board.Vanish();
    QTest::qWait(100);
    // After 100 ms for the hang-up to take effect, using less than 0.1 s of CPU over the next
    // second means the worker is not polling the dead device.
    const double cpuBefore = CpuSeconds();
    QTest::qWait(1000);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.1) << "the worker spins on a hung-up device";
    link.SendText("k");
    QElapsedTimer closing;
    closing.start();
    link.SetActive(false);
    EXPECT_LT(closing.elapsed(), 5000);
}

// What opening the device gives, as the link reports it; the port stays
// closed but for a connected line.
std::optional<varnix::LineState> OpeningOutcome(TSerialPortNG &link, const QString &device)
{
    std::optional<varnix::LineState> outcome;
    // value_or keeps the state from the first LineChanged event and later events leave it alone.
    // The outcome stays nullopt if no event arrives before WaitFor gives up.
    QObject::connect(&link, &TSerialPortNG::LineChanged, &link,
                     [&](const varnix::LineEvent &event) { outcome = outcome.value_or(event.state); });
    link.SetCommPort(device);
    link.SetActive(true);
    WaitFor([&] { return outcome.has_value(); });
    return outcome;
}

TEST(Link, WhatCannotBeOpenedLeavesThePortClosed)
{
    PtyBoard board;
    const int holder = open(board.DevicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // An exclusive non-blocking flock on the board's device makes it appear taken when the link
    // tries it, which should give Busy.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const struct {
        QString device;
        varnix::LineState outcome;
    } cases[] = {
        {"/nonexistent/ttyS9", varnix::LineState::NotFound},
        {board.DevicePath(), varnix::LineState::Busy},
        // The master side of a new pseudo-terminal: nothing is at its other end.
        {"/dev/ptmx", varnix::LineState::NotSerial},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        TSerialPortNG link;
        EXPECT_EQ(OpeningOutcome(link, c.device), c.outcome);
        EXPECT_FALSE(link.Active());
        // Sending and closing on a link that never opened must do nothing, and the link counts as
        // released at once.
        link.SendText("F");
        link.CloseWith("F");
        EXPECT_TRUE(link.Released());
    }
    close(holder);
}

TEST(Link, DestroyingTheLinkWithClustersUndeliveredReturnsPromptly)
{
    PtyBoard board;
    QElapsedTimer clock;
    {
        TSerialPortNG link;
        // The connected receiver gives clusters somewhere to go. "zz" arrives during the 500 ms
        // sleep while the event loop is not served, so the clock times only the destructor, with
        // that cluster still undelivered.
        QObject::connect(&link, &TSerialPortNG::ClusterReceived, &link, [](const QByteArray &) {});
        link.SetCommPort(board.DevicePath());
        link.SetActive(true);
        ASSERT_TRUE(WaitFor([&] { return link.Active(); }));
        board.Send("zz");
        std::this_thread::sleep_for(500ms);
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
