/*
 * Checks how a displayed reading becomes an outbound message. ReadingMessage picks a topic under a
 * prefix, and ReadingPayload writes fixed-order JSON built from JsonString and JsonReal. The topic
 * helpers are also tested alone, including moving a topic from one prefix to another. The last two
 * tests tie the payload's value to the shared decoding table and to the /metrics series a WebState
 * produces. A reading must therefore print the same number in both places and on every machine.
 */
#include "net/payload.h"
#include "net/webstate.h"
#include "tests/support/decodingtable.h"

#include <gtest/gtest.h>

using namespace varnix;

namespace {

// Codes below ChannelCount go to display code + 1, and any other code goes to display 1. Volts is
// raw times VoltsPerCount, so 1023 counts give 4.9951171875 and 512 give 2.5. The -180 minute
// offset is why each expected time is three hours behind the UTC instant and ends in -03:00.
ShownReading Shown(unsigned code, unsigned raw, long double ratio, std::string text, std::string title, std::string unit)
{
    ShownReading r;
    r.timeMs = 1796995801250; // 2026-12-11T13:30:01.250Z
    r.utcOffsetMinutes = -180;
    r.shown.reading = {code, raw, raw * VoltsPerCount};
    r.shown.display = code < ChannelCount ? code + 1 : 1;
    r.shown.text = std::move(text);
    r.shown.ratio = ratio;
    r.title = std::move(title);
    r.unit = std::move(unit);
    return r;
}

} // namespace

TEST(ReadingPayload, FieldsAsTheDisplayShowedThem)
{
    struct Case {
        ShownReading reading;
        std::string topic;
        std::string payload;
    };
    // Value is volts divided by the ratio: 2.5 / 0.001 = 2500.0 for the millivolt case. In the
    // last case the code is past the channels, so the topic ends in /volts, the channel is 1, and
    // the unit follows the shown text's v rather than the kPa passed in.
    const Case cases[] = {
        {Shown(1, 1023, 1, "4,995 V", "Canal 2", "V"), "varnix/bancada/canal/2",
         R"({"time":"2026-12-11T10:30:01.250-03:00","channel":2,"code":1,"title":"Canal 2","raw":1023,)"
         R"("volts":4.9951171875,"value":4.9951171875,"unit":"V","text":"4,995 V"})"},
        {Shown(4, 0, 0.5, "0,0 bar", "Pressão \"A\"", "bar"), "varnix/bancada/canal/5",
         R"({"time":"2026-12-11T10:30:01.250-03:00","channel":5,"code":4,"title":"Pressão \"A\"","raw":0,)"
         R"("volts":0.0,"value":0.0,"unit":"bar","text":"0,0 bar"})"},
        {Shown(0, 512, 0.001, "2.500,000 mV", "Canal 1", "mV"), "varnix/bancada/canal/1",
         R"({"time":"2026-12-11T10:30:01.250-03:00","channel":1,"code":0,"title":"Canal 1","raw":512,)"
         R"("volts":2.5,"value":2500.0,"unit":"mV","text":"2.500,000 mV"})"},
        {Shown(9, 205, 1, "1,001 v", "Canal 1", "kPa"), "varnix/bancada/volts",
         R"({"time":"2026-12-11T10:30:01.250-03:00","channel":1,"code":9,"title":"Canal 1","raw":205,)"
         R"("volts":1.0009765625,"value":1.0009765625,"unit":"v","text":"1,001 v"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reading.shown.text);
        const OutboundMessage message = ReadingMessage("varnix/bancada", c.reading);
        EXPECT_EQ(message.topic, c.topic);
        EXPECT_EQ(message.payload, c.payload);
    }
}

TEST(ReadingPayload, TopicsUnderThePrefix)
{
    const ShownReading third = Shown(2, 1, 1, "", "", "");
    // Trailing slashes on the prefix, one or several, give the same topics as none.
    for (const char *prefix : {"varnix/pc1", "varnix/pc1/", "varnix/pc1//"}) {
        EXPECT_EQ(ReadingTopic(prefix, third), "varnix/pc1/canal/3");
        EXPECT_EQ(StateTopic(prefix), "varnix/pc1/estado");
    }
    EXPECT_EQ(DefaultTopicPrefix("lab-07"), "varnix/lab-07");
}

