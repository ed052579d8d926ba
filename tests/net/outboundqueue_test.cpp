#include "net/outboundqueue.h"
#include "net/backoff.h"

#include <gtest/gtest.h>

using namespace varnix;

namespace {

OutboundMessage Message(int n)
{
    return {"t", std::to_string(n)};
}

std::vector<std::string> Drain(OutboundQueue &queue)
{
    std::vector<std::string> out;
    while (auto front = queue.Front()) {
        out.push_back(front->message.payload);
        queue.PopIf(front->sequence);
    }
    return out;
}

} // namespace

TEST(OutboundQueue, KeepsOrderAndDropsTheOldestPastCapacity)
{
    struct Case {
        std::size_t capacity;
        int pushed;
        std::vector<std::string> left;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {3, 0, {}, 0},
        {3, 2, {"0", "1"}, 0},
        {3, 3, {"0", "1", "2"}, 0},
        {3, 5, {"2", "3", "4"}, 2},
        {1, 4, {"3"}, 3},
        {0, 2, {"1"}, 1}, // a capacity of nothing still keeps the newest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.pushed);
        OutboundQueue queue(c.capacity);
        for (int i = 0; i < c.pushed; ++i)
            queue.Push(Message(i));
        EXPECT_EQ(queue.Dropped(), c.dropped);
        EXPECT_EQ(Drain(queue), c.left);
    }
}

TEST(OutboundQueue, AnAcknowledgementRemovesOnlyItsOwnMessage)
{
    OutboundQueue queue(2);
    queue.Push(Message(0));
    const auto sent = queue.Front();
    ASSERT_TRUE(sent);
    // While "0" waits for its acknowledgement, two newer readings push it out.
    queue.Push(Message(1));
    queue.Push(Message(2));
    EXPECT_FALSE(queue.PopIf(sent->sequence));
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(queue.Front()->message.payload, "1");
}

TEST(OutboundQueue, TheNextToSendAfterAGivenOne)
{
    OutboundQueue queue(3);
    EXPECT_FALSE(queue.After(0));
    for (int i = 0; i < 5; ++i)
        queue.Push(Message(i)); // "2", "3", "4" with sequence numbers 3, 4, 5 are left
    const std::pair<std::uint64_t, const char *> cases[] = {{0, "2"}, {1, "2"}, {3, "3"}, {4, "4"}, {5, nullptr}, {9, nullptr}};
    for (const auto &[after, payload] : cases) {
        const auto next = queue.After(after);
        EXPECT_EQ(next ? next->message.payload : std::string("none"), payload ? payload : "none") << after;
    }
}

TEST(OutboundQueue, WaitingMessagesMoveToANewPrefixInOrder)
{
    OutboundQueue queue(10);
    queue.Push({"varnix/velho/canal/1", "0"});
    queue.Push({"outro/canal/1", "1"});
    queue.Push({"varnix/velho/estado", "2"});
    const auto first = queue.Front();
    queue.Readdress("varnix/velho", "varnix/novo/");
    std::vector<std::string> topics;
    std::uint64_t after = 0;
    while (const auto next = queue.After(after)) {
        topics.push_back(next->message.topic);
        after = next->sequence;
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"varnix/novo/canal/1", "outro/canal/1", "varnix/novo/estado"}));
    // A message sent before the move is still acknowledged by its number.
    EXPECT_TRUE(queue.PopIf(first->sequence));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"1", "2"}));
}

TEST(OutboundQueue, HoldsAHundredThousandByDefault)
{
    OutboundQueue queue;
    for (int i = 0; i < 100000; ++i)
        queue.Push({"varnix/x/canal/1", "{}"});
    EXPECT_EQ(queue.Size(), 100000u);
    EXPECT_EQ(queue.Dropped(), 0u);
    queue.Push({"varnix/x/canal/1", "{}"});
    EXPECT_EQ(queue.Dropped(), 1u);
}

TEST(RetryDelay, DoublesFromOneSecondUpToThirty)
{
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {1000, 30}};
    for (const auto &[failures, seconds] : cases)
        EXPECT_EQ(RetryDelay(failures), std::chrono::seconds(seconds)) << failures;
}
