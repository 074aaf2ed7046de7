/*
 * Finds, names, loads and registers firmware images, and serves BASIC images through the virtual
 * file system. The id decides the route: ids above 0xFFFF go to the store when one is set and
 * otherwise to the registry and the disk, lower ones to the built-in table. Lookups by type build
 * on one another: GetFirmwareOfType asks GetDefaultFirmware, which without a store resolves its
 * saved text through GetFirmwareByRefString, and that in turn queries GetFirmwareInfo and
 * GetFirmwareList. The const queries also write two mutable caches, one for specific roles and one
 * for built-in names.
 */
#include <machine/firmwaremanager.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/registry.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <core/logchannel.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <memory>

// On from the start: a firmware file that cannot be read is worth a line.
QVLogChannel g_QVLCFirmware(true, 0, "FIRMWARE", "Firmware image loading");
static const bool sFirmwareLogRegistered = (QVLogRegisterChannel(&g_QVLCFirmware), true);

namespace {

bool g_QVFirmwarePathPortabilityEnabled = false;

// The manager whose special paths the virtual file system serves: the newest one.
const QVFirmwareManager* g_pQVFirmwareSpecialPathOwner = nullptr;

// Marks a role in mSpecificIds that has not been read yet. Zero cannot serve for this, because
// zero is itself a cached answer meaning that no image is set.
constexpr uint64 kFirmwareNotCached = 0xFFFF;

bool FirmwareIsRegisteredId(uint64 id) { return id > 0xFFFF; }

// The id is padded to 16 upper-case digits, so 0x8000000000000005 gives
// "Firmware\Available\8000000000000005". RemoveFirmware formats the same key name by itself, so
// the two formats must stay alike.
KQStringA FirmwareAvailableKeyPath(uint64 id) {
    KQStringA path;
    path.sprintf("Firmware\\Available\\%016llX", (unsigned long long)id);
    return path;
}

// The name as one hexadecimal number and nothing else.
bool FirmwareParseHex(const char* text, uint64& value) {
    const size_t len = strlen(text);
    // Sixteen digits fill 64 bits; a longer text would shift its first digits out. A text refused
    // here leaves value untouched.
    if (!len || len > 16)
        return false;
    value = 0;
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        // 16 stands for a character that is no hexadecimal digit, which the test below turns into
        // a failure.
        const uint32 digit = c >= '0' && c <= '9'   ? (uint32)(c - '0')
                             : c >= 'a' && c <= 'f' ? (uint32)(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? (uint32)(c - 'A' + 10)
                                                    : 16u;
        if (digit > 15)
            return false;
        // "1F" gives 1 after the first digit, then (1 << 4) | 15 = 31.
        value = (value << 4) | digit;
    }
    return true;
}

bool FirmwareEqualsIgnoringCase(const KQStringSpanW& a, const wchar_t* b) {
    const size_t len = wcslen(b);
    if (a.size() != len)
        return false;
    for (size_t i = 0; i < len; ++i) {
        if (towlower(a[i]) != towlower(b[i]))
            return false;
    }
    return true;
}

// A path as stored: relative to the program folder where it can be.
KQStringW FirmwareRelativePath(const wchar_t* path) {
    KQStringW rel = KQFileGetRelativePath(KQGetProgramPath().c_str(), path, g_QVFirmwarePathPortabilityEnabled);
    // An empty result means that no relative form exists, so the path is kept as it was given.
    return rel.empty() ? KQStringW(path) : rel;
}

bool FirmwareIsPrintable(uint8 c) { return c >= '!' && c <= '~'; }

// Appends the printable characters from p on, stopping at the first other byte or at the limit.
void FirmwareAppendVersion(KQStringW& name, const uint8* p, const uint8* end, uint32 limit) {
    // The bound on end is tested before the byte is read, so a version text running up to the end
    // of the image stays inside it. A space counts as not printable and ends the text too.
    for (uint32 i = 0; i < limit && p + i < end && FirmwareIsPrintable(p[i]); ++i)
        name += (wchar_t)p[i];
}

// Blank memory reads as all 0x00 or all 0xFF, so one byte of another value is enough to call the
// data usable. No bytes at all give false.
bool FirmwareHasUsableByte(const uint8* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0x00 && p[i] != 0xFF)
            return true;
    }
    return false;
}

