// The lobby directory's INI parser and the built-in directory.

#include <netplay/lobbydirectory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QVNetplay;

namespace {

// Feeds INI text to the lobby parser and pins the entries, warnings and count that come back. Most
// tests go through one helper that starts from empty vectors, so the entries and warnings it
// returns belong to that text alone. The last test calls the parser directly, to cover a vector
// that already holds entries and a null warning list.
struct Parsed {
    std::vector<LobbyEntry> entries;
    std::vector<std::string> warnings;
    size_t count = 0;
};

Parsed Parse(const std::string& text) {
    Parsed p;
    p.count = ParseLobbyIni(text.data(), text.size(), p.entries, &p.warnings);
    // Holds only because entries starts empty: the parser returns how many entries it added, not
    // the size of the vector.
    EXPECT_EQ(p.count, p.entries.size());
    return p;
}

TEST(LobbyDirectory, BuiltInText) {
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this header.
    EXPECT_EQ(std::string(kDefaultLobbyIni).rfind(
                  "; Quelvan SDL netplay \xE2\x80\x94 lobby directory.\n"
                  "; Add more [sections] to federate across multiple lobby servers.\n"
                  "; Set enabled=false to skip a lobby without deleting it.\n",
                  0),
              0u);
    const Parsed p = Parse(kDefaultLobbyIni);
    EXPECT_TRUE(p.warnings.empty());
    std::vector<LobbyEntry> viaDefault;
    // The count includes disabled entries: only one of the three is enabled.
    EXPECT_EQ(GetDefaultLobbies(viaDefault), 3u);
    // Fatal on a mismatch, because the lines below index entries 0 to 2.
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].sectionId, "official");
    EXPECT_EQ(p.entries[0].name, "Quelvan Official Lobby");
    EXPECT_EQ(p.entries[0].url, "http://127.0.0.1:8080");
    EXPECT_EQ(p.entries[0].region, "global");
    EXPECT_TRUE(p.entries[0].enabled);
    EXPECT_EQ(p.entries[0].transport, LobbyTransport::Http);
    EXPECT_EQ(p.entries[1].sectionId, "backup");
    EXPECT_EQ(p.entries[1].url, p.entries[0].url);
    EXPECT_FALSE(p.entries[1].enabled);  // one server, one registration
    EXPECT_EQ(p.entries[2].sectionId, "lan");
    EXPECT_EQ(p.entries[2].name, "LAN");
    EXPECT_EQ(p.entries[2].transport, LobbyTransport::LanBroadcast);
    EXPECT_EQ(p.entries[2].port, 26101);
    EXPECT_FALSE(p.entries[2].enabled);
    // A LAN entry is kept without a url and raises no warning; it needs a port instead.
    EXPECT_EQ(p.entries[2].url, "");
    EXPECT_EQ(p.entries[2].region, "");
    EXPECT_EQ(viaDefault.size(), 3u);
}

TEST(LobbyDirectory, ValuesCommentsAndLineEnds) {
    // Mixes CRLF and LF, key case and padding. Both # and ; cut off the rest of a value, so "Game
    // #2" gives "Game", while an empty name falls back to the section id. The repeated [two] makes
    // a second entry rather than merging, and the last line needs no newline.
    const Parsed p = Parse("[ Official ]\r\nName = Game #2\r\nurl=http://a:1 ; note\r\n"
                           "REGION=\t eu \r\n[two]\nurl = x\ntransport = HTTPS\nname=\n[two]\nurl=y");
    EXPECT_TRUE(p.warnings.empty());
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].sectionId, "official");
    EXPECT_EQ(p.entries[0].name, "Game");
    EXPECT_EQ(p.entries[0].url, "http://a:1");
    EXPECT_EQ(p.entries[0].region, "eu");
    EXPECT_EQ(p.entries[1].name, "two");
    EXPECT_EQ(p.entries[1].transport, LobbyTransport::Http);
    EXPECT_EQ(p.entries[2].sectionId, "two");
    EXPECT_EQ(p.entries[2].url, "y");
}

TEST(LobbyDirectory, Warnings) {
    const std::string text =
        "stray = 1\n"                 // 1
        "[]\n"                        // 2
        "url = lost\n"                // 3
        "no equals here\n"            // 4
        "[LanOnly]\n"                 // 5
        "url = http://x\n"            // 6
        "transport = lan\n"           // 7
        "[ports]\n"                   // 8
        "transport = udp-broadcast\n" // 9
        "port = 26101\n"              // 10
        "port = 0\n"                  // 11
        "port = 65536\n"              // 12
        "port = abc\n"                // 13
        "port = 99999999999999999999\n"
        "enabled = maybe\n"
        "transport = Carrier-Pigeon\n"
        "mystery = 5\n"
        "[tail]\n";
    const Parsed p = Parse(text);
    // Order matters, since the whole vector is compared. The four port warnings stand for 0,
    // 65536, abc and a number too large for 64 bits; the unknown key mystery adds none.
    const std::vector<std::string> expected = {
        "line 1: key outside [section], ignored",
        "line 2: empty section",
        "line 3: key outside [section], ignored",
        "line 4: no `=`, ignored",
        "section [lanonly] missing `port`, dropped",
        "port out of range in [ports]",
        "port out of range in [ports]",
        "port out of range in [ports]",
        "port out of range in [ports]",
        "enabled= must be true/false in [ports]",
        "unknown transport `Carrier-Pigeon`",
        "section [tail] missing `url`, dropped",
    };
    EXPECT_EQ(p.warnings, expected);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].sectionId, "ports");
    // Rejected values leave the earlier ones in place: the port stays 26101 and the transport
    // stays LAN broadcast.
    EXPECT_EQ(p.entries[0].port, 26101);
    EXPECT_TRUE(p.entries[0].enabled);
    EXPECT_EQ(p.entries[0].transport, LobbyTransport::LanBroadcast);
}

TEST(LobbyDirectory, EnabledWordsEmptyTextAndAppending) {
    for (const char* word : {"1", "YES", "on", "True"}) {
        // Sets false first, since enabled defaults to true and an ignored word would otherwise
        // pass unnoticed.
        const Parsed p = Parse(std::string("[a]\nurl=u\nenabled=false\nenabled=") + word);
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_TRUE(p.entries[0].enabled) << word;
    }
    for (const char* word : {"0", "No", "OFF", "false"}) {
        const Parsed p = Parse(std::string("[a]\nurl=u\nenabled=") + word);
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_FALSE(p.entries[0].enabled) << word;
    }
    const Parsed empty = Parse("");
    EXPECT_EQ(empty.count, 0u);
    EXPECT_TRUE(empty.warnings.empty());
    std::vector<LobbyEntry> out(2);
    // The length, 9, covers the text exactly. The result is 1 though the vector grows from 2 to 3,
    // and the new entry lands at index 2.
    EXPECT_EQ(ParseLobbyIni("[x]\nurl=1", 9, out, nullptr), 1u);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].sectionId, "x");
}

}  // namespace
