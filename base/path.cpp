/*
 * Splits, joins and normalises paths as plain text, then wraps the POSIX calls that act on them.
 * The splitting logic is written once as templates in the unnamed namespace, and the public wide
 * and narrow overloads forward to it. Canonical paths come from KQParsedPath, which works on the
 * text alone, while KQGetFullPath asks the system and so depends on what exists on disk. The
 * file-system functions convert their path with ToHost on each call and keep no state between
 * calls. Depending on the function, a failure shows up as a KQException with the errno text, as a
 * special return value, or not at all.
 */
#include <base/path.h>

#include <base/date.h>
#include <base/exception.h>
#include <base/text.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template<class T>
inline bool IsSeparator(T c) {
    return c == '/' || c == '\\';
}

// The system's form of a path (base/text.h, host text); null reads as empty.
KQStringA ToHost(const wchar_t* path) {
    return KQTextWToHost(path, -1);
}

// Scans forward and remembers the position after the latest separator, so one pass finds the name
// without knowing the length. A path ending in a separator yields an empty name: "a/b/" returns
// the terminating NUL.
template<class T>
const T* SplitPath(const T* s) {
    const T* name = s;
    for (; *s; ++s)
        if (IsSeparator(*s))
            name = s + 1;
    return name;
}

// A leading separator counts as the first one: "/a/b" gives "a/b", and "a/b" gives "b".
template<class T>
const T* SplitFirstDir(const T* s) {
    for (; *s; ++s)
        if (IsSeparator(*s))
            return s + 1;
    return s;
}

// Index just after the last separator of [b, e), or 0.
template<class T>
size_t NameOffset(const T* b, const T* e) {
    // p starts one past the last character and the test reads p[-1], so an empty range is never
    // dereferenced. For "a/b.c" the scan stops at p = b + 2 and returns 2, the index of 'b'.
    for (const T* p = e; p != b; --p)
        if (IsSeparator(p[-1]))
            return (size_t)(p - b);
    return 0;
}

template<class S>
S SplitPathLeft(const S& s) {
    const size_t off = NameOffset(s.begin(), s.end());
    // off counts the separator, so off - 1 drops it: "a/b/c" has off 4 and yields the three
    // characters "a/b". Both 0 (no separator) and 1 (only a leading one) give an empty result.
    return off > 1 ? S(s.begin(), off - 1) : S();
}

template<class S>
S SplitPathRight(const S& s) {
    const size_t off = NameOffset(s.begin(), s.end());
    return S(s.begin() + off, s.end());
}

// Unlike SplitPathLeft this keeps the separator, so "/x" gives "/" here but an empty string there.
// It must cut at the same offset as SplitPathRightSpan for the two halves to add up to the whole
// path.
template<class Span>
Span SplitPathLeftSpan(const Span& s) {
    return Span(s.begin(), s.begin() + NameOffset(s.begin(), s.end()));
}

template<class Span>
Span SplitPathRightSpan(const Span& s) {
    return Span(s.begin() + NameOffset(s.begin(), s.end()), s.end());
}

template<class T>
const T* SplitRoot(const T* s) {
    return *s == '/' ? s + 1 : s;
}

// The last '.' after the last separator, or the end.
template<class T>
const T* SplitExt(const T* b, const T* e) {
    // Bounding the scan by the name keeps a dot in a directory from being taken for an extension:
    // "dir.d/file" has its name at offset 6, no '.' after it, and so returns the end.
    const T* name = b + NameOffset(b, e);
    for (const T* p = e; p != name; --p)
        if (p[-1] == '.')
            return p - 1;
    return e;
}

template<class T>
const T* SplitExt(const T* s) {
    const T* e = s;
    while (*e)
        ++e;
    return SplitExt(s, e);
}

// Backward scan that also gives up at ':'.
template<class T>
const T* SplitExtSpan(const T* b, const T* e) {
    // Here the separators are met during the scan itself, so NameOffset is not needed. The ':'
    // makes the result differ from SplitExt: for "x.y:z" this returns the end, while SplitExt
    // returns ".y:z".
    for (const T* p = e; p != b; --p) {
        const T c = p[-1];
        if (c == '.')
            return p - 1;
        if (c == '/' || c == '\\' || c == ':')
            break;
    }
    return e;
}

