/*
 * Serves the H: device, and D: when the fake disk is on, by mapping four units to host folders. A
 * CIO call that carries a name goes through ReadFilename, which leaves the unit, relative path,
 * search folder and name pattern in members; FindMatches, Resolve, OpenFile and the special
 * commands then work from those, so a name has to be parsed before they run. An opened file or
 * listing lives in the channel picked by the IOCB number, and later reads, writes and positioning
 * touch that channel alone. Translated files and listings are held in memory, other files are
 * accessed directly.
 */
#include <devices/host/hostfs.h>

#include <base/directory.h>
#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/hostutil.h>
#include <core/propertyset.h>
#include <devices/host/browser.h>
#include <devices/host/hostname.h>
#include <devices/host/hostpath.h>
#include <devices/host/pclink.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint8 kEOL = 0x9B;
constexpr uint8 kCR = 0x0D;
constexpr uint8 kLF = 0x0A;

constexpr sint32 kStatusOK = 1;
constexpr sint32 kStatusAlreadyOpen = 129;
constexpr sint32 kStatusWriteOnly = 131;
constexpr sint32 kStatusBadMode = 132;
constexpr sint32 kStatusNotOpen = 133;
constexpr sint32 kStatusReadOnly = 135;
constexpr sint32 kStatusBadCommand = 146;
constexpr sint32 kStatusPathNotFound = 150;
constexpr sint32 kStatusHostError = 163;
constexpr sint32 kStatusBadName = 165;
constexpr sint32 kStatusFileLocked = 167;
constexpr sint32 kStatusNotFound = 170;
constexpr sint32 kStatusBadPoint = 171;

// The part of a relative path before its last '\' (empty when it has none).
KQStringW DirectoryPart(const KQStringW& relative) {
    const size_t sep = relative.rfind(L'\\');
    return sep == KQStringW::npos ? KQStringW() : relative.substr(0, (uint32)sep);
}

// The counterpart of DirectoryPart: "A\B\C" splits into "A\B" and "C", and a path without '\' is
// all file part.
KQStringW FilePart(const KQStringW& relative) {
    const size_t sep = relative.rfind(L'\\');
    return sep == KQStringW::npos ? relative : relative.substr((uint32)sep + 1);
}

// The relative path with host separators.
KQStringW ToHostSeparators(KQStringW s) {
    for (wchar_t& c : s) {
        if (c == L'\\')
            c = L'/';
    }
    return s;
}

// Keeps the low 8 bits of each character. That loses nothing for typed names, since ReadFilename
// refuses bytes of 0x80 and above.
KQStringA Narrow(const KQStringW& s) {
    KQStringA a;
    for (wchar_t c : s)
        a += (char)(uint8)c;
    return a;
}

