/*
 * Keeps whole game files on disk under names built from their CRC-32 and hands them back only
 * while the bytes still give that CRC. Loading and storing both take the path from CacheFilePath,
 * so the extension rules hold in both directions, and both hash the full contents. Storing writes
 * a temporary file in the same folder and renames it into place. Nothing is kept in memory between
 * calls.
 */
#include <netplay/netplaycache.h>

#include <base/crc.h>
#include <base/settingsfile.h>
#include <netplay/netplaylog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace QVNetplay {

uint32 NetplayCRC32(const void* data, size_t size) {
    return ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, data, size);
}

bool NetplayCacheExtension(const char* text, std::string& out) {
    out.clear();
    // No text means no extension, which is valid: the file name is then the eight hex digits
    // alone.
    if (!text)
        return true;
    // Eight characters are one dot plus seven. ".abcdefgh" is cut to ".abcdefg" and passes as
    // "abcdefg", while "abcdefgh" has no dot to lose, stays at eight and is refused below.
    for (size_t i = 0; i < 8 && text[i]; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        out.push_back(c);
    }
    if (!out.empty() && out[0] == '.')
        out.erase(0, 1);
    if (out.size() > 7)
        return false;
    for (char c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string CacheDir() {
    const KQStringA dir = QVGetConfigDir();
    return std::string(dir.c_str()) + "/netplay_cache";
}

std::string CacheFilePath(uint32 crc, const char* ext) {
    std::string e;
    if (!NetplayCacheExtension(ext, e))
        return {};
    char name[16];
    snprintf(name, sizeof name, "%08X", crc);
    std::string path = CacheDir() + "/" + name;
    if (!e.empty())
        path += "." + e;
    return path;
}

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    // fopen can succeed on a directory, hence the regular-file test. The size limit comes before
    // the resize, so an oversized file causes no large allocation.
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && (uint64)st.st_size <= kMaxGameFileSize;
    if (ok) {
        out.resize((size_t)st.st_size);
        ok = out.empty() || fread(out.data(), 1, out.size(), f) == out.size();
        // A file that grew meanwhile is not what was measured.
        ok = ok && fgetc(f) == EOF;
    }
    fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

}  // namespace

bool NetplayCacheLoad(uint32 crc, const char* ext, std::vector<uint8>& out) {
    out.clear();
    // Zero counts as no CRC given; NetplayCacheStore refuses it too.
    if (crc == 0)
        return false;
    const std::string path = CacheFilePath(crc, ext);
    if (path.empty())
        return false;
    // Read into a local buffer, so that `out` stays empty on every failure.
    std::vector<uint8> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const uint32 got = NetplayCRC32(bytes.data(), bytes.size());
    if (got != crc) {
        g_QVLCNetplay("netplay_cache: CRC mismatch on \"%s\" — want %08X, got %08X (corrupt cache file, ignoring)\n",
                      path.c_str(), crc, got);
        return false;
    }
    out = std::move(bytes);
    g_QVLCNetplay("netplay_cache: hit %08X (%zu bytes from \"%s\")\n", crc, out.size(), path.c_str());
    return true;
}

bool NetplayCacheStore(uint32 crc, const char* ext, const uint8* bytes, size_t size) {
    if (crc == 0 || !bytes || size == 0 || size > kMaxGameFileSize)
        return false;
    const std::string path = CacheFilePath(crc, ext);
    if (path.empty()) {
        g_QVLCNetplay("netplay_cache: refusing extension \"%.16s\"\n", ext ? ext : "");
        return false;
    }
    const std::string dir = CacheDir();
    // mkdir makes one level only, so the settings directory must exist already. EEXIST is the
    // normal result after the first store.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        g_QVLCNetplay("netplay_cache: SDL_CreateDirectory(\"%s\") failed: %s\n", dir.c_str(), strerror(errno));
        return false;
    }
    const uint32 got = NetplayCRC32(bytes, size);
    if (got != crc) {
        g_QVLCNetplay("netplay_cache: refusing to store CRC mismatch (want %08X, got %08X, %zu bytes)\n", crc, got,
                      size);
        return false;
    }
    // A name of this writer's own, made with O_EXCL: two instances receiving the same game at once
    // each write a whole file of their own, and the second rename replaces the first's equal copy.
    std::string tmp = path + ".XXXXXX";
    // mkstemp overwrites the X characters in place, so from here on `tmp` holds the real name used
    // by the rename and the unlinks.
    const int fd = mkstemp(tmp.data());
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f)
        close(fd);
    bool ok = f != nullptr;
    if (f) {
        ok = fwrite(bytes, 1, size, f) == size;
        // fclose flushes buffered bytes, so a full disk may show up only here. It stands before
        // `&& ok` so that it also runs after a short write.
        ok = (fclose(f) == 0) && ok;
    }
    if (!ok) {
        g_QVLCNetplay("netplay_cache: SDL_SaveFile(\"%s\") failed: %s\n", tmp.c_str(), strerror(errno));
        // Without a descriptor the name is not ours to remove.
        if (fd >= 0)
            unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        g_QVLCNetplay("netplay_cache: SDL_RenamePath(\"%s\" -> \"%s\") failed: %s\n", tmp.c_str(), path.c_str(),
                      strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    g_QVLCNetplay("netplay_cache: stored %08X (%zu bytes -> \"%s\")\n", crc, size, path.c_str());
    return true;
}

}  // namespace QVNetplay
