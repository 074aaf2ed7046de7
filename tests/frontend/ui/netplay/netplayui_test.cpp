// The online play poll's rules without a network: lobby results applied to the state (browser
// list merging, back-off, round-trip time, statistics rounds, registrations of hosted games),
// the connection-path toasts, the fixed helpers of hosting and joining (game key, boot file
// extension, entry-code digest, candidate cut), hosting limits, deep-link error texts and the
// deep-link nickname, and the reports of the deferred boots.
#include "netplaytestsupport.h"

#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/hostedgames.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayactions.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplaywidgets.h>

#include <base/registry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace netplayui_poll_test {

using namespace QVNetplayUI;

// Sets just the id, host and a name derived from the id ("Game 1" for "1"). A test that needs
// another field, such as wssRelayOnly, sets it afterwards on the copy.
QVNetplay::LobbySession Listed(const char* id, const char* host) {
    QVNetplay::LobbySession s;
    s.sessionId = id;
    s.hostHandle = host;
    s.cartName = std::string("Game ") + id;
    return s;
}

// Builds a successful List result for one lobby. An empty session vector is still a valid answer:
// it means that the lobby now lists nothing, which differs from a failed request. elapsedMs is
// left alone, so round-trip tests set it themselves.
LobbyResult ListAnswer(const char* section, std::vector<QVNetplay::LobbySession> sessions) {
    LobbyResult r;
    r.kind = LobbyRequestKind::List;
    r.ok = true;
    r.httpStatus = 200;
    r.section = section;
    r.sessions = std::move(sessions);
    return r;
}

// Writes the merged browser list as "id@lobby" strings in stored order, so one vector comparison
// checks membership, order, duplicates and which lobby each row is credited to.
std::vector<std::string> Ids() {
    std::vector<std::string> out;
    for (const QVNetplay::LobbySession& s : GetState().sessions)
        out.push_back(s.sessionId + "@" + s.lobbySection);
    return out;
}

// The member is built before each test body and destroyed after it, so the record is shut down and
// the settings store swapped on both sides. Tests can therefore write to GetState() freely without
// affecting the next one.
class NetplayPollTest : public testing::Test {
protected:
    netplayui_test::ScopedNetplaySettings mSettings;
};

// The user's own sessions are hidden by two separate rules: the host handle equals the nickname
// once normalised, or the session id is among the registrations of a hosted game. Both are set up
// here, before the first answer arrives.
TEST_F(NetplayPollTest, ListAnswersMergeByIdPerLobbyAndHideTheUsersOwn) {
    State& st = GetState();
    st.nickname = "Alice";
    HostedGame mine;
    mine.id = "g1";
    mine.registrations.push_back({"B", "own-id", "tok"});
    st.hostedGames.push_back(mine);

    // Session 3 never shows, because "  ALICE " and "Alice" are the same handle after trimming and
    // folding case.
    LobbyResult a = ListAnswer("A", {Listed("1", "bob"), Listed("2", "carol"), Listed("3", "  ALICE ")});
    HandleLobbyResult(a, 1000);
    // Id 2 was already listed by A. The later answer takes it over, so it appears once, as "2@B".
    // The host of "own-id" is a stranger's name, so only the registration id can hide that row.
    LobbyResult b = ListAnswer("B", {Listed("2", "carol"), Listed("4", "dave"), Listed("own-id", "x")});
    HandleLobbyResult(b, 1100);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1@A", "2@B", "4@B"}));
    EXPECT_EQ(st.browserStatus, "3 sessions");
    EXPECT_EQ(st.lastListMs, 1100u);

    // Lobby A's answer drops only A's vanished session; B's stay.
    LobbyResult a2 = ListAnswer("A", {});
    // Session 2 came from A first but has belonged to B since the second answer, so A's empty list
    // removes session 1 alone.
    HandleLobbyResult(a2, 2000);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2@B", "4@B"}));
    // The count describes the merged list, not the answer just handled, which held no sessions.
    EXPECT_EQ(st.browserStatus, "2 sessions");
    EXPECT_EQ(st.lobbyLastOkMs, 2000u);
    EXPECT_EQ(st.lobbyLastStatus, 200);
}

