// The browser's lobby requests: endpoints from lobby URLs, list and statistics requests per
// enabled HTTP lobby of a lobby.ini the test writes, the statistics batch, https entries
// skipped, and the browser's search test.
#include "netplaytestsupport.h"

#include <frontend/ui/netplay/lobbyrequests.h>
#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace netplayui_test {

using namespace QVNetplayUI;

TEST(NetplayLobbyEndpoint, FromTheUrlAlone) {
    struct Case {
        const char* url;
        const char* host;
        uint16 port;
    };
    const Case cases[] = {
        {"http://lobby.example:8080/v1/x", "lobby.example", 8080},
        {"http://lobby.example", "lobby.example", 80},
        {"http://lobby.example/path:99", "lobby.example", 80},
        {"lobby.example:81", "lobby.example", 81},
        {"http://:8080", "", 8080},
        {"http:///path", "", 80},
        {"http://:", "", 0},
        {":", "", 0},
        {"", "", 80},
        {"http://host:99999", "host", 0},  // no port rather than a wrapped one
        {"http://host:65535", "host", 65535},
        {"http://host: +81x", "host", 81},
        {"http://host:-81", "host", 0},
        {"http://[::1]:8080", "[::1]", 8080},
        {"HTTP://host:5", "HTTP", 0},  // only "http://" is removed
        {"ftp://host:21", "ftp", 0},
    };
    for (const Case& c : cases) {
        QVNetplay::LobbyEntry e;
        e.url = c.url;
        e.port = 1234;  // the directory's port is not used for HTTP lobbies
        const QVNetplay::LobbyEndpoint ep = EndpointForLobby(e);
        EXPECT_EQ(ep.host, c.host) << c.url;
        EXPECT_EQ(ep.port, c.port) << c.url;
        EXPECT_EQ(ep.timeoutMs, 5000u) << c.url;
    }
}

TEST(NetplayLobbySearch, FoldsTheFieldOnly) {
    EXPECT_TRUE(SessionFieldMatchesSearch("STAR RAIDERS", "star"));
    EXPECT_TRUE(SessionFieldMatchesSearch("anything", ""));
    EXPECT_TRUE(SessionFieldMatchesSearch("", ""));
    EXPECT_FALSE(SessionFieldMatchesSearch("", "a"));
    EXPECT_FALSE(SessionFieldMatchesSearch("Star", "STAR"));  // the caller lowers the search
    EXPECT_TRUE(SessionFieldMatchesSearch("\xC3\x89toile Run", "\xC3\x89toile"));
    EXPECT_FALSE(SessionFieldMatchesSearch("\xC3\x89toile", "\xC3\xA9toile"));
}

class NetplayLobbyRequestsTest : public testing::Test {
protected:
    void SetUp() override { GetWorker().Start(); }
    void TearDown() override { GetWorker().Stop(); }
    // The sections of the results of the requests posted so far (all against closed ports).
    std::vector<std::string> Sections(size_t expected) {
        std::vector<std::string> out;
        for (int i = 0; i < 500 && (out.size() < expected || GetWorker().InFlightCount() != 0); ++i) {
            GetWorker().Poll([&](LobbyResult& r) { out.push_back(r.section + (r.kind == LobbyRequestKind::Stats ? "/stats" : "/list")); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }

    ScopedNetplaySettings mSettings;
};

TEST_F(NetplayLobbyRequestsTest, ListAndStatisticsPerEnabledHttpLobby) {
    mSettings.WriteLobbyIni("[a]\nname = A\nurl = http://127.0.0.1:1\n"
                            "[off]\nurl = http://127.0.0.1:1\nenabled = false\n"
                            "[lan]\ntransport = udp-broadcast\nport = 26101\n"
                            "[tls]\nname = T\nurl = https://127.0.0.1:1\n"
                            "[b]\nname = B\nurl = http://127.0.0.1:1/x\n");
    State& st = GetState();
    st.statsSum.sessions = 9;
    QVNetplayUI_EnqueueBrowserRefresh();
    QVNetplayUI_EnqueueStatsRefresh();
    EXPECT_EQ(st.statsPending, 2);
    EXPECT_EQ(st.statsSum.sessions, 0);
    QVNetplayUI_EnqueueStatsRefresh();  // the batch is open: nothing more
    EXPECT_EQ(Sections(4), std::vector<std::string>({"A/list", "B/list", "A/stats", "B/stats"}));
    st.statsPending = 1;  // one answer still missing
    QVNetplayUI_EnqueueStatsRefresh();
    EXPECT_TRUE(Sections(0).empty());
    st.statsPending = 0;

    mSettings.WriteLobbyIni("[lan]\ntransport = lan\nport = 26101\nenabled = true\n"
                            "[tls]\nurl = https://lobby.example\n");
    QVNetplayUI_EnqueueBrowserRefresh();
    QVNetplayUI_EnqueueStatsRefresh();
    EXPECT_EQ(st.statsPending, 0);
    EXPECT_TRUE(Sections(0).empty());

    // Posts refused by a stopped worker open no batch.
    mSettings.WriteLobbyIni("[a]\nurl = http://127.0.0.1:1\n");
    GetWorker().Stop();
    QVNetplayUI_EnqueueStatsRefresh();
    EXPECT_EQ(st.statsPending, 0);
}

}  // namespace netplayui_test
