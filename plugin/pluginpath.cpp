/*
 * Joins the file name to each of the three folders in order, after trimming trailing slashes, and
 * drops repeated paths so each is tried once.
 */
#include "plugin/pluginpath.h"

#include <algorithm>

namespace varnix {

std::vector<std::string> PluginCandidates(std::string_view fileName, std::string_view executableDir,
                                          std::string_view buildDir, std::string_view installDir)
{
    std::vector<std::string> candidates;
    for (std::string_view dir : {executableDir, buildDir, installDir}) {
        // A lone '/' is kept: '/usr/lib//' gives '/usr/lib/x' and '/' gives '/x'.
        while (dir.size() > 1 && dir.back() == '/')
            dir.remove_suffix(1);
        if (dir.empty())
            continue;
        std::string path = std::string(dir) + (dir == "/" ? "" : "/") + std::string(fileName);
        if (std::find(candidates.begin(), candidates.end(), path) == candidates.end())
            candidates.push_back(std::move(path));
    }
    return candidates;
}

} // namespace varnix
