/*
 * Answers serial bus commands for device $6F and serves one host folder as a small file system
 * with 15 handles. Most functions take two bus commands: a put delivers a parameter block to
 * mBlock and OnPut checks or performs the request, then a read lets OnRead move the data or the
 * reply. The two halves share mBlock and mStatus, so a read depends on the put before it. Machine
 * paths are mapped to host names component by component, and opened files must lie inside the base
 * folder once links are resolved.
 */
#include <devices/host/pclink.h>

#include <base/directory.h>
#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/hostutil.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <devices/host/hostpath.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QVLogChannel g_QVLCPCLink(false, 0, "PCLINK", "PCLink activity");
static const bool sPCLinkLogRegistered = (QVLogRegisterChannel(&g_QVLCPCLink), true);

namespace pclink_impl {

constexpr uint32 kFenceFunction = 1;
constexpr uint32 kFenceWrite = 2;
constexpr uint32 kFenceRead = 3;
constexpr uint32 kReceivePut = 1;
constexpr uint32 kReceiveWrite = 2;
// Positions and lengths travel as three bytes, so files are presented as no longer than this.
constexpr uint32 kMaxLength = 0xFFFFFF;

enum : int { kCmdNone = 0, kCmdHighSpeed = 1, kCmdStatus = 2, kCmdPut = 3, kCmdRead = 4 };

// The name from a dotted upper-case 8.3 component of the resolved form.
QVPCLinkFileName FromDotted(const char* s, size_t len) {
    QVPCLinkFileName n;
    size_t i = 0, k = 0;
    for (; i < len && s[i] != '.' && k < 8; ++i)
        n.mName[k++] = (uint8)s[i];
    if (i < len && s[i] == '.')
        ++i;
    for (k = 8; i < len && k < 11; ++i)
        n.mName[k++] = (uint8)s[i];
    return n;
}

// The low four filter bits demand an attribute and the high four forbid the same one. Filter $08
// passes only entries with flag $20, the folders, $80 passes only entries without it, and 0 passes
// everything.
bool PassesFilter(uint8 filter, uint8 flags) {
    static constexpr uint8 kBits[4] = {0x01, 0x02, 0x04, 0x20};
    for (int i = 0; i < 4; ++i) {
        const bool has = (flags & kBits[i]) != 0;
        if ((filter & (1 << i)) && !has)
            return false;
        if ((filter & (0x10 << i)) && has)
            return false;
    }
    return true;
}

void SetDate(QVPCLinkDirEnt& e, const KQDate& date) {
    const KQExpandedDate d = KQGetLocalDate(date);
    e.mDate[0] = d.mDay;
    e.mDate[1] = d.mMonth;
    // Only two digits of the year are kept, so 2024 is stored as 24. BlockDate picks the century
    // when a date comes the other way.
    e.mDate[2] = (uint8)(d.mYear % 100);
    e.mTime[0] = d.mHour;
    e.mTime[1] = d.mMinute;
    e.mTime[2] = d.mSecond;
}

}  // namespace pclink_impl

using namespace pclink_impl;

// ---------------------------------------------------------------------------------------------
// Handles

void QVPCLinkDevice::Handle::Close() {
    if (mbOpen && mPendingDate.IsValid() && mFile.isOpen())
        mFile.setLastWriteTime(mPendingDate);
    mFile.closeNT();
    mbOpen = mbReadable = mbWritable = mbDirectory = mbCreated = false;
    mEntries = kqvector<QVPCLinkDirEnt>();
    mPendingDate = KQDate();
}

// Returns 1 only when the full length was delivered. A shorter read zero-fills the rest of dst and
// returns 137, with actual telling how much is real. On 131, 133 or 163 nothing is delivered and
// the position stays put.
uint8 QVPCLinkDevice::Handle::Read(uint8* dst, uint32 len, uint32& actual) {
    actual = 0;
    if (!mbOpen)
        return 133;
    if (!mbReadable)
        return 131;
    const uint32 avail = mPosition < mLength ? mLength - mPosition : 0;
    const uint32 n = std::min(len, avail);
    // A listing has no file behind it, so its bytes are encoded on demand as 23-byte records, the
    // header first. Position 50 is record 2, byte 4, which comes from mEntries[1]. This lets a
    // read begin or end in the middle of a record.
    if (mbDirectory) {
        for (uint32 i = 0; i < n; ++i) {
            const uint32 pos = mPosition + i;
            uint8 ent[23];
            if (pos / 23 == 0)
                mEntry.Encode(ent);
            else
                mEntries[pos / 23 - 1].Encode(ent);
            dst[i] = ent[pos % 23];
        }
        actual = n;
    } else {
        if (!mFile.seekNT(mPosition))
            return 163;
        const sint32 got = n ? mFile.readData(dst, (sint32)n) : 0;
        if (got < 0)
            return 163;
        actual = (uint32)got;
    }
    g_QVLCPCLink("Read at pos %d/%d, len %d, actual %d\n", mPosition, mLength, len, actual);
    mPosition += actual;
    if (actual == len)
        return 1;
    memset(dst + actual, 0, len - actual);
    return 137;
}

