#include <frontend/automation/unixlisten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace QVAutomation {

namespace {

bool IsOwnSocket(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

std::string Failure(const char* step, int error) {
    std::string text = step;
    text += " failed: ";
    text += strerror(error);
    return text;
}

// A short hidden name beside the path; empty when even that does not fit, and the socket is then
// bound in place.
std::string TemporaryName(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name += ".qv";
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (unsigned long pid = (unsigned long)getpid(); pid; pid /= 36)
        name += kDigits[pid % 36];
    return name.size() <= kMaxUnixSocketPath && name != path ? name : std::string();
}

}  // namespace

int ListenUnixSocket(const std::string& path, int backlog, std::string& error) {
    if (path.empty() || path.size() > kMaxUnixSocketPath) {
        error = "socket path too long: " + path;
        return -1;
    }
    const std::string temporary = TemporaryName(path);
    // A leftover of an earlier process with this id; anything else of that name stays.
    if (!temporary.empty() && IsOwnSocket(temporary))
        unlink(temporary.c_str());
    const std::string& bindPath = temporary.empty() ? path : temporary;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = Failure("socket", errno);
        return -1;
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, bindPath.data(), bindPath.size());
    // Born with mode 0600: nobody else can connect between bind and the chmod.
    const mode_t oldMask = umask(0177);
    const int bound = bind(fd, (const sockaddr*)&addr, sizeof addr);
    const int bindError = errno;
    umask(oldMask);
    if (bound != 0) {
        error = Failure("bind", bindError);
        close(fd);
        return -1;
    }
    const char* failed = nullptr;
    if (chmod(bindPath.c_str(), 0600) != 0)
        failed = "chmod";
    else if (listen(fd, backlog) != 0)
        failed = "listen";
    else if (const int flags = fcntl(fd, F_GETFL, 0); flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        failed = "fcntl";
    else if (!temporary.empty() && rename(temporary.c_str(), path.c_str()) != 0)
        failed = "rename";
    if (failed) {
        error = Failure(failed, errno);
        close(fd);
        unlink(bindPath.c_str());
        return -1;
    }
    return fd;
}

}  // namespace QVAutomation
