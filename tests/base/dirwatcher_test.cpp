#include <base/dirwatcher.h>
#include <base/text.h>
#include <base/timer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dirwatcher_test {

// Generous: the watcher polls once a second, and CI machines may be slow and loaded.
constexpr uint64 kDeadlineMs = 20000;

KQStringW W(const std::string& s) {
    return KQTextU8ToW(s.c_str(), -1);
}

class DirWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvwatchXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    std::string Path(const std::string& name) const { return mDir + "/" + name; }

    void Append(const std::string& name, size_t bytes) const {
        std::ofstream(Path(name), std::ios::binary | std::ios::app) << std::string(bytes, 'x');
    }

    void MakeDirs(const std::string& name) const { std::filesystem::create_directories(Path(name)); }

    // Sets the modification time (seconds and nanoseconds).
    void SetMTime(const std::string& name, time_t seconds, long nanoseconds = 0) const {
        const timespec times[2] = {{seconds, 0}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }

    std::string mDir;
};

// ---------------------------------------------------------------------------------------------

class RecordingCallback : public IKQFileWatcherCallback {
public:
    bool OnFileUpdated(const wchar_t* path) override {
        mPaths.push_back(path);
        return mAnswer;
    }

    std::vector<std::wstring> mPaths;
    bool mAnswer = true;
};

TEST_F(DirWatcherTest, FileWatcherReportsEachChangeOnce) {
    Append("cfg.xml", 10);
    SetMTime("cfg.xml", 1500000000);

    RecordingCallback cb;
    KQFileWatcher watcher;
    EXPECT_FALSE(watcher.IsActive());
    EXPECT_FALSE(watcher.Wait(0)) << "inactive";

    const KQStringW path = W(Path("cfg.xml"));
    watcher.Init(path.c_str(), &cb);
    EXPECT_TRUE(watcher.IsActive());
    EXPECT_FALSE(watcher.Wait(0));

    // Rewritten within the same second: the nanoseconds differ.
    SetMTime("cfg.xml", 1500000000, 500000000);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));
    ASSERT_EQ(cb.mPaths.size(), 1u);
    EXPECT_EQ(cb.mPaths[0], std::wstring(path.c_str()));

    // A coarse clock may give a rewrite the same time: the size still tells.
    Append("cfg.xml", 1);
    SetMTime("cfg.xml", 1500000000, 500000000);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));

    SetMTime("cfg.xml", 1500000001);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));
    EXPECT_EQ(cb.mPaths.size(), 3u);

    // Any difference counts, and an unhandled change is not reported again.
    cb.mAnswer = false;
    SetMTime("cfg.xml", 1400000000);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));
    EXPECT_EQ(cb.mPaths.size(), 4u);

    // Without a callback a change is still reported; removal is a change too.
    watcher.Init(path.c_str(), nullptr);
    ASSERT_EQ(unlink(Path("cfg.xml").c_str()), 0);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));

    watcher.Shutdown();
    EXPECT_FALSE(watcher.IsActive());
    Append("cfg.xml", 1);
    EXPECT_FALSE(watcher.Wait(0));
    EXPECT_EQ(cb.mPaths.size(), 4u);
}

TEST_F(DirWatcherTest, DirectoryTimeIsTheNewestOfTheFolderAndItsImmediateEntries) {
    MakeDirs("sub");
    Append("a.txt", 1);
    Append("sub/deep.txt", 1);
    ASSERT_EQ(symlink("a.txt", Path("link").c_str()), 0);
    SetMTime("sub/deep.txt", 1900000000);  // below the first level: ignored
    SetMTime("a.txt", 1300000000);
    SetMTime("link", 1800000000);          // the link itself: ignored, its target counts
    SetMTime("sub", 1200000000);
    SetMTime("", 1100000000);              // the folder itself

    const KQStringW dir = W(mDir);
    EXPECT_EQ(KQFileWatcher::GetDirectoryMaxMTime(dir.c_str()), 1300000000);
    EXPECT_EQ(KQFileWatcher::GetDirectoryMaxMTime(W(Path("missing")).c_str()), 0);

    RecordingCallback cb;
    KQFileWatcher watcher;
    watcher.InitDir(dir.c_str(), true, &cb);
    EXPECT_FALSE(watcher.Wait(0));

    SetMTime("sub/deep.txt", 1950000000);
    EXPECT_FALSE(watcher.Wait(0)) << "subfolders are not looked into";

    SetMTime("sub", 1350000000);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));
    ASSERT_EQ(cb.mPaths.size(), 1u);
    EXPECT_EQ(cb.mPaths[0], std::wstring(dir.c_str()));

    // Below the second, and an entry's size with its time put back.
    SetMTime("sub", 1350000000, 1);
    EXPECT_TRUE(watcher.Wait(0));
    Append("a.txt", 5);
    SetMTime("a.txt", 1300000000);
    EXPECT_TRUE(watcher.Wait(0));
    EXPECT_FALSE(watcher.Wait(0));
    EXPECT_EQ(cb.mPaths.size(), 3u);
}