// Feeds five failures in a row and then one success, checking the absolute time of the next
// permitted attempt after each.
TEST_F(NetplayPollTest, ListFailuresBackOffAndOneSuccessResets) {
    State& st = GetState();
    // The wait starts at 10 s and doubles with each failure up to a ceiling of 60 s: 10, 20, 40,
    // then 80 cut to 60, and 60 again.
    const uint64 waits[] = {10000, 20000, 40000, 60000, 60000};
    uint64 now = 1000;
    for (const uint64 wait : waits) {
        LobbyResult r;
        r.kind = LobbyRequestKind::List;
        r.httpStatus = 503;
        r.error = "busy";
        HandleLobbyResult(r, now);
        // The retry time counts from the moment of this result, not from the first failure: the
        // first gives 1000 + 10000 = 11000, the fourth 1300 + 60000 = 61300.
        EXPECT_EQ(st.listRetryAfterMs, now + wait);
        EXPECT_EQ(st.lastListMs, now);
        // The step is far shorter than any wait, so results landing inside the back-off period
        // still count as failures and lengthen it.
        now += 100;
    }
    EXPECT_EQ(st.listFailures, 5u);
    // The text is chosen by the HTTP status; the lobby's own word "busy" does not appear in it.
    EXPECT_EQ(st.lobbyError, "Lobby server error (HTTP 503) - try again later");
    EXPECT_EQ(st.browserStatus, st.lobbyError + " \xE2\x80\x94 tap Retry to try again.");
    // The loop has already moved the clock on once after the last failure, so that failure
    // happened at now - 100, which is 1400.
    EXPECT_EQ(st.lobbyLastFailMs, now - 100);
    LobbyResult ok = ListAnswer("A", {});
    HandleLobbyResult(ok, now);
    EXPECT_EQ(st.listFailures, 0u);
    EXPECT_EQ(st.listRetryAfterMs, 0u);
    EXPECT_TRUE(st.lobbyError.empty());
}

// Each new sample weighs three tenths against seven tenths for the running value, and the division
// drops the remainder. The first sample is taken as it is.
TEST_F(NetplayPollTest, RoundTripTimeIsSmoothedInIntegers) {
    State& st = GetState();
    // An elapsed time of 0 means no measurement, so the second answer leaves the smoothed value at
    // 100. The third gives (7*100 + 3*200)/10 = 130.
    const uint32 samples[] = {100, 0, 200, 51};
    const uint32 smoothed[] = {100, 100, 130, 106};  // (7*130 + 3*51)/10 = 106
    for (size_t i = 0; i < 4; ++i) {
        LobbyResult r = ListAnswer("A", {});
        r.elapsedMs = samples[i];
        HandleLobbyResult(r, 10);
        EXPECT_EQ(st.lobbyRttMs, smoothed[i]) << i;
    }
    // Four answers but three samples, since the zero was not counted. The last raw time is kept
    // beside the smoothed one: 51 against 106.
    EXPECT_EQ(st.lobbyRttSamples, 3u);
    EXPECT_EQ(st.lobbyLastRttMs, 51u);
}

// Answers are added up out of sight, and the displayed figures change only when the last
// outstanding one is in, so the user never sees a partial sum.
TEST_F(NetplayPollTest, StatisticsShowTheSumAfterTheLastAnswer) {
    State& st = GetState();
    // This is the number of answers still awaited in the round; here it is set by hand in place of
    // sending three requests.
    st.statsPending = 3;
    for (int i = 0; i < 3; ++i) {
        LobbyResult r;
        r.kind = LobbyRequestKind::Stats;
        r.ok = i != 1;  // a failed lobby adds nothing but still ends its part of the round
        // The failed second answer carries 11 sessions on purpose. The right total is 10 + 12 =
        // 22; counting the failure would give 33.
        r.stats.sessions = 10 + i;
        r.stats.hosts = 1;
        HandleLobbyResult(r, 500 + i);
        EXPECT_EQ(st.stats.sessions, i < 2 ? 0 : 22) << i;
    }
    EXPECT_EQ(st.stats.hosts, 2);
    // The time is that of the answer that ended the round, 500 + 2.
    EXPECT_EQ(st.statsUpdatedMs, 502u);
    EXPECT_EQ(st.lobbyLastOkMs, 0u);  // statistics leave the lobby health alone
}