// Cuts the request at the 24-bit limit and returns 162 when part of it did not fit, after writing
// the part that did. mPosition and mLength advance only after the host took every byte, so a
// failed write leaves both as they were.
uint8 QVPCLinkDevice::Handle::Write(const uint8* src, uint32 len, uint32& actual) {
    actual = 0;
    if (!mbOpen)
        return 133;
    if (!mbWritable)
        return 135;
    const uint32 room = mPosition < kMaxLength ? kMaxLength - mPosition : 0;
    const uint32 n = std::min(len, room);
    if (n) {
        if (!mFile.seekNT(mPosition))
            return 163;
        const sint32 done = mFile.writeData(src, (sint32)n);
        if (done != (sint32)n) {
            mFile.seekNT(mPosition);
            return 163;
        }
    }
    actual = n;
    g_QVLCPCLink("Write at pos %d/%d, len %d, actual %d\n", mPosition, mLength, len, actual);
    mPosition += n;
    mLength = std::max(mLength, mPosition);
    return n == len ? 1 : 162;
}

uint8 QVPCLinkDevice::Handle::Seek(uint32 pos) {
    // Only readable handles may move past the end, where reads find nothing and return 137. A
    // handle that can only write gets 166.
    if (pos > mLength && !mbReadable)
        return 166;
    if (!mbDirectory && mFile.isOpen() && !mFile.seekNT(pos)) {
        // mPosition has not changed yet, so the file is put back to agree with it.
        mFile.seekNT(mPosition);
        return 255;
    }
    mPosition = pos;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Device

QVPCLinkDevice::QVPCLinkDevice() : mTransfer(65536) { mbSaveStateAgnostic = true; }

QVPCLinkDevice::~QVPCLinkDevice() {
    for (Handle& h : mHandles) {
        // Clearing the date first keeps Close from stamping files during destruction. A cold
        // reset, in contrast, applies pending dates.
        h.mPendingDate = KQDate();
        h.Close();
    }
}

void QVPCLinkDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("pclink"); }

void QVPCLinkDevice::GetSettings(QVPropertySet& settings) {
    // Only settings that differ from the default are stored. A missing "write" means read-only
    // when they are loaded.
    if (!mbReadOnly)
        settings.SetBool("write", true);
    else
        settings.Unset("write");
    if (mbSetTimestamps)
        settings.SetBool("set_timestamps", true);
    else
        settings.Unset("set_timestamps");
    settings.SetString("path", mBasePath.c_str());
}

bool QVPCLinkDevice::SetSettings(const QVPropertySet& settings) {
    SetBasePath(settings.GetString("path", L""));
    mbReadOnly = !settings.GetBool("write", false);
    mbSetTimestamps = settings.GetBool("set_timestamps", false);
    return true;
}

void QVPCLinkDevice::SetBasePath(const wchar_t* path) {
    KQStringW p(path ? path : L"");
    // A relative path is taken from the program's folder. The trailing '/' added below matters
    // because host names are later appended directly to this string. An empty path stays empty and
    // makes the device decline commands.
    if (!p.empty() && p[0] != L'/')
        p = KQMakePath(KQGetProgramPath().c_str(), p.c_str());
    if (!p.empty() && p.back() != L'/' && p.back() != L':')
        p += L'/';
    mBasePath = p;
}

void QVPCLinkDevice::Shutdown() {
    // Has to come before mpSIO is cleared, or an active command would not be ended on the bus.
    EndCommand();
    mpIndicators = nullptr;
    mpSIO = nullptr;
    mpSIOManager = nullptr;
}

void QVPCLinkDevice::ColdReset() {
    for (Handle& h : mHandles)
        h.Close();
}

void QVPCLinkDevice::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVPCLinkDevice::InitSIO(IQVDeviceSIOManager* manager) {
    // Cleared first so that a null manager detaches the device.
    mpSIO = nullptr;
    mpSIOManager = manager;
    if (manager)
        mpSIO = manager->AddDevice(this);
}

void QVPCLinkDevice::ReadActivity() {
    if (mpIndicators)
        mpIndicators->SetPCLinkActivity(false);
}

void QVPCLinkDevice::WriteActivity() {
    if (mpIndicators)
        mpIndicators->SetPCLinkActivity(true);
}

void QVPCLinkDevice::EndCommand() {
    if (mActiveCommand && mpSIO)
        mpSIO->EndCommand();
    mActiveCommand = kCmdNone;
}

void QVPCLinkDevice::OnSerialAbortCommand() {
    if (mActiveCommand) {
        // Once the command is cleared, a fence that still arrives is ignored by OnSerialFence.
        mActiveCommand = kCmdNone;
        if (mpSIO)
            mpSIO->EndCommand();
    }
}

