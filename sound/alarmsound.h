#pragma once

// What the window sees of the alarm sound. The implementation, which links
// libcanberra, lives in a plugin loaded on first use (see pluginloader.h), so
// that a monitor that never sounds an alarm never loads the library.

#include <string>

namespace varnix {

// The freedesktop sound theme's name of the sound played.
inline constexpr const char *AlarmSoundEventId = "alarm-clock-elapsed";

class AlarmSound {
public:
    virtual ~AlarmSound() = default;

    // Starts playing the desktop's alarm sound and returns at once. False,
    // with a short reason in Portuguese in *why (when given), when no sound
    // can be played; the next call tries again from the start, so that a
    // sound server started since is found.
    virtual bool Play(std::string *why) = 0;
    // How many sounds the sound server reports as played to their end.
    virtual int Played() const = 0;
};

// The plugin's one exported symbol: a new alarm sound, owned by the caller.
using CreateAlarmSoundFunction = AlarmSound *(*)();
inline constexpr const char *CreateAlarmSoundSymbol = "varnix_create_alarm_sound";

} // namespace varnix
