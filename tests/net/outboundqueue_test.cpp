/*
 * Tests OutboundQueue, a first-in, first-out queue of topic/payload messages bounded both by count
 * and by bytes (topic plus payload). When either bound is passed, the oldest messages are dropped
 * and counted. Front and After hand out entries with sequence numbers, and PopIf removes the front
 * only when its sequence matches, so an acknowledgement for a message already dropped removes
 * nothing. Readdress rewrites topics under an old prefix and keeps each message's sequence number.
 * RetryDelay maps a failure count to a wait.
 */
#include "net/outboundqueue.h"
#include "net/backoff.h"
#include "net/payload.h"

#include <gtest/gtest.h>

#include <QString>

using namespace varnix;

namespace {

OutboundMessage Message(int n)
{
    // Every message has topic "t" and its own number as payload, so the drained payloads show
    // which messages survived.
    return {"t", std::to_string(n)};
}

// Each entry is popped by its own sequence, so PopIf always matches and the loop ends once Front
// finds the queue empty.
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
    // With capacity 3 and five pushes, "0" and "1" are dropped and "2", "3", "4" remain. Capacity
    // 0 still keeps the latest push, so two pushes leave "1" with one drop.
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
    // The sequence of "0" was taken before it was dropped, so PopIf finds no match and the newer
    // two stay.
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
    // Message i has sequence i+1, and After(n) gives the first entry with a sequence above n.
    // Sequences 1 and 2 were dropped, so After(0) and After(1) both give "2", and After(5) gives
    // nothing.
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
    // Only topics starting with the old prefix move, so "outro/canal/1" stays as it is; the new
    // prefix's trailing slash does not double the separator.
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
    // Filling to the default count of 100000 drops nothing; one more push drops one.
    for (int i = 0; i < 100000; ++i)
        queue.Push({"varnix/x/canal/1", "{}"});
    EXPECT_EQ(queue.Size(), 100000u);
    EXPECT_EQ(queue.Dropped(), 0u);
    queue.Push({"varnix/x/canal/1", "{}"});
    EXPECT_EQ(queue.Dropped(), 1u);
}

TEST(OutboundQueue, PastItsBytesTheOldestAreDroppedToo)
{
    // Messages of the given sizes, topic and payload together, numbered by their payload.
    const auto sized = [](int n, std::size_t bytes) { return OutboundMessage{"t", std::to_string(n).append(bytes - 2, ' ')}; };
    struct Case {
        std::size_t capacity;
        std::size_t byteCapacity;
        std::vector<std::size_t> sizes;
        std::vector<int> left;
        std::uint64_t dropped;
    };
    // With sizes 2, 2, 9 and a bound of 10, the third push makes 13; dropping "0" leaves 11 and
    // dropping "1" leaves 9. With 20 then 3, the oversized first message goes once the second
    // arrives.
    const Case cases[] = {
        {10, 10, {4, 4, 2}, {0, 1, 2}, 0},
        {10, 10, {4, 4, 4, 4}, {2, 3}, 2},
        {10, 10, {2, 2, 9}, {2}, 2},
        {10, 10, {3, 20}, {1}, 1}, // a message that alone passes the bound is still kept
        {10, 10, {20, 3}, {1}, 1},
        {2, 100, {3, 3, 3}, {1, 2}, 1}, // the count bound, with bytes to spare
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.byteCapacity << " " << testing::PrintToString(c.sizes));
        OutboundQueue queue(c.capacity, c.byteCapacity);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            queue.Push(sized(static_cast<int>(i), c.sizes[i]));
        EXPECT_EQ(queue.Dropped(), c.dropped);
        std::size_t bytes = 0;
        for (const int n : c.left)
            bytes += c.sizes[n];
        // Bytes must equal the sum of the kept sizes, and drop to zero after draining, so pops
        // subtract what pushes added.
        EXPECT_EQ(queue.Bytes(), bytes);
        std::vector<int> left;
        for (const std::string &payload : Drain(queue))
            left.push_back(std::stoi(payload));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(queue.Bytes(), 0u);
    }
}

TEST(OutboundQueue, ALongerPrefixThatPassesTheBytesDropsTheOldest)
{
    // Three 10-byte messages fill the 30-byte bound exactly.
    OutboundQueue queue(10, 30);
    for (int n = 0; n < 3; ++n)
        queue.Push({"a/b", std::to_string(n) + "123456"}); // 10 bytes each
    // Each "a/b" becomes "abc/b", two bytes longer, giving 36 bytes; dropping the oldest brings
    // the total to 24.
    queue.Readdress("a", "abc");
    EXPECT_EQ(queue.Bytes(), 24u);
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"1123456", "2123456"}));
}

namespace {

ShownReading Usual(int n, std::string title)
{
    ShownReading r;
    r.timeMs = 1796995801250 + n;
    r.utcOffsetMinutes = -180;
    r.shown.reading = {2, 1000, 1000 * VoltsPerCount};
    r.shown.display = 3;
    r.shown.text = "1.234,567 °C";
    r.title = std::move(title);
    r.unit = "°C";
    return r;
}

} // namespace

TEST(OutboundQueue, AHundredThousandUsualReadingsStayUnderTheDefaultBytes)
{
    EXPECT_EQ(OutboundQueue::DefaultByteCapacity, 32u * 1024 * 1024);
    OutboundQueue queue;
    for (int n = 0; n < 100000; ++n)
        queue.Push(ReadingMessage("varnix/bancada-de-ensaio-07", Usual(n, "Temperatura do forno 3")));
    EXPECT_EQ(queue.Size(), 100000u);
    EXPECT_EQ(queue.Dropped(), 0u);
    EXPECT_LT(queue.Bytes(), OutboundQueue::DefaultByteCapacity);
}

TEST(OutboundQueue, ReadingsWithLongTitlesAreBoundByBytes)
{
    // Titles as long as the settings file keeps them, in two-byte characters.
    const std::string title = QString(2047, QChar(0xE3)).toStdString();
    const std::size_t size = [&] {
        const OutboundMessage m = ReadingMessage("varnix/bancada", Usual(0, title));
        return m.topic.size() + m.payload.size();
    }();
    OutboundQueue queue;
    constexpr int Pushed = 10000;
    for (int n = 0; n < Pushed; ++n)
        queue.Push(ReadingMessage("varnix/bancada", Usual(n, title)));
    // The kept messages must fit under 32 MiB while filling it to within one message.
    EXPECT_LE(queue.Size() * size, 32u * 1024 * 1024);
    EXPECT_GT(queue.Size() * size, 32u * 1024 * 1024 - size);
    // Every push was either kept or counted as dropped.
    EXPECT_EQ(queue.Size() + queue.Dropped(), std::size_t{Pushed});
}

TEST(RetryDelay, DoublesFromOneSecondUpToThirty)
{
    // Zero and one failure both wait one second, and each further failure doubles the wait; at six
    // failures the doubling would give 32, which is capped at 30.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {1000, 30}};
    for (const auto &[failures, seconds] : cases)
        EXPECT_EQ(RetryDelay(failures), std::chrono::seconds(seconds)) << failures;
}