template<class T>
inline uint32 FoldCase(T c) {
    // The C library's tolower, which folds only ASCII letters without a locale; applied to
    // ASCII only so that wide characters never reach it.
    const uint32 v = sizeof(T) == 1 ? (uint32)(unsigned char)c : (uint32)c;
    // Characters from 0x80 up are returned as they are, so accented letters match only in the same
    // case.
    return v < 0x80 ? (uint32)tolower((int)v) : v;
}

// Walks pattern and name together and recurses only at a '*'. The whole name has to be consumed,
// so "a?" matches "ab" but neither "a" nor "abc".
template<class T>
bool WildMatch(const T* pat, const T* name) {
    for (;;) {
        const T pc = *pat;
        if (pc == '*') {
            // A run of stars means the same as one, and skipping it whole avoids a level of
            // recursion per star. If nothing follows, the rest of the name matches, even when it
            // is empty.
            while (*pat == '*')
                ++pat;
            if (!*pat)
                return true;
            // Tries the rest of the pattern at each remaining position. With "*.atr" and "a.b.atr"
            // it fails at "a.b.atr", ".b.atr" and "b.atr", then matches at ".atr". The empty tail
            // need not be tried, because the pattern now starts with a character that must consume
            // one.
            for (; *name; ++name)
                if (WildMatch(pat, name))
                    return true;
            return false;
        }
        if (!pc)
            return !*name;
        if (!*name)
            return false;
        if (pc != '?' && FoldCase(pc) != FoldCase(*name))
            return false;
        ++pat;
        ++name;
    }
}

// Only the path is reduced to its name, not the pattern. A pattern containing '/' or '\' therefore
// never matches, since the name holds neither.
template<class T>
bool WildMatchPath(const T* pattern, const T* path) {
    return WildMatch(pattern, SplitPath(path));
}

// stat follows links, so a link whose target is gone counts as a failure and its callers treat the
// path as absent.
bool StatPath(const wchar_t* path, struct stat& st) {
    return stat(ToHost(path).c_str(), &st) == 0;
}

}  // namespace

// --- Taking paths apart

const wchar_t* KQFileSplitPath(const wchar_t* path) { return SplitPath(path); }
const char* KQFileSplitPath(const char* path) { return SplitPath(path); }
const wchar_t* KQFileSplitFirstDir(const wchar_t* path) { return SplitFirstDir(path); }
const char* KQFileSplitFirstDir(const char* path) { return SplitFirstDir(path); }

KQStringW KQFileSplitPathLeft(const KQStringW& path) { return SplitPathLeft(path); }
KQStringA KQFileSplitPathLeft(const KQStringA& path) { return SplitPathLeft(path); }
KQStringW KQFileSplitPathRight(const KQStringW& path) { return SplitPathRight(path); }
KQStringA KQFileSplitPathRight(const KQStringA& path) { return SplitPathRight(path); }

KQStringSpanW KQFileSplitPathLeftSpan(const KQStringSpanW& path) { return SplitPathLeftSpan(path); }
KQStringSpanA KQFileSplitPathLeftSpan(const KQStringSpanA& path) { return SplitPathLeftSpan(path); }
KQStringSpanW KQFileSplitPathRightSpan(const KQStringSpanW& path) { return SplitPathRightSpan(path); }
KQStringSpanA KQFileSplitPathRightSpan(const KQStringSpanA& path) { return SplitPathRightSpan(path); }

const wchar_t* KQFileSplitRoot(const wchar_t* path) { return SplitRoot(path); }
const char* KQFileSplitRoot(const char* path) { return SplitRoot(path); }
// The range pairs a pointer derived from c_str() with end(), so both must refer to the same string
// object. Just one '/' is removed: "//a" becomes "/a".
KQStringW KQFileSplitRoot(const KQStringW& path) { return KQStringW(SplitRoot(path.c_str()), path.end()); }
KQStringA KQFileSplitRoot(const KQStringA& path) { return KQStringA(SplitRoot(path.c_str()), path.end()); }