// A read-only view over bytes it owns.
class FirmwareMemoryFileView final : public QVVFSFileView {
public:
    FirmwareMemoryFileView(kqfastvector<uint8>&& data, const wchar_t* name)
        : mData(std::move(data)), mStream(mData.data(), (uint32)mData.size()) {
        mpStream = &mStream;
        mFileName = name;
    }

    bool IsSourceReadOnly() const override { return true; }

private:
    // Must stay declared before mStream: members are initialised in declaration order, and the
    // stream is built on the pointer and size of this vector after the move.
    kqfastvector<uint8> mData;
    KQMemoryStream mStream;
};

}  // namespace

uint64 QVGetFirmwareIdFromPath(const wchar_t* path) {
    // A relative path is hashed as given, and an absolute one is first brought into the form
    // AddFirmware stores, so both spellings of a file in the program folder give the same id.
    const KQStringW stored = KQFileIsRelativePath(path) ? KQStringW(path) : FirmwareRelativePath(path);
    uint64 hash = 0xCBF29CE484222325ull;
    for (wchar_t c : stored) {
        // Lower-casing makes the id independent of case. The ids are the registry key names, so a
        // change to this hash would leave existing entries unreachable by their path.
        hash ^= (uint32)towlower(c);
        hash *= 0x100000001B3ull;
    }
    // Bit 63 lifts the hash above 0xFFFF, so it can never be taken for a built-in id, and
    // GetFirmwareList uses the bit to recognise registry entries.
    return hash | (1ull << 63);
}

void QVSetFirmwarePathPortabilityMode(bool enable) { g_QVFirmwarePathPortabilityEnabled = enable; }

QVFirmwareManager::QVFirmwareManager() {
    std::fill(std::begin(mSpecificIds), std::end(mSpecificIds), kFirmwareNotCached);
    g_pQVFirmwareSpecialPathOwner = this;
    // The handler captures this, so it must not outlive the manager; the destructor takes it down.
    QVVFSSetSpecialProtocolHandler([this](const wchar_t* name, bool write, bool update, QVVFSFileView** view) {
        GetVFSSpecialFirmware(name, write, update, view);
    });
}

QVFirmwareManager::~QVFirmwareManager() {
    // With a second manager built later, the handler belongs to that one. Destroying the first
    // must then leave it in place.
    if (g_pQVFirmwareSpecialPathOwner == this) {
        g_pQVFirmwareSpecialPathOwner = nullptr;
        QVVFSSetSpecialProtocolHandler(nullptr);
    }
}