bool NameEqualsNoCase(const KQStringA& a, const KQStringA& b) { return a.size() == b.size() && !a.comparei(b.c_str()); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channels

sint32 QVHostDeviceChannel::Read(void* dst, uint32 len, uint32& actual) {
    actual = 0;
    try {
        if (mbBuffered) {
            // The position can lie beyond the end after command 37 on a writable channel, so the
            // available count is clamped to 0 instead of wrapping around.
            const uint32 avail = mPosition < mBuffer.size() ? (uint32)mBuffer.size() - mPosition : 0;
            actual = std::min(len, avail);
            if (actual)
                memcpy(dst, mBuffer.data() + mPosition, actual);
        } else {
            // mPosition is the channel's real position and the file is moved to it before each
            // transfer, which is why command 37 can simply assign it.
            mFile.seek(mPosition);
            uint32 done = 0;
            while (done < len) {
                // The count is passed as a signed 32-bit value, so a larger request is split into
                // chunks that fit.
                const uint32 chunk = std::min<uint32>(len - done, 0x40000000);
                const sint32 n = mFile.readData((uint8*)dst + done, (sint32)chunk);
                if (n <= 0)
                    break;
                done += (uint32)n;
            }
            actual = done;
        }
    } catch (const KQException&) {
        return kStatusHostError;
    }
    mPosition += actual;
    if (!actual)
        return 136;
    // Reaching the end is announced with the last data: at length 100, a read of 40 bytes from
    // position 60 returns 3, and the next read finds nothing and returns 136. mbNoEndWarning turns
    // the early notice off.
    return mPosition < mLength || mbNoEndWarning ? kStatusOK : 3;
}

sint32 QVHostDeviceChannel::Write(const void* src, uint32 len) {
    // A write refused here or ended by an exception leaves mPosition and mLength as they were.
    if (mLimit - mPosition < len)
        return 162;
    try {
        if (mbBuffered) {
            // Writing past the end fills the gap with zeros: with 10 bytes held, 5 bytes written
            // at position 15 grow the buffer to 20 and leave bytes 10 to 14 zero.
            if ((size_t)mPosition + len > mBuffer.size())
                mBuffer.resize((size_t)mPosition + len, 0);
            if (len)
                memcpy(mBuffer.data() + mPosition, src, len);
        } else {
            mFile.seek(mPosition);
            mFile.write(src, (sint32)len);
        }
    } catch (const KQException&) {
        return kStatusHostError;
    }
    mPosition += len;
    // Overwriting in the middle of the data leaves the length alone.
    if (mPosition > mLength)
        mLength = mPosition;
    return kStatusOK;
}

// Writes a translated buffer back to its file, then returns the channel to its unopened state. The
// mbOpen test matters for failed opens: OpenFile sets that flag last, so a channel given up
// halfway is closed without its file being overwritten.
void QVHostDeviceChannel::Close() {
    if (mbOpen && mbWriteBack && mFile.isOpen()) {
        kqfastvector<uint8> out;
        out.reserve(mBuffer.size());
        for (uint8 c : mBuffer) {
            // Each EOL becomes CR LF, whichever line ending the file had when it was loaded; "A",
            // EOL, "B" is written as 4 bytes.
            if (c == kEOL) {
                out.push_back(kCR);
                out.push_back(kLF);
            } else {
                out.push_back(c);
            }
        }
        if (mFile.seekNT(0)) {
            const bool ok = out.empty() || mFile.writeData(out.data(), (sint32)out.size()) == (sint32)out.size();
            // The old file may be longer than the new content, so its tail is cut, but not before
            // the whole buffer has been written. An empty buffer leaves an empty file.
            if (ok)
                mFile.truncateNT();
        }
    }
    mbWriteBack = mbBuffered = mbNoEndWarning = mbTranslated = mbOpen = mbReadable = mbWritable = false;
    mFile.closeNT();
    mBuffer = kqfastvector<uint8>();
    mPosition = mLength = 0;
    mLimit = kBufferedLimit;
}

// ---------------------------------------------------------------------------------------------
// Device

QVHostDeviceEmulator::QVHostDeviceEmulator() { mbSaveStateAgnostic = true; }

// Closing the channels here gets translated data still in memory written to its files.
QVHostDeviceEmulator::~QVHostDeviceEmulator() { CloseAll(); }

// The casts select the right base class before the pointer becomes void*; with several bases,
// their addresses within the object can differ.
void* QVHostDeviceEmulator::AsInterface(uint32 id) {
    if (id == IQVHostDeviceEmulator::kTypeID)
        return static_cast<IQVHostDeviceEmulator*>(this);
    if (id == IQVDeviceNativePathMapping::kTypeID)
        return static_cast<IQVDeviceNativePathMapping*>(this);
    return QVDeviceT::AsInterface(id);
}

KQStringW QVHostDeviceEmulator::GetBasePath(int unit) const {
    return unit >= 0 && unit < 4 ? mBasePaths[unit] : KQStringW();
}

// Keeps the rule the path code builds on: a base path is either empty, meaning the unit is not in
// use, or ends in a separator or ':', so a relative path can be appended directly.
void QVHostDeviceEmulator::SetBasePath(int unit, const wchar_t* path) {
    if (unit < 0 || unit > 3)
        return;
    KQStringW p;
    if (path && *path)
        p = KQFileGetCanonicalPath(KQGetFullPath(path).c_str());
    if (!p.empty() && p.back() != L'/' && p.back() != L'\\' && p.back() != L':')
        p += L'/';
    mBasePaths[unit] = p;
}

void QVHostDeviceEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("hostfs"); }

// Writes just the values that differ from the defaults. Those defaults are repeated in
// SetSettings, so changing one means changing it in both methods.
void QVHostDeviceEmulator::GetSettings(QVPropertySet& settings) {
    settings.Clear();
    if (!mbReadOnly)
        settings.SetBool("readonly", false);
    if (!mbHashMarks)
        settings.SetBool("encodelfn", false);
    if (!mbLowerCase)
        settings.SetBool("lowercase", false);
    if (mbFakeDisk)
        settings.SetBool("fakedisk", true);
    if (mbLongFileNames)
        settings.SetBool("longfilenames", true);
    for (int i = 0; i < 4; ++i) {
        if (!mBasePaths[i].empty()) {
            char key[16];
            snprintf(key, sizeof key, "path%d", i + 1);
            settings.SetString(key, mBasePaths[i].c_str());
        }
    }
}

bool QVHostDeviceEmulator::SetSettings(const QVPropertySet& settings) {
    mbReadOnly = settings.GetBool("readonly", true);
    mbHashMarks = settings.GetBool("encodelfn", true);
    mbLowerCase = settings.GetBool("lowercase", true);
    mbLongFileNames = settings.GetBool("longfilenames", false);
    const bool fakeDisk = settings.GetBool("fakedisk", false);
    for (int i = 0; i < 4; ++i) {
        char key[16];
        snprintf(key, sizeof key, "path%d", i + 1);
        // Units 0 to 3 use the keys "path1" to "path4". A missing key yields an empty path, which
        // switches the unit off.
        SetBasePath(i, settings.GetString(key, L""));
    }
    // The fake disk decides whether D is in the device list, so the manager is told to look again.
    // The new value is stored first because GetCIODevices reads it.
    if (fakeDisk != mbFakeDisk) {
        mbFakeDisk = fakeDisk;
        if (mpCIOManager)
            mpCIOManager->NotifyCIODevicesChanged(this);
    }
    return true;
}

// Open channels are not closed here; a reset or the destructor does that. DoSpecial and Rename
// check for the cleared manager pointer before using it.
void QVHostDeviceEmulator::Shutdown() {
    if (mpCIOManager) {
        mpCIOManager->RemoveCIODevice(this);
        mpCIOManager = nullptr;
    }
    mpIndicators = nullptr;
}

// Besides closing the channels, puts the four units back at their top folder. Both kinds of reset
// come here, so translated data a program never closed is still written out.
void QVHostDeviceEmulator::CloseAll() {
    for (QVHostDeviceChannel& ch : mChannels)
        ch.Close();
    for (KQStringW& dir : mCurrentDirs)
        dir.clear();
}

