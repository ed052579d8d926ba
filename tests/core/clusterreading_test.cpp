/*
 * Checks that ShownReadingOf turns a two-byte board frame into a shown reading. Ratio, unit,
 * precision and record flag come from the live TBoardSettings, but the title comes from the
 * separately passed titles array. Empty or undisplayable frames give nothing and a ratio that does
 * not parse throws. It also checks that TBoardSettings emits its signals only when a value really
 * changes.
 */
#include "core/clusterreading.h"
#include "tests/support/ptbr.h"

#include <gtest/gtest.h>

namespace {

using varnix::ShownReadingOf;

// Count and channel code as the board sends them.
QByteArray Frame(unsigned count, unsigned code)
{
    // The first byte holds the low eight bits of the count. The second holds count bits 8 and 9 in
    // its low two bits and the channel code in its high four, so Frame(512, 1) gives bytes 0x00
    // and 0x12.
    return QByteArray(1, char(count & 0xff)) + QByteArray(1, char(((count >> 8) & 3) | (code << 4)));
}

TEST(ShownReadingOf, DecodesWithTheLiveSettingsAndTheShownTitle)
{
    varnix::TBoardSettings settings;
    settings.SetRatio(2, "0,5");
    settings.SetUnit(2, "bar");
    settings.SetPrecisionText(2, "2");
    settings.SetRecordFlag(2, false);
    // The settings' own title for channel 2 is set but must not appear in the reading.
    settings.SetTitle(2, "typed, not saved");
    // Index 1 holds the title expected for display 2.
    const std::array<QString, 5> titles{"A", "Pressão", "C", "D", "E"};
    // An offset of -3 * 3600 seconds is expected back as -180 minutes.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::OffsetFromUTC, -3 * 3600);

    const auto reading = ShownReadingOf(Frame(512, 1), settings, titles, PtBr, now);
    ASSERT_TRUE(reading);
    // Channel code 1 is shown on display 2.
    EXPECT_EQ(reading->shown.display, 2u);
    EXPECT_EQ(reading->shown.text, "5,00 bar");
    EXPECT_EQ(reading->title, "Pressão");
    EXPECT_EQ(reading->unit, "bar");
    EXPECT_EQ(reading->ratioText, "0,5");
    EXPECT_FALSE(reading->recordFlag);
    EXPECT_EQ(reading->timeMs, 1'700'000'000'123);
    EXPECT_EQ(reading->utcOffsetMinutes, -180);
}

TEST(ShownReadingOf, WhatIsNoReadingShowsNothingAndABadRatioThrows)
{
    varnix::TBoardSettings settings;
    const std::array<QString, 5> titles{"1", "2", "3", "4", "5"};
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_FALSE(ShownReadingOf(QByteArray(), settings, titles, PtBr, now));
    // A precision outside 1 to 3 leaves the display as it is.
    settings.SetPrecisionText(1, "x");
    // Frame(1, 0) carries channel code 0, which is display 1, whose precision was just made
    // unreadable.
    EXPECT_FALSE(ShownReadingOf(Frame(1, 0), settings, titles, PtBr, now));
    settings.SetPrecisionText(1, "3");
    settings.SetRatio(1, "abc");
    // With the precision valid again, the unparsable ratio is what makes the decode throw.
    EXPECT_THROW(ShownReadingOf(Frame(1, 0), settings, titles, PtBr, now), varnix::ReadingError);
}

TEST(BoardSettings, ChangedOnlyWhenAValueChanges)
{
    varnix::TBoardSettings settings;
    int changed = 0;
    QStringList boardTitles;
    QObject::connect(&settings, &varnix::TBoardSettings::Changed, [&] { ++changed; });
    QObject::connect(&settings, &varnix::TBoardSettings::BoardTitleChanged,
                     [&](const QString &title) { boardTitles << title; });
    settings.SetTitle(1, "Canal 1");
    settings.SetRecordFlag(1, true);
    settings.SelectPort(0);
    // The first three calls set what the settings already hold, so none of them counts as a
    // change.
    EXPECT_EQ(changed, 0);
    settings.SetTitle(1, "T");
    settings.SetRecordFlag(1, false);
    settings.SelectPort(3);
    settings.SetBoardTitle("Bancada");
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(boardTitles, QStringList{"Bancada"});
    // SelectPort(3) reads back as COM4, so the port index is zero-based.
    EXPECT_EQ(settings.PortText(), "COM4");
}

} // namespace