const KQStringW& QVFirmwareManager::GetBuiltInName(uint64 id) const {
    // Slot 3 takes whatever is not 2, 3 or 18. GetFirmwareInfo calls this for ids 2, 3, 18 and 5
    // alone; another id would share the BASIC name.
    const uint32 slot = id == 2 ? 0 : id == 3 ? 1 : id == 18 ? 2 : 3;
    KQStringW& name = mBuiltInNames[slot];
    if (mbBuiltInNamesReady[slot])
        return name;
    // Set before the load, so a failed load is not tried again and the name without a version
    // stays for the life of the manager.
    mbBuiltInNamesReady[slot] = true;

    // A failed load leaves the image zero-filled: no version text is found then.
    if (id == 5) {
        uint8 image[0x2000] = {};
        QVLoadInternalFirmware(5, image, 0, sizeof image, nullptr, nullptr, nullptr, nullptr);
        name = L"Quelvan BASIC";
        static constexpr char kBanner[] = "Quelvan 8K BASIC ";
        constexpr size_t kBannerLen = sizeof kBanner - 1;
        // The banner's position is not fixed, so the first 256 offsets are tried. The text after
        // it, up to 16 printable characters, becomes the version: a banner followed by "1.58"
        // gives "Quelvan BASIC 1.58".
        for (uint32 offset = 0; offset < 256; ++offset) {
            if (!memcmp(image + offset, kBanner, kBannerLen)) {
                name += L' ';
                FirmwareAppendVersion(name, image + offset + kBannerLen, image + sizeof image, 16);
                break;
            }
        }
        return name;
    }

    name = L"QuelvanOS ";
    if (id == 2) {
        uint8 image[0x2800] = {};
        QVLoadInternalFirmware(2, image, 0, sizeof image, nullptr, nullptr, nullptr, nullptr);
        FirmwareAppendVersion(name, image + 0xCB0, image + sizeof image, 16);
        name += L" for 400/800";
    } else {
        uint8 image[0x4000] = {};
        QVLoadInternalFirmware(3, image, 0, sizeof image, nullptr, nullptr, nullptr, nullptr);
        // Id 18 arrives here as well and takes its version from the image of id 3; just the suffix
        // differs.
        FirmwareAppendVersion(name, image + 0x17F8, image + sizeof image, 8);
        name += id == 3 ? L" for XL/XE/XEGS" : L" for 65C816";
    }
    return name;
}

bool QVFirmwareManager::GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const {
    if (FirmwareIsRegisteredId(id)) {
        if (mpStore)
            return mpStore->GetFirmwareInfo(id, info);

        KQRegistryAppKey key(FirmwareAvailableKeyPath(id).c_str(), false, false);
        // Clears what a reused record held before. A false return further down can still leave
        // info partly filled, so callers use it on success only.
        info = QVFirmwareInfo();
        info.mId = id;
        info.mbVisible = true;
        info.mbAutoselect = true;
        KQStringW path;
        if (!key.getString("Path", path))
            return false;
        // Entries are stored relative to the program folder where possible; callers get a path
        // that does not depend on the current directory.
        info.mPath = KQFileIsRelativePath(path.c_str()) ? KQMakePath(KQGetProgramPath().c_str(), path.c_str()) : path;
        if (!key.getString("Name", info.mName))
            return false;
        KQStringA type;
        if (!key.getString("Type", type))
            return false;
        info.mType = QVGetFirmwareTypeFromName(type.c_str());
        // Flags may be absent and then count as 0, whereas a missing Path, Name or Type makes the
        // whole entry unknown.
        info.mFlags = (uint32)key.getInt("Flags", 0);
        return true;
    }

    const QVBuiltInFirmware* fw = QVGetBuiltInFirmware(id);
    if (!fw || id == 4)
        return false;
    info = QVFirmwareInfo();
    info.mId = id;
    info.mType = fw->mType;
    info.mbAutoselect = fw->mbAutoselect;
    info.mbVisible = fw->mbVisible;
    // These four names carry a version read from the image itself; the others come straight from
    // the table as UTF-8.
    if (id == 2 || id == 3 || id == 18 || id == 5)
        info.mName = GetBuiltInName(id);
    else
        info.mName = KQTextU8ToW(fw->mpName, -1);
    return true;
}