void QVHostDeviceEmulator::WarmReset() { CloseAll(); }
void QVHostDeviceEmulator::ColdReset() { CloseAll(); }

void QVHostDeviceEmulator::InitCIO(IQVDeviceCIOManager* manager) {
    mpCIOManager = manager;
    if (manager)
        manager->AddCIODevice(this);
}

// D is listed under the same condition by which ReadFilename accepts the letter; the two have to
// agree.
void QVHostDeviceEmulator::GetCIODevices(IQVDeviceCIODeviceList& list) const {
    if (mbFakeDisk)
        list.AddDevice('D', kQVCIOUnitMaskAll);
    list.AddDevice('H', kQVCIOUnitMaskAll);
}

void QVHostDeviceEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVHostDeviceEmulator::SetActivity(bool write) {
    if (mpIndicators)
        mpIndicators->SetHActivity(write);
}

bool QVHostDeviceEmulator::CanSupportPathMapping() const {
    return std::any_of(std::begin(mBasePaths), std::end(mBasePaths), [](const KQStringW& p) { return !p.empty(); });
}

// Takes the first unit whose folder contains the path, so with nested folders the lower unit wins.
// The unit's folder itself does not map, as the path must be longer than the base. out is written
// only once a unit has matched.
bool QVHostDeviceEmulator::MapNativePathToCIOPath(KQStringA& out, const wchar_t* hostPath) const {
    const KQStringW path = KQFileGetCanonicalPath(KQGetFullPath(hostPath).c_str());
    for (int unit = 0; unit < 4; ++unit) {
        const KQStringW& base = mBasePaths[unit];
        // Because a base ends in a separator, "/srv/ab/" does not match a path that starts with
        // "/srv/abc/".
        if (base.empty() || base.size() >= path.size() || !path.starts_with(base.span()))
            continue;
        out.sprintf("H%u:", (unsigned)(unit + 1));
        // Without the leading '>' the name would be read relative to the unit's current directory.
        if (!mCurrentDirs[unit].empty())
            out += '>';
        const KQStringW rest = path.substr(base.size());
        size_t start = 0;
        bool first = true;
        while (start <= rest.size()) {
            size_t end = rest.find(L'/', (uint32)start);
            if (end == KQStringW::npos)
                end = rest.size();
            // Empty components, as between two adjacent slashes, are skipped. With base "/srv/" on
            // the first unit, "/srv/Games/a.txt" gives "H1:", the encoded "Games", '>' and the
            // encoded "a.txt".
            if (end > start) {
                if (!first)
                    out += '>';
                QVHostDeviceEncodeName(out, rest.substr((uint32)start, (uint32)(end - start)).c_str(), mbHashMarks,
                                       mbLongFileNames);
                first = false;
            }
            start = end + 1;
        }
        return true;
    }
    return false;
}

KQStringW QVHostDeviceEmulator::HostPath(const KQStringW& relative) const {
    return mBasePaths[mUnit] + ToHostSeparators(relative);
}

// Looks the path up against the folder of mUnit, the unit of the last accepted name. Callers pass
// mayCreate as true when the target need not exist yet.
bool QVHostDeviceEmulator::Resolve(const wchar_t* path, bool mayCreate, KQStringW& resolved) const {
    return QVHostPathResolveInside(QVHostFolderResolve(mBasePaths[mUnit].c_str()), path, mayCreate, resolved);
}

// ---------------------------------------------------------------------------------------------
// Names