QVSIOCommandReply QVPCLinkDevice::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (cmd.mDevice != 0x6F || mBasePath.empty() || !mpSIO)
        return QVSIOCommandReply::Declined;
    // Besides the standard rate, only 30 to 34 cycles per bit are accepted.
    if (!cmd.mbStandardRate && (cmd.mCyclesPerBit < 30 || cmd.mCyclesPerBit > 34))
        return QVSIOCommandReply::Declined;
    mAux1 = cmd.mAUX[0];
    mAux2 = cmd.mAUX[1];
    // Bit 7 of the command selects the faster reply rate set below and is not part of the command
    // number, so $D2 is handled as $52.
    const uint8 command = cmd.mCommand & 0x7F;
    if (command != 0x3F && command != 0x50 && command != 0x52 && command != 0x53) {
        g_QVLCPCLink("Unsupported command $%02x\n", cmd.mCommand);
        return QVSIOCommandReply::NakAndEnd;
    }

    IQVDeviceSIOInterface& sio = *mpSIO;
    sio.BeginCommand();
    if (cmd.mCommand & 0x80)
        sio.SetTransferRate(45, 450);
    else if (!cmd.mbStandardRate)
        sio.SetTransferRate(34, 394);
    sio.SendACK();
    switch (command) {
        case 0x3F: {
            mActiveCommand = kCmdHighSpeed;
            g_QVLCPCLink <<= "Sending high-speed index\n";
            static const uint8 kIndex = 9;
            sio.SendComplete();
            sio.SendData(&kIndex, 1, true);
            EndCommand();
            break;
        }
        case 0x53:
            mActiveCommand = kCmdStatus;
            g_QVLCPCLink("Sending status: Flags=$%02x, Error=%3d, Length=%02x%02x\n", mStatus[0], mStatus[1],
                         mStatus[3], mStatus[2]);
            sio.SendComplete();
            sio.SendData(mStatus, 4, true);
            EndCommand();
            break;
        case 0x50:
            mActiveCommand = kCmdPut;
            // The first auxiliary byte gives the block length, with 0 standing for 256.
            sio.ReceiveData(kReceivePut, mAux1 ? mAux1 : 256, true);
            break;
        default:
            mActiveCommand = kCmdRead;
            // A write is the one function whose read command brings data from the machine, of the
            // length given in the parameter block. For the others the direction is device to
            // machine, so completion goes out first and OnRead sends its reply after it.
            if (mBlock[0] == 1) {
                sio.ReceiveData(kReceiveWrite, (uint32)(mBlock[2] | mBlock[3] << 8), true);
            } else {
                sio.SendComplete();
                sio.InsertFence(kFenceRead);
            }
            break;
    }
    return QVSIOCommandReply::Accepted;
}

void QVPCLinkDevice::OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool) {
    if (!mpSIO)
        return;
    // The work is put behind a fence instead of being done here, and OnSerialFence picks it up
    // under the matching id.
    if (id == kReceivePut) {
        memcpy(mBlock, data, std::min<uint32>(len, sizeof mBlock));
        mpSIO->InsertFence(kFenceFunction);
    } else if (id == kReceiveWrite) {
        memcpy(mTransfer.data(), data, std::min<uint32>(len, (uint32)mTransfer.size()));
        mpSIO->InsertFence(kFenceWrite);
    }
}

void QVPCLinkDevice::OnSerialFence(uint32 id) {
    // Without an active command the block has been abandoned, so its function must not run.
    if (!mpSIO || !mActiveCommand)
        return;
    if (id == kFenceFunction) {
        OnPut();
        mpSIO->SendComplete();
        EndCommand();
    } else if (id == kFenceWrite) {
        // The data is written before completion is reported, the reverse of the kFenceRead order,
        // where completion has already been sent.
        OnRead();
        mpSIO->SendComplete();
        EndCommand();
    } else if (id == kFenceRead) {
        OnRead();
        EndCommand();
    }
}

void QVPCLinkDevice::SendReply(const void* data, uint32 len) {
    if (mpSIO)
        mpSIO->SendData(data, len, true);
}

// Handle numbers start at 1, so handle 1 is mHandles[0]. A null result comes with 134 for a number
// out of range or 133 for a handle that is not open; otherwise error becomes 1.
QVPCLinkDevice::Handle* QVPCLinkDevice::CheckHandle(uint8 index, uint8& error) {
    if (index < 1 || index > 15) {
        error = 134;
        return nullptr;
    }
    Handle& h = mHandles[index - 1];
    if (!h.mbOpen) {
        error = 133;
        return nullptr;
    }
    error = 1;
    return &h;
}

// Takes up to 65 path bytes from offset 35 of the block, relative to the current directory. On
// failure the error is already recorded, so callers return at once instead of going through a
// SetError that would replace it.
uint8 QVPCLinkDevice::ResolvePath(KQStringA& resolved) {
    const uint8 status = QVPCLinkResolvePathStatic(mBlock + 35, 65, mCurrentDir, resolved);
    if (status != 1)
        SetError(status);
    return status;
}

bool QVPCLinkDevice::Contains(const KQStringW& path, bool mayCreate, KQStringW& resolved) const {
    // The base folder is resolved again on each call, so a folder that has gone away simply
    // contains nothing.
    return QVHostPathResolveInside(QVHostFolderResolve(mBasePath.c_str()), path.c_str(), mayCreate, resolved);
}