void QVFirmwareManager::GetFirmwareList(kqvector<QVFirmwareInfo>& list) const {
    list.clear();
    for (uint64 id = 1; id <= kQVBuiltInFirmwareCount; ++id) {
        QVFirmwareInfo info;
        if (id != 4)
            GetFirmwareInfo(id, info);
        // Pushed even when no information was found, so the number of built-in records stays
        // constant. Users of the list therefore have to expect empty records, as the tests of mId
        // in this class do.
        list.push_back(info);
    }

    kqfastvector<uint64> ids;
    if (mpStore) {
        mpStore->GetFirmwareIds(ids);
    } else {
        KQRegistryAppKey available("Firmware\\Available", false, false);
        KQRegistryKeyIterator it(available);
        while (const char* name = it.Next()) {
            uint64 id;
            // Key names that are not plain hexadecimal or lack bit 63 cannot come from
            // QVGetFirmwareIdFromPath and are passed over.
            if (FirmwareParseHex(name, id) && (id >> 63))
                ids.push_back(id);
        }
    }
    for (uint64 id : ids) {
        QVFirmwareInfo info;
        // An entry lacking a required value is dropped here, unlike an empty built-in slot.
        if (GetFirmwareInfo(id, info))
            list.push_back(info);
    }

    std::stable_sort(list.begin(), list.end(),
                     [](const QVFirmwareInfo& a, const QVFirmwareInfo& b) { return a.mId < b.mId; });
}

uint64 QVFirmwareManager::GetDefaultFirmware(QVFirmwareType type) const {
    if (mpStore)
        return mpStore->GetDefaultFirmware(type);
    KQRegistryAppKey key("Firmware\\Default", false, false);
    KQStringW ref;
    key.getString(QVGetFirmwareTypeName(type), ref);
    // No filter is passed, so the default may be of another type than asked for, and the search by
    // CRC is off. An empty text resolves to 0.
    return GetFirmwareByRefString(ref.c_str(), nullptr);
}

void QVFirmwareManager::SetDefaultFirmware(QVFirmwareType type, uint64 id) {
    KQRegistryAppKey key("Firmware\\Default", true, false);
    key.setString(QVGetFirmwareTypeName(type), GetFirmwareRefString(id).c_str());
}

uint64 QVFirmwareManager::GetFirmwareOfType(QVFirmwareType type, bool allowBuiltIn) const {
    const uint64 d = GetDefaultFirmware(type);
    kqvector<QVFirmwareInfo> list;
    GetFirmwareList(list);
    // A default counts when its id is listed, whatever its type: the user's explicit choice wins
    // over the type.
    if (d) {
        for (const QVFirmwareInfo& info : list) {
            if (info.mId == d)
                return d;
        }
    }
    // The list is sorted by id, so "first" means the lowest path hash, not the order of
    // registration.
    for (const QVFirmwareInfo& info : list) {
        if (FirmwareIsRegisteredId(info.mId) && info.mType == type)
            return info.mId;
    }
    // A default that is set but not listed blocks the built-ins. With "internal:00000015" the
    // default is 21, beyond the 20 slots: a registered image of the type is taken if there is one,
    // otherwise 21 itself is returned.
    if (allowBuiltIn && !d) {
        for (const QVFirmwareInfo& info : list) {
            if (info.mId && !FirmwareIsRegisteredId(info.mId) && info.mType == type && info.mbAutoselect)
                return info.mId;
        }
    }
    return d;
}

uint64 QVFirmwareManager::GetCompatibleFirmware(QVFirmwareType type) const {
    const uint64 id = GetFirmwareOfType(type, true);
    if (id)
        return id;
    // The fallbacks run a complete second search for the substitute type, so its own default and
    // registered images count before the built-ins.
    if (type == kQVFirmwareType_Kernel800_OSA)
        return GetFirmwareOfType(kQVFirmwareType_Kernel800_OSB, true);
    if (type == kQVFirmwareType_KernelXEGS || type == kQVFirmwareType_Kernel1200XL)
        return GetFirmwareOfType(kQVFirmwareType_KernelXL, true);
    return 0;
}

