#pragma once

// What the web page, /metrics and /api/leituras show of a session at one
// moment: plain values, copied under the state's lock and rendered outside
// it.

#include "board/alarmevent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnix {

struct WebPoint {
    std::int64_t timeMs = 0;
    double value = 0; // not a number: the line breaks here
};

struct WebChannel {
    std::string title; // the saved title, as the display's label shows it
    std::string unit;
    // The last reading of the channel, if it was read in this session.
    bool read = false;
    std::string payload; // its ReadingPayload
    std::int64_t timeMs = 0;
    double value = 0;
    unsigned raw = 0;
    std::string text; // the display's text
    bool watched = false; // it has alarm limits
    AlarmLevel level = AlarmLevel::Normal;
    bool acknowledged = true;
    std::string alarm; // the AlarmPayload of its last transition
    std::vector<WebPoint> history; // the chart's stretch, oldest first
    bool broken = false; // the line went down after the last point
};

struct WebSessionStatus {
    bool connected = false;
    std::string line; // the line's state as the window shows it
    bool recording = false;
    std::string recordingText;
    std::uint64_t rows = 0;
    bool publishing = false;
    std::size_t queue = 0;
    std::uint64_t published = 0;
    std::uint64_t dropped = 0;

    bool operator==(const WebSessionStatus &) const = default;
};

struct WebSnapshot {
    std::string boardTitle;
    std::array<WebChannel, 5> channels;
    WebSessionStatus status;
    std::uint64_t readings = 0;
    std::int64_t nowMs = 0;
};

// {"linha":..., "conectada":..., "gravando":..., "gravacao":..., "linhas":...}:
// the event "estado" and the page's first state.
std::string StatusPayload(const WebSessionStatus &status);

} // namespace varnix