// A Create result finds its game through the tag, which is the hash of the game's id, and is
// stored only when its generation equals the game's current one.
TEST_F(NetplayPollTest, CreateResultsOfTheCurrentGenerationAreStoredOthersAreNot) {
    State& st = GetState();
    HostedGame game;
    game.id = "game-1";
    game.name = "Star Raiders";
    game.generation = 4;
    st.hostedGames.push_back(game);
    LobbyResult r;
    r.kind = LobbyRequestKind::Create;
    r.ok = true;
    r.tag = HostedGameKey("game-1");
    r.generation = 4;
    r.section = "A";
    r.create.sessionId = "s1";
    r.create.token = "t1";
    r.mappingProtocol = "PCP";
    r.mappingExternalAddress = "203.0.113.9";
    r.mappingExternalPort = 4000;
    r.mappingInternalPort = 26100;
    r.mappingLeaseSeconds = 7200;
    HandleLobbyResult(r, 777);
    // The reference is taken after push_back, because growing the vector could move the game and
    // leave an earlier reference dangling.
    HostedGame& g = st.hostedGames[0];
    ASSERT_EQ(g.registrations.size(), 1u);
    EXPECT_EQ(g.registrations[0].sessionId, "s1");
    // The creation itself counts as the first heartbeat, and the mapping is dated from the same
    // moment, the time handed to the handler.
    EXPECT_EQ(g.lastHeartbeatMs, 777u);
    EXPECT_EQ(g.mappingProtocol, "PCP");
    EXPECT_EQ(g.mappingObtainedMs, 777u);

    // The same lobby answers again: the entry is replaced, the mapping held stays.
    r.create.sessionId = "s2";
    r.create.token = "t2";
    // The second answer brings port 5000, yet the game keeps 4000: a Create result fills in a
    // mapping when none is held but does not replace one.
    r.mappingExternalPort = 5000;
    HandleLobbyResult(r, 800);
    ASSERT_EQ(g.registrations.size(), 1u);
    EXPECT_EQ(g.registrations[0].token, "t2");
    EXPECT_EQ(g.mappingExternalPort, 4000);

    // An older generation is not stored.
    r.generation = 3;
    // Another lobby is named so that a wrongly stored result would show up as a second
    // registration instead of quietly replacing the one from A.
    r.section = "B";
    HandleLobbyResult(r, 900);
    EXPECT_EQ(g.registrations.size(), 1u);

    // A failure names the lobby.
    LobbyResult bad;
    // This result names no section, so the message prints "?" where the lobby's name would go. The
    // wording is the capacity text, not the raw "lobby full".
    bad.kind = LobbyRequestKind::Create;
    bad.tag = r.tag;
    bad.httpStatus = 429;
    bad.error = "lobby full";
    HandleLobbyResult(bad, 950);
    EXPECT_EQ(g.lastError, "Lobby \"?\" listing failed: Lobby is at capacity \xE2\x80\x94 try again in a few minutes.");

    // A tag of 0 or of no game changes nothing.
    bad.tag = 0;
    // Tag 0 can match no game, since the key function turns a hash of 0 into 1. The result is
    // dropped and the earlier message stays.
    bad.error = "x";
    HandleLobbyResult(bad, 960);
    EXPECT_EQ(g.lastError.find("Lobby \"?\""), 0u);
}