sint32 QVHostDeviceEmulator::ReadFilename(const uint8* rawName, bool allowEmpty, bool allowWildcards) {
    // Parses in two stages: the raw name is copied and checked first, and the members describing
    // the path are set after the last test that can fail. A refused name therefore changes
    // mRawName but not the unit, path or pattern of the previous one.
    uint32 len = 0;
    for (;; ++len) {
        const uint8 c = rawName[len];
        // A space ends the name unless long names are on, when it belongs to the name. Rename
        // relies on the name ending at a comma to find the second one.
        if (!c || c == kEOL || c == ',' || (c == ' ' && !mbLongFileNames))
            break;
        // At most 127 characters are taken, so the terminating zero lands at index 127 or lower.
        if (len >= 127 || c < 0x20 || c >= 0x80)
            return kStatusBadName;
        uint8 folded = c;
        if (!mbLongFileNames) {
            if (mbLowerCase && c >= 'A' && c <= 'Z')
                folded = (uint8)(c + 0x20);
            else if (!mbLowerCase && c >= 'a' && c <= 'z')
                folded = (uint8)(c - 0x20);
        }
        mRawName[len] = (char)folded;
    }
    mRawName[len] = 0;
    mRawNameLength = len;

    const char* p = mRawName;
    // Clearing bit 0x20 folds the case: 'h' (0x68) becomes 'H' (0x48). An empty name gives 0 here
    // and is refused.
    const char letter = (char)(*p & ~0x20);
    if (letter != 'H' && !(letter == 'D' && mbFakeDisk))
        return kStatusBadName;
    ++p;
    int unit = 0;
    bool translate = false;
    // Digits 6 to 9 select the same four units as 1 to 4, with line-end translation: "H2:" and
    // "H7:" are both unit 1. No digit means unit 0, while 0 and 5 are not consumed and fail the
    // colon test.
    if (*p >= '1' && *p <= '4') {
        unit = *p++ - '1';
    } else if (*p >= '6' && *p <= '9') {
        unit = *p++ - '6';
        translate = true;
    }
    if (*p++ != ':')
        return kStatusBadName;

    KQStringW path;
    // A leading separator starts at the unit's top folder; otherwise the path continues from the
    // current directory.
    if (*p == '\\' || *p == '>') {
        ++p;
    } else {
        path = mCurrentDirs[unit];
    }
    // Each '<' goes up one level, so from "A\B" one gives "A" and two give the top. Further ones
    // stay there, since DirectoryPart of an empty path is empty.
    for (; *p == '<'; ++p)
        path = DirectoryPart(path);

    if (mBasePaths[unit].empty())
        return kStatusBadName;
    if (!QVHostDeviceParseFilename(p, allowEmpty, allowWildcards, true, mbLowerCase, mbLongFileNames, path))
        return kStatusBadName;

    mUnit = unit;
    mbTranslate = translate;
    mRelativePath = path;
    // This may rewrite the directory part of mRelativePath, so it has to run before the prefix and
    // pattern are derived from it.
    RemapPathDirectories();

    const KQStringW dir = DirectoryPart(mRelativePath);
    mDirectoryPrefix = mBasePaths[unit] + ToHostSeparators(dir);
    // A base path already ends in a separator, so the slash is added just for a subfolder:
    // "GAMES\X.DAT" on "/srv/" gives "/srv/GAMES/".
    if (!dir.empty())
        mDirectoryPrefix += L'/';
    mSearchFolder = mDirectoryPrefix;
    KQStringW file = FilePart(mRelativePath);
    // Rename puts '!' in front of a merged name that would be a device name; the mark is not part
    // of the pattern.
    if (!file.empty() && file[0] == L'!')
        file.erase(0, 1);
    mNamePattern = Narrow(file);
    // Without long names a pattern without a dot gets one at the end, so "README" is matched as
    // "README.".
    if (!mbLongFileNames && mNamePattern.find('.') == KQStringA::npos)
        mNamePattern += '.';
    // Success is 0 here and not kStatusOK, so callers can return any nonzero result straight on.
    return 0;
}

// Replaces typed folder names by the host's own spelling when the typed path does not exist, by
// comparing encoded names without regard to case. It works from the top down, because each
// component has to be searched for in the folder the previous ones led to.
void QVHostDeviceEmulator::RemapPathDirectories() {
    if (mbLongFileNames)
        return;
    const KQStringW dir = DirectoryPart(mRelativePath);
    if (dir.empty() || KQDoesPathExist(HostPath(dir).c_str()))
        return;

    KQStringW mapped;
    size_t start = 0;
    while (start < dir.size()) {
        size_t end = dir.find(L'\\', (uint32)start);
        if (end == KQStringW::npos)
            end = dir.size();
        KQStringW component = dir.substr((uint32)start, (uint32)(end - start));
        const KQStringW typed = mapped.empty() ? component : mapped + L"\\" + component;
        KQStringW host;
        // The folder is searched just when the typed component is missing there and the folder
        // itself can be resolved.
        if (!KQDoesPathExist(HostPath(typed).c_str()) &&
            QVHostFolderResolve(HostPath(mapped).c_str()).size()) {
            KQStringA want;
            QVHostDeviceEncodeName(want, component.c_str(), mbHashMarks, false);
            KQStringW folder = HostPath(mapped);
            // At the top level mapped is empty and HostPath returns the base with its separator,
            // so no second slash is added.
            if (!folder.empty() && folder.back() != L'/')
                folder += L'/';
            KQDirectoryIterator it(folder.c_str());
            while (it.Next()) {
                KQStringA enc;
                QVHostDeviceEncodeName(enc, it.GetName().c_str(), mbHashMarks, false);
                if (NameEqualsNoCase(enc, want)) {
                    component = it.GetName();
                    break;
                }
            }
        }
        if (!mapped.empty())
            mapped += L'\\';
        // A component without a match stays as typed; the later lookup then reports the failure
        // with its own status.
        mapped += component;
        start = end + 1;
    }
    mRelativePath = mapped + L"\\" + FilePart(mRelativePath);
}

// Lists the entries of mSearchFolder whose encoded names fit mNamePattern, both left by
// ReadFilename. A folder that cannot be resolved gives an empty result and no error, which callers
// turn into their own status.
void QVHostDeviceEmulator::FindMatches(bool includeFolders, bool firstOnly, kqvector<Entry>& out) const {
    out.clear();
    const KQStringW root = QVHostFolderResolve(mBasePaths[mUnit].c_str());
    KQStringW folder;
    if (root.empty() || !QVHostPathResolveInside(root, mSearchFolder.c_str(), false, folder))
        return;
    if (folder.back() != L'/')
        folder += L'/';

    kqvector<Entry> found;
    KQDirectoryIterator it(folder.c_str());
    while (it.Next()) {
        Entry e;
        e.mName = it.GetName();
        bool folderEntry = it.IsDirectory();
        uint64 size = (uint64)std::max<sint64>(it.GetSize(), 0);
        bool readOnly = (it.GetAttributes() & 1) != 0;
        if (it.IsLink()) {
            // Seen only when its target stays inside the unit's folder, and then as the target.
            KQStringW target;
            if (!QVHostPathResolveInside(root, (folder + e.mName).c_str(), false, target))
                continue;
            struct stat st;
            // A link whose target cannot be examined is left out of the result.
            if (stat(KQTextWToHost(target.c_str(), -1).c_str(), &st))
                continue;
            folderEntry = S_ISDIR(st.st_mode);
            size = (uint64)st.st_size;
            // Read-only means that nobody has write permission: mode 0444 gives true, 0644 gives
            // false.
            readOnly = !(st.st_mode & 0222);
        }
        // Tested after links are followed, so a link to a folder is treated as a folder.
        if (folderEntry && !includeFolders)
            continue;
        QVHostDeviceEncodeName(e.mEncoded, e.mName.c_str(), mbHashMarks, mbLongFileNames);
        if (!KQFileWildMatch(mNamePattern.c_str(), e.mEncoded.c_str()))
            continue;
        e.mbFolder = folderEntry;
        e.mSize = folderEntry ? 0 : size;
        // Folders are never marked read-only, so the locked test in Rename applies to files alone.
        e.mbReadOnly = readOnly && !folderEntry;
        found.push_back(std::move(e));
    }
    // Host names in byte order of their UTF-8 forms, which is the order of their code points.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return wcscmp(a.mName.c_str(), b.mName.c_str()) < 0;
    });
    // Cutting after the sort makes the first match independent of the order in which the host
    // lists the folder.
    if (firstOnly && found.size() > 1)
        found.resize(1);
    out = std::move(found);
}

