#include "sound/pluginloader.h"

#include "plugin/programplugin.h"

namespace varnix {

// Loads the alarm sound plugin by its file name and creation symbol, starting from executableDir,
// with a Portuguese not-found message.
std::unique_ptr<AlarmSound> CreateAlarmSound(const std::string &executableDir)
{
    return CreateFromProgramPlugin<AlarmSound>(AlarmSoundPluginName, CreateAlarmSoundSymbol,
                                               "Módulo de som do alarme não encontrado:", executableDir);
}

} // namespace varnix