const wchar_t* KQFileSplitExt(const wchar_t* path) { return SplitExt(path); }
const char* KQFileSplitExt(const char* path) { return SplitExt(path); }

KQStringW KQFileSplitExtLeft(const KQStringW& path) {
    return KQStringW(path.begin(), SplitExt(path.begin(), path.end()));
}
KQStringA KQFileSplitExtLeft(const KQStringA& path) {
    return KQStringA(path.begin(), SplitExt(path.begin(), path.end()));
}
KQStringW KQFileSplitExtRight(const KQStringW& path) {
    return KQStringW(SplitExt(path.begin(), path.end()), path.end());
}
KQStringA KQFileSplitExtRight(const KQStringA& path) {
    return KQStringA(SplitExt(path.begin(), path.end()), path.end());
}

KQStringSpanW KQFileSplitExtLeftSpan(const KQStringSpanW& path) {
    return KQStringSpanW(path.begin(), SplitExtSpan(path.begin(), path.end()));
}
KQStringSpanA KQFileSplitExtLeftSpan(const KQStringSpanA& path) {
    return KQStringSpanA(path.begin(), SplitExtSpan(path.begin(), path.end()));
}
KQStringSpanW KQFileSplitExtRightSpan(const KQStringSpanW& path) {
    return KQStringSpanW(SplitExtSpan(path.begin(), path.end()), path.end());
}
KQStringSpanA KQFileSplitExtRightSpan(const KQStringSpanA& path) {
    return KQStringSpanA(SplitExtSpan(path.begin(), path.end()), path.end());
}

// --- Joining and comparing

KQStringW KQMakePath(const KQStringSpanW& dir, const KQStringSpanW& name) {
    KQStringW r;
    // This return also guards the dir.back() call below, which needs at least one character.
    if (dir.empty()) {
        r.assign(name.data(), name.size());
        return r;
    }
    r.reserve(dir.size() + 1 + name.size());
    r.append(dir);
    // An empty name still gets the separator: "a" and "" give "a/".
    if (!IsSeparator(dir.back()))
        r.push_back(L'/');
    r.append(name);
    return r;
}

KQStringW KQMakePath(const wchar_t* dir, const wchar_t* name) {
    return KQMakePath(dir ? KQStringSpanW(dir) : KQStringSpanW(), name ? KQStringSpanW(name) : KQStringSpanW());
}

KQStringA KQMakePath(const char* dir, const char* name) {
    const KQStringSpanA d = dir ? KQStringSpanA(dir) : KQStringSpanA();
    const KQStringSpanA n = name ? KQStringSpanA(name) : KQStringSpanA();
    KQStringA r;
    if (d.empty()) {
        r.assign(n.data(), n.size());
        return r;
    }
    r.reserve(d.size() + 1 + n.size());
    r.append(d);
    if (!IsSeparator(d.back()))
        r.push_back('/');
    r.append(n);
    return r;
}

KQStringW& KQFileFixDirPath(KQStringW& path) {
    if (!path.empty() && path.back() != L'/')
        path.push_back(L'/');
    return path;
}

bool KQFileIsPathEqual(const wchar_t* a, const wchar_t* b) {
    return wcscmp(a ? a : L"", b ? b : L"") == 0;
}

// A leading '\' makes a path non-relative here, whereas KQParsedPath takes only a leading '/' as a
// root.
bool KQFileIsRelativePath(const wchar_t* path) {
    return path && !IsSeparator(path[0]);
}

// --- Normalising

KQParsedPath::KQParsedPath(const wchar_t* path) {
    if (!path)
        return;

    if (*path == L'/') {
        mbIsRelative = false;
        mRoot = L"/";
        ++path;
    }

    const wchar_t* start = path;
    for (const wchar_t* p = path;; ++p) {
        // The NUL ends a component just as a separator does, so the last one is added before the
        // loop breaks. "/a/./b/../c/" gets root "/" and adds a and b, drops b at "..", adds c, and
        // ignores the empty tail, leaving "/a/c".
        if (!*p || IsSeparator(*p)) {
            AddComponent(start, p);
            if (!*p)
                break;
            start = p + 1;
        }
    }
}

