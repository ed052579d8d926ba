#pragma once

// The alarm sound comes from its plugin, loaded on first use and kept for the
// rest of the run: the sound library's threads may outlive the object.

#include "plugin/pluginloader.h"
#include "sound/alarmsound.h"

#include <memory>
#include <string>

namespace varnix {

inline constexpr const char *AlarmSoundPluginName = "varnix_sound_plugin.so";

// Looks beside executableDir, then in the folders this program was built
// with. Throws PluginError naming the places tried when none loads.
std::unique_ptr<AlarmSound> CreateAlarmSound(const std::string &executableDir);

} // namespace varnix
