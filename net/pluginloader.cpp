#include "net/pluginloader.h"

#include "plugin/programplugin.h"

namespace varnix {

std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir)
{
    void *create = LoadProgramPlugin(PublisherPluginName, CreatePublisherSymbol,
                                     "Módulo de publicação MQTT não encontrado:", executableDir);
    return std::unique_ptr<Publisher>(reinterpret_cast<CreatePublisherFunction>(create)());
}

bool PublisherPluginLoaded()
{
    return PluginSymbolLoaded(CreatePublisherSymbol);
}

} // namespace varnix