// Sends one failed and then one successful refresh for the same game, with the in-flight flag set
// by hand as though a request had gone out.
TEST_F(NetplayPollTest, PortMappingRefreshResults) {
    State& st = GetState();
    HostedGame game;
    game.id = "m";
    game.mappingProtocol = "NAT-PMP";
    game.mappingExternalAddress = "203.0.113.1";
    game.mappingExternalPort = 100;
    game.mappingInternalPort = 200;
    game.mappingRefreshInFlight = true;
    st.hostedGames.push_back(game);
    LobbyResult r;
    r.kind = LobbyRequestKind::RefreshPortMapping;
    r.tag = HostedGameKey("m");
    r.error = "no response";
    HandleLobbyResult(r, 1000);
    HostedGame& g = st.hostedGames[0];
    EXPECT_FALSE(g.mappingRefreshInFlight);
    // A failure holds the next attempt back by five minutes: 1000 + 300000 = 301000. The in-flight
    // flag is cleared as well, or no later refresh could be told from one still running.
    EXPECT_EQ(g.mappingRefreshNotBeforeMs, 301000u);
    // The result object is reused and still carries the old error text; ok alone decides that this
    // one succeeded.
    r.ok = true;
    r.mappingProtocol = "NAT-PMP";
    r.mappingExternalAddress = "203.0.113.2";
    r.mappingExternalPort = 101;
    r.mappingInternalPort = 200;
    r.mappingLeaseSeconds = 3600;
    HandleLobbyResult(r, 2000);
    // Unlike a Create result, a successful refresh does overwrite the mapping held, and it lifts
    // the hold-off by setting the time back to 0.
    EXPECT_EQ(g.mappingExternalAddress, "203.0.113.2");
    EXPECT_EQ(g.mappingObtainedMs, 2000u);
    EXPECT_EQ(g.mappingRefreshNotBeforeMs, 0u);
}

// Judging by the texts, 1 is the direct path, 2 the relay and 0 neither. A toast appears when the
// relay is entered, or left for a direct path; reaching a direct path from 0, or dropping to 0,
// stays silent.
TEST(NetplayPollRules, PathChangeToastsOnlyForRelayChanges) {
    struct Case {
        uint8 from, to;
        const char* text;
        int severity;
        uint64 ms;
    };
    const Case cases[] = {
        {0, 2, "Connected via relay \xE2\x80\x94 extra latency expected.", kToastWarning, 5000},
        {1, 2, "Direct connection lost \xE2\x80\x94 switched to relay.", kToastWarning, 5000},
        {2, 1, "Direct connection restored.", kToastSuccess, 3000},
        {1, 0, nullptr, 0, 0},
        {0, 1, nullptr, 0, 0},
        {2, 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // The starting values match no expected toast, so a function that returned a text without
        // filling in severity and duration would be caught.
        int severity = -1;
        uint64 ms = 0;
        const char* text = PathChangeToast(c.from, c.to, &severity, &ms);
        // For silent changes just the null return is checked; the two outputs have no agreed value
        // then.
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << (int)c.from << "->" << (int)c.to;
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(severity, c.severity);
        EXPECT_EQ(ms, c.ms);
    }
}

// These helpers turn their arguments straight into results, so the test runs without the settings
// fixture.
TEST(NetplayHostingRules, GameKeyExtensionDigestAndCandidateCut) {
    // h = h*31 + byte in 32 bits; 0 counts as 1.
    EXPECT_EQ(HostedGameKey(""), 1u);
    EXPECT_EQ(HostedGameKey("a"), 97u);
    EXPECT_EQ(HostedGameKey("ab"), 97u * 31 + 98);
    // The byte must be read as unsigned. Sign extension would turn 0xFF into 0xFFFFFFFF instead of
    // 255.
    EXPECT_EQ(HostedGameKey("\xFF"), 255u);
    // Twenty characters overflow 32 bits many times, so this recomputes the hash with the same
    // wrap-around and shows that long ids are neither cut nor widened.
    uint32 h = 0;
    for (const char c : std::string("0123456789abcdef0123"))
        h = h * 31 + (uint8)c;
    EXPECT_EQ(HostedGameKey("0123456789abcdef0123"), h);

    // The field has eight bytes, the last kept for the terminator, so at most seven characters
    // including the dot survive: ".abcdefgh" becomes ".abcdef". A path without a dot gives an
    // empty field.
    const std::pair<const char*, const char*> exts[] = {
        {"/g/game", ""}, {"/g/game.xex", ".xex"}, {"/g/game.abcdefgh", ".abcdef"}, {"x.", "."}, {"", ""}};
    for (const auto& [path, ext] : exts) {
        char field[8];
        // Filling with a visible letter first shows whether the function really writes the
        // terminator and the last byte, even for an empty extension.
        memset(field, 'z', sizeof field);
        BootFileExtension(path, field);
        EXPECT_EQ(std::string(field, strnlen(field, 8)), ext) << path;
        EXPECT_EQ(field[7], 0) << path;
    }

    uint8 a[16], b[16], c[16];
    // Equal codes must give equal digests, as both ends compute theirs independently, and changing
    // one digit must change the result.
    EntryCodeDigest("1234", a);
    EntryCodeDigest("1234", b);
    EntryCodeDigest("1235", c);
    EXPECT_EQ(memcmp(a, b, 16), 0);
    EXPECT_NE(memcmp(a, c, 16), 0);
    // The first half is FNV-1a 64 of the bytes, least significant byte first.
    uint64 fnv = 0xCBF29CE484222325ull;
    for (const char ch : std::string("1234"))
        fnv = (fnv ^ (uint8)ch) * 0x100000001B3ull;
    // Byte 0 holds the lowest eight bits and byte 7 the highest. Fixing the order here keeps the
    // digest the same on machines of either endianness.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], (uint8)(fnv >> (8 * i)));

    // Candidates are separated by semicolons and the new one goes first. With an empty list no
    // separator is added.
    EXPECT_EQ(PrependCandidate("", "1.2.3.4:5"), "1.2.3.4:5");
    EXPECT_EQ(PrependCandidate("10.0.0.1:5;127.0.0.1:5", "1.2.3.4:5"), "1.2.3.4:5;10.0.0.1:5;127.0.0.1:5");
    // A candidate already in the list leaves it untouched, even when it is not at the front.
    EXPECT_EQ(PrependCandidate("10.0.0.1:5;1.2.3.4:5", "1.2.3.4:5"), "10.0.0.1:5;1.2.3.4:5");
    // Entries are compared whole: port 55 merely begins with port 5, so this is a different
    // candidate and the new one is added.
    EXPECT_EQ(PrependCandidate("1.2.3.4:55", "1.2.3.4:5"), "1.2.3.4:5;1.2.3.4:55");
    // The new entry and its separator take 10 characters, so 10 + 511 = 521 is cut to 511. The
    // loss falls on the tail, keeping the newest candidate complete.
    const std::string cut = PrependCandidate(std::string(511, 'x'), "1.2.3.4:5");
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut.compare(0, 10, "1.2.3.4:5;"), 0);
}

