// Online-play notices: desktop posts recorded by python3-dbusmock's notification daemon on a
// private session bus, the channel skipped without a bus, and the chime written by SDL's disk
// audio driver.

#include <frontend/platform/netplaynotify.h>
#include <frontend/ui/netplay/netplayui.h>
#include "frontend/ui/netplay/netplaytestsupport.h"

#include "netplay/childprocess.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace QVNetplay;
using qvnetplaytest::ChildProcess;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = getenv(name)) {
            mHad = true;
            mOld = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mHad)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName, mOld;
    bool mHad = false;
};

// A private session bus with the recording notification service on it.
class NotifyBusTest : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvnotifyXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mDir = dir;
        mBus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        mAddress = mBus->ReadLine();
        ASSERT_EQ(mAddress.rfind("unix:", 0), 0u) << mAddress;
        mEnv = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", mAddress.c_str());
        mLog = mDir + "/notify.log";
        mDaemon = std::make_unique<ChildProcess>(std::vector<std::string>{
            QV_PYTHON3, "-m", "dbusmock", "--template", "notification_daemon", "-l", mLog});
        // Until the service owns its name on the bus (bounded).
        bool owned = false;
        for (int i = 0; i < 100 && !owned; ++i) {
            owned = system(("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null "
                            "| grep -q 'boolean true'"))
                    == 0;
            if (!owned)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(owned);
    }
    void TearDown() override {
        Shutdown();
        mDaemon.reset();
        mEnv.reset();
        mBus.reset();
        std::remove(mLog.c_str());
        rmdir(mDir.c_str());
    }

    // The daemon's log once it holds `count` posts (bounded wait).
    std::vector<std::string> Posts(size_t count) {
        std::vector<std::string> posts;
        for (int i = 0; i < 100; ++i) {
            posts.clear();
            std::istringstream lines(ReadFile(mLog));
            std::string line;
            while (std::getline(lines, line)) {
                const size_t at = line.find(" Notify ");
                if (at != std::string::npos)
                    posts.push_back(line.substr(at + 8));
            }
            if (posts.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return posts;
    }

    std::string mDir, mAddress, mLog;
    std::unique_ptr<ChildProcess> mBus, mDaemon;
    std::unique_ptr<ScopedEnv> mEnv;
};

TEST_F(NotifyBusTest, PostsReachTheServiceOnlyWhileInitialised) {
    NotifyPrefs desktop;
    desktop.desktopNotification = true;
    EXPECT_EQ(Notify("before", "init", desktop), 0);
    EXPECT_TRUE(Initialize(nullptr));
    EXPECT_TRUE(Initialize("ignored the second time"));
    EXPECT_EQ(Notify("Join request", "bob \"wants\" to join", desktop), 1);
    EXPECT_EQ(Notify(nullptr, nullptr, desktop), 1);
    EXPECT_EQ(Notify("Caf\xC3\xA9", "bad \xFF byte", desktop), 1);
    NotifyPrefs none;
    EXPECT_EQ(Notify("off", "off", none), 0);
    NotifyPrefs flashOnly;
    flashOnly.flashWindow = true;  // no window set
    EXPECT_EQ(Notify("no", "window", flashOnly), 0);
    NotifyPrefs chimeOnly;
    chimeOnly.chime = true;  // no samples set
    EXPECT_EQ(Notify("no", "samples", chimeOnly), 0);
    const std::vector<std::string> posts = Posts(3);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0], "\"QuelvanSDL\" 0 \"\" \"Join request\" \"bob \"wants\" to join\" [] {} -1");
    EXPECT_EQ(posts[1], "\"QuelvanSDL\" 0 \"\" \"QuelvanSDL\" \"\" [] {} -1");
    EXPECT_EQ(posts[2], "\"QuelvanSDL\" 0 \"\" \"Caf\xC3\xA9\" \"bad ? byte\" [] {} -1");
    Shutdown();
    EXPECT_EQ(Notify("after", "shutdown", desktop), 0);
    Initialize(nullptr);
    EXPECT_EQ(Notify("marker", "", desktop), 1);
    const std::vector<std::string> after = Posts(4);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3], "\"QuelvanSDL\" 0 \"\" \"marker\" \"\" [] {} -1");
}

// The online play UI's notices: a joiner's handle reaches the body as text, its markup escaped.
TEST_F(NotifyBusTest, OnlinePlayNoticesEscapeTheBodysMarkup) {
    netplayui_test::ScopedNetplaySettings settings;
    QVNetplayUI::GetState().notify = NotifyPrefs{false, true, false};
    EXPECT_TRUE(Initialize("QuelvanSDL"));
    QVNetplayUI_Notify("Join request", "Zed <b>%s</b> & co wants to join Star Raiders");
    const std::vector<std::string> posts = Posts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], "\"QuelvanSDL\" 0 \"\" \"Join request\" \"Zed &lt;b&gt;%s&lt;/b&gt; &amp; co wants to join "
                        "Star Raiders\" [] {} -1");
}

TEST_F(NotifyBusTest, WithoutABusTheCountDropsByOne) {
    static const int16 samples[64] = {1, 2, 3};
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    SetChimeSample(samples, 64, 44100);
    NotifyPrefs both;
    both.desktopNotification = true;
    both.chime = true;
    Initialize("QuelvanSDL");
    EXPECT_EQ(Notify("with", "bus", both), 2);
    Shutdown();
    // The chime's audio thread reads the environment: it is changed only while none runs.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    {
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedEnv noRuntime("XDG_RUNTIME_DIR", mDir.c_str());  // holds no bus socket
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Initialize(nullptr);
        SetChimeSample(samples, 64, 44100);
        EXPECT_EQ(Notify("without", "bus", both), 1);
        Shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    Initialize(nullptr);
    SetChimeSample(samples, 64, 44100);
    mDaemon.reset();  // a bus without the notification service
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = Notify("no", "service", both) == 1;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone);
    Shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST(NotifyChime, DiskDriverGetsTheSamplesAndTheStreamReopensOnlyForANewRate) {
    char dir[] = "/tmp/qvchimeXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/chime.raw";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", raw.c_str());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        std::vector<int16> samples(2205);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (int16)(1000 + (int)(i * 7 % 3000));
        const std::string pattern((const char*)samples.data(), samples.size() * 2);
        auto occurrences = [&]() {
            const std::string data = ReadFile(raw);
            size_t n = 0;
            for (size_t at = data.find(pattern); at != std::string::npos; at = data.find(pattern, at + 1))
                ++n;
            return n;
        };
        auto waitFor = [&](size_t n) {
            for (int i = 0; i < 100 && occurrences() < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return occurrences();
        };
        const uint32 opens = ChimeStreamOpenCount();
        SetChimeSample(samples.data(), samples.size(), 0);  // 0: 44,100 Hz
        NotifyPrefs chime;
        chime.chime = true;
        EXPECT_EQ(Notify("t", "b", chime), 1);
        EXPECT_EQ(waitFor(1), 1u);
        PlayChime();
        EXPECT_EQ(waitFor(2), 2u);
        EXPECT_EQ(ChimeStreamOpenCount(), opens + 1);  // one stream for both
        SetChimeSample(samples.data(), samples.size(), 22050);
        PlayChime();
        EXPECT_EQ(ChimeStreamOpenCount(), opens + 2);  // a new rate, a new stream (and file)
        EXPECT_EQ(waitFor(1), 1u);
        Shutdown();
        PlayChime();  // no samples
        EXPECT_EQ(ChimeStreamOpenCount(), opens + 2);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::remove(raw.c_str());
    rmdir(dir);
}

}  // namespace
