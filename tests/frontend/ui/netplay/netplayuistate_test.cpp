// The online play record: navigation, nicknames and ids, the lobby directory file, and the
// preferences and hosted games through the settings file and back.
#include "netplaytestsupport.h"

#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <netplay/lobbydirectory.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace netplayui_test {

using namespace QVNetplayUI;

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened reads as
// an empty string, so a test that looks for absent text should also look for something present.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Besides resetting the record around each test, the member gives access to the test's own
// settings folder and can swap in a fresh store.
class NetplayStateTest : public testing::Test {
protected:
    ScopedNetplaySettings mSettings;
};

TEST_F(NetplayStateTest, NavigationPushesBacksAndCuts) {
    State& st = GetState();
    // Focus requests are kept with the widgets, so one left by an earlier test is cleared here.
    ResetWidgetStateForTests();
    Navigate(Screen::Nickname);
    Navigate(Screen::Browser);
    EXPECT_TRUE(st.backStack.empty());  // Nickname is never pushed
    EXPECT_EQ(st.screen, Screen::Browser);
    // Browser asks for focus when it is navigated to, and reading the request uses it up, so the
    // second call finds none.
    EXPECT_TRUE(ConsumeFocusRequest(4001));
    EXPECT_FALSE(ConsumeFocusRequest(4001));
    // With an empty stack Back returns false and closes the interface by going to None.
    EXPECT_FALSE(Back());
    EXPECT_EQ(st.screen, Screen::None);

    Navigate(Screen::Hub);
    // The first Hub was entered from None, which is not pushed, so the single Hub on the stack
    // comes from this second call.
    Navigate(Screen::Hub);  // pushed even when equal
    EXPECT_EQ(st.backStack, std::vector<Screen>({Screen::Hub}));
    Navigate(Screen::Browser);
    Navigate(Screen::JoinConfirm);
    EXPECT_EQ(st.backStack, std::vector<Screen>({Screen::Hub, Screen::Hub, Screen::Browser}));
    // Browser and the upper Hub are taken off and that Hub becomes the current screen, which
    // leaves the lower one on the stack.
    PopTo(Screen::Hub);  // the topmost Hub
    EXPECT_EQ(st.backStack, std::vector<Screen>({Screen::Hub}));
    EXPECT_EQ(st.screen, Screen::Hub);

    st.backStack = {Screen::Hub, Screen::Browser, Screen::JoinConfirm};
    st.screen = Screen::Joining;
    // The target itself leaves the stack along with JoinConfirm above it, as a screen being shown
    // is not also waiting behind itself.
    PopTo(Screen::Browser);
    EXPECT_EQ(st.backStack, std::vector<Screen>({Screen::Hub}));
    EXPECT_EQ(st.screen, Screen::Browser);
    // MyHostedGames is not on the stack: everything is unwound and the target is shown all the
    // same.
    PopTo(Screen::MyHostedGames);
    EXPECT_TRUE(st.backStack.empty());
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    // The order matters: && runs Back first and only then reads the screen it has set.
    EXPECT_TRUE(Back() == false && st.screen == Screen::None);

    // Focus ids by screen, asked once; Back and PopTo ask none.
    const std::pair<Screen, int> focus[] = {{Screen::Browser, 4001}, {Screen::Prefs, 4002}, {Screen::AddOffer, 4003},
                                            {Screen::MyHostedGames, 4004}, {Screen::JoinRequests, 4005}};
    for (auto [screen, id] : focus) {
        Navigate(screen);
        EXPECT_TRUE(ConsumeFocusRequest(id)) << id;
    }
    Navigate(Screen::Hub);
    Back();
    // Browser would ask for 4001 if it were navigated to, so the loop below proves that unwinding
    // to it does not.
    PopTo(Screen::Browser);
    for (int id = 4001; id <= 4005; ++id)
        EXPECT_FALSE(ConsumeFocusRequest(id)) << id;
    // Browser is showing at this point, yet it is not pushed: going to None ends the navigation
    // and leaves nothing to return to.
    Navigate(Screen::None);
    EXPECT_TRUE(st.backStack.empty());
    EXPECT_EQ(st.screen, Screen::None);
}

