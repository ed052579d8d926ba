// An alarm transition as the JSON published and served.

#include "net/payload.h"
#include "tests/support/samplealarm.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

TEST(AlarmPayload, ItIsJsonWithNullsWhereNothingIsKnown)
{
    // The event is serialized by AlarmPayload and parsed back, so each field is checked as a JSON
    // value rather than as text.
    const auto object = QJsonDocument::fromJson(QByteArray::fromStdString(varnix::AlarmPayload(SampleAlarmEvent()))).object();
    EXPECT_EQ(object["time"].toString(), "2025-12-13T06:30:01.250-03:00");
    EXPECT_EQ(object["channel"].toInt(), 2);
    EXPECT_EQ(object["title"].toString(), QString::fromUtf8("=Pressão, \"alta\""));
    EXPECT_EQ(object["state"].toString(), "critico");
    // A default of true means a missing key fails here instead of passing as false.
    EXPECT_EQ(object["acknowledged"].toBool(true), false);
    EXPECT_EQ(object["value"].toDouble(), 4.95);
    EXPECT_EQ(object["text"].toString(), "4,950 V");
    EXPECT_EQ(object["limit"].toDouble(), 4.9);
    varnix::AlarmEvent none = SampleAlarmEvent();
    none.value.reset();
    none.limit.reset();
    const auto empty = QJsonDocument::fromJson(QByteArray::fromStdString(varnix::AlarmPayload(none))).object();
    // On this const object a missing key reads as undefined, not null, so the checks need explicit
    // nulls, not absent keys.
    EXPECT_TRUE(empty["value"].isNull());
    EXPECT_TRUE(empty["limit"].isNull());
}

