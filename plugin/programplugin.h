#pragma once

// This program's own plugins: looked for beside the executable, then in the
// build tree's plugin folder, then in the installed plugin folder.

#include <string>

namespace varnix {

// The address of `symbol` in the plugin file `fileName`, loaded once for the
// run. Throws PluginError, starting with `missing` and naming each place
// tried with the reason, when none loads.
void *LoadProgramPlugin(const std::string &fileName, const std::string &symbol, const std::string &missing,
                        const std::string &executableDir);

} // namespace varnix