// Lists the entries of a host folder in the machine's terms. The folder string must end in '/',
// since names are appended to it directly. A missing folder, or one outside the base, gives an
// empty list, and host names with no machine form are left out.
void QVPCLinkDevice::Enumerate(const KQStringW& folder, kqvector<HostEntry>& out) const {
    out.clear();
    const KQStringW root = QVHostFolderResolve(mBasePath.c_str());
    KQStringW real;
    if (root.empty() || !QVHostPathResolveInside(root, folder.c_str(), false, real))
        return;
    KQDirectoryIterator it(folder.c_str());
    while (it.Next()) {
        HostEntry e;
        e.mHostName = it.GetName();
        if (!e.mEnt.mName.ParseFromNative(e.mHostName.c_str()))
            continue;
        bool dir = it.IsDirectory();
        bool readOnly = (it.GetAttributes() & 1) != 0;
        uint64 size = (uint64)std::max<sint64>(it.GetSize(), 0);
        KQDate date = dir ? it.GetCreationDate() : it.GetLastWriteDate();
        if (it.IsLink()) {
            // Seen only when its target stays inside the folder, and then as the target.
            struct stat st;
            KQStringW target;
            // A link's own size and attributes would describe the link, so the details are taken
            // from its target. Links that are broken or lead outside are skipped.
            if (!QVHostPathResolveInside(root, (folder + e.mHostName).c_str(), false, target) ||
                stat(KQTextWToHost(target.c_str(), -1).c_str(), &st))
                continue;
            dir = S_ISDIR(st.st_mode);
            readOnly = !(st.st_mode & 0222);
            size = (uint64)st.st_size;
            // Converts seconds since 1970 to the tick count KQDate uses, which starts from a
            // different epoch.
            date.mTicks = (uint64)((sint64)(dir ? st.st_ctime : st.st_mtime) * (sint64)KQDate::kTicksPerSecond) +
                          KQDate::kUnixEpochTicks;
        }
        e.mEnt.mFlags = 0x08;
        if (readOnly)
            e.mEnt.mFlags |= 0x01;
        if (dir)
            e.mEnt.mFlags |= 0x20;
        // Larger files are listed at the 24-bit limit.
        e.mEnt.mLength = dir ? 0 : (uint32)std::min<uint64>(size, kMaxLength);
        SetDate(e.mEnt, date);
        out.push_back(std::move(e));
    }
}

// Finds the host spelling of a machine name by comparing parsed names, so a host file whose
// spelling differs is still found. With no such entry it returns a newly formed name, which
// therefore need not exist; callers check.
KQStringW QVPCLinkDevice::MapComponent(const KQStringW& folder, const QVPCLinkFileName& name) const {
    kqvector<HostEntry> entries;
    Enumerate(folder, entries);
    for (const HostEntry& e : entries) {
        if (e.mEnt.mName == name)
            return e.mHostName;
    }
    KQStringW fresh;
    name.AppendNative(fresh);
    return fresh;
}

// Builds the host folder for the path in the block, ending in '/'. For "\GAMES\OLD" the loop takes
// characters 1 to 5, then 7 to 9, and maps each name inside the folder found so far, since the
// host spelling depends on its parent. An empty path is the base folder itself. False means the
// error is already set.
bool QVPCLinkDevice::ResolveNativePath(KQStringW& folder, KQStringA* resolvedOut) {
    KQStringA resolved;
    if (ResolvePath(resolved) != 1)
        return false;
    folder = mBasePath;
    for (size_t i = 0; i < resolved.size();) {
        size_t j = resolved.find('\\', (uint32)i + 1);
        if (j == KQStringA::npos)
            j = resolved.size();
        const QVPCLinkFileName name = FromDotted(resolved.c_str() + i + 1, j - i - 1);
        folder += MapComponent(folder, name);
        folder += L'/';
        i = j;
    }
    KQStringW real;
    if (!Contains(folder, false, real)) {
        // Missing folders are found missing later; folders leading outside are never reached.
        if (KQDoesPathExist(folder.c_str())) {
            SetError(150);
            return false;
        }
    }
    if (resolvedOut)
        *resolvedOut = resolved;
    return true;
}

KQDate QVPCLinkDevice::BlockDate() const {
    const uint8* t = mBlock + 2;
    // A zero day or month, or a month above 12, means no date was given, and the file is then left
    // unstamped.
    if (!t[0] || !t[1] || t[1] > 12)
        return KQDate();
    KQExpandedDate d;
    d.mDay = t[0];
    d.mMonth = t[1];
    // Years below 50 belong to this century: 49 is 2049 and 50 is 1950.
    d.mYear = t[2] < 50 ? 2000u + t[2] : 1900u + t[2];
    d.mHour = t[3];
    d.mMinute = t[4];
    d.mSecond = t[5];
    return KQDateFromLocalDate(d);
}

