#include "net/pluginloader.h"

#include "net/pluginpath.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace varnix {

namespace {

std::mutex loadLock;
std::atomic<CreatePublisherFunction> factory{nullptr};

CreatePublisherFunction Load(const std::string &executableDir)
{
    std::lock_guard lock(loadLock);
    if (auto loaded = factory.load())
        return loaded;
    std::string tried;
    for (const std::string &path : PublisherPluginCandidates(executableDir, VARNIX_PLUGIN_BUILD_DIR, VARNIX_PLUGIN_INSTALL_DIR)) {
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            tried += "\n" + path + ": " + ::dlerror();
            continue;
        }
        if (auto create = reinterpret_cast<CreatePublisherFunction>(::dlsym(handle, CreatePublisherSymbol))) {
            factory = create;
            return create;
        }
        tried += "\n" + path + ": " + CreatePublisherSymbol + "?";
        ::dlclose(handle);
    }
    throw PluginError("Módulo de publicação MQTT não encontrado:" + tried);
}

} // namespace

std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir)
{
    return std::unique_ptr<Publisher>(Load(executableDir)());
}

bool PublisherPluginLoaded()
{
    return factory.load() != nullptr;
}

} // namespace varnix
