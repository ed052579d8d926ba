#pragma once

// The web page's server comes from its plugin, loaded the first time the
// page is turned on and kept for the rest of the run.

#include "net/webserver.h"

#include <memory>
#include <string>

namespace varnix {

inline constexpr const char *WebServerPluginName = "varnix_web_plugin.so";

// Looks beside executableDir, then in the folders this program was built
// with. Throws PluginError naming the places tried when none loads.
std::unique_ptr<WebServer> CreateWebServer(const std::string &executableDir);

} // namespace varnix
