#pragma once

// Where the publisher plugin is looked for, in order: beside the executable,
// in the build tree it was built in, and in the installed library folder.

#include <string>
#include <string_view>
#include <vector>

namespace varnix {

inline constexpr const char *PublisherPluginName = "varnix_mqtt_plugin.so";

// Full paths of the candidates, without repeats; empty folders are skipped.
std::vector<std::string> PublisherPluginCandidates(std::string_view executableDir, std::string_view buildDir,
                                                   std::string_view installDir);

} // namespace varnix
