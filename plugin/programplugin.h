#pragma once

// This program's own plugins: looked for beside the executable, then in the
// build tree's plugin folder, then in the installed plugin folder.

#include <memory>
#include <string>

namespace varnix {

// The address of `symbol` in the plugin file `fileName`, loaded once for the
// run. Throws PluginError, starting with `missing` and naming each place
// tried with the reason, when none loads.
void *LoadProgramPlugin(const std::string &fileName, const std::string &symbol, const std::string &missing,
                        const std::string &executableDir);

// A new object from the plugin's creator `symbol`, a function that takes
// nothing and returns an Interface the caller owns.
template <typename Interface>
std::unique_ptr<Interface> CreateFromProgramPlugin(const std::string &fileName, const std::string &symbol,
                                                   const std::string &missing, const std::string &executableDir)
{
    using Create = Interface *(*)();
    void *create = LoadProgramPlugin(fileName, symbol, missing, executableDir);
    return std::unique_ptr<Interface>(reinterpret_cast<Create>(create)());
}

} // namespace varnix
