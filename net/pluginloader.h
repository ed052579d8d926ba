#pragma once

// Loads the publisher plugin on first use and keeps it loaded for the rest
// of the run: a publisher's thread may outlive the object it served.

#include "net/publisher.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace varnix {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tries the candidates of PublisherPluginCandidates for executableDir and the
// folders this program was built with. Throws PluginError naming the places
// tried when none loads.
std::unique_ptr<Publisher> CreatePublisher(const std::string &executableDir);

// Whether the plugin is in this process (it is never unloaded).
bool PublisherPluginLoaded();

} // namespace varnix