// ---------------------------------------------------------------------------------------------
// CIO

sint32 QVHostDeviceEmulator::OnCIOOpen(int iocb, uint8, uint8 aux1, uint8, const uint8* name) {
    if (iocb < 0 || iocb > 7)
        return kStatusBadCommand;
    QVHostDeviceChannel& ch = mChannels[iocb];
    if (ch.mbOpen)
        return kStatusAlreadyOpen;
    // Leaves modes 4, 6, 7, 8, 9 and 12. Of these, 6 and 7 give a listing and the others open a
    // file.
    if (aux1 < 4 || aux1 > 12 || aux1 == 5 || aux1 == 10 || aux1 == 11)
        return kStatusBadMode;
    const bool writeMode = aux1 == 8 || aux1 == 9 || aux1 == 12;
    // Checked before the name is read, so a write mode on a read-only device fails without
    // touching the host.
    if (writeMode && mbReadOnly)
        return kStatusReadOnly;

    if (const sint32 status = ReadFilename(name, true, true))
        return status;
    SetActivity(false);

    try {
        if (aux1 == 6 || aux1 == 7) {
            OpenListing(ch);
            return kStatusOK;
        }
        const sint32 status = OpenFile(ch, aux1);
        // A failed open may already have stored a file in the channel; Close releases it and
        // clears the flags so that the IOCB can be used again.
        if (status != kStatusOK)
            ch.Close();
        return status;
    } catch (const KQException&) {
        ch.Close();
        return kStatusNotFound;
    }
}

// An existing match is preferred in write modes too, so mode 8 with a wildcard empties the first
// matching file. A new file is created only when nothing matches, and only in modes 8 and 9.
sint32 QVHostDeviceEmulator::OpenFile(QVHostDeviceChannel& ch, uint8 mode) {
    kqvector<Entry> matches;
    FindMatches(false, true, matches);
    KQStringW target;
    if (!matches.empty()) {
        if (!Resolve((mSearchFolder + matches[0].mName).c_str(), false, target))
            return kStatusNotFound;
    } else {
        if (mode == 4 || mode == 12)
            return kStatusNotFound;
        if (!Resolve(HostPath(mRelativePath).c_str(), true, target))
            return kStatusNotFound;
    }

    // Mode 9 opens for reading as well, since a translated file is loaded in full before anything
    // is appended, and it leaves out O_TRUNC to keep the old content.
    int flags = 0;
    switch (mode) {
        case 4: flags = O_RDONLY; break;
        case 8: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case 9: flags = O_RDWR | O_CREAT; break;
        default: flags = O_RDWR; break;
    }
    const int fd = QVHostPathOpen(target, flags);
    if (fd < 0)
        return kStatusNotFound;
    // The channel takes the descriptor before the checks below, so their early returns can leave
    // closing it to the caller's Close.
    ch.mFile = KQFile(fd, target.c_str());
    struct stat st;
    // The type is checked on the open descriptor, not by name, so it describes the very file that
    // will be used. Anything but a regular file is refused.
    if (fstat(fd, &st) || !S_ISREG(st.st_mode))
        return kStatusNotFound;

    // The mode's bits give the direction: 4 is read, 8 and 9 are write, and 12 (binary 1100) is
    // both.
    ch.mbReadable = (mode & 4) != 0;
    ch.mbWritable = (mode >> 3) != 0;
    ch.mbTranslated = mbTranslate;
    const uint64 size = (uint64)st.st_size;
    if (!mbTranslate) {
        // The length is clamped before the cast, as channel positions are 32 bits wide. Mode 9
        // starts at the end, the others at 0.
        ch.mLength = (uint32)std::min<uint64>(size, QVHostDeviceChannel::kDirectLimit);
        ch.mLimit = QVHostDeviceChannel::kDirectLimit;
        ch.mPosition = mode == 9 ? ch.mLength : 0;
    } else {
        if (size > QVHostDeviceChannel::kBufferedLimit)
            return kStatusNotFound;
        kqfastvector<uint8> raw((size_t)size);
        if (size && ch.mFile.readData(raw.data(), (sint32)size) != (sint32)size)
            return kStatusNotFound;
        ch.mBuffer.clear();
        ch.mBuffer.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            const uint8 c = raw[i];
            // CR, LF, CR LF and LF CR each turn into one EOL, while CR CR gives two. "A", CR, LF,
            // "B" shrinks from 4 bytes to 3, so positions and lengths on this channel count
            // translated bytes.
            if (c == kCR || c == kLF) {
                ch.mBuffer.push_back(kEOL);
                if (i + 1 < raw.size() && raw[i + 1] == (c == kCR ? kLF : kCR))
                    ++i;
            } else {
                ch.mBuffer.push_back(c);
            }
        }
        ch.mbBuffered = true;
        // The file is rewritten on closing whenever the channel is writable, even if the program
        // wrote nothing.
        ch.mbWriteBack = ch.mbWritable;
        ch.mLimit = QVHostDeviceChannel::kBufferedLimit;
        ch.mLength = (uint32)ch.mBuffer.size();
        ch.mPosition = mode == 9 ? ch.mLength : 0;
    }
    ch.mbOpen = true;
    return kStatusOK;
}

