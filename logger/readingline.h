#pragma once

// A reading as the logger prints it on the standard output: a row of the
// recording's plain CSV style, or the MQTT message's JSON object, each on a
// line of its own.

#include "board/shownreading.h"

#include <string>

namespace varnix {

// The header row of the CSV lines, with its line end.
std::string CsvHeaderLine();
std::string CsvLine(const ShownReading &reading);
// The JSON object with a line end.
std::string JsonLine(const ShownReading &reading);

} // namespace varnix
