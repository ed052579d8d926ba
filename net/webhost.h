#pragma once

// Which names a request's Host may give: a page of another site that
// rebinds its own name to this machine's address sends that name, and is
// refused. Pure, so that the rule is tested without a socket.

#include <string>
#include <string_view>
#include <vector>

namespace varnix {

// The name or address of a Host header's value, in lower case, without its
// port, its IPv6 brackets and a final dot; empty when the value is no host.
std::string HostOfHeader(std::string_view value);

// Names and addresses as HostOfHeader gives them: lower case, IPv6 without
// brackets.
std::string HostKey(std::string_view name);

// True when the Host header's value names one of names (each a HostKey).
bool HostAccepted(std::string_view value, const std::vector<std::string> &names);

} // namespace varnix