uint64 QVFirmwareManager::GetSpecificFirmware(QVSpecificFirmwareType role) const {
    const char* key = QVGetSpecificFirmwareTypeKey(role);
    // A role without a registry key leaves before mSpecificIds is indexed with it.
    if (!key)
        return 0;
    if (mSpecificIds[role] != kFirmwareNotCached)
        return mSpecificIds[role];
    KQRegistryAppKey specific("Firmware\\Specific", false, false);
    KQStringA text;
    // A missing value is not cached, so the registry is asked again on the next call. Text that
    // does not parse is cached as 0 below.
    if (!specific.getString(key, text))
        return 0;
    uint64 id;
    if (!FirmwareParseHex(text.c_str(), id))
        id = 0;
    mSpecificIds[role] = id;
    return id;
}

void QVFirmwareManager::SetSpecificFirmware(QVSpecificFirmwareType role, uint64 id) {
    const char* key = QVGetSpecificFirmwareTypeKey(role);
    if (!key)
        return;
    KQStringA text;
    text.sprintf("%016llx", (unsigned long long)id);
    KQRegistryAppKey specific("Firmware\\Specific", true, false);
    specific.setString(key, text.c_str());
    // Keeps the cache in step with the registry; without it GetSpecificFirmware would go on
    // returning the id it read earlier.
    mSpecificIds[role] = id;
}

KQStringW QVFirmwareManager::GetFirmwareRefString(uint64 id) const {
    KQStringW ref;
    if (!id)
        return ref;
    if (!FirmwareIsRegisteredId(id)) {
        // Id 5 becomes "internal:00000005", which GetFirmwareByRefString parses back to 5.
        ref.sprintf(L"internal:%08x", (unsigned)id);
        return ref;
    }
    QVFirmwareInfo info;
    // An id without an entry gives the same empty string as id 0.
    if (GetFirmwareInfo(id, info))
        ref = info.mPath;
    return ref;
}

uint64 QVFirmwareManager::GetFirmwareByRefString(const wchar_t* ref,
                                                 const kqfunction<bool(QVFirmwareType)>& filter) const {
    if (!ref || !*ref)
        return 0;

    static constexpr wchar_t kInternal[] = L"internal:";
    constexpr size_t kInternalLen = std::size(kInternal) - 1;
    if (!wcsncmp(ref, kInternal, kInternalLen)) {
        uint64 id = 0;
        FirmwareParseHex(KQTextWToA(ref + kInternalLen, -1).c_str(), id);
        return id;
    }

    // Without a filter every type is accepted.
    const auto accepts = [&](QVFirmwareType type) { return !filter || filter(type); };

    // Any text can be hashed, so a plain name simply gives an id that has no entry, and the search
    // goes on by name.
    const uint64 pathId = QVGetFirmwareIdFromPath(ref);
    QVFirmwareInfo info;
    if (GetFirmwareInfo(pathId, info) && accepts(info.mType))
        return pathId;

    kqvector<QVFirmwareInfo> list;
    GetFirmwareList(list);
    // File name and display name are tested together for one entry before the next, so on a tie
    // the lower id wins. "C:\roms\MyOS.rom" answers to "myos".
    for (const QVFirmwareInfo& entry : list) {
        if (!accepts(entry.mType))
            continue;
        const KQStringSpanW fileName = KQFileSplitPathRightSpan(entry.mPath.span());
        if (FirmwareEqualsIgnoringCase(KQFileSplitExtLeftSpan(fileName), ref) ||
            FirmwareEqualsIgnoringCase(entry.mName.span(), ref))
            return entry.mId;
    }

    // "[xxxxxxxx]": an image by the CRC-32 of its contents.
    if (filter && wcslen(ref) == 10 && ref[0] == L'[' && ref[9] == L']') {
        uint64 crc;
        if (!FirmwareParseHex(KQTextWToA(ref + 1, 8).c_str(), crc))
            return 0;
        for (const QVFirmwareInfo& entry : list) {
            // The type is checked before the load, which spares reading files the filter would
            // refuse anyway.
            if (!entry.mId || !filter(entry.mType))
                continue;
            kqfastvector<uint8> image;
            // Starting from all ones and inverting the result gives the usual CRC-32, the value
            // common tools print for the file.
            if (LoadFirmware(entry.mId, nullptr, 0, 0, nullptr, nullptr, &image, nullptr, nullptr) &&
                ~KQCRC32UpdateFast(0xFFFFFFFF, image.data(), image.size()) == crc)
                return entry.mId;
        }
    }
    return 0;
}