// Builds the complete listing when it is opened, so later changes in the folder do not show up in
// it. If the search throws, the listing still ends properly with its closing line.
void QVHostDeviceEmulator::OpenListing(QVHostDeviceChannel& ch) {
    ch.mbBuffered = true;
    ch.mBuffer.clear();
    ch.mbOpen = true;
    ch.mbReadable = true;
    kqvector<Entry> entries;
    try {
        FindMatches(true, false, entries);
    } catch (const KQException&) {
    }
    for (const Entry& e : entries) {
        // One entry is 18 bytes: lock mark, folder mark, 8 for the name, 3 for the extension, a
        // space, 3 digits and the EOL. A writable "readme.txt" of 300 bytes becomes "  README  TXT
        // 003".
        uint8 line[18];
        memset(line, ' ', sizeof line);
        line[0] = e.mbReadOnly ? '*' : ' ';
        line[1] = e.mbFolder ? ':' : ' ';
        const size_t dot = e.mEncoded.rfind('.');
        const size_t baseLen = dot == KQStringA::npos ? e.mEncoded.size() : dot;
        for (size_t i = 0; i < baseLen && i < 8; ++i)
            line[2 + i] = (uint8)toupper((uint8)e.mEncoded[(uint32)i]);
        // A '+' in the last column shows that the name was cut: "longfilename" is listed as
        // "LONGFIL+", and an extension "html" as "HT+".
        if (baseLen > 8)
            line[9] = '+';
        if (dot != KQStringA::npos) {
            const size_t extLen = e.mEncoded.size() - dot - 1;
            for (size_t i = 0; i < extLen && i < 3; ++i)
                line[10 + i] = (uint8)toupper((uint8)e.mEncoded[(uint32)(dot + 1 + i)]);
            if (extLen > 3)
                line[12] = '+';
        }
        // Rounds up to units of 125 bytes: 0 bytes give 0, 125 give 1 and 126 give 2. The cap of
        // 999 keeps the number within its three columns.
        const uint64 sectors = std::min<uint64>((e.mSize + 124) / 125, 999);
        line[14] = (uint8)('0' + sectors / 100);
        line[15] = (uint8)('0' + sectors / 10 % 10);
        line[16] = (uint8)('0' + sectors % 10);
        line[17] = kEOL;
        for (uint8 c : line)
            ch.mBuffer.push_back(c);
    }
    // This count is fixed text and is not measured on the host disk.
    static const char kFree[] = "999 FREE SECTORS";
    for (const char* s = kFree; *s; ++s)
        ch.mBuffer.push_back((uint8)*s);
    ch.mBuffer.push_back(kEOL);
    ch.mLength = (uint32)ch.mBuffer.size();
    ch.mPosition = 0;
    // With this set, the read that takes the last byte of the listing returns kStatusOK, not 3.
    ch.mbNoEndWarning = true;
}

// Closing a channel that was never opened also reports success.
sint32 QVHostDeviceEmulator::OnCIOClose(int iocb, uint8) {
    if (iocb >= 0 && iocb < 8)
        mChannels[iocb].Close();
    return kStatusOK;
}

sint32 QVHostDeviceEmulator::OnCIOGetBytes(int iocb, uint8, void* buf, uint32 len, uint32& actual) {
    // Set first, so that a refused read reports no bytes.
    actual = 0;
    if (iocb < 0 || iocb > 7 || !mChannels[iocb].mbOpen)
        return kStatusNotOpen;
    QVHostDeviceChannel& ch = mChannels[iocb];
    if (!ch.mbReadable)
        return kStatusWriteOnly;
    SetActivity(false);
    return ch.Read(buf, len, actual);
}

sint32 QVHostDeviceEmulator::OnCIOPutBytes(int iocb, uint8, const void* buf, uint32 len, uint32& actual) {
    if (iocb < 0 || iocb > 7 || !mChannels[iocb].mbOpen)
        return kStatusNotOpen;
    QVHostDeviceChannel& ch = mChannels[iocb];
    if (!ch.mbWritable)
        return kStatusReadOnly;
    SetActivity(true);
    const sint32 status = ch.Write(buf, len);
    actual = len;
    return status;
}

sint32 QVHostDeviceEmulator::OnCIOGetStatus(int, uint8, uint8[4]) { return kStatusOK; }

