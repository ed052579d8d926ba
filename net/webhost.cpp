/*
 * Turns a Host header's value into one lower-case host, with no port, brackets or final dot, and
 * looks it up among accepted names. HostKey is the common form that both sides go through.
 */
#include "net/webhost.h"

#include <algorithm>
#include <cctype>

namespace varnix {

namespace {

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool NameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == ':';
}

} // namespace

std::string HostKey(std::string_view name)
{
    std::string key;
    for (const char c : name)
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The size check keeps a lone "." as it is. For example, "Example.COM." becomes "example.com".
    if (key.size() > 1 && key.back() == '.')
        key.pop_back();
    return key;
}

std::string HostOfHeader(std::string_view value)
{
    std::string_view host = value;
    std::string_view port;
    // After a bracketed IPv6 literal only nothing or ":port" may follow. "[::1]:8080" gives host
    // "::1" and port "8080", while "[::1]x" is refused.
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return {};
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return {};
        port = rest.empty() ? rest : rest.substr(1);
        host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // An empty port, as in "host:", passes, since AllDigits holds for empty text. Any character
    // outside letters, digits and "-._:" refuses the value.
    if (host.empty() || !AllDigits(port) || !std::all_of(host.begin(), host.end(), NameCharacter))
        return {};
    return HostKey(host);
}

bool HostAccepted(std::string_view value, const std::vector<std::string> &names)
{
    const std::string host = HostOfHeader(value);
    return !host.empty() && std::find(names.begin(), names.end(), host) != names.end();
}

} // namespace varnix