bool QVFirmwareManager::LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed,
                                     uint32* actualLength, kqfastvector<uint8>* vector, const uint8* fill,
                                     bool* usable) const {
    if (!FirmwareIsRegisteredId(id))
        return QVLoadInternalFirmware(id, dst, offset, length, changed, actualLength, vector, usable);
    // Set first, so that the failures below report an unusable image without having to touch it.
    if (usable)
        *usable = false;
    if (mpStore)
        return mpStore->LoadFirmware(id, dst, offset, length, changed, actualLength, vector, fill, usable);

    QVFirmwareInfo info;
    if (!GetFirmwareInfo(id, info))
        return false;
    // Keeps the promise not to throw for file problems: an exception becomes a log line and a
    // false result.
    try {
        return LoadFirmwareFile(info, dst, offset, length, changed, actualLength, vector, fill, usable);
    } catch (const KQException& e) {
        g_QVLCFirmware("Cannot load firmware '%s': %s\n", KQTextWToU8(info.mPath).c_str(), e.c_str());
        return false;
    }
}

bool QVFirmwareManager::LoadFirmwareFile(const QVFirmwareInfo& info, void* dst, uint32 offset, uint32 length,
                                         bool* changed, uint32* actualLength, kqfastvector<uint8>* vector,
                                         const uint8* fill, bool* usable) const {
    KQFile file;
    if (!file.openNT(info.mPath.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting))
        return false;
    if (offset && !file.seekNT(offset))
        return false;

    // Without a fill byte the padding of a vector load is zero.
    const uint8 fillByte = fill ? *fill : 0;
    kqfastvector<uint8> block;
    if (vector) {
        const sint64 size = file.size();
        if (size < 0 || (uint64)size >= kQVFirmwareMaxFileSize) {
            g_QVLCFirmware("Firmware file '%s' is too large (%lld bytes; the limit is 16 MiB)\n",
                           KQTextWToU8(info.mPath).c_str(), (long long)size);
            return false;
        }
        // A vector load ignores the length passed in and takes the file's size. With an offset of
        // 16 in a file of 8192 bytes, 8176 bytes are read and the last 16 keep the fill byte.
        length = (uint32)size;
        block.resize(length, fillByte);
    } else {
        block.resize(length);
    }

    // A negative result from the read counts as zero bytes.
    const uint32 read = (uint32)std::max<sint32>(0, file.readData(block.data(), (sint32)length));
    if (!vector && fill && read < length)
        std::fill(block.begin() + read, block.end(), fillByte);
    // For length 8192 and a file of 8000 bytes, fill makes this 8192 with 192 bytes padded.
    // Without fill it is 8000, and the rest of dst stays untouched.
    const uint32 written = vector || fill ? length : read;

    // Must come before the swap or copy below, since it compares against the caller's old
    // contents.
    if (changed) {
        if (vector)
            *changed = vector->size() != block.size() ||
                       (!block.empty() && memcmp(vector->data(), block.data(), block.size()) != 0);
        else
            *changed = written && memcmp(dst, block.data(), written) != 0;
    }
    // Looks at the bytes read and not at the padding, so a fill byte cannot make a blank file
    // usable.
    if (usable)
        *usable = FirmwareHasUsableByte(block.data(), read);
    if (actualLength)
        *actualLength = read;

    if (vector)
        vector->swap(block);
    else if (written)
        memcpy(dst, block.data(), written);
    return true;
}

