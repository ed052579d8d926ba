// The value's number in the CSV rows, recorded or exported, the same on
// every machine: the cross build runs these under an emulator.

#include "record/csvexport.h"
#include "record/csvrow.h"
#include "record/filerecording.h"
#include "tests/support/decodingtable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varnix;

namespace {

std::vector<std::string> Fields(const CsvRecord &record)
{
    const std::string row = CsvRow(record, CsvStyle::Plain, ".");
    std::vector<std::string> fields;
    std::size_t pos = 0;
    EXPECT_TRUE(SplitCsvRow(row, pos, ',', fields)) << row;
    return fields;
}

ReadingHistory HistoryOf(const ShownReading &reading)
{
    ReadingHistory history;
    history.Add(reading.timeMs, reading.utcOffsetMinutes, reading.shown.reading, reading.title,
                reading.shown.precision, reading.shown.ratio, reading.unit);
    return history;
}

TEST(CsvValue, TheDecodingTableIsRecordedAndExportedWithTheSameNumbers)
{
    for (const DecodingCase &c : DecodingTable) {
        const auto reading = ShownReadingOf(c);
        if (!reading)
            continue;
        SCOPED_TRACE(testing::PrintToString(c));
        const std::vector<std::string> recorded = Fields(CsvRecordOf(*reading));
        ASSERT_EQ(recorded.size(), 10u);
        EXPECT_EQ(recorded[7], c.csvValue);
        const ReadingHistory history = HistoryOf(*reading);
        EXPECT_EQ(Fields(CsvRecordOf(history, history.At(0), PtBr)), recorded);
        // What was written reads back as the reading the display showed.
        try {
            EXPECT_EQ(ParseCsvFields(recorded, CsvStyle::Plain).text, c.text);
        } catch (const CsvError &error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Every count, with ratios whose quotients a wider long double ends
// otherwise (FNV-1a of the value cells, one a line).
TEST(CsvValue, EveryCountIsWrittenWithTheSameDigitsOnEveryMachine)
{
    const struct {
        const char *ratio;
        std::uint64_t digest;
    } cases[] = {
        {"3,3", 13238631237377961204ull},
        {"0,123", 893452050728735315ull},
        {"9,81", 15378256005473283286ull},
        {"0,19959835423197492226", 8403825283936207386ull},
        {"0,050309584008493043555", 12083708293376677219ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ratio);
        const auto text = [](const varnix::ShownReading &reading) { return Fields(CsvRecordOf(reading))[7]; };
        EXPECT_EQ(DigestOfEveryCount(c.ratio, text), c.digest);
    }
}

} // namespace