TEST_F(NetplayStateTest, NicknamesIdsAndCuts) {
    // Control bytes and spaces are trimmed at both ends, but byte 7F is kept. The accented capital
    // stays as it is because its two bytes lie outside A-Z.
    const std::pair<const char*, const char*> handles[] = {
        {"  Ann Lee\t", "ann lee"}, {"\x01\x1F Bob\x7F", "bob\x7F"}, {"", ""}, {"   ", ""},
        {"\xC3\x89MILE ", "\xC3\x89mile"},  // only A-Z fold
    };
    for (auto [in, out] : handles)
        EXPECT_EQ(NormalizeHandle(in), out) << in;

    // The generator: one xorshift shared by names and ids.
    SetRandomStateForTests(1);
    uint32 x = 1;
    // Repeats the generator step by step. It shares one state, so the draws below must follow the
    // order of the calls: eight for the nickname, then sixteen for the id. From 1 the first draw
    // is 270369, and 270369 % 20 = 9 picks "n".
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += i % 2 == 0 ? "bcdfghjkmnpqrstvwxyz"[next() % 20] : "aeiou"[next() % 5];
    // In ASCII a capital lies 32 below its small letter, so the first "n" becomes "N".
    expected[0] = (char)(expected[0] - 32);
    EXPECT_EQ(GenerateAnonymousNickname(), expected);
    std::string id;
    for (int i = 0; i < 16; ++i)
        id += "0123456789abcdef"[next() % 16];
    EXPECT_EQ(GenerateHostedGameId(), id);
    SetRandomStateForTests(0);  // reseeds from the clock
    const std::string name = GenerateAnonymousNickname();
    ASSERT_EQ(name.size(), 8u);
    // A clock seed gives no fixed name, so just the pattern is checked: a capital consonant first,
    // then vowels at odd positions and consonants at even ones.
    EXPECT_TRUE(name[0] >= 'B' && name[0] <= 'Z' && strchr("AEIOU", name[0]) == nullptr);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_NE(strchr(i % 2 ? "aeiou" : "bcdfghjkmnpqrstvwxyz", name[i]), nullptr) << name;

    // With no nickname set, a generated one is kept and returned again. A nickname set later takes
    // precedence over it.
    EXPECT_EQ(ResolvedNickname(), ResolvedNickname());  // made once
    GetState().nickname = "Zed";
    EXPECT_EQ(ResolvedNickname(), "Zed");

    EXPECT_EQ(CutUtf8("abc", 24), "abc");
    // The limit counts bytes, but a character is never split: the accented letter needs bytes 3
    // and 4, so a limit of 3 drops it whole. Likewise 7 bytes hold just one of two four-byte
    // characters.
    EXPECT_EQ(CutUtf8("ab\xC3\xA9z", 3), "ab");
    EXPECT_EQ(CutUtf8("ab\xC3\xA9z", 4), "ab\xC3\xA9");
    EXPECT_EQ(CutUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7), "\xF0\x9F\x98\x80");

    GetState().hostedGames.resize(2);
    GetState().hostedGames[0].id = "aa";
    GetState().hostedGames[1].id = "aa";
    // When two games share an id, the first one wins.
    EXPECT_EQ(FindHostedGame("aa"), &GetState().hostedGames[0]);
    EXPECT_EQ(FindHostedGame(""), nullptr);
    // An empty id finds nothing even if a game really has an empty id, so it can serve as "no
    // game".
    GetState().hostedGames[1].id = "";
    EXPECT_EQ(FindHostedGame(""), nullptr);
}

TEST_F(NetplayStateTest, LobbyDirectoryFile) {
    const std::string path = mSettings.ConfigDir() + "/lobby.ini";
    // Missing: written from the built-in text, and its lobbies used.
    unlink(path.c_str());
    ReloadLobbyConfig();
    EXPECT_EQ(ReadFile(path), QVNetplay::kDefaultLobbyIni);
    std::vector<QVNetplay::LobbyEntry> defaults;
    QVNetplay::GetDefaultLobbies(defaults);
    ASSERT_EQ(GetConfiguredLobbies().size(), defaults.size());
    EXPECT_EQ(GetConfiguredLobbies()[0].url, defaults[0].url);

    // A section needs no name to be usable, and a usable file replaces the built-in lobbies
    // instead of adding to them.
    mSettings.WriteLobbyIni("[mine]\nurl = http://127.0.0.9:9000\n");
    ASSERT_EQ(GetConfiguredLobbies().size(), 1u);
    EXPECT_EQ(GetConfiguredLobbies()[0].sectionId, "mine");

    // Empty, too large or nothing usable: the built-in list.
    for (const std::string& text : {std::string(), std::string(131072, ';'), std::string("no sections\n")}) {
        mSettings.WriteLobbyIni(text);
        EXPECT_EQ(GetConfiguredLobbies().size(), defaults.size()) << text.size();
    }
    std::string big = "[big]\nurl = http://127.0.0.9:9001\n";
    // Pads the file with one long comment line to a single byte below the refused size of 131072,
    // so the limit is tested from both sides.
    big.resize(131071, ';');
    mSettings.WriteLobbyIni(big);
    ASSERT_EQ(GetConfiguredLobbies().size(), 1u);
    EXPECT_EQ(GetConfiguredLobbies()[0].sectionId, "big");
}

