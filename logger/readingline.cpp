/*
 * Turns a ShownReading into one standard-output line: a plain-style CSV row, or the payload of a
 * ReadingMessage given an empty first argument plus a newline.
 */
#include "logger/readingline.h"

#include "net/payload.h"
#include "record/csvrow.h"
#include "record/filerecording.h"

namespace varnix {

std::string CsvHeaderLine()
{
    return CsvHeader(CsvStyle::Plain);
}

std::string CsvLine(const ShownReading &reading)
{
    return CsvRow(CsvRecordOf(reading), CsvStyle::Plain, ".");
}

std::string JsonLine(const ShownReading &reading)
{
    return ReadingMessage({}, reading).payload + '\n';
}

} // namespace varnix