// Opens a file or, for ffirst or mode bit $10, a listing. The chosen handle number goes back into
// mBlock[1], where the following read command finds it. The caller sets the error to 1 beforehand
// and does not touch it afterwards, so each way out leaves its own status.
void QVPCLinkDevice::OpenFunction(bool ffirst) {
    KQStringA pathText;
    for (size_t i = 0; i < 65 && mBlock[35 + i]; ++i)
        pathText += (char)mBlock[35 + i];
    g_QVLCPCLink(ffirst ? "Received ffirst() command: [%s]\n" : "Received fopen() command: [%s]\n", pathText.c_str());
    ReadActivity();

    int index = -1;
    for (int i = 0; i < 15; ++i) {
        if (!mHandles[i].mbOpen) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // Handle 16 is outside the valid range, so the read that follows reports 134.
        mBlock[1] = 16;
        SetError(161);
        return;
    }
    mBlock[1] = (uint8)(index + 1);

    KQStringW folder;
    KQStringA resolved;
    if (!ResolveNativePath(folder, &resolved))
        return;
    QVPCLinkFileName pattern;
    if (!pattern.ParseFromNet(mBlock + 11)) {
        SetError(165);
        return;
    }
    const uint8 mode = mBlock[8];
    const uint8 filter = mBlock[9];
    const bool directory = ffirst || (mode & 0x10);
    Handle& h = mHandles[index];

    kqvector<HostEntry> entries;
    Enumerate(folder, entries);
    if (directory) {
        kqvector<QVPCLinkDirEnt> stream;
        // The name pattern is not applied here. It is stored in the handle and tested by each
        // fnext, while reading the listing as raw bytes shows the entries of other names too.
        for (const HostEntry& e : entries) {
            if (PassesFilter(filter, e.mEnt.mFlags))
                stream.push_back(e.mEnt);
        }
        // Folders come first, and within each group entries are ordered by their 11 name bytes, so
        // the order does not depend on the host.
        std::sort(stream.begin(), stream.end(), [](const QVPCLinkDirEnt& a, const QVPCLinkDirEnt& b) {
            const bool ad = (a.mFlags & 0x20) != 0, bd = (b.mFlags & 0x20) != 0;
            if (ad != bd)
                return ad;
            return memcmp(a.mName.mName, b.mName.mName, 11) < 0;
        });
        QVPCLinkDirEnt header;
        header.mFlags = 0x28;
        header.mSector = resolved.empty() ? 0 : 1;
        // The header counts as a record: three entries give 23 * 4 = 92 bytes.
        header.mLength = (uint32)(23 * (stream.size() + 1));
        if (resolved.empty()) {
            memcpy(header.mName.mName, "MAIN       ", 11);
        } else {
            const size_t last = resolved.rfind('\\');
            header.mName = FromDotted(resolved.c_str() + last + 1, resolved.size() - last - 1);
        }
        h.Close();
        h.mEntries = std::move(stream);
        h.mEntry = header;
        h.mbOpen = h.mbReadable = h.mbDirectory = true;
        h.mLength = header.mLength;
        // Starts behind the header so that the first fnext returns a real entry. Seeking to 0
        // makes the header readable.
        h.mPosition = 23;
        h.mPattern = pattern;
        h.mAttrFilter = filter;
        SetError(1);
        return;
    }

    const HostEntry* match = nullptr;
    for (const HostEntry& e : entries) {
        if (e.mEnt.mName.WildMatch(pattern) && PassesFilter(filter, e.mEnt.mFlags)) {
            match = &e;
            break;
        }
    }
    // A pattern that matches nothing cannot name a new file, so the modes that may create one fail
    // with 163. Modes with the read bit go on to 170 below.
    if (!match && pattern.IsWild() && !(mode & 4)) {
        SetError(163);
        return;
    }
    if ((mode & 8) && mbReadOnly) {
        SetError(135);
        return;
    }
    int flags;
    switch (mode & 0x0F) {
        // Mode 4 reads, 8 creates or empties, 9 appends and 12 updates an existing file. Other
        // values are refused with 132 before a file is touched.
        case 4: flags = O_RDONLY; break;
        case 8: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case 9: flags = O_RDWR | O_CREAT; break;
        case 12: flags = O_RDWR; break;
        default: SetError(132); return;
    }
    if (!match && !(flags & O_CREAT)) {
        SetError(170);
        return;
    }
    KQStringW hostName;
    if (match) {
        hostName = match->mHostName;
    } else {
        pattern.AppendNative(hostName);
    }
    KQStringW target;
    // For a match the file must exist inside the base folder. For a new name only its parent must,
    // which is why creation is passed on as mayCreate.
    if (!Contains(folder + hostName, (flags & O_CREAT) != 0, target)) {
        SetError(match ? 255 : 170);
        return;
    }
    const int fd = QVHostPathOpen(target, flags);
    struct stat st;
    // Only regular files are accepted. The size is taken after the open, so a file emptied by mode
    // 8 is seen with length 0.
    if (fd < 0 || fstat(fd, &st) || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        SetError(255);
        return;
    }
    h.Close();
    h.mFile = KQFile(fd, target.c_str());
    h.mbOpen = true;
    // Modes 8 and 9 open the host file for both directions, but reading through the handle still
    // fails with 131 because bit 2 is clear.
    h.mbReadable = (mode & 4) != 0;
    h.mbWritable = (mode & 8) != 0;
    h.mbCreated = !match;
    h.mLength = (uint32)std::min<uint64>((uint64)st.st_size, kMaxLength);
    // Append starts at the end as presented, which is at most the 24-bit limit.
    h.mPosition = (mode & 0x0F) == 9 ? h.mLength : 0;
    if (match) {
        h.mEntry = match->mEnt;
    } else {
        h.mEntry = QVPCLinkDirEnt();
        h.mEntry.mFlags = 0x08;
        h.mEntry.mName = pattern;
    }
    if (mode & 8) {
        // The date is only remembered here, because later writes would change the file's time
        // again. Close applies it.
        if (mbSetTimestamps)
            h.mPendingDate = BlockDate();
    }
    SetError(1);
}

