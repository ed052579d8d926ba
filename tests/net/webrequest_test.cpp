// The pure rules of what a request to the web page brings: its Host and
// its Basic credentials.

#include "net/basicauth.h"
#include "net/webhost.h"

#include <gtest/gtest.h>

using namespace varnix;

TEST(WebHost, TheNameIsTakenWithoutPortBracketsCaseOrFinalDot)
{
    // Each pair is a raw Host value and the name HostOfHeader must give. Port, brackets, case and
    // one final dot are dropped. An empty expected name marks a value refused whole, such as
    // unbracketed IPv6, a non-numeric port, userinfo, a path or a space.
    const std::pair<const char *, const char *> cases[] = {
        {"localhost", "localhost"},
        {"LocalHost:8780", "localhost"},
        {"bancada1.lab.", "bancada1.lab"},
        {"127.0.0.1:8780", "127.0.0.1"},
        {"[::1]:8780", "::1"},
        {"[FE80::1]", "fe80::1"},
        {"", ""},
        {":8780", ""},
        {"::1", ""},
        {"[::1", ""},
        {"[::1]x", ""},
        {"localhost:abc", ""},
        {"exemplo.com:80@localhost", ""},
        {"exemplo.com/x", ""},
        {"a b", ""},
    };
    for (const auto &[value, host] : cases)
        EXPECT_EQ(HostOfHeader(value), host) << value;
    // HostAccepted compares normalized names, so a mixed-case name with a port matches. A longer
    // name that only begins with an accepted one does not.
    EXPECT_TRUE(HostAccepted("Painel.Lab:8443", {"localhost", HostKey("painel.lab")}));
    EXPECT_FALSE(HostAccepted("painel.lab.exemplo.com", {"localhost", "painel.lab"}));
}

TEST(BasicAuthorization, TheSchemeIsCaseInsensitiveAndSpacesMayRepeat)
{
    // "admin:se:gredo" in base64
    const std::string token = "YWRtaW46c2U6Z3JlZG8=";
    // Every accepted value must split into the same user and password, so only the first colon
    // separates them. The scheme needs whitespace after it, and a token missing its final padding
    // character is still accepted.
    const std::pair<std::string, bool> cases[] = {
        {"Basic " + token, true},
        {"basic " + token, true},
        {"BASIC " + token, true},
        {"Basic   " + token + "  ", true},
        {"Basic\t" + token, true},
        {"Basic " + token.substr(0, token.size() - 1), true},
        {"Basic" + token, false},
        {"Basics " + token, false},
        {"Bearer " + token, false},
        {"Basic ", false},
        {"Basic !!!!", false},
        {"Basic YWRtaW4=", false},
        {"", false},
    };
    for (const auto &[value, parsed] : cases) {
        SCOPED_TRACE(value);
        const auto credentials = ParseBasicAuthorization(value);
        // ASSERT_EQ ends the whole test on a mismatch, so the branch below only dereferences
        // credentials when it really holds a value.
        ASSERT_EQ(credentials.has_value(), parsed);
        if (parsed) {
            EXPECT_EQ(credentials->user, "admin");
            EXPECT_EQ(credentials->password, "se:gredo");
        }
    }
}
