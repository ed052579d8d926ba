#pragma once

// One alarm transition with everything a row or a payload can hold, and a
// title that a spreadsheet would take for a formula.

#include "board/alarmevent.h"

inline varnix::AlarmEvent SampleAlarmEvent()
{
    varnix::AlarmEvent event;
    event.timeMs = 1765618201250; // 2025-12-13T09:30:01.250Z
    event.utcOffsetMinutes = -180;
    event.channel = 2;
    event.title = "=Pressão, \"alta\"";
    event.change = varnix::AlarmChange::Start;
    event.level = varnix::AlarmLevel::Critical;
    event.value = 4.95;
    event.text = "4,950 V";
    event.limit = 4.9;
    return event;
}