void KQParsedPath::AddComponent(const wchar_t* begin, const wchar_t* end) {
    const KQStringSpanW c(begin, end);
    if (c.empty() || c == L".")
        return;
    if (c == L"..") {
        // Never climbs above the start of the path.
        if (!mComponents.empty())
            mComponents.pop_back();
        return;
    }
    mComponents.emplace_back(c);
}

KQStringW KQParsedPath::ToString() const {
    KQStringW r(mRoot);
    bool first = true;
    for (const KQStringW& c : mComponents) {
        // mRoot already carries its own '/', so separators go only between components; a root
        // without components stays "/".
        if (!first)
            r.push_back(L'/');
        first = false;
        r += c;
    }
    return r;
}

KQStringW KQFileGetCanonicalPath(const wchar_t* path) {
    return KQParsedPath(path).ToString();
}

KQStringW KQFileResolvePath(const wchar_t* base, const wchar_t* path) {
    // An absolute path returns before any normalising, so "/a/../b" keeps its "..".
    if (!KQFileIsRelativePath(path))
        return KQStringW(path);

    KQStringW joined(base);
    // A doubled '/' does no harm, since the canonical form drops empty components. A ".." in path
    // can climb into base: "/a/b" with "../c" gives "/a/c".
    joined.push_back(L'/');
    joined += path;
    return KQFileGetCanonicalPath(joined.c_str());
}

KQStringW KQFileGetRelativePath(const wchar_t*, const wchar_t* path, bool) {
    return path ? KQStringW(path) : KQStringW();
}

KQStringW KQGetFullPath(const wchar_t* path) {
    // realpath allocates a buffer of the right size itself; a fixed buffer smaller than the
    // system's path limit would overflow on long paths.
    char* resolved = realpath(ToHost(path).c_str(), nullptr);
    // realpath also fails when the path does not exist, so a result equal to the input does not
    // show that the path was resolved.
    if (!resolved)
        return path ? KQStringW(path) : KQStringW();

    KQStringW r = KQTextHostToW(resolved, -1);
    free(resolved);
    return r;
}

KQStringW KQGetLongPath(const wchar_t* path) {
    return KQGetFullPath(path);
}

// --- File-system operations

bool KQDoesPathExist(const wchar_t* path) {
    struct stat st;
    return StatPath(path, st);
}

uint32 KQFileGetAttributes(const wchar_t* path) {
    struct stat st;
    if (!StatPath(path, st))
        return kKQFileAttr_Invalid;

    uint32 attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= kKQFileAttr_Directory;
    // Looks at the owner's bit alone, not at whether the current process may write. A directory
    // with mode 0555 yields 16 | 1 = 17.
    if (!(st.st_mode & S_IWUSR))
        attrs |= kKQFileAttr_ReadOnly;
    return attrs;
}

void KQFileSetAttributes(const wchar_t* path, uint32 mask, uint32 value) {
    if (!(mask & kKQFileAttr_ReadOnly))
        return;

    const KQStringA path8 = ToHost(path);
    struct stat st;
    if (stat(path8.c_str(), &st) != 0)
        return;

    // Keeps the permission and special bits and strips the file type, which chmod does not take.
    // Setting and then clearing read-only does not restore the old mode: 0664 becomes 0444, then
    // 0644.
    mode_t mode = st.st_mode & 07777;
    if (value & kKQFileAttr_ReadOnly)
        mode &= ~(mode_t)0222;
    else
        mode |= S_IWUSR;
    (void)chmod(path8.c_str(), mode);
}

sint64 KQFileGetLastWriteTime(const wchar_t* path) {
    struct stat st;
    return StatPath(path, st) ? (sint64)st.st_mtime : 0;
}