TEST_F(NetplayStateTest, PreferencesLoadWithDefaultsAndClamps) {
    {
        // The values are written before Initialize because that is when they are read.
        KQRegistryAppKey key("Netplay", true, false);
        // The limit is 24 bytes of UTF-8: eleven accented letters take 22, x and y fill the rest,
        // and z is dropped.
        key.setString("Handle", L"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9xyz");
        key.setInt("InputDelayLan", 0);
        key.setInt("InputDelayNet", -5);
        key.setBool("NotifyChime", false);
        key.setInt("AcceptMode", 2);
        key.setString("AdvancedManualIp", "1.2.3.4");
        key.setInt("LastAddPreset", 3);
    }
    Initialize();
    const State& st = GetState();
    // 22 bytes of whole characters fit in 24; the next two-byte character would not.
    EXPECT_EQ(st.nickname, std::string("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xy"));
    // Values of zero or less are not raised to the lowest delay; each falls back to its own
    // default, 3 for LAN and 4 for the internet. Too large a value is clamped instead, as 11
    // becomes 10 further down.
    EXPECT_EQ(st.inputDelayLan, 3);
    EXPECT_EQ(st.inputDelayNet, 4);
    EXPECT_TRUE(st.notify.flashWindow);
    EXPECT_TRUE(st.notify.desktopNotification);
    EXPECT_FALSE(st.notify.chime);
    EXPECT_TRUE(st.showSessionHUD);
    EXPECT_TRUE(st.showBrowserArt);
    KQRegistryAppKey key("Netplay", false, false);
    // Loading also deletes settings no longer in use. The type reported for a name never written
    // serves as the measure of "not there".
    for (const char* obsolete : {"AcceptMode", "AdvancedManualIp", "LastAddPreset"})
        EXPECT_EQ(key.getValueType(obsolete), key.getValueType("NoSuchValue")) << obsolete;
    // Shutdown must come before the new values are written: it saves the record and would
    // overwrite them, and without it the next Initialize would not load again.
    Shutdown();
    {
        KQRegistryAppKey w("Netplay", true, false);
        w.setInt("InputDelayLan", 11);
        w.setInt("InputDelayNet", 7);
    }
    Initialize();
    EXPECT_EQ(GetState().inputDelayLan, 10);
    EXPECT_EQ(GetState().inputDelayNet, 7);
}

// Every field follows from the index, so the expected game can be rebuilt after loading without
// keeping a copy.
HostedGame Game(int i) {
    HostedGame g;
    g.id = "00000000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    g.path = "/games/caf\xC3\xA9/g" + std::to_string(i) + ".atr";  // texts are UTF-8
    g.name = "Game \xE2\x98\x85 " + std::to_string(i);
    g.art = "art" + std::to_string(i);
    g.isPrivate = i % 2;
    g.entryCode = "c" + std::to_string(i);
    g.enabled = true;
    // These values differ from the defaults of 1 and 4 checked further down, so a value lost on
    // the way would be noticed.
    g.config.hardwareMode = 5;
    g.config.memoryMode = 3;
    g.config.videoStandard = 1;
    g.config.basicEnabled = true;
    // The checksums have their top bit set, and must come back with all 32 bits intact even where
    // a signed integer would show them as negative.
    g.config.kernelCRC = 0xDEADBEEF;
    g.config.basicCRC = 0x80000001u + (uint32)i;
    g.fileCRC = 0xFFFFFFFFu;
    // The stamp needs more than 32 bits, so both its halves must survive being stored.
    g.fileStamp = 0x123456789ABCDEF0ull + (uint64)i;
    return g;
}

