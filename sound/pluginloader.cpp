#include "sound/pluginloader.h"

#include "plugin/programplugin.h"

namespace varnix {

std::unique_ptr<AlarmSound> CreateAlarmSound(const std::string &executableDir)
{
    void *create = LoadProgramPlugin(AlarmSoundPluginName, CreateAlarmSoundSymbol,
                                     "Módulo de som do alarme não encontrado:", executableDir);
    return std::unique_ptr<AlarmSound>(reinterpret_cast<CreateAlarmSoundFunction>(create)());
}

bool AlarmSoundPluginLoaded()
{
    return PluginSymbolLoaded(CreateAlarmSoundSymbol);
}

} // namespace varnix
