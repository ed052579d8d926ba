#pragma once

// The session in Prometheus' text exposition format (version 0.0.4), as
// /metrics serves it. Titles and units change when someone edits them, so
// they are labels of the info series only, never of a value's. Pure.

#include "net/websnapshot.h"

#include <string>
#include <string_view>

namespace varnix {

std::string MetricsText(const WebSnapshot &snapshot);

// A label's value with the backslash, the double quote and the line feed
// escaped as the format asks.
std::string MetricLabelValue(std::string_view text);

// The shortest text that reads back as the same number; NaN, +Inf, -Inf.
std::string MetricNumber(double value);

} // namespace varnix
