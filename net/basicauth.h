#pragma once

// The credentials of HTTP Basic authentication (RFC 7617) as a client sends
// them: pure, so that what the server accepts is tested without a socket.

#include <optional>
#include <string>
#include <string_view>

namespace varnix {

struct BasicCredentials {
    std::string user;
    std::string password;
};

// The user and password of an Authorization header's value: the scheme
// "Basic" in any case, one or more spaces, then base64 of "user:password".
// Nothing when it is another scheme or not such a value.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value);

} // namespace varnix
