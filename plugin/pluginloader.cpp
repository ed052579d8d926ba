/*
 * Resolves a plugin symbol at most once per run. A process-wide map, guarded by one mutex, caches
 * each found address by symbol name, so later calls return it without opening any file.
 */
#include "plugin/pluginloader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace varnix {

namespace {

std::mutex loadLock;
std::map<std::string, void *> loaded; // by symbol; guarded by loadLock

} // namespace

void *LoadPluginSymbol(const std::vector<std::string> &candidates, const std::string &symbol,
                       const std::string &missing)
{
    // The lock is held through the whole search, so two threads asking at once open the file only
    // once.
    std::lock_guard lock(loadLock);
    if (auto found = loaded.find(symbol); found != loaded.end())
        return found->second;
    std::string tried;
    for (const std::string &path : candidates) {
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            tried += "\n" + path + ": " + ::dlerror();
            continue;
        }
        if (void *address = ::dlsym(handle, symbol.c_str())) {
            loaded.emplace(symbol, address);
            return address;
        }
        // A file that loads but lacks the symbol is closed again; the handle of a file that has it
        // is never closed, so the cached address stays valid.
        tried += "\n" + path + ": " + symbol + "?";
        ::dlclose(handle);
    }
    throw PluginError(missing + tried);
}

} // namespace varnix
