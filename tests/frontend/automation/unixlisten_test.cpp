// The automation servers' Unix socket: its file shows up at the path only by a rename once the
// socket listens (never by a create at the path), with mode 0600, and nothing else is left beside it.
#include <frontend/automation/unixlisten.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace unixlisten_test {

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

bool Connects(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.data(), path.size());
    const bool ok = connect(fd, (const sockaddr*)&addr, sizeof addr) == 0;
    close(fd);
    return ok;
}

// The events of the directory naming the file, in order: 'C' created, 'M' moved in.
std::string ArrivalsOf(int watch, const std::string& name) {
    std::string arrivals;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len && name == e->name)
                arrivals += (e->mask & IN_CREATE) ? 'C' : (e->mask & IN_MOVED_TO) ? 'M' : '?';
            at += sizeof(inotify_event) + e->len;
        }
    }
    return arrivals;
}

TEST(UnixListen, TheFileArrivesListeningByRenameAndAloneInItsFolder) {
    QVTestTempDir dir("qvlisten"), other("qvlisten");
    // A folder so deep that no temporary name fits beside a one-letter socket: bound in place.
    const std::string deep = other / std::string(QVAutomation::kMaxUnixSocketPath - 3 - (other / "").size(), 'd') + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    struct Case {
        std::string mFolder;
        std::string mName;
        std::string mArrivals;
    };
    const std::string longest(QVAutomation::kMaxUnixSocketPath - (dir / "").size(), 'n');
    for (const Case& c : {Case{dir / "", "server.sock", "M"}, Case{dir / "", longest, "M"}, Case{deep, "s", "C"}}) {
        const std::string& folder = c.mFolder;
        const std::string path = folder + c.mName;
        ASSERT_LE(path.size(), QVAutomation::kMaxUnixSocketPath);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        std::string error;
        const int fd = QVAutomation::ListenUnixSocket(path, 1, error);
        ASSERT_GE(fd, 0) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(ArrivalsOf(watch, c.mName), c.mArrivals) << c.mName.size();
        close(watch);
        EXPECT_EQ(Names(folder), std::set<std::string>{c.mName});
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(Connects(path));
        close(fd);
        unlink(path.c_str());
    }
}

TEST(UnixListen, FailuresLeaveNothingAndSayWhichStep) {
    QVTestTempDir dir("qvlisten");
    const std::string folder = dir / "";
    std::string error;
    EXPECT_EQ(QVAutomation::ListenUnixSocket(folder + std::string(QVAutomation::kMaxUnixSocketPath, 'x'), 1, error), -1);
    EXPECT_EQ(error.rfind("socket path too long: ", 0), 0u) << error;
    // A folder that does not exist: the bind fails.
    error.clear();
    EXPECT_EQ(QVAutomation::ListenUnixSocket(folder + "missing/server.sock", 1, error), -1);
    EXPECT_EQ(error, std::string("bind failed: ") + strerror(ENOENT));
    // A folder in the way of the final name: the rename fails, and the temporary goes again.
    ASSERT_EQ(mkdir((folder + "taken").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "taken/x").c_str(), 0700), 0);
    error.clear();
    EXPECT_EQ(QVAutomation::ListenUnixSocket(folder + "taken", 1, error), -1);
    EXPECT_EQ(error.rfind("rename failed: ", 0), 0u) << error;
    EXPECT_EQ(Names(folder), std::set<std::string>{"taken"});
}

}  // namespace unixlisten_test
