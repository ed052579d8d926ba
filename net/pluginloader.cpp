#include "net/pluginloader.h"

#include "plugin/pluginpath.h"

namespace varnix {

std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir)
{
    void *create = LoadPluginSymbol(
        PluginCandidates(PublisherPluginName, executableDir, VARNIX_PLUGIN_BUILD_DIR, VARNIX_PLUGIN_INSTALL_DIR),
        CreatePublisherSymbol, "Módulo de publicação MQTT não encontrado:");
    return std::unique_ptr<Publisher>(reinterpret_cast<CreatePublisherFunction>(create)());
}

bool PublisherPluginLoaded()
{
    return PluginSymbolLoaded(CreatePublisherSymbol);
}

} // namespace varnix
