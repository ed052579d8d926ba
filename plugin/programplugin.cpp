/*
 * Fills in the build and install folders from compile-time definitions and passes the resulting
 * candidates to the shared loader.
 */
#include "plugin/programplugin.h"

#include "plugin/pluginloader.h"
#include "plugin/pluginpath.h"

namespace varnix {

void *LoadProgramPlugin(const std::string &fileName, const std::string &symbol, const std::string &missing,
                        const std::string &executableDir)
{
    return LoadPluginSymbol(
        PluginCandidates(fileName, executableDir, VARNIX_PLUGIN_BUILD_DIR, VARNIX_PLUGIN_INSTALL_DIR), symbol, missing);
}

} // namespace varnix