// Turns a host exception into a status. Changes a command made before the exception stay in place.
sint32 QVHostDeviceEmulator::OnCIOSpecial(int iocb, uint8, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                                          uint8 aux[6]) {
    try {
        return DoSpecial(iocb, command, bufferAddress, bufferLength, aux);
    } catch (const KQException&) {
        return kStatusHostError;
    }
}

sint32 QVHostDeviceEmulator::DoSpecial(int iocb, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                                       uint8 aux[6]) {
    // Fetches the name from the program's memory through the manager and parses it, setting the
    // members that the commands below rely on.
    auto readName = [&](bool allowEmpty, bool allowWildcards) -> sint32 {
        if (!mpCIOManager)
            return kStatusBadName;
        uint8 raw[256];
        mpCIOManager->ReadFilename(raw, sizeof raw, bufferAddress);
        return ReadFilename(raw, allowEmpty, allowWildcards);
    };
    // Reads a name (empty names and wildcards allowed) and acts on every match, resolved.
    auto forEachMatch = [&](bool includeFolders, auto&& action) -> sint32 {
        if (const sint32 s = readName(true, true))
            return s;
        kqvector<Entry> matches;
        FindMatches(includeFolders, false, matches);
        if (matches.empty())
            return kStatusNotFound;
        // The matches were collected before the first action, so deleting entries does not disturb
        // a directory scan in progress. An entry that fails to resolve ends the loop, with earlier
        // ones already handled.
        for (const Entry& e : matches) {
            KQStringW path;
            if (!Resolve((mSearchFolder + e.mName).c_str(), false, path))
                return kStatusHostError;
            action(e, path);
        }
        return kStatusOK;
    };
    auto channel = [&]() -> QVHostDeviceChannel* {
        return iocb >= 0 && iocb < 8 && mChannels[iocb].mbOpen ? &mChannels[iocb] : nullptr;
    };

    switch (command) {
        case 32:
            if (mbReadOnly)
                return kStatusReadOnly;
            return Rename(bufferAddress);

        case 33:
            if (mbReadOnly)
                return kStatusReadOnly;
            return forEachMatch(true, [&](const Entry& e, const KQStringW& path) {
                const KQStringW entry = mSearchFolder + e.mName;
                // A link to a folder inside goes, not the folder it leads to.
                struct stat st;
                // lstat looks at the entry itself. Files and links are removed by their own name,
                // so the target of a link survives; the resolved path is used for real folders.
                if (e.mbFolder && (lstat(KQTextWToHost(entry.c_str(), -1).c_str(), &st) || !S_ISLNK(st.st_mode)))
                    KQRemoveDirectory(path.c_str());
                else
                    KQRemoveFileEx(entry.c_str());
            });

        // The folder need not exist, so the path is resolved with mayCreate set and no search for
        // matches is made.
        case 34:
        case 42: {
            if (mbReadOnly)
                return kStatusReadOnly;
            if (const sint32 s = readName(false, false))
                return s;
            KQStringW path;
            if (!Resolve(HostPath(mRelativePath).c_str(), true, path))
                return kStatusHostError;
            KQCreateDirectory(path.c_str());
            return kStatusOK;
        }

        // 35 sets the read-only attribute and 36 clears it; folders are passed over.
        case 35:
        case 36:
            if (mbReadOnly)
                return kStatusReadOnly;
            return forEachMatch(false, [&](const Entry&, const KQStringW& path) {
                QVFileSetReadOnlyAttribute(path.c_str(), command == 35);
            });

        case 37: {
            QVHostDeviceChannel* ch = channel();
            if (!ch)
                return kStatusNotOpen;
            if (aux[4] > 124)
                return kStatusBadPoint;
            // A position is a 16-bit number of 125-byte sectors, low byte first, plus an offset of
            // 0 to 124: bytes 2, 1 and 10 give 258 * 125 + 10 = 32260.
            const uint32 pos = (uint32)(aux[2] + 256 * aux[3]) * 125 + aux[4];
            // A writable channel may be placed beyond its end, where a later write extends it; a
            // read-only one may go no further than the end itself.
            if (!ch->mbWritable && pos > ch->mLength)
                return kStatusBadPoint;
            ch->mPosition = pos;
            return kStatusOK;
        }

        case 38: {
            QVHostDeviceChannel* ch = channel();
            if (!ch)
                return kStatusNotOpen;
            // The reverse of command 37: position 32260 gives sector 258, stored as 2 and 1, and
            // offset 10.
            const uint32 sector = ch->mPosition / 125;
            aux[2] = (uint8)sector;
            aux[3] = (uint8)(sector >> 8);
            aux[4] = (uint8)(ch->mPosition % 125);
            return kStatusOK;
        }

        case 39: {
            QVHostDeviceChannel* ch = channel();
            if (!ch)
                return kStatusNotOpen;
            // For a buffered channel this is the translated length, which can differ from the size
            // on the host. It is returned in 24 bits, low byte first: 70000 becomes 0x70, 0x11,
            // 0x01.
            const uint64 len = ch->mbBuffered ? ch->mBuffer.size() : (uint64)ch->mFile.size();
            aux[2] = (uint8)len;
            aux[3] = (uint8)(len >> 8);
            aux[4] = (uint8)(len >> 16);
            return kStatusOK;
        }

        case 41:
        case 44: {
            if (const sint32 s = readName(true, true))
                return s;
            // An empty path, as from "H1:>", returns the unit to its top folder without a search.
            if (mRelativePath.empty()) {
                mCurrentDirs[mUnit].clear();
                return kStatusOK;
            }
            kqvector<Entry> matches;
            FindMatches(true, true, matches);
            if (matches.empty())
                return kStatusPathNotFound;
            const KQStringW dir = DirectoryPart(mRelativePath);
            // Stores the name as the host spells it, not as it was typed, so that later paths
            // built on it exist.
            mCurrentDirs[mUnit] = dir.empty() ? matches[0].mName : dir + L"\\" + matches[0].mName;
            return kStatusOK;
        }

        // Unlike command 33, this takes no wildcards and acts on a single match.
        case 43: {
            if (mbReadOnly)
                return kStatusReadOnly;
            if (const sint32 s = readName(false, false))
                return s;
            kqvector<Entry> matches;
            FindMatches(true, true, matches);
            if (matches.empty())
                return kStatusPathNotFound;
            KQStringW path;
            if (!Resolve((mDirectoryPrefix + matches[0].mName).c_str(), false, path))
                return kStatusHostError;
            KQRemoveDirectory(path.c_str());
            return kStatusOK;
        }

        case 48: {
            if (!mpCIOManager)
                return kStatusOK;
            KQStringA text;
            const KQStringW& dir = mCurrentDirs[mUnit];
            if (!dir.empty()) {
                text += '>';
                for (wchar_t c : dir) {
                    // Separators become '>' and the marks '!' and '$' are left out, so
                    // "GAMES\!COM1" is reported as ">GAMES>COM1". At the top folder the text is
                    // empty.
                    if (c == L'\\' || c == L'/')
                        text += '>';
                    else if (c != L'!' && c != L'$')
                        text += (char)(uint8)c;
                }
            }
            // The destination address arrives in bufferLength here. The extra byte is the
            // terminating zero.
            mpCIOManager->WriteMemory(bufferLength, text.c_str(), (uint16)(text.size() + 1));
            return kStatusOK;
        }

        default:
            return kStatusBadCommand;
    }
}