// First half of a function, run once the parameter block has arrived. Requests without a reply are
// completed here; the others are checked and left for OnRead. Cases that break pass their error to
// the SetError at the end, while those that return have recorded it already.
void QVPCLinkDevice::OnPut() {
    const uint8 fn = mBlock[0];
    const uint8 handle = mBlock[1];
    uint8 error = 1;
    try {
        switch (fn) {
            case 0: {
                const uint32 want = (uint32)(mBlock[2] | mBlock[3] << 8);
                g_QVLCPCLink("Received fread($%02x,%d) command.\n", handle, want);
                Handle* h = CheckHandle(handle, error);
                if (!h)
                    break;
                if (!h->mbReadable) {
                    error = 131;
                    break;
                }
                const uint32 left = h->mPosition < h->mLength ? h->mLength - h->mPosition : 0;
                // The count promised here is the one OnRead transfers, passed on in mStatus[2] and
                // mStatus[3], low byte first. With 100 bytes left and 256 wanted the machine is
                // told 100, and with nothing left the error is 136.
                const uint32 count = std::min(want, left);
                mStatus[2] = (uint8)count;
                mStatus[3] = (uint8)(count >> 8);
                error = count ? 1 : 136;
                break;
            }
            case 1: {
                if (mbReadOnly) {
                    error = 135;
                    break;
                }
                const uint32 want = (uint32)(mBlock[2] | mBlock[3] << 8);
                g_QVLCPCLink("Received fwrite($%02x,%d) command.\n", handle, want);
                Handle* h = CheckHandle(handle, error);
                if (!h)
                    break;
                if (!h->mbWritable) {
                    error = 135;
                    break;
                }
                const uint32 room = h->mPosition < kMaxLength ? kMaxLength - h->mPosition : 0;
                // Near the limit the count shrinks: at position $FFFFF0 a request for 32 bytes is
                // cut to 15. With no room left the error is 162.
                const uint32 count = std::min(want, room);
                mStatus[2] = (uint8)count;
                mStatus[3] = (uint8)(count >> 8);
                error = count ? 1 : 162;
                break;
            }
            case 2: {
                const uint32 pos = (uint32)(mBlock[2] | mBlock[3] << 8 | mBlock[4] << 16);
                g_QVLCPCLink("Received fseek($%02x,%d) command.\n", handle, pos);
                if (Handle* h = CheckHandle(handle, error))
                    error = h->Seek(pos);
                break;
            }
            case 3:
                g_QVLCPCLink("Received ftell($%02x) command.\n", handle);
                CheckHandle(handle, error);
                break;
            case 4:
                error = handle >= 1 && handle <= 15 ? 1 : 134;
                break;
            case 6:
                g_QVLCPCLink("Received fnext($%02x) command.\n", handle);
                // Only the range is tested now. Whether the handle is open and holds a listing is
                // decided by OnRead.
                error = handle >= 1 && handle <= 15 ? 1 : 134;
                break;
            case 7:
                g_QVLCPCLink("Received close($%02x) command.\n", handle);
                // A number out of range is ignored and still reports success.
                if (handle >= 1 && handle <= 15)
                    mHandles[handle - 1].Close();
                break;
            case 8:
                g_QVLCPCLink <<= "Received init command.\n";
                for (Handle& h : mHandles)
                    h.Close();
                mStatus[0] = 0;
                mStatus[2] = 0x00;
                mStatus[3] = 0x6F;
                mCurrentDir.clear();
                break;
            case 9:
            case 10:
                // Set before the call because OpenFunction records its own result, and the return
                // below keeps it from being overwritten.
                SetError(1);
                OpenFunction(fn == 10);
                return;
            case 11: case 12: case 13: case 14: case 15: {
                static const char* const kNames[] = {"rename", "remove", "chmod", "mkdir", "rmdir"};
                g_QVLCPCLink("Received %s() command.\n", kNames[fn - 11]);
                if (mbReadOnly) {
                    error = 135;
                    break;
                }
                WriteActivity();
                // Clears the previous error in case ResolveNativePath succeeds; when it fails, its
                // own error stands.
                SetError(1);
                KQStringW folder;
                if (!ResolveNativePath(folder))
                    return;
                QVPCLinkFileName name, newName;
                if (!name.ParseFromNet(mBlock + 11) || (fn == 11 && !newName.ParseFromNet(mBlock + 23))) {
                    error = 165;
                    break;
                }
                const uint8 filter = mBlock[9];
                kqvector<HostEntry> entries;
                // The loops below work on this snapshot, so a name created by a rename is not
                // picked up and renamed again.
                Enumerate(folder, entries);
                if (fn == 11) {
                    bool moved = false;
                    for (const HostEntry& e : entries) {
                        if (!PassesFilter(filter, e.mEnt.mFlags) || !e.mEnt.mName.WildMatch(name))
                            continue;
                        const QVPCLinkFileName target = e.mEnt.mName.WildMerge(newName);
                        // An entry whose name would not change is passed over. If nothing else
                        // moves, the result is 170.
                        if (target == e.mEnt.mName)
                            continue;
                        // The host entry of the target's name, when there is one, is never replaced.
                        const KQStringW to = MapComponent(folder, target);
                        KQStringW src, dst;
                        if (!Contains(folder + e.mHostName, false, src) || !Contains(folder + to, true, dst)) {
                            error = 255;
                            break;
                        }
                        // The move uses the entry's own path, so a link is moved rather than the
                        // file it points to. An occupied target throws, which ends the loop with
                        // 255 and leaves earlier renames in place.
                        QVHostPathMoveNoReplace((folder + e.mHostName).c_str(), dst.c_str());
                        moved = true;
                    }
                    if (error == 1)
                        error = moved ? 1 : 170;
                } else if (fn == 12) {
                    bool matched = false;
                    for (const HostEntry& e : entries) {
                        // Folders are skipped here and need rmdir.
                        if ((e.mEnt.mFlags & 0x20) || !PassesFilter(filter, e.mEnt.mFlags) ||
                            !e.mEnt.mName.WildMatch(name))
                            continue;
                        matched = true;
                        KQRemoveFile((folder + e.mHostName).c_str());
                        // Two host files can share one machine name, so a name without wildcards
                        // removes only the first found.
                        if (!name.IsWild())
                            break;
                    }
                    error = matched ? 1 : 170;
                } else if (fn == 13) {
                    const uint8 change = mBlock[10];
                    bool matched = false;
                    for (const HostEntry& e : entries) {
                        if (!PassesFilter(filter, e.mEnt.mFlags) || !e.mEnt.mName.WildMatch(name))
                            continue;
                        matched = true;
                        KQStringW path;
                        if (!Contains(folder + e.mHostName, false, path)) {
                            error = 255;
                            break;
                        }
                        // Bit 0 makes the file read-only and bit 4 makes it writable, with bit 0
                        // winning when both are set. With neither, the entry counts as matched but
                        // stays unchanged.
                        if (change & 0x11)
                            QVFileSetReadOnlyAttribute(path.c_str(), (change & 0x01) != 0);
                    }
                    if (error == 1)
                        error = matched ? 1 : 170;
                } else {
                    if (name.IsWild()) {
                        error = 163;
                        break;
                    }
                    KQStringW path;
                    const KQStringW host = MapComponent(folder, name);
                    // mkdir accepts a missing last component, while rmdir needs an existing folder
                    // and otherwise reports 255.
                    if (!Contains(folder + host, fn == 14, path)) {
                        error = 255;
                        break;
                    }
                    if (fn == 14)
                        KQCreateDirectory(path.c_str());
                    else
                        KQRemoveDirectory((folder + host).c_str());
                }
                break;
            }
            case 16: {
                KQStringA pathText;
                for (size_t i = 0; i < 65 && mBlock[35 + i]; ++i)
                    pathText += (char)mBlock[35 + i];
                g_QVLCPCLink("Received chdir() command: [%s]\n", pathText.c_str());
                KQStringA resolved;
                if (ResolvePath(resolved) != 1)
                    return;
                // The limit matches the 64-byte reply in which OnRead returns the current
                // directory.
                if (resolved.size() > 64) {
                    error = 182;
                    break;
                }
                SetError(1);
                KQStringW folder;
                if (!ResolveNativePath(folder))
                    return;
                KQStringW real;
                struct stat st;
                if (!Contains(folder, false, real) || stat(KQTextWToHost(real.c_str(), -1).c_str(), &st) ||
                    !S_ISDIR(st.st_mode)) {
                    error = 150;
                    break;
                }
                // Kept in the machine's form and replaced only after the folder is known to exist
                // inside the base, so a failed chdir leaves the old directory current.
                mCurrentDir = resolved;
                break;
            }
            // Nothing to prepare; OnRead produces the whole answer.
            case 17:
            case 19:
                break;
            case 5:
            case 18:
                error = 146;
                break;
            default:
                g_QVLCPCLink("Unsupported put for function $%02x\n", fn);
                error = 146;
                break;
        }
    } catch (const KQException&) {
        // A host failure thrown by the cases above becomes the general error 255, so exceptions of
        // this type do not reach the bus code.
        error = 255;
    }
    SetError(error);
}

