/*
 * Times TAutoReader, built from a function that returns the chosen channels and a function that
 * sends one channel's request. Started with a 1000 ms interval, it sends each chosen channel in
 * turn at least 400 ms apart. Each new sweep starts no sooner than the interval after the last one
 * began, or right after it when a sweep runs longer, and nothing is sent after Stop.
 */
#include "board/autoreader.h"

#include "tests/support/ptyboard.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <vector>

using namespace std::chrono_literals;

namespace {

struct Sent {
    int channel;
    qint64 atMs;
};

TEST(AutoReader, SweepsTheChosenChannelsSpacedAndRepeats)
{
    std::vector<int> chosen = {1, 3, 5};
    std::vector<Sent> sent;
    QElapsedTimer clock;
    clock.start();
    TAutoReader reader([&] { return chosen; }, [&](int ch) { sent.push_back({ch, clock.elapsed()}); });
    reader.Start(1000);
    ASSERT_TRUE(WaitFor([&] { return sent.size() >= 3; }));
    // The list changes during the wait and the new one applies from the next sweep, so sends four
    // and five are channel 2 alone, one interval apart.
    chosen = {2};
    ASSERT_TRUE(WaitFor([&] { return sent.size() >= 5; }));
    reader.Stop();
    const std::size_t stoppedAt = sent.size();

    const std::vector<int> order = {1, 3, 5, 2, 2};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(sent[i].channel, order[i]) << i;
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].atMs - sent[i - 1].atMs, 400) << i;
    // A sweep of three takes 900 ms: the next one starts at the interval.
    EXPECT_GE(sent[3].atMs - sent[0].atMs, 990);
    EXPECT_GE(sent[4].atMs - sent[3].atMs, 990);
    // The wait of 1.5 s is longer than the 1000 ms interval, so one more sweep after Stop would
    // show up here.
    EXPECT_FALSE(WaitFor([&] { return sent.size() > stoppedAt; }, 1500ms));
}

TEST(AutoReader, ASweepLongerThanTheIntervalRunsBackToBack)
{
    std::vector<Sent> sent;
    QElapsedTimer clock;
    clock.start();
    TAutoReader reader([] { return std::vector<int>{1, 2, 3, 4, 5}; },
                       [&](int ch) { sent.push_back({ch, clock.elapsed()}); });
    reader.Start(1000);
    ASSERT_TRUE(WaitFor([&] { return sent.size() >= 7; }));
    reader.Stop();
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const qint64 gap = sent[i].atMs - sent[i - 1].atMs;
        EXPECT_GE(gap, 400) << i;
        EXPECT_LT(gap, 1000) << i;
    }
    // There are five channels to a sweep, so the sixth send starts the second sweep with channel 1
    // again.
    EXPECT_EQ(sent[5].channel, 1);
}

} // namespace
