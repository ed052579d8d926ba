/*
 * Checks IsoTimestamp's local text for milliseconds since the epoch and a signed offset in
 * minutes, such as 330 giving +05:30.
 */
#include "board/timestamp.h"

#include <gtest/gtest.h>

namespace {

using varnix::IsoTimestamp;

TEST(IsoTimestamp, LocalTimeWithMillisecondsAndOffset)
{
    const struct {
        std::int64_t ms;
        int offset;
        const char *text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00.000+00:00"},
        {1797001201250, -180, "2026-12-11T12:00:01.250-03:00"},
        {1797001201999, 330, "2026-12-11T20:30:01.999+05:30"},
        {-1, 0, "1969-12-31T23:59:59.999+00:00"},
    };
    // A time of -1 ms gives .999 of the previous second, so negative times round down, not toward
    // zero.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsoTimestamp(c.ms, c.offset), c.text);
    }
}

} // namespace