// Second half of a function, run by the read command. It relies on mBlock still holding the put's
// block and, for reads and writes, on the count OnPut left in mStatus.
void QVPCLinkDevice::OnRead() {
    const uint8 fn = mBlock[0];
    const uint8 handle = mBlock[1];
    uint8 error = 1;
    switch (fn) {
        case 0: {
            ReadActivity();
            const uint32 count = (uint32)(mStatus[2] | mStatus[3] << 8);
            uint32 actual = 0;
            // The reply has the promised length even when the read fails or falls short, so the
            // unread part has to be zeros, not bytes of an earlier transfer.
            memset(mTransfer.data(), 0, count);
            if (handle < 1 || handle > 15) {
                error = 134;
            } else {
                try {
                    error = mHandles[handle - 1].Read(mTransfer.data(), count, actual);
                } catch (const KQException&) {
                    error = 163;
                }
            }
            // The count is replaced by what was really read, for a status command that follows.
            mStatus[2] = (uint8)actual;
            mStatus[3] = (uint8)(actual >> 8);
            SetError(error);
            SendReply(mTransfer.data(), count);
            return;
        }
        case 1: {
            if (mbReadOnly) {
                SetError(135);
                return;
            }
            WriteActivity();
            if (handle < 1 || handle > 15) {
                SetError(134);
                return;
            }
            // Uses the count OnPut cut to the available room, which can be less than the number of
            // bytes received.
            const uint32 count = (uint32)(mStatus[2] | mStatus[3] << 8);
            uint32 actual = 0;
            try {
                error = mHandles[handle - 1].Write(mTransfer.data(), count, actual);
            } catch (const KQException&) {
                error = 163;
            }
            SetError(error);
            return;
        }
        case 3:
        case 4: {
            uint8 reply[3] = {};
            Handle* h = CheckHandle(handle, error);
            if (h) {
                const uint32 v = fn == 3 ? h->mPosition : h->mLength;
                reply[0] = (uint8)v;
                reply[1] = (uint8)(v >> 8);
                reply[2] = (uint8)(v >> 16);
            }
            SetError(error);
            if (fn == 3 && error == 133)
                return;
            SendReply(reply, 3);
            return;
        }
        case 6: {
            ReadActivity();
            uint8 reply[24] = {};
            Handle* h = CheckHandle(handle, error);
            if (error == 133)
                error = 134;
            if (h && !h->mbDirectory)
                error = 156;
            else if (h) {
                error = 136;
                // Reads on through the listing until a record passes the handle's pattern and
                // filter. Because it advances the handle's position, the next call continues
                // behind the record returned. Running out of records leaves 136.
                for (;;) {
                    uint8 raw[23];
                    uint32 actual = 0;
                    if (h->Read(raw, 23, actual) != 1 || actual != 23)
                        break;
                    QVPCLinkDirEnt e;
                    e.Decode(raw);
                    QVPCLinkFileName n;
                    if (!n.ParseFromNet(raw + 6))
                        continue;
                    e.mName = n;
                    if (n.WildMatch(h->mPattern) && PassesFilter(h->mAttrFilter, e.mFlags)) {
                        e.Encode(reply + 1);
                        error = 1;
                        break;
                    }
                }
            }
            // The status is the first byte of the reply, followed by the 23-byte record, which
            // stays zero when none was found.
            reply[0] = error;
            SetError(error);
            SendReply(reply, 24);
            return;
        }
        case 9:
        case 10: {
            uint8 reply[24] = {};
            if (handle >= 1 && handle <= 15) {
                reply[0] = handle;
                // For a listing this is the header record, and for a file it is the entry matched
                // or made at the open.
                mHandles[handle - 1].mEntry.Encode(reply + 1);
            } else {
                error = 134;
            }
            SetError(error);
            SendReply(reply, 24);
            return;
        }
        case 17: {
            uint8 reply[64] = {};
            // The reply is zero-filled, but a directory of exactly 64 characters fills it and has
            // no terminator.
            memcpy(reply, mCurrentDir.c_str(), std::min<size_t>(mCurrentDir.size(), 64));
            SetError(1);
            SendReply(reply, 64);
            return;
        }
        case 19: {
            static const uint8 kFree[64] = {0x21, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                                            'P', 'C', 'L', 'i', 'n', 'k', ' ', ' ', 0x00, 0x01, 0x80, 0x00,
                                            0x02, 0x00, 0x00, 0x01};
            SetError(1);
            // The reply is constant and does not reflect the host disk.
            SendReply(kFree, 64);
            return;
        }
        default:
            // Functions that OnPut finishes by itself have no data to fetch, so a read after them
            // reports 146.
            if (fn <= 20)
                SetError(146);
            return;
    }
}

