#pragma once

// The publisher comes from its plugin, loaded on first use and kept for the
// rest of the run: a publisher's thread may outlive the object it served.

#include "net/publisher.h"
#include "plugin/pluginloader.h"

#include <memory>
#include <string>

namespace varnix {

inline constexpr const char *PublisherPluginName = "varnix_mqtt_plugin.so";

// Looks beside executableDir, then in the folders this program was built
// with. Throws PluginError naming the places tried when none loads.
std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir);

} // namespace varnix
