/*
 * Resolves host paths through their links and decides whether the result lies inside a shared
 * folder. Callers first obtain the folder's resolved form, test each path against it, and then
 * open the resolved path they got back. An empty string stands for failure throughout, and the
 * containment test rejects it.
 */
#include <devices/host/hostpath.h>

#include <base/exception.h>
#include <base/text.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

KQStringW RealPath(const wchar_t* path) {
    // With a null buffer realpath allocates the result, which is why it is freed below.
    char* r = realpath(KQTextWToHost(path, -1).c_str(), nullptr);
    if (!r)
        return KQStringW();
    KQStringW w = KQTextHostToW(r, -1);
    free(r);
    return w;
}

bool IsWithin(const KQStringW& resolvedFolder, KQStringW path) {
    if (resolvedFolder.empty() || path.empty())
        return false;
    // The closing '/' makes the prefix test stop at whole components: "/srv/ab" is not within
    // "/srv/a/", while "/srv/a" itself is.
    if (path.back() != L'/')
        path += L'/';
    return path.starts_with(resolvedFolder.span());
}

}  // namespace

KQStringW QVHostFolderResolve(const wchar_t* folder) {
    if (!folder || !*folder)
        return KQStringW();
    KQStringW r = RealPath(folder);
    struct stat st;
    if (r.empty() || stat(KQTextWToHost(r.c_str(), -1).c_str(), &st) || !S_ISDIR(st.st_mode))
        return KQStringW();
    if (r.back() != L'/')
        r += L'/';
    return r;
}

bool QVHostPathResolveInside(const KQStringW& resolvedFolder, const wchar_t* path, bool mayCreate,
                             KQStringW& resolved) {
    KQStringW p(path);
    // Trailing slashes would leave an empty last component for the split below.
    while (p.size() > 1 && p.back() == L'/')
        p.pop_back();
    KQStringW real = RealPath(p.c_str());
    if (!real.empty()) {
        if (!IsWithin(resolvedFolder, real))
            return false;
        resolved = real;
        return true;
    }
    if (!mayCreate)
        return false;
    struct stat st;
    if (!lstat(KQTextWToHost(p.c_str(), -1).c_str(), &st))
        return false;  // present but unresolvable: a dangling or looping link
    const size_t slash = p.rfind(L'/');
    if (slash == KQStringW::npos || slash + 1 >= p.size())
        return false;
    const KQStringW name = p.substr((uint32)slash + 1);
    if (name == L"." || name == L"..")
        return false;
    // Only the parent can be resolved, since the entry itself does not exist yet. The new name is
    // then joined to the parent's real location.
    KQStringW parent = RealPath(slash ? p.substr(0, (uint32)slash).c_str() : L"/");
    if (parent.empty() || !IsWithin(resolvedFolder, parent))
        return false;
    if (parent.back() != L'/')
        parent += L'/';
    resolved = parent + name;
    return true;
}

int QVHostPathOpen(const KQStringW& resolved, int flags) {
    // The path is already resolved, so a link found in its last place appeared afterwards and
    // makes the open fail. The mode matters only when a file is created.
    return open(KQTextWToHost(resolved.c_str(), -1).c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
}

void QVHostPathMoveNoReplace(const wchar_t* from, const wchar_t* to) {
    const KQStringA from8 = KQTextWToHost(from, -1);
    const KQStringA to8 = KQTextWToHost(to, -1);
    if (!renameat2(AT_FDCWD, from8.c_str(), AT_FDCWD, to8.c_str(), RENAME_NOREPLACE))
        return;
    // Saved at once because the calls below change errno.
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace form: check, then move.
        struct stat st;
        if (!lstat(to8.c_str(), &st))
            err = EEXIST;
        else if (!rename(from8.c_str(), to8.c_str()))
            return;
        else
            err = errno;
    }
    throw KQException("Cannot move file: %s", strerror(err));
}