// ---------------------------------------------------------------------------------------------

// Exposes the fingerprint the watcher thread compares from one scan to the next.
class FingerprintProbe : public QVDirectoryWatcher {
public:
    using QVDirectoryWatcher::ComputeFingerprint;
    using QVDirectoryWatcher::Fingerprint;
};

TEST_F(DirWatcherTest, FingerprintFollowsTheTreeToEightLevels) {
    // The watched folder is l1, so l2 is at the first level and l9 at the eighth: l9 is
    // hashed but not entered.
    std::string path = "l1";
    std::string level7, level8;  // the folders at the seventh and eighth levels
    for (int i = 2; i <= 9; ++i) {
        path += "/l" + std::to_string(i);
        MakeDirs(path);
        if (i == 8)
            level7 = path;
        if (i == 9)
            level8 = path;
    }
    Append(level7 + "/at8.bin", 1);
    Append(level8 + "/at9.bin", 1);
    Append("l1/l2/at2.bin", 1);
    Append("l1/at1.bin", 1);
    MakeDirs("outside");
    Append("outside/x.bin", 1);
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("l1/outlink").c_str()), 0);
    ASSERT_EQ(symlink(".", Path("l1/loop").c_str()), 0);

    const KQStringW root = W(mDir + "/l1");
    using Probe = FingerprintProbe;
    const Probe::Fingerprint flat = Probe::ComputeFingerprint(root.c_str(), false);
    const Probe::Fingerprint tree = Probe::ComputeFingerprint(root.c_str(), true);
    EXPECT_NE(flat, Probe::Fingerprint()) << "entries add into the sum";
    EXPECT_NE(flat, tree);
    EXPECT_EQ(Probe::ComputeFingerprint(root.c_str(), false), flat) << "stable while nothing changes";
    EXPECT_EQ(Probe::ComputeFingerprint(root.c_str(), true), tree);
    EXPECT_EQ(Probe::ComputeFingerprint(W(Path("missing")).c_str(), true), Probe::Fingerprint());

    // Writing into a file leaves its folder's times alone, so only the file's entry changes.
    struct Case {
        std::string file;
        bool seenFlat, seenTree;
    };
    const Case cases[] = {
        {"l1/at1.bin", true, true},
        {"l1/l2/at2.bin", false, true},
        {level7 + "/at8.bin", false, true},
        {level8 + "/at9.bin", false, false},
        {"outside/x.bin", false, false},  // behind a link
    };
    Probe::Fingerprint lastFlat = flat, lastTree = tree;
    for (const Case& c : cases) {
        Append(c.file, 1);
        const Probe::Fingerprint f = Probe::ComputeFingerprint(root.c_str(), false);
        const Probe::Fingerprint t = Probe::ComputeFingerprint(root.c_str(), true);
        EXPECT_EQ(f != lastFlat, c.seenFlat) << c.file;
        EXPECT_EQ(t != lastTree, c.seenTree) << c.file;
        lastFlat = f;
        lastTree = t;
    }

    // A rewrite within the same second, of the same size, differs below the second.
    {
        const Probe::Fingerprint before = Probe::ComputeFingerprint(root.c_str(), false);
        SetMTime("l1/at1.bin", 1600000000, 100);
        const Probe::Fingerprint first = Probe::ComputeFingerprint(root.c_str(), false);
        SetMTime("l1/at1.bin", 1600000000, 200);
        const Probe::Fingerprint second = Probe::ComputeFingerprint(root.c_str(), false);
        EXPECT_NE(first, before);
        EXPECT_NE(second, first);
    }

    // A rename changes the entry's path; its size and times may stay the same.
    const Probe::Fingerprint before = Probe::ComputeFingerprint(root.c_str(), true);
    std::filesystem::rename(Path(level7 + "/at8.bin"), Path(level7 + "/renamed.bin"));
    EXPECT_NE(Probe::ComputeFingerprint(root.c_str(), true), before);
}

