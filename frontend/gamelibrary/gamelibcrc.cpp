// Finding a game file by its CRC-32, size and extension, as online play knows game files. Scans
// never read game files, so CRCs are computed here, only for files whose size and extension
// already match, and kept so that a known different CRC rules a file out without reading it.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/crc.h>
#include <base/stream.h>
#include <base/vfs.h>

#include <cwchar>
#include <exception>

namespace gamelibcrc {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether the text after the last '.' of the path is the wanted extension (already folded).
bool ExtensionMatches(const KQStringW& path, const std::string& wanted) {
    const wchar_t* dot = wcsrchr(path.c_str(), L'.');
    if (!dot || wcslen(dot + 1) != wanted.size())
        return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        wchar_t c = dot[1 + i];
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
        if (c != (wchar_t)(unsigned char)wanted[i])
            return false;
    }
    return true;
}

// The whole file when its length is the expected one, else false. Open and read failures
// throw.
bool ReadWhole(const KQStringW& path, uint64 size, std::vector<uint8>& bytes) {
    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path.c_str(), false, &raw);
    kqrefptr<QVVFSFileView> view(raw);
    raw->Release();
    IKQRandomAccessStream& stream = view->GetStream();
    const sint64 length = stream.Length();
    if (length <= 0 || (uint64)length != size)
        return false;
    bytes.resize((size_t)size);
    stream.Seek(0);
    stream.Read(bytes.data(), (sint32)size);
    return true;
}

uint32 CRC32(const std::vector<uint8>& bytes) {
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    crc.Process(bytes.data(), (int)bytes.size());
    return crc.CRC();
}

}  // namespace gamelibcrc

bool QVGameLibrary::FindVariantBytesForCRC32(uint32 crc, uint64 size, const char* extension,
                                             std::vector<uint8>& out) {
    using namespace gamelibcrc;
    out.clear();
    if (crc == 0 || size == 0 || size > kMaxLookupFileSize || !extension)
        return false;
    const char* given = extension;
    size_t limit = 8;
    if (*given == '.') {
        ++given;
        limit = 7;
    }
    std::string wanted;
    for (size_t i = 0; i < limit && given[i]; ++i)
        wanted.push_back(FoldAscii(given[i]));
    if (wanted.empty())
        return false;

    bool changed = false;
    bool found = false;
    std::vector<uint8> bytes;
    for (GameEntry& game : entries) {
        for (GameVariant& v : game.variants) {
            if (v.fileSize != size || !ExtensionMatches(v.path, wanted))
                continue;
            if (v.gameFileCRC32 != 0 && v.gameFileCRC32 != crc)
                continue;
            // A file that is gone or unreadable rules out only itself; the CRCs computed so far
            // are still kept.
            try {
                if (!ReadWhole(v.path, size, bytes))
                    continue;
            } catch (const std::exception&) {
                continue;
            }
            const uint32 actual = CRC32(bytes);
            if (actual != v.gameFileCRC32) {
                v.gameFileCRC32 = actual;
                changed = true;
            }
            if (actual == crc) {
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (changed)
        SaveCache();
    if (found)
        out = std::move(bytes);
    return found;
}
