/*
 * Creates the publisher through the generic program-plugin loader, passing the plugin file, its
 * factory symbol and the message that heads the error when no plugin loads.
 */
#include "net/pluginloader.h"

#include "plugin/programplugin.h"

namespace varnix {

std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir)
{
    return CreateFromProgramPlugin<Publisher>(PublisherPluginName, CreatePublisherSymbol,
                                              "Módulo de publicação MQTT não encontrado (instale o pacote varnix-mqtt):",
                                              executableDir);
}

} // namespace varnix
