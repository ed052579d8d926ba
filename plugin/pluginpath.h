#pragma once

// Where a plugin is looked for, in order: beside the executable, in the build
// tree it was built in, and in the installed library folder.

#include <string>
#include <string_view>
#include <vector>

namespace varnix {

// Full paths of the candidates for the plugin file, without repeats; empty
// folders are skipped.
std::vector<std::string> PluginCandidates(std::string_view fileName, std::string_view executableDir,
                                          std::string_view buildDir, std::string_view installDir);

} // namespace varnix