TEST_F(NetplayStateTest, HostedGamesRoundTripThroughTheSettingsFile) {
    Initialize();
    State& st = GetState();
    // 300 games exceed the 256 that are saved; the surplus shows that the list is cut on saving,
    // not wrapped or refused.
    for (int i = 0; i < 300; ++i)
        st.hostedGames.push_back(Game(i));
    st.nickname = "Ann";
    st.lastEntryCode = "4242";
    st.showBrowserArt = false;
    SaveToRegistry();
    // The old store still holds everything in memory, so it is replaced by one filled from the
    // file; only then do the checks prove what reached the disk.
    mSettings.ReloadStoreFromFile();
    {
        KQRegistryAppKey key("Netplay", false, false);
        EXPECT_EQ(key.getInt("GameCount", -1), 256);
        KQStringA text;
        EXPECT_TRUE(key.getString("Game255_id", text));
        EXPECT_FALSE(key.getString("Game256_id", text));
        // The switch is saved as on. It is loading that turns games off, as the checks below show.
        EXPECT_TRUE(key.getBool("Game3_enabled", false));
    }
    Shutdown();  // saves again: still 256
    mSettings.ReloadStoreFromFile();
    Initialize();
    ASSERT_EQ(st.hostedGames.size(), 256u);
    // Samples the first game, an odd one that is private, and the last that fits.
    for (int i : {0, 1, 255}) {
        const HostedGame& g = st.hostedGames[(size_t)i];
        const HostedGame want = Game(i);
        EXPECT_EQ(g.id, want.id);
        EXPECT_EQ(g.path, want.path);
        EXPECT_EQ(g.name, want.name);
        EXPECT_EQ(g.art, want.art);
        EXPECT_EQ(g.isPrivate, want.isPrivate);
        EXPECT_EQ(g.entryCode, want.entryCode);
        EXPECT_FALSE(g.enabled);  // always loads switched off
        EXPECT_EQ(g.config.hardwareMode, 5);
        EXPECT_EQ(g.config.memoryMode, 3u);
        EXPECT_EQ(g.config.videoStandard, 1u);
        EXPECT_TRUE(g.config.basicEnabled);
        EXPECT_EQ(g.config.kernelCRC, 0xDEADBEEFu);
        EXPECT_EQ(g.config.basicCRC, want.config.basicCRC);
        EXPECT_EQ(g.fileCRC, 0xFFFFFFFFu);
        EXPECT_EQ(g.fileStamp, want.fileStamp);
    }
    EXPECT_EQ(st.nickname, "Ann");
    EXPECT_EQ(st.lastEntryCode, "4242");
    EXPECT_FALSE(st.showBrowserArt);

    // Shrinking from 5 to 2 leaves nothing of games 2-4; obsolete per-game values go too.
    st.hostedGames.resize(5);
    SaveToRegistry();
    {
        // Plants old values on a game that will stay and on one that will go, so the next save has
        // to remove both kinds.
        KQRegistryAppKey key("Netplay", true, false);
        key.setInt("Game1_preset", 3);
        key.setBool("Game4_sioPatch", true);
    }
    st.hostedGames.resize(2);
    SaveToRegistry();
    mSettings.ReloadStoreFromFile();
    const std::string file = ReadFile(mSettings.ConfigDir() + "/settings.ini");
    // This text must be present, which shows that the file was read and that game 1 survived. The
    // absence checks after it would also pass on empty text.
    EXPECT_NE(file.find("\"Game1_fileStampHi\""), std::string::npos);
    // The opening quote and the underscore keep a name such as "Game25_" from being taken for
    // "Game2_".
    for (const char* gone : {"\"Game2_", "\"Game3_", "\"Game4_", "_preset", "_sioPatch", "\"Game255_"})
        EXPECT_EQ(file.find(gone), std::string::npos) << gone;
}

TEST_F(NetplayStateTest, LoadingDropsUnusableGamesAndGivesIds) {
    {
        KQRegistryAppKey key("Netplay", true, false);
        // The count covers indexes 0 to 3. A game needs both a path and a name to be kept, so 1
        // and 3 remain and move up to places 0 and 1.
        key.setInt("GameCount", 4);
        key.setString("Game0_path", "/a.atr");  // no name: dropped
        key.setString("Game1_path", "/b.atr");
        key.setString("Game1_name", "B");  // no id: a new one
        key.setBool("Game1_enabled", true);
        key.setString("Game2_name", "C");  // no path: dropped
        key.setString("Game3_id", "feedfacefeedface");
        key.setString("Game3_path", "/d.atr");
        key.setString("Game3_name", "D");
    }
    Initialize();
    const State& st = GetState();
    ASSERT_EQ(st.hostedGames.size(), 2u);
    EXPECT_EQ(st.hostedGames[0].name, "B");
    // A game stored without an id gets a generated one of 16 hex digits, while game 3 keeps the id
    // it had.
    EXPECT_EQ(st.hostedGames[0].id.size(), 16u);
    EXPECT_EQ(st.hostedGames[0].id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(st.hostedGames[0].enabled);
    EXPECT_EQ(st.hostedGames[0].config.hardwareMode, 1);  // defaults of the table
    EXPECT_EQ(st.hostedGames[0].config.memoryMode, 4u);
    EXPECT_EQ(st.hostedGames[1].id, "feedfacefeedface");
    Initialize();  // once only
    EXPECT_EQ(st.hostedGames.size(), 2u);
    // Shutdown empties the record and lets Initialize load again, which the last case relies on.
    Shutdown();
    EXPECT_TRUE(GetState().hostedGames.empty());

    // A negative count is read as no games. The temporary key is gone by the end of this
    // statement, before Initialize reads the value.
    KQRegistryAppKey("Netplay", true, false).setInt("GameCount", -3);
    Initialize();
    EXPECT_TRUE(GetState().hostedGames.empty());
}

}  // namespace netplayui_test