sint64 KQGetDiskFreeSpace(const wchar_t* path) {
    struct statvfs st;
    if (statvfs(ToHost(path).c_str(), &st) != 0)
        return -1;
    // f_bavail counts blocks of f_frsize bytes. Both are widened before multiplying because the
    // product easily exceeds 32 bits: 2000000 blocks of 4096 bytes are 8192000000.
    return (sint64)((uint64)st.f_bavail * (uint64)st.f_frsize);
}

void KQCreateDirectory(const wchar_t* path) {
    // EEXIST is accepted whatever the existing entry is, so success does not prove that path is a
    // directory. Missing parents are not created and lead to the exception.
    if (mkdir(ToHost(path).c_str(), 0755) != 0 && errno != EEXIST) {
        // errno is copied at once, since later library calls made while building the exception may
        // overwrite it.
        const int err = errno;
        throw KQException(L"Cannot create directory '%ls': %s", path ? path : L"", strerror(err));
    }
}

void KQRemoveDirectory(const wchar_t* path) {
    // rmdir removes only empty directories; one with content ends in the exception.
    if (rmdir(ToHost(path).c_str()) != 0) {
        const int err = errno;
        throw KQException(L"Cannot remove directory '%ls': %s", path ? path : L"", strerror(err));
    }
}

bool KQRemoveFile(const wchar_t* path) {
    // unlink removes a symbolic link itself, not the file it points to.
    return unlink(ToHost(path).c_str()) == 0;
}

void KQRemoveFileEx(const wchar_t* path) {
    if (unlink(ToHost(path).c_str()) != 0) {
        const int err = errno;
        throw KQException(L"Cannot remove file '%ls': %s", path ? path : L"", strerror(err));
    }
}

void KQMoveFile(const wchar_t* from, const wchar_t* to) {
    // rename replaces an existing destination file, and fails when the two paths lie on different
    // file systems.
    if (rename(ToHost(from).c_str(), ToHost(to).c_str()) != 0) {
        const int err = errno;
        throw KQException("Cannot move file: %s", strerror(err));
    }
}

void KQSetDirectoryCreationTime(const wchar_t*, const KQDate&) {}

// --- The program's location and the host's roots

KQStringW KQGetProgramFilePath() {
    // The link target has no length limit we could rely on: grow until it fits.
    size_t size = 1024;
    for (;;) {
        char* buf = (char*)malloc(size);
        if (!buf)
            return KQStringW();

        const ssize_t len = readlink("/proc/self/exe", buf, size);
        if (len < 0) {
            free(buf);
            return KQStringW();
        }
        // readlink cuts a long target silently and adds no NUL. A length equal to size may thus be
        // a truncated path, so only a shorter one is accepted, and it is passed on explicitly.
        // Otherwise the buffer is freed and the next try uses twice the size: 1024, 2048 and so
        // on.
        if ((size_t)len < size) {
            KQStringW r = KQTextHostToW(buf, (int)len);
            free(buf);
            return r;
        }
        free(buf);
        size *= 2;
    }
}

KQStringW KQGetProgramPath() {
    KQStringW path = KQGetProgramFilePath();
    const auto slash = path.rfind(L'/');
    // An empty path, from a failed lookup, has no slash and stays empty. "/opt/a/prog" becomes
    // "/opt/a", while a program directly under "/" also gives an empty string.
    if (slash != KQStringW::npos)
        path.resize(slash);
    return path;
}

KQStringW KQGetLocalModulePath() {
    return KQGetProgramPath();
}

KQStringW KQGetSystemPath() {
    return KQStringW(L"/usr/lib");
}

void KQGetRootPaths(kqvector<KQStringW>& roots) {
    roots.clear();
    roots.emplace_back(L"/");
}

KQStringW KQFileGetRootPath(const wchar_t*) {
    return KQStringW(L"/");
}

KQStringW KQGetRootVolumeLabel(const wchar_t*) {
    return KQStringW();
}

// --- Wildcards

bool KQFileWildMatch(const wchar_t* pattern, const wchar_t* path) {
    return WildMatchPath(pattern, path);
}

bool KQFileWildMatch(const char* pattern, const char* path) {
    return WildMatchPath(pattern, path);
}