// Five directory entries, of which two can be used: c has no host, d asks for https, and e is
// switched off.
TEST_F(NetplayPollTest, LobbyEndpointsFromTheDirectory) {
    mSettings.WriteLobbyIni("[a]\nname = A\nurl = http://lobby.example:9000/api\n"
                            "[b]\nname = B\nurl = plainhost\n"
                            "[c]\nname = C\nurl = /nohost\n"
                            "[d]\nname = D\nurl = https://secure.example/\n"
                            "[e]\nname = E\nurl = http://off.example\nenabled = false\n");
    const std::vector<EnabledHttpLobby> lobbies = AllEnabledHttpLobbies();
    ASSERT_EQ(lobbies.size(), 2u);
    // The endpoint is labelled with the entry's name, "A", not with the ini section "a". Results
    // and registrations are matched by this label.
    EXPECT_EQ(lobbies[0].section, "A");
    EXPECT_EQ(lobbies[0].endpoint.host, "lobby.example");
    EXPECT_EQ(lobbies[0].endpoint.port, 9000);
    EXPECT_EQ(lobbies[0].endpoint.timeoutMs, 5000u);
    // A URL without a scheme is read as a bare host, and a URL without a port gets 80.
    EXPECT_EQ(lobbies[1].endpoint.host, "plainhost");
    EXPECT_EQ(lobbies[1].endpoint.port, 80);
}