sint32 QVHostDeviceEmulator::Rename(uint16 bufferAddress) {
    if (!mpCIOManager)
        return kStatusBadName;
    // One byte more than is read, and zeroed, so the text is terminated even when all 256 bytes
    // are in use.
    uint8 raw[257] = {};
    mpCIOManager->ReadMemory(raw, bufferAddress, 256);
    if (const sint32 s = ReadFilename(raw, false, true))
        return s;

    // The second name follows where ReadFilename stopped: in "H1:OLD.TXT,NEW.TXT" the first name
    // is 10 long, the comma is at index 10 and the new name starts at 11.
    size_t i = mRawNameLength;
    if (i >= 256 || (raw[i] != ',' && raw[i] != ' '))
        return kStatusBadName;
    ++i;
    while (i < 256 && raw[i] == ' ')
        ++i;
    char newName[257];
    size_t k = 0;
    for (;; ++i) {
        if (i >= 256)
            return kStatusBadName;
        const uint8 c = raw[i];
        if (!c || c == ' ' || c == ',' || c == kEOL)
            break;
        if (c < 0x20 || c >= 0x80 || i >= 255)
            return kStatusBadName;
        newName[k++] = (char)(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    newName[k] = 0;

    KQStringW parsed;
    if (!QVHostDeviceParseFilename(newName, false, true, false, mbLowerCase, mbLongFileNames, parsed))
        return kStatusBadName;
    // With wildcards the new name is worked out per match; without them each match is given the
    // same target.
    const bool wild = parsed.find(L'*') != KQStringW::npos || parsed.find(L'?') != KQStringW::npos;

    kqvector<Entry> matches;
    FindMatches(true, false, matches);
    if (matches.empty())
        return kStatusNotFound;
    for (const Entry& e : matches) {
        // A read-only file stops the command at once, and matches renamed before it keep their new
        // names.
        if (e.mbReadOnly)
            return kStatusFileLocked;
        KQStringW target = parsed;
        if (wild) {
            const wchar_t* from = e.mName.c_str();
            // The leading mark of the host name is skipped so that it is not merged into the new
            // name.
            if (*from == L'$' || *from == L'!')
                ++from;
            QVHostDeviceMergeWildPath(target, from, parsed.c_str());
            if (QVHostDeviceIsDevice(target.c_str()))
                target.insert(0, L"!", 1);
        }
        KQStringW src, dst;
        // The target is built on the source's folder, so a rename does not move an entry to
        // another one. Both paths must resolve before anything is moved.
        if (!Resolve((mSearchFolder + e.mName).c_str(), false, src) ||
            !Resolve((mDirectoryPrefix + target).c_str(), true, dst))
            return kStatusHostError;
        // The entry itself moves, not what a link to it leads to.
        QVHostPathMoveNoReplace((mSearchFolder + e.mName).c_str(), dst.c_str());
    }
    return kStatusOK;
}

// ---------------------------------------------------------------------------------------------

bool QVCreateDeviceHostFS(const QVPropertySet&, IQVDevice** device) {
    *device = new QVHostDeviceEmulator;
    (*device)->AddRef();
    return true;
}

// The "hostfs" and "browser" keys are also the names by which those devices look up their
// definitions in GetDeviceInfo.
void QVBindHostDeviceFactories() {
    QVBindDeviceFactory("hostfs", QVCreateDeviceHostFS);
    QVBindDeviceFactory("pclink", QVCreateDevicePCLink);
    QVBindDeviceFactory("browser", QVCreateDeviceBrowser);
}
