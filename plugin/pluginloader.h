#pragma once

// Loads a plugin on first use and keeps it loaded for the rest of the run:
// objects it made, and threads they started, may outlive their first user.

#include <stdexcept>
#include <string>
#include <vector>

namespace varnix {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The address of `symbol` in the first of the candidates that loads and
// exports it; later calls for the same symbol return it without a search.
// Throws PluginError, starting with `missing` and naming each place tried
// with the reason, when none does.
void *LoadPluginSymbol(const std::vector<std::string> &candidates, const std::string &symbol,
                       const std::string &missing);

} // namespace varnix