TEST(ReadingPayload, TopicsMovedToAnotherPrefix)
{
    struct Case {
        const char *topic;
        const char *from;
        const char *to;
        const char *moved;
    };
    // Only a topic below from at a slash boundary is moved. So varnix/velhos and the prefix itself
    // stay as they are. An empty or all-slash from counts as the empty prefix, so /canal/1 moves
    // under the new one.
    const Case cases[] = {
        {"varnix/velho/canal/2", "varnix/velho", "varnix/novo", "varnix/novo/canal/2"},
        {"varnix/velho/estado", "varnix/velho/", "lab", "lab/estado"},
        {"varnix/velho/volts", "varnix/velho", "varnix/velho/sub/", "varnix/velho/sub/volts"},
        {"/canal/1", "", "varnix/pc1", "varnix/pc1/canal/1"}, // an empty prefix corrected
        {"/canal/1", "//", "varnix/pc1", "varnix/pc1/canal/1"},
        {"varnix/velhos/canal/1", "varnix/velho", "novo", "varnix/velhos/canal/1"}, // not under it
        {"outro/canal/1", "varnix/velho", "novo", "outro/canal/1"},
        {"varnix/velho", "varnix/velho", "novo", "varnix/velho"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReaddressedTopic(c.topic, c.from, c.to), c.moved) << c.topic << " " << c.from << " " << c.to;
}

TEST(ReadingPayload, JsonStrings)
{
    // Quotes, backslashes, control characters and 0x7f are escaped, and valid multibyte UTF-8
    // passes unchanged. Each byte of a malformed sequence becomes the same three-byte substitute,
    // so the output stays valid UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"Canal 1", R"("Canal 1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"linha\nnova\ttab\r", R"("linha\nnova\ttab\r")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"Ω µ ção 𝄞", "\"Ω µ ção 𝄞\""},
        {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},          // Windows-1252 bytes
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // surrogate
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // cut short
    };
    for (const auto &[text, json] : cases)
        EXPECT_EQ(JsonString(text), json) << text;
}

TEST(ReadingPayload, JsonRealsAlwaysReadAsReals)
{
    // A whole value keeps .0 so a JSON reader still sees a real. Other values use digits that read
    // back as the same double, with an exponent at extreme magnitudes.
    const std::pair<double, std::string> cases[] = {
        {0, "0.0"},          {5, "5.0"},       {2500, "2500.0"},
        {4.9951171875, "4.9951171875"},        {-1.5, "-1.5"},
        {1e21, "1e+21"},     {1e-7, "1e-07"},  {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(JsonReal(value), text) << text;
}

namespace {

// Returns what follows ,"key": up to the next comma, or empty if absent. The leading comma means
// the first field cannot be found.
std::string PayloadNumber(const std::string &payload, const std::string &key)
{
    const std::string from = ",\"" + key + "\":";
    const auto at = payload.find(from);
    if (at == std::string::npos)
        return {};
    const auto begin = at + from.size();
    return payload.substr(begin, payload.find(',', begin) - begin);
}

// The value's number as the messages and /metrics give it, the same on
// every machine: the cross build runs these under an emulator.
TEST(ReadingPayload, TheDecodingTableIsPublishedWithTheSameNumbers)
{
    // Cases with no shown reading are skipped, and the metrics check applies only to channel
    // readings.
    for (const DecodingCase &c : DecodingTable) {
        const auto reading = ShownReadingOf(c);
        if (!reading)
            continue;
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_EQ(PayloadNumber(ReadingPayload(*reading), "value"), c.jsonValue);
        if (!IsChannelReading(*reading))
            continue;
        WebState state;
        state.Take(*reading);
        // The metrics line drops the .0 the payload keeps, so a jsonValue of 5.0 must appear there
        // as 5.
        std::string metric = c.jsonValue;
        if (metric.ends_with(".0"))
            metric.resize(metric.size() - 2);
        const std::string series = "varnix_channel_value{channel=\"" + std::to_string(c.display) + "\"} " + metric + "\n";
        EXPECT_NE(state.Metrics().find(series), std::string::npos) << series;
    }
}

// Every count, with ratios whose quotients a wider long double takes to
// another double (FNV-1a of the values, one a line).
TEST(ReadingPayload, EveryCountIsPublishedWithTheSameNumberOnEveryMachine)
{
    const struct {
        const char *ratio;
        std::uint64_t digest;
    } cases[] = {
        {"3,3", 2415300268434757881ull},
        {"0,050309584008493043555", 8049646672983251672ull},
        {"1E-20", 808276090288218654ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ratio);
        // The digest is fed the exact digits each message would carry.
        const auto text = [](const varnix::ShownReading &reading) { return PayloadNumber(ReadingPayload(reading), "value"); };
        EXPECT_EQ(DigestOfEveryCount(c.ratio, text), c.digest);
    }
}

} // namespace