// Runs the first half of a function directly, without bus traffic, and returns the resulting
// status byte. Replies that OnRead would send are not produced.
uint8 QVPCLinkDevice::RunFunction(const uint8* block, uint32 len) {
    memcpy(mBlock, block, std::min<uint32>(len, sizeof mBlock));
    OnPut();
    return mStatus[1];
}

void QVPCLinkDevice::DumpStatus(QVConsoleOutput& out) {
    out("Native base path: %ls", mBasePath.c_str());
    out("Current directory: %s", mCurrentDir.c_str());
    out.WriteLine("");
    for (int i = 0; i < 15; ++i) {
        const Handle& h = mHandles[i];
        if (!h.mbOpen) {
            out("Handle $%02x: Not open", i + 1);
            continue;
        }
        KQStringA name;
        h.mEntry.mName.AppendDotted(name);
        const char* kind = h.mbDirectory                  ? "Directory"
                           : h.mbReadable && h.mbWritable ? "Read/Write"
                           : h.mbReadable                 ? "Read"
                                                          : "Write";
        out("Handle $%02x: %s [%s]", i + 1, kind, name.c_str());
    }
}

// The settings are not applied here, and the caller receives the device with one reference already
// added.
bool QVCreateDevicePCLink(const QVPropertySet&, IQVDevice** device) {
    *device = new QVPCLinkDevice;
    (*device)->AddRef();
    return true;
}