// Names of the threads of this process, as the system shows them.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

bool HasWatcherThread() {
    for (const std::string& name : ThreadNames()) {
        if (name == "Quelvan directo")  // the name cut to the system's 15 characters
            return true;
    }
    return false;
}

// Polls until pred holds or the deadline passes.
template<class Pred>
bool WaitFor(Pred pred, uint64 ms = kDeadlineMs) {
    const uint64 deadline = KQGetCurrentTick64() + ms;
    while (!pred()) {
        if (KQGetCurrentTick64() > deadline)
            return false;
        KQThreadSleep(5);
    }
    return true;
}

// The system lists a thread until it has finished exiting, which on a busy machine can be a
// moment after the join has returned (the join only waits for the thread to let go of its
// memory).
bool WatcherThreadGone() {
    return WaitFor([] { return !HasWatcherThread(); }, 1000);
}

TEST_F(DirWatcherTest, WatcherReportsAChangeOnceWithinAPollingPeriod) {
    MakeDirs("sub");
    Append("sub/file.bin", 1);

    ASSERT_TRUE(WatcherThreadGone());
    QVDirectoryWatcher watcher;
    watcher.Init(W(mDir).c_str(), true);
    ASSERT_TRUE(WaitFor(HasWatcherThread));

    // The first scan only records the tree. Anything reported within the next period would be
    // a false change (on a loaded machine the first scan may come later: then this checks less).
    EXPECT_FALSE(WaitFor([&] { return watcher.CheckForChanges(); }, 1300));

    // The change lies in a subfolder. Should the first scan have come after it, the next
    // change is seen, so each retry makes one.
    int round = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (round++ % 400 == 0)
            Append("sub/file.bin", 1);
        return watcher.CheckForChanges();
    }));
    EXPECT_FALSE(watcher.CheckForChanges()) << "reported once";

    // The list form: a change of everything comes with an empty list; otherwise the list is
    // emptied and the result is false.
    kqfastvector<wchar_t> list{L'x', 0};
    EXPECT_FALSE(watcher.CheckForChanges(list));
    EXPECT_TRUE(list.empty());

    Append("new.bin", 1);
    list = {L'x', 0};
    ASSERT_TRUE(WaitFor([&] { return watcher.CheckForChanges(list); }));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(watcher.CheckForChanges(list));

    watcher.NotifyAllChanged();
    EXPECT_TRUE(watcher.CheckForChanges());
    EXPECT_FALSE(watcher.CheckForChanges());

    // Shutdown ends the thread without waiting out the period.
    const uint64 t0 = KQGetCurrentTick64();
    watcher.Shutdown();
    EXPECT_LT(KQGetCurrentTick64() - t0, 900u);
    EXPECT_FALSE(watcher.isThreadActive());
    EXPECT_TRUE(WatcherThreadGone());

    watcher.Shutdown();  // twice is harmless
}

TEST_F(DirWatcherTest, InitAgainWatchesTheNewFolder) {
    MakeDirs("first");
    MakeDirs("second");

    QVDirectoryWatcher watcher;
    watcher.Init(W(Path("first")).c_str(), false);
    watcher.Init(W(Path("second")).c_str(), false);
    ASSERT_TRUE(WaitFor(HasWatcherThread));

    int round = 0;
    ASSERT_TRUE(WaitFor([&] {
        if (round++ % 400 == 0)
            Append("second/n" + std::to_string(round) + ".bin", 1);
        return watcher.CheckForChanges();
    }));
    // The destructor stops the thread.
}

}  // namespace dirwatcher_test
