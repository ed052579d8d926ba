/*
 * Creates the web server through the program plugin loader, giving it the plugin's file, its
 * creation symbol and the Portuguese message for when the plugin is missing.
 */
#include "net/webloader.h"

#include "plugin/programplugin.h"

namespace varnix {

std::unique_ptr<WebServer> CreateWebServer(const std::string &executableDir)
{
    return CreateFromProgramPlugin<WebServer>(WebServerPluginName, CreateWebServerSymbol,
                                              "Módulo da página web não encontrado (instale o pacote varnix-web):",
                                              executableDir);
}

} // namespace varnix