void QVFirmwareManager::AddFirmware(const QVFirmwareInfo& info) {
    // The id follows from the path, so adding the same file again overwrites its entry instead of
    // making a second one.
    KQRegistryAppKey key(FirmwareAvailableKeyPath(QVGetFirmwareIdFromPath(info.mPath.c_str())).c_str(), true, false);
    key.setString("Name", info.mName.c_str());
    key.setString("Path", FirmwareRelativePath(info.mPath.c_str()).c_str());
    key.setString("Type", QVGetFirmwareTypeName(info.mType));
    key.setInt("Flags", (int)info.mFlags);
}

void QVFirmwareManager::RemoveFirmware(uint64 id) {
    if (!FirmwareIsRegisteredId(id))
        return;
    KQStringA name;
    name.sprintf("%016llX", (unsigned long long)id);
    KQRegistryAppKey available("Firmware\\Available", true, false);
    available.removeKeyRecursive(name.c_str());
}

void QVFirmwareManager::GetVFSSpecialFirmware(const wchar_t* name, bool write, bool, QVVFSFileView** view) const {
    KQStringW lower(name);
    for (wchar_t& c : lower)
        c = (wchar_t)towlower(c);

    static constexpr const wchar_t* kSpecificNames[3] = {L"ataribas-a", L"ataribas-b", L"ataribas-c"};
    const KQStringSpanW stem = KQFileSplitExtLeftSpan(lower.span());
    const KQStringSpanW ext = KQFileSplitExtRightSpan(lower.span());
    const bool isCar = ext == L".car";
    if (!isCar && !(ext == L".bin"))
        throw QVVFSNotFoundException();

    // The built-in BASIC is always there; the others may be missing.
    uint64 id = 0;
    // Decides which exception a failed load raises: not available for an image the user has to
    // supply, not found for the built-in one.
    bool mayBeMissing = true;
    if (stem == L"qvbasic") {
        id = 5;
        mayBeMissing = false;
    } else if (stem == L"basic") {
        id = GetDefaultFirmware(kQVFirmwareType_Basic);
        if (!id)
            id = GetFirmwareOfType(kQVFirmwareType_Basic, true);
    } else {
        uint32 i = 0;
        while (i < 3 && !(stem == kSpecificNames[i]))
            ++i;
        if (i == 3)
            throw QVVFSNotFoundException();
        // Relies on the enumerators for revisions A, B and C being consecutive: "ataribas-b" stops
        // the loop at i = 1 and so asks for BasicRevA + 1.
        id = GetSpecificFirmware((QVSpecificFirmwareType)(kQVSpecificFirmwareType_BasicRevA + i));
    }
    // Tested after the name, so that writing to an unknown name reports not found rather than
    // read-only.
    if (write)
        throw QVVFSReadOnlyException();

    kqfastvector<uint8> image;
    const bool loaded = id && LoadFirmware(id, nullptr, 0, 0, nullptr, nullptr, &image, nullptr, nullptr);
    if (!loaded && mayBeMissing)
        throw QVVFSNotAvailableException();
    if (image.empty())
        throw QVVFSNotFoundException();

    if (isCar) {
        // The cartridge header holds the plain byte sum, high byte first. An image of 8192 bytes
        // of 0xFF sums to 0x1FE000, stored as 00 1F E0 00.
        uint32 sum = 0;
        for (uint8 b : image)
            sum += b;
        const uint8 header[16] = {'C', 'A', 'R', 'T', 0, 0, 0, 1, (uint8)(sum >> 24), (uint8)(sum >> 16),
                                  (uint8)(sum >> 8), (uint8)sum, 0, 0, 0, 0};
        image.insert(image.begin(), header, header + 16);
    }

    // The view is named after the last part of the caller's name, in its original case, and is
    // handed over with one reference that the caller must release.
    const wchar_t* slash = wcsrchr(name, L'/');
    *view = new FirmwareMemoryFileView(std::move(image), slash ? slash + 1 : name);
    (*view)->AddRef();
}