// Saving a game and switching it on are separate steps with separate limits: at most five games
// may be on, while the saved list may grow to kMaxSavedHostedGames.
TEST_F(NetplayPollTest, AtMostFiveGamesOnAndStartHostingReusesItsEntry) {
    State& st = GetState();
    for (int i = 0; i < 6; ++i) {
        st.session.setupPath = "/g/game" + std::to_string(i) + ".xex";
        st.session.setupName = "Game " + std::to_string(i);
        StartHostingAction();
    }
    ASSERT_EQ(st.hostedGames.size(), 6u);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(st.hostedGames[i].enabled);
    // The sixth game is still saved; it just stays off and carries the reason in its own
    // lastError, so the user can enable it later.
    EXPECT_FALSE(st.hostedGames[5].enabled);
    EXPECT_EQ(st.hostedGames[5].lastError,
              "Already running the maximum number of simultaneous hosted games.  Disable one first.");
    // Switching one game off brings the number on down to four, which leaves room for the sixth.
    DisableHostedGame(st.hostedGames[0].id);
    EnableHostedGame(st.hostedGames[5].id);
    EXPECT_TRUE(st.hostedGames[5].enabled);

    // The same form again reuses the entry; another entry code adds one.
    StartHostingAction();
    EXPECT_EQ(st.hostedGames.size(), 6u);
    // The entry code is part of what identifies a saved game, so the same path with code "42"
    // becomes a seventh entry.
    st.session.setupCode = "42";
    StartHostingAction();
    EXPECT_EQ(st.hostedGames.size(), 7u);

    // An empty name counts as no game chosen and leads to the error screen, even though the path
    // is still filled in.
    st.session.setupName.clear();
    StartHostingAction();
    EXPECT_EQ(st.screen, Screen::Error);
    EXPECT_EQ(st.session.errorText, "No game selected.  Open Host Games to add one.");

    st.session.setupName = "New";
    st.session.setupPath = "/g/new.xex";
    // Fills the list to its limit with entries that have nothing but an id, made unique by the
    // current size.
    while (st.hostedGames.size() < kMaxSavedHostedGames) {
        HostedGame g;
        g.id = "filler" + std::to_string(st.hostedGames.size());
        st.hostedGames.push_back(g);
    }
    // The new path matches no saved entry, so it would need a slot of its own and is refused; the
    // size stays at the limit.
    StartHostingAction();
    EXPECT_EQ(st.hostedGames.size(), kMaxSavedHostedGames);
    EXPECT_EQ(st.session.errorText,
              "Saved hosted-games list is full \xE2\x80\x94 remove some unused entries before adding new ones.");
    st.session.setupPath = "/g/game3.xex";  // saved already: still works
    st.session.setupName = "Game 3";
    // The code must be cleared too, since with "42" left in place the form would describe a
    // different game and hit the full list. Game 3 is also one of the five already on, so the
    // running limit does not interfere.
    st.session.setupCode.clear();
    StartHostingAction();
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

// Walks through three refusals in turn. Each returns before any network request is needed, so only
// the error text tells them apart.
TEST_F(NetplayPollTest, JoiningTheUsersOwnSessionIsRefused) {
    State& st = GetState();
    st.nickname = "Alice";
    // The handle differs in case and has white space around it, but normalises to the same text as
    // the nickname.
    st.session.selectedSession = Listed("abc", " aLiCe\t");
    StartJoiningAction();
    EXPECT_EQ(st.screen, Screen::Error);
    EXPECT_EQ(st.session.errorText, "That session is the one you're hosting \xE2\x80\x94 you can't join your own "
                                    "game.  Open My Hosted Games to manage it.");
    st.session.selectedSession = Listed("abc", "bob");
    // The fixture's directory holds one lobby, which is disabled, so a host reachable only by
    // relay has no lobby to go through.
    st.session.selectedSession.wssRelayOnly = true;
    StartJoiningAction();
    EXPECT_EQ(st.session.errorText, "No HTTP lobby is configured for this browser host.");
    // There is still no lobby here, yet the text speaks of the session id, so the id is checked
    // first.
    st.session.selectedSession.sessionId.clear();
    StartJoiningAction();
    EXPECT_EQ(st.session.errorText, "This browser-only host has no session id \xE2\x80\x94 cannot relay-join.");
}

// An extension needs its leading dot, is matched without regard to case, and must be one of the
// known game types: ".txt" is well formed but refused. Separators, spaces and punctuation are
// refused as well.
TEST(NetplayJoinRules, ReceivedGameExtensions) {
    const std::pair<const char*, bool> cases[] = {
        {".xex", true},  {".ATR", true},  {".car", true},   {".zip", true},  {".bin", true},
        {"xex", false},  {".", false},    {".x/y", false},  {".a b", false}, {".txt", false},
        {".exe;", false}, {"", false},    {".abcdefg", false},
    };
    for (const auto& [ext, ok] : cases)
        EXPECT_EQ(IsBootableGameExtension(ext), ok) << ext;
}

// Status 0 stands for no HTTP answer at all, and its text ignores the detail passed in. 404 and
// 503 have texts of their own. Any other status shows the detail if there is one, otherwise the
// number.
TEST(NetplayDeepLinkRules, LookupErrorTexts) {
    EXPECT_EQ(DeepLinkLookupErrorText(0, "x"),
              "Couldn't reach the lobby.  Check your connection and try the link again.");
    EXPECT_EQ(DeepLinkLookupErrorText(404, ""),
              "That game is no longer being hosted.  The host may have ended the session or restarted.");
    EXPECT_EQ(DeepLinkLookupErrorText(503, ""), "The lobby is currently busy or temporarily unavailable (HTTP 503).  "
                                                "Wait a few seconds and try the link again.");
    EXPECT_EQ(DeepLinkLookupErrorText(500, "boom"), "Couldn't load the deep-link session \xE2\x80\x94 boom.");
    EXPECT_EQ(DeepLinkLookupErrorText(200, ""), "Couldn't load the deep-link session (HTTP 200).");
}

TEST_F(NetplayPollTest, DeepLinkNicknameIsTrimmedCutAndEndsTheFirstRun) {
    // Done here and again at the end, so that no pending link or code passes between tests.
    ResetDeepLinkForTests();
    State& st = GetState();
    // White space alone is not a nickname: nothing is stored and the first run stays open, so the
    // user can be asked again.
    SubmitDeepLinkNickname("   \t ");
    EXPECT_TRUE(st.nickname.empty());
    EXPECT_FALSE(KQRegistryAppKey("Mobile", false, false).getBool("FirstRunComplete", false));
    SubmitDeepLinkNickname("  Bob  ");
    EXPECT_EQ(st.nickname, "Bob");
    EXPECT_TRUE(KQRegistryAppKey("Mobile", false, false).getBool("FirstRunComplete", false));
    // 26 letters and 4 digits make 30 characters; the limit of 24 ends the name at "x".
    SubmitDeepLinkNickname("abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(st.nickname, "abcdefghijklmnopqrstuvwx");

    // A result of another request while no look-up is out is not the deep link's.
    LobbyResult other;
    other.kind = LobbyRequestKind::GetById;
    // The tag is the deep link's own, but with no look-up out the function returns false and
    // leaves the result to others.
    other.tag = kDeepLinkTag;
    EXPECT_FALSE(OnDeepLinkLobbyResult(other));
    SetPendingDeepLinkCode("1234");
    EXPECT_FALSE(HasPendingDeepLink());  // a code alone is no link
    ResetDeepLinkForTests();
}

TEST_F(NetplayPollTest, HostBootFailureOfAnUnknownGame) {
    State& st = GetState();
    // With an id that matches no game, "(offer)" stands in for the name, and a null reason becomes
    // "boot failed".
    QVNetplayUI_HostBootFailed("nope", nullptr);
    EXPECT_EQ(st.session.errorText, "(offer): boot failed");
    HostedGame game;
    game.id = "g";
    game.name = "Star Raiders";
    game.enabled = true;
    // Set beforehand so that the test can see the report clear it; otherwise a later attempt would
    // count as already announced.
    game.peerConnectingAnnounced = true;
    st.hostedGames.push_back(game);
    QVNetplayUI_HostBootFailed("g", "image could not be loaded");
    EXPECT_EQ(st.session.errorText, "Star Raiders: image could not be loaded");
    EXPECT_EQ(st.hostedGames[0].lastError, "image could not be loaded");
    EXPECT_FALSE(st.hostedGames[0].enabled);
    EXPECT_FALSE(st.hostedGames[0].peerConnectingAnnounced);
    // The report fills in the error text but does not open a screen by itself.
    EXPECT_EQ(st.screen, Screen::None);
    // Without a session a reset is not asked about.
    EXPECT_FALSE(QVNetplayUI_TryConfirmResetEndsSession(nullptr, [] {}));
}

}  // namespace netplayui_poll_test
