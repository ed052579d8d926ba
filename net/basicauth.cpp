/*
 * Parses an Authorization value into a user and a password. It needs a case-insensitive "basic"
 * word, blanks, then base64 that decodes and contains a colon. DecodeBase64 accepts only the
 * standard alphabet.
 */
#include "net/basicauth.h"

#include <cctype>

namespace varnix {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    // Trailing '=' are removed without being counted, so padded and unpadded text decode alike.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A length of 1 mod 4 leaves a lone 6-bit digit that makes no byte. Lengths of 2 or 3 mod 4
    // give 1 or 2 bytes, and the leftover bits are ignored.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const int digit = Base64Digit(c);
        if (digit < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(digit);
        count += 6;
        // Each time 8 bits have gathered, one byte is taken from the top of them. Older bits shift
        // out of the unsigned, but only the low count+8 bits are ever read.
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return bytes;
}

} // namespace

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view value)
{
    constexpr std::string_view Scheme = "basic";
    // The scheme word must be followed by at least one space or tab, so a value that is only
    // "Basic" is refused.
    if (value.size() <= Scheme.size() || !IsBlank(value[Scheme.size()]))
        return std::nullopt;
    for (std::size_t i = 0; i < Scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(value[i])) != Scheme[i])
            return std::nullopt;
    value.remove_prefix(Scheme.size());
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    const std::optional<std::string> decoded = DecodeBase64(value);
    if (!decoded)
        return std::nullopt;
    // Splits at the first colon: the user cannot contain one, but the password may.
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

} // namespace varnix
