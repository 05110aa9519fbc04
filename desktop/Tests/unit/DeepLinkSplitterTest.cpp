/*
 * Checks how URL text is split into its components and how stray percent signs are escaped. One
 * table of accepted texts runs through a parameterized test that compares each component, and a
 * second table holds texts for which the splitter must give no result at all. The accepted rows
 * fix two rules that callers can build on: a component that is absent differs from one that is
 * present but empty, and escapes are decoded everywhere except in the path. The last test covers
 * the separate helper that turns a percent sign starting no escape into "%25".
 */
#include "navigation/UrlComponents.h"

#include <gtest/gtest.h>

namespace marovel {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

struct SplitCase {
    // Also the last part of the test's name, through the generator at the end of the table, so it
    // must be unique and made of letters, digits or underscores.
    const char* name;
    const char* text;
    // The user information is divided at its first colon and decoded after that: "u%40x:p%3A:q"
    // gives the user "u@x" and the password "p::q". The port is kept as text, since a number could
    // not stand for an empty one.
    Opt scheme, user, password, host, port;
    std::string path;
    // The first "?" opens the query and later ones belong to it, up to the "#": "?a=%41/?b#f%41?/"
    // gives the query "a=A/?b" and the fragment "fA?/". A "?" behind the "#" opens no query.
    Opt query, fragment;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitUrl : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrl, KeepsAbsentAndEmptyApart) {
    const SplitCase& c = GetParam();
    const auto parts = splitUrl(c.text);
    // Has to be an ASSERT: the lines below dereference `parts`, which is empty when the text was
    // refused.
    ASSERT_TRUE(parts) << c.text;
    // Letter case is kept here and in the host, so "MaRoVeL" does not become "marovel" and a
    // caller's comparison is exact.
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->user, c.user);
    EXPECT_EQ(parts->password, c.password);
    // Decoded and without the brackets of an IP literal: "%73tudio" gives "studio", and "[::1]:9"
    // gives "::1" with the port "9".
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    // The path stays as written: "/app/%74rain" is not turned into "/app/train", and dot segments
    // are not resolved.
    EXPECT_EQ(parts->percentEncodedPath, c.path);
    EXPECT_EQ(parts->query, c.query);
    EXPECT_EQ(parts->fragment, c.fragment);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Components, SplitUrl, ::testing::Values(
    //        name                 text                                   scheme     user    password host        port    path              query   fragment
    SplitCase{"plain",             "marovel://studio/app/train",          "marovel", nullopt, nullopt, "studio",  nullopt, "/app/train",     nullopt, nullopt},
    SplitCase{"noPath",            "marovel://studio",                    "marovel", nullopt, nullopt, "studio",  nullopt, "",               nullopt, nullopt},
    SplitCase{"emptyQuery",        "marovel://studio/x?",                 "marovel", nullopt, nullopt, "studio",  nullopt, "/x",             "",      nullopt},
    SplitCase{"emptyFragment",     "marovel://studio/x#",                 "marovel", nullopt, nullopt, "studio",  nullopt, "/x",             nullopt, ""},
    SplitCase{"bothEmpty",         "marovel://studio?#",                  "marovel", nullopt, nullopt, "studio",  nullopt, "",               "",      ""},
    SplitCase{"queryDecoded",      "marovel://studio/x?a=%41/?b#f%41?/",  "marovel", nullopt, nullopt, "studio",  nullopt, "/x",             "a=A/?b", "fA?/"},
    SplitCase{"questionInFragment","marovel://studio/x#a?b",              "marovel", nullopt, nullopt, "studio",  nullopt, "/x",             nullopt, "a?b"},
    SplitCase{"emptyPort",         "marovel://studio:/x",                 "marovel", nullopt, nullopt, "studio",  "",      "/x",             nullopt, nullopt},
    SplitCase{"port",              "marovel://studio:80/x",               "marovel", nullopt, nullopt, "studio",  "80",    "/x",             nullopt, nullopt},
    SplitCase{"emptyUser",         "marovel://@studio/x",                 "marovel", "",      nullopt, "studio",  nullopt, "/x",             nullopt, nullopt},
    SplitCase{"emptyPassword",     "marovel://u:@studio/x",               "marovel", "u",     "",      "studio",  nullopt, "/x",             nullopt, nullopt},
    SplitCase{"userinfoDecoded",   "marovel://u%40x:p%3A:q@studio/x",     "marovel", "u@x",   "p::q",  "studio",  nullopt, "/x",             nullopt, nullopt},
    SplitCase{"emptyHost",         "marovel:///app/generate",             "marovel", nullopt, nullopt, "",        nullopt, "/app/generate",  nullopt, nullopt},
    SplitCase{"noAuthority",       "marovel:studio/app/generate",         "marovel", nullopt, nullopt, nullopt,   nullopt, "studio/app/generate", nullopt, nullopt},
    SplitCase{"schemeOnly",        "marovel:",                            "marovel", nullopt, nullopt, nullopt,   nullopt, "",               nullopt, nullopt},
    SplitCase{"hostDecoded",       "marovel://%73tudio/x",                "marovel", nullopt, nullopt, "studio",  nullopt, "/x",             nullopt, nullopt},
    SplitCase{"pathKeepsEscapes",  "marovel://studio/app/%74rain",        "marovel", nullopt, nullopt, "studio",  nullopt, "/app/%74rain",   nullopt, nullopt},
    SplitCase{"pathKeepsDots",     "marovel://studio/a/../b/./",          "marovel", nullopt, nullopt, "studio",  nullopt, "/a/../b/./",     nullopt, nullopt},
    SplitCase{"caseKept",          "MaRoVeL://Studio/App",                "MaRoVeL", nullopt, nullopt, "Studio",  nullopt, "/App",           nullopt, nullopt},
    SplitCase{"ipv6",              "marovel://[::1]:9/x",                 "marovel", nullopt, nullopt, "::1",     "9",     "/x",             nullopt, nullopt},
    SplitCase{"ipv6NoPort",        "marovel://[2001:db8::7]",             "marovel", nullopt, nullopt, "2001:db8::7", nullopt, "",           nullopt, nullopt},
    SplitCase{"ipvFuture",         "marovel://[v1.fe:x]/",                "marovel", nullopt, nullopt, "v1.fe:x", nullopt, "/",              nullopt, nullopt},
    SplitCase{"relative",          "/app/train",                          nullopt,   nullopt, nullopt, nullopt,   nullopt, "/app/train",     nullopt, nullopt},
    SplitCase{"networkPath",       "//studio/app",                        nullopt,   nullopt, nullopt, "studio",  nullopt, "/app",           nullopt, nullopt},
    SplitCase{"empty",             "",                                    nullopt,   nullopt, nullopt, nullopt,   nullopt, "",               nullopt, nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SplitUrlRejects, TextThatIsNotAUriReference) {
    // In the non-ASCII rows a hex escape runs on over every hex digit that follows. "\xafo" ends
    // before the "o", but a letter from a to f there would be read as part of the escape.
    const char* cases[] = {
        "marovel://studio/a b",            // space
        "marovel://studio/app/train ",     // trailing space
        "marovel://studio/app/train\n",    // control character
        "marovel://studio/caf\xc3\xa9",    // non-ASCII bytes
        "marovel://stud\xc3\xafo/",        // non-ASCII in the host
        "marovel://studio/%7",             // escape cut short
        "marovel://studio/x%",             // lone percent sign
        "marovel://studio/%zzx",           // not hex
        "marovel://%7studio/",             // bad escape in the host
        "marovel://studio/x?%g0",          // bad escape in the query
        "marovel://studio/x#%",            // bad escape in the fragment
        "marovel://u%x@studio/",           // bad escape in the user
        "marovel://studio/x#a#b",          // "#" inside the fragment
        "marovel://studio/[x]",            // brackets outside a host
        "marovel://stu dio/",              // space in the host
        "marovel://studio:8x/",            // port not digits
        "marovel://studio:80:81/",         // two ports
        "marovel://a@b@studio/",           // "@" in the host
        "marovel://[::1/",                 // unclosed IP literal
        "marovel://[zz]/",                 // not an address
        "marovel://[127.0.0.1]/",          // IPv4 inside brackets
        "marovel://[::1]x/",               // junk after the literal
        "marovel://[fe80::1%25eth0]/",     // zone identifiers are not taken
        "marovel://[v.x]/",                // IPvFuture without a version
        "1marovel://studio/",              // scheme starting with a digit
        "mar ovel://studio/",              // space in the scheme
        ":studio/app",                     // empty scheme
    };
    for (const char* text : cases) EXPECT_FALSE(splitUrl(text)) << text;
}

TEST(EscapeBarePercents, OnlyAPercentThatStartsNoEscapeIsEscaped) {
    // Each text beside its escaped form. In "%%41" the first percent is followed by "%4", which is
    // no pair of hex digits, so it becomes "%25"; the second starts "%41" and stays, giving
    // "%25%41". In "%7" the text ends after one digit, so the result is "%257".
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:5/app/train?q=50%", "http://127.0.0.1:5/app/train?q=50%25"},
        {"http://127.0.0.1:5/a%zz", "http://127.0.0.1:5/a%25zz"},
        {"http://127.0.0.1:5/%7", "http://127.0.0.1:5/%257"},
        {"http://127.0.0.1:5/a%20b%2F%e9", "http://127.0.0.1:5/a%20b%2F%e9"},  // escapes kept
        {"http://127.0.0.1:5/%%41", "http://127.0.0.1:5/%25%41"},
        {"%", "%25"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(escapeBarePercents(text), escaped) << text;
}

}  // namespace
}  // namespace marovel
