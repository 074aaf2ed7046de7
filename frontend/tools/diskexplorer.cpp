#include "diskexplorer.h"

#include "fileviewformat.h"

#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/registry.h>
#include <base/text.h>
#include <core/deviceblock.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <media/imageload.h>
#include <sio/disk.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

DiskExplorerState g_diskExplorer;

std::mutex g_diskExplorerMutex;
std::string g_diskExplorerPendingOpen;
std::string g_diskExplorerPendingImport;
std::string g_diskExplorerPendingImportText;
std::string g_diskExplorerPendingExport;
std::string g_diskExplorerPendingExportText;
std::string g_diskExplorerPendingPartitionImport;
std::string g_diskExplorerPendingPartitionExport;
std::string g_diskExplorerPendingMultiExport;

DiskExportInfo g_diskExportInfo;
DiskExportInfo g_diskExportTextInfo;
std::vector<DiskMultiExportEntry> g_diskMultiExportEntries;
bool g_diskMultiExportAsText = false;
int32 g_diskExplorerPartitionImportIdx = -1;
int32 g_diskExplorerPartitionExportIdx = -1;
float g_diskExplorerWinPos[2] = {0, 0};
float g_diskExplorerWinSize[2] = {0, 0};
bool g_diskExplorerSettingsLoaded = false;

namespace {

constexpr uint32 kMaxImportSize = 16 * 1024 * 1024;

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    const int n = snprintf(nullptr, 0, fmt, args...);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

// A whole host file, refused above 16 MB, with its creation time as the file's date.
struct HostFile {
    std::vector<uint8> mData;
    bool mbDateValid = false;
    KQExpandedDate mDate;
    std::string mName;
};

HostFile ReadHostFile(const char* utf8Path) {
    const KQStringW path = KQTextU8ToW(utf8Path, -1);
    KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    const sint64 size = file.size();
    if (size > sint64(kMaxImportSize))
        throw KQException("File too large (max 16MB).");
    HostFile host;
    host.mData.resize(size_t(size));
    file.read(host.mData.data(), sint32(size));
    const KQDate created = file.getCreationTime();
    if (created.mTicks) {
        host.mbDateValid = true;
        host.mDate = KQGetLocalDate(created);
    }
    const KQStringA name = KQTextWToA(KQFileSplitPathRight(path));
    host.mName = name.c_str();
    return host;
}

void WriteHostFile(const KQStringW& path, const std::vector<uint8>& data, bool dateValid, const KQExpandedDate& date) {
    KQFile file(path.c_str(), nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    file.write(data.data(), sint32(data.size()));
    if (dateValid) {
        try {
            file.setCreationTime(KQDateFromLocalDate(date));
        } catch (const std::exception&) {
        }
    }
}

std::vector<uint8> ReadFSFile(IQVDiskFS& fs, QVDiskFSKey key) {
    kqfastvector<uint8> data;
    fs.ReadFile(key, data);
    return std::vector<uint8>(data.begin(), data.end());
}

std::string Take(std::string& pending) {
    std::string s;
    s.swap(pending);
    return s;
}

void StorePath(std::string& pending, const char* const* paths) {
    if (!paths || !paths[0])
        return;
    std::lock_guard<std::mutex> lock(g_diskExplorerMutex);
    pending = paths[0];
}

void Import(const std::string& path, bool asText, const char* failure) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpFS)
        return;
    try {
        HostFile host = ReadHostFile(path.c_str());
        if (asText)
            host.mData.resize(DiskExplorerTextToATASCII(host.mData.data(), host.mData.size()));
        DiskExplorerWriteFile(host.mName.c_str(), host.mData.data(), uint32(host.mData.size()),
                              host.mbDateValid ? &host.mDate : nullptr);
        ex.OnFSModified();
    } catch (const std::exception& e) {
        ex.mStatus = Format(failure, e.what());
    }
}

void Export(const std::string& path, const DiskExportInfo& info, bool asText) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpFS)
        return;
    try {
        std::vector<uint8> data = ReadFSFile(*ex.mpFS, info.mKey);
        if (asText)
            DiskExplorerATASCIIToText(data);
        WriteHostFile(KQTextU8ToW(path.c_str(), -1), data, info.mbDateValid, info.mDate);
    } catch (const std::exception& e) {
        ex.mStatus = Format(asText ? "Export as text failed: %s" : "Export failed: %s", e.what());
    }
}

void MultiExport(const std::string& folder) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpFS)
        return;
    const KQStringW dir = KQTextU8ToW(folder.c_str(), -1);
    int written = 0;
    for (const DiskMultiExportEntry& entry : g_diskMultiExportEntries) {
        try {
            if (!DiskExplorerIsSafeHostName(entry.mName.c_str()))
                throw KQException("the name is not allowed on this system.");
            std::vector<uint8> data = ReadFSFile(*ex.mpFS, entry.mKey);
            if (g_diskMultiExportAsText)
                DiskExplorerATASCIIToText(data);
            const KQStringW name = KQTextU8ToW(entry.mName.c_str(), -1);
            WriteHostFile(KQMakePath(dir.c_str(), name.c_str()), data, entry.mbDateValid, entry.mDate);
            ++written;
        } catch (const std::exception& e) {
            ex.mStatus = Format("Export '%s' failed: %s", entry.mName.c_str(), e.what());
        }
    }
    if (written || ex.mStatus.empty())
        ex.mStatus = Format("Exported %d file(s).", written);
    g_diskMultiExportEntries.clear();
}

// Takes over a reference the caller was handed.
template <typename T>
kqrefptr<T> Adopt(T* p) {
    kqrefptr<T> ref(p);
    if (p)
        p->Release();
    return ref;
}

void PartitionImport(const std::string& path, int index) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpBlockDevice || index < 0 || index >= int(ex.mPartitions.size()))
        return;
    try {
        kqrefptr<QVPartitionDiskView> view(new QVPartitionDiskView(*ex.mpBlockDevice, ex.mPartitions[size_t(index)]));
        if (!view->IsUpdatable())
            throw KQException("Cannot import disk image as partition is read-only.");
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Disk;
        const KQStringW widePath = KQTextU8ToW(path.c_str(), -1);
        const kqrefptr<IQVImage> loaded = Adopt(QVImageLoadFromFile(widePath.c_str(), &context));
        IQVDiskImage* image = loaded ? (IQVDiskImage*)loaded->AsInterface(IQVDiskImage::kTypeID) : nullptr;
        if (!image)
            throw KQException("Failed to load disk image.");
        const uint32 count = view->GetVirtualSectorCount();
        if (count != image->GetVirtualSectorCount() || view->GetSectorSize() != image->GetSectorSize()) {
            ex.mStatus = Format(
                "Partition and image geometries do not match.\n\nPartition: %u sectors of %u bytes\n"
                "Image: %u sectors of %u bytes",
                count, view->GetSectorSize(), image->GetVirtualSectorCount(), image->GetSectorSize());
            return;
        }
        std::vector<uint8> buf(512);
        for (uint32 i = 0; i < count; ++i) {
            const uint32 n = view->GetSectorSize(i);
            const uint32 got = image->ReadVirtualSector(i, buf.data(), n);
            std::fill(buf.begin() + got, buf.begin() + n, uint8(0));
            view->WriteVirtualSector(i, buf.data(), n);
        }
        ex.mStatus = "Disk image imported to partition successfully.";
    } catch (const std::exception& e) {
        ex.mStatus = Format("Partition import failed: %s", e.what());
    }
}

void PartitionExport(const std::string& path, int index) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpBlockDevice || index < 0 || index >= int(ex.mPartitions.size()))
        return;
    try {
        kqrefptr<QVPartitionDiskView> view(new QVPartitionDiskView(*ex.mpBlockDevice, ex.mPartitions[size_t(index)]));
        IQVDiskImage* created = nullptr;
        QVCreateDiskImage(view->GetGeometry(), &created);
        const kqrefptr<IQVDiskImage> image = Adopt(created);
        std::vector<uint8> buf(512);
        for (uint32 i = 0; i < view->GetVirtualSectorCount(); ++i) {
            const uint32 n = view->GetSectorSize(i);
            view->ReadVirtualSector(i, buf.data(), n);
            image->WriteVirtualSector(i, buf.data(), n);
        }
        image->Save(KQTextU8ToW(path.c_str(), -1).c_str(), kQVDiskImageFormat_ATR);
        ex.mStatus = "Partition exported as disk image successfully.";
    } catch (const std::exception& e) {
        ex.mStatus = Format("Partition export failed: %s", e.what());
    }
}

}  // namespace

void DiskExplorerState::ClearList() {
    mEntries.clear();
    mSelection.clear();
    mFocus = -1;
    mAnchor = -1;
    mbViewValid = false;
}

void DiskExplorerState::Reset() {
    mpFS.reset();
    mpImage = nullptr;
    mpBlockDevice = nullptr;
    mpPartitionView = nullptr;
    mpDriveSlot = nullptr;
    mbFlushImageAfterChange = false;
    mPartitions.clear();
    mSelectedPartition = -1;
    ClearList();
    mCurrentDir = 0;
    mFileData.clear();
    mViewText.clear();
    mPath = "/";
    mStatus.clear();
}

void DiskExplorerState::Mount(IQVDiskImage* image, bool readOnly) {
    mpFS.reset(QVDiskMountImage(image, readOnly));
    if (mpFS)
        mpFS->SetStrictNameChecking(mbStrictFilenames);
}

void DiskExplorerState::ApplyWritableMount() {
    if (mpFS->IsReadOnly()) {
        mbReadOnly = true;
        mStatus = "This disk format is only supported in read-only mode.";
    } else
        ValidateForWrites();
}

void DiskExplorerState::ValidateForWrites() {
    if (!mpFS)
        return;
    QVDiskFSValidationReport report;
    if (mpFS->Validate(report))
        return;
    if (!report.mbBitmapIncorrect && !report.mbBrokenFiles && !report.mbOpenWriteFiles &&
        !report.mbMetadataCorrupted && report.mbBitmapIncorrectLostSectorsOnly) {
        mStatus = "Warning: allocation bitmap has minor issues (lost sectors only).";
        return;
    }
    mpFS->SetReadOnly(true);
    mbReadOnly = true;
    if (report.mbBrokenFiles || report.mbOpenWriteFiles)
        mStatus = "Filesystem is damaged -- mounted read-only to prevent further damage.";
    else
        mStatus = "Allocation bitmap is incorrect -- mounted read-only as a precaution.";
}

void DiskExplorerState::OpenImageFile(const wchar_t* path) {
    Reset();
    try {
        IQVDiskImage* loaded = nullptr;
        QVLoadDiskImage(path, &loaded);
        mpImage = Adopt(loaded);
        Mount(mpImage.get(), true);
        if (!mpFS) {
            mStatus = "Unable to detect filesystem on disk image.";
            mpImage = nullptr;
            return;
        }
        mbReadOnly = true;
        mCurrentDir = 0;
        RefreshDirectory();
        mPath = "/";
    } catch (const std::exception& e) {
        Reset();
        mStatus = Format("Failed to open: %s", e.what());
    }
}

void DiskExplorerState::Remount(bool readOnly) {
    mbReadOnly = readOnly;
    IQVDiskImage* image = mpImage ? mpImage.get() : mpPartitionView.get();
    if (!image)
        return;
    try {
        mpFS.reset();
        Mount(image, readOnly);
        mStatus.clear();
        if (!readOnly && mpFS)
            ApplyWritableMount();
        RefreshKeepingNotice();
    } catch (const std::exception& e) {
        mStatus = Format("Remount failed: %s", e.what());
    }
}

void DiskExplorerState::RefreshPartitions() {
    mPartitions.clear();
    mSelectedPartition = -1;
    ClearList();
    if (!mpBlockDevice)
        return;
    try {
        QVDecodePartitionTable(*mpBlockDevice, mPartitions);
    } catch (const std::exception& e) {
        mStatus = Format("Failed to decode partition table: %s", e.what());
        return;
    }
    mStatus = "Mounted block device.";
    mPath = "/";
}

void DiskExplorerState::OpenPartition(int index) {
    if (!mpBlockDevice || index < 0 || index >= int(mPartitions.size()))
        return;
    kqrefptr<QVPartitionDiskView> view(new QVPartitionDiskView(*mpBlockDevice, mPartitions[size_t(index)]));
    std::unique_ptr<IQVDiskFS> fs(QVDiskMountImage(view.get(), true));
    if (!fs)
        throw KQException("Unable to detect the file system on the partition.");
    mpPartitionView = view;
    mpImage = nullptr;
    mpFS = std::move(fs);
    mpFS->SetStrictNameChecking(mbStrictFilenames);
    mbReadOnly = true;
    mCurrentDir = 0;
    RefreshDirectory();
    const KQStringA name = KQTextWToU8(mPartitions[size_t(index)].mName);
    mPath = Format("/%s/", name.c_str());
}

void DiskExplorerState::ReturnToPartitionList() {
    mpFS.reset();
    mpImage = nullptr;
    mpPartitionView = nullptr;
    mFileData.clear();
    mViewText.clear();
    RefreshPartitions();
}

void DiskExplorerState::RefreshDirectory() {
    ClearList();
    if (!mpFS)
        return;
    size_t first = 0;
    if (mCurrentDir != 0 || mpBlockDevice) {
        Entry up;
        up.mFileName = "..";
        up.mbIsDirectory = true;
        up.mKey = mCurrentDir != 0 ? mpFS->GetParentDirectory(mCurrentDir) : 0;
        mEntries.push_back(std::move(up));
        first = 1;
    }
    QVDiskFSEntryInfo info;
    if (QVDiskFSFindHandle h = mpFS->FindFirst(mCurrentDir, info)) {
        do {
            mEntries.push_back(info);
        } while (mpFS->FindNext(h, info));
        mpFS->FindEnd(h);
    }
    std::sort(mEntries.begin() + ptrdiff_t(first), mEntries.end(), [](const Entry& a, const Entry& b) {
        if (a.mbIsDirectory != b.mbIsDirectory)
            return a.mbIsDirectory;
        return strcasecmp(a.mFileName.c_str(), b.mFileName.c_str()) < 0;
    });
    mSelection.assign(mEntries.size(), false);
    QVDiskFSInfo fsInfo;
    mpFS->GetInfo(fsInfo);
    const uint32 freeKB = (fsInfo.mFreeBlocks * fsInfo.mBlockSize) >> 10;
    mStatus = Format("Mounted %s file system%s. %u block%s (%uKB) free", fsInfo.mFSType.c_str(),
                     mpFS->IsReadOnly() ? " (read-only)" : "", fsInfo.mFreeBlocks,
                     fsInfo.mFreeBlocks == 1 ? "" : "s", freeKB);
}

void DiskExplorerState::RefreshKeepingNotice() {
    // A read-only or validation notice outlives the listing's free-space line.
    const std::string notice = mStatus;
    RefreshDirectory();
    if (!notice.empty())
        mStatus = notice;
}

void DiskExplorerState::NavigateTo(QVDiskFSKey key) {
    mCurrentDir = key;
    RefreshDirectory();
    if (key != 0 && mpFS) {
        QVDiskFSEntryInfo info;
        mpFS->GetFileInfo(key, info);
        mPath = Format("/%s/", info.mFileName.c_str());
    } else
        mPath = "/";
}

void DiskExplorerState::FormatView() {
    KQStringA text;
    QVFormatFileView(text, mFileData.data(), mFileData.size(), mViewMode);
    mViewText.assign(text.c_str(), text.size());
}

void DiskExplorerState::LoadFileView(int index) {
    mbViewValid = false;
    mFileData.clear();
    mViewText.clear();
    if (!mpFS || index < 0 || index >= int(mEntries.size()) || mEntries[size_t(index)].mbIsDirectory)
        return;
    try {
        mFileData = ReadFSFile(*mpFS, mEntries[size_t(index)].mKey);
        FormatView();
    } catch (const std::exception& e) {
        mViewText = Format("Error reading file: %s", e.what());
    }
    mbViewValid = true;
}

void DiskExplorerState::OnFSModified() {
    try {
        if (mpFS)
            mpFS->Flush();
        if (mbFlushImageAfterChange && mpImage)
            mpImage->Flush();
    } catch (const std::exception& e) {
        mStatus = Format("Flush failed: %s", e.what());
    }
    if (mpDriveSlot)
        mpDriveSlot->OnDiskChanged(true);
    RefreshDirectory();
}

void DiskExplorerState::Click(int index, bool ctrl, bool shift) {
    if (index < 0 || index >= int(mEntries.size()))
        return;
    if (ctrl) {
        mSelection[size_t(index)] = !mSelection[size_t(index)];
        mFocus = mSelection[size_t(index)] ? index : -1;
        mAnchor = index;
    } else if (shift && mAnchor >= 0) {
        std::fill(mSelection.begin(), mSelection.end(), false);
        for (int i = std::min(mAnchor, index); i <= std::max(mAnchor, index); ++i)
            mSelection[size_t(i)] = true;
        mFocus = mAnchor = index;
    } else {
        std::fill(mSelection.begin(), mSelection.end(), false);
        mSelection[size_t(index)] = true;
        mFocus = mAnchor = index;
    }
    if (!mEntries[size_t(index)].mbIsDirectory)
        LoadFileView(index);
}

void DiskExplorerState::DeleteSelected() {
    if (!mpFS)
        return;
    std::string failure;
    for (size_t i = mEntries.size(); i-- > 0;) {
        const Entry& e = mEntries[i];
        if (!mSelection[i] || !strcmp(e.mFileName.c_str(), "..") || e.mKey == 0)
            continue;
        try {
            mpFS->DeleteFile(e.mKey);
        } catch (const std::exception& ex) {
            failure = Format("Delete '%s' failed: %s", e.mFileName.c_str(), ex.what());
            mStatus = failure;
        }
    }
    OnFSModified();
    // The listing's free-space line would hide the failure.
    if (!failure.empty())
        mStatus = failure;
}

void QVUIOpenDiskExplorerForSlot(QVDiskInterface& slot, bool writable, bool flushAfterChange) {
    IQVDiskImage* image = slot.GetDiskImage();
    if (!image)
        return;
    DiskExplorerState& ex = g_diskExplorer;
    ex.Reset();
    ex.mpImage = image;
    ex.mpDriveSlot = &slot;
    ex.mbFlushImageAfterChange = flushAfterChange;
    try {
        ex.mpFS.reset(QVDiskMountImage(image, !writable));
    } catch (const std::exception& e) {
        ex.Reset();
        ex.mStatus = Format("Failed to open: %s", e.what());
        return;
    }
    if (!ex.mpFS) {
        ex.mStatus = "Unable to detect filesystem on disk image.";
        ex.mpImage = nullptr;
        ex.mpDriveSlot = nullptr;
        return;
    }
    ex.mpFS->SetStrictNameChecking(ex.mbStrictFilenames);
    ex.mbReadOnly = !writable;
    if (writable)
        ex.ApplyWritableMount();
    ex.mCurrentDir = 0;
    ex.RefreshKeepingNotice();
    ex.mPath = "/";
}

void QVUIOpenDiskExplorerForDrive(int drive, bool writable, bool flushAfterChange) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim || drive < 0 || drive > 14)
        return;
    if (IQVDiskInterface* slot = sim->GetDiskInterface(drive))
        QVUIOpenDiskExplorerForSlot(*static_cast<QVDiskInterface*>(slot), writable, flushAfterChange);
}

void QVUIOpenDiskExplorerForMountedDrive(QVDiskInterface& slot) {
    QVUIOpenDiskExplorerForSlot(slot, false, false);
    if (slot.GetDiskImage() && !g_diskExplorer.mpFS)
        g_diskExplorer.mStatus = "Unable to detect filesystem.";
}

void QVUIOpenDiskExplorerForBlockDevice(IQVBlockDevice* device) {
    if (!device)
        return;
    DiskExplorerState& ex = g_diskExplorer;
    ex.Reset();
    ex.mpBlockDevice = device;
    ex.mbReadOnly = device->IsReadOnly();
    ex.RefreshPartitions();
}

bool QVUIDiskExplorerHandleDrop(const char* utf8Path, float x, float y) {
    const DiskExplorerState& ex = g_diskExplorer;
    // A closed window keeps a zero size: no drops then.
    if (!ex.mpFS || ex.mbReadOnly || !utf8Path || g_diskExplorerWinSize[0] <= 0 || g_diskExplorerWinSize[1] <= 0)
        return false;
    const float x0 = g_diskExplorerWinPos[0], y0 = g_diskExplorerWinPos[1];
    if (x < x0 || y < y0 || x > x0 + g_diskExplorerWinSize[0] || y > y0 + g_diskExplorerWinSize[1])
        return false;
    Import(utf8Path, false, "Drop import failed: %s");
    return true;
}

bool QVUIDiskExplorerGetDropRect(ImVec2& pos, ImVec2& size) {
    const DiskExplorerState& ex = g_diskExplorer;
    if (!ex.mpFS || ex.mbReadOnly || g_diskExplorerWinSize[0] <= 0 || g_diskExplorerWinSize[1] <= 0)
        return false;
    pos = ImVec2(g_diskExplorerWinPos[0], g_diskExplorerWinPos[1]);
    size = ImVec2(g_diskExplorerWinSize[0], g_diskExplorerWinSize[1]);
    return true;
}

void NormalizeDOSFilename(const char* in, char* out, int& nameLength) {
    const bool strict = g_diskExplorer.mbStrictFilenames;
    int written = 0, part = 0, limit = 8;
    bool inName = true;
    for (;; ++in) {
        char c = *in;
        if (c == '\0' || (c == '.' && !inName)) {
            if (inName)
                nameLength = written;
            break;
        }
        if (c == '.') {
            nameLength = written;
            out[written++] = '.';
            inName = false;
            part = 0;
            limit = 3;
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        const bool digit = c >= '0' && c <= '9';
        const bool pass = (c >= 'A' && c <= 'Z') || digit || (!strict && (c == '@' || c == '_'));
        if (!pass)
            continue;
        if (strict && digit && inName && part == 0) {
            out[written++] = 'X';
            ++part;
        }
        if (part >= limit)
            continue;
        out[written++] = c;
        ++part;
    }
    out[written] = '\0';
}

void DiskExplorerWriteFile(const char* name, const void* data, uint32 size, const KQExpandedDate* date) {
    DiskExplorerState& ex = g_diskExplorer;
    char buf[16] = {};
    int nameLength = 0;
    const char* attempt = name;
    for (int n = 0;; ++n) {
        try {
            const QVDiskFSKey key = ex.mpFS->WriteFile(ex.mCurrentDir, attempt, data, size);
            if (date)
                ex.mpFS->SetFileTimestamp(key, *date);
            return;
        } catch (const QVDiskFSException& e) {
            const QVDiskFSError error = e.GetError();
            if ((error != kQVDiskFSError_InvalidFileName && error != kQVDiskFSError_FileExists) ||
                !ex.mbAdjustFilenames || n == 99)
                throw;
            if (n == 0) {
                NormalizeDOSFilename(name, buf, nameLength);
                attempt = buf;
                continue;
            }
            // Count the digits at the end of the name part up by one.
            int p = nameLength - 1;
            while (p >= 0 && buf[p] == '9')
                buf[p--] = '0';
            if (p >= 0 && buf[p] >= '0' && buf[p] <= '8') {
                ++buf[p];
                continue;
            }
            const auto insert = [&](int at, const char* s) {
                const int k = int(strlen(s));
                memmove(buf + at + k, buf + at, strlen(buf + at) + 1);
                memcpy(buf + at, s, size_t(k));
                nameLength += k;
            };
            if (p >= 0) {
                if (nameLength < 8)
                    insert(p + 1, "1");
                else if (p >= 4)
                    buf[p] = '1';
                else
                    throw;
            } else {
                const char* counter = ex.mbStrictFilenames ? "X1" : "1";
                if (nameLength + int(strlen(counter)) > 8)
                    throw;
                insert(0, counter);
            }
        }
    }
}

size_t DiskExplorerTextToATASCII(uint8* data, size_t len) {
    size_t out = 0;
    for (size_t i = 0; i < len; ++i) {
        const uint8 c = data[i];
        if (c == '\r') {
            data[out++] = 0x9B;
            if (i + 1 < len && data[i + 1] == '\n')
                ++i;
        } else if (c == '\n')
            data[out++] = 0x9B;
        else
            data[out++] = c;
    }
    return out;
}

void DiskExplorerATASCIIToText(std::vector<uint8>& data) {
    const size_t eols = size_t(std::count(data.begin(), data.end(), uint8(0x9B)));
    if (!eols)
        return;
    std::vector<uint8> out;
    out.reserve(data.size() + eols);
    for (const uint8 c : data) {
        if (c == 0x9B) {
            out.push_back('\r');
            out.push_back('\n');
        } else
            out.push_back(c);
    }
    data.swap(out);
}

bool DiskExplorerIsSafeHostName(const char* name) {
    if (!name || !*name || !strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

void DiskExplorerLoadSettings() {
    if (g_diskExplorerSettingsLoaded)
        return;
    KQRegistryAppKey key("Settings", false, false);
    DiskExplorerState& ex = g_diskExplorer;
    ex.mbStrictFilenames = key.getBool("Disk Explorer: Strict filenames", true);
    ex.mbAdjustFilenames = key.getBool("Disk Explorer: Adjust filenames", true);
    const int mode = key.getInt("File Viewer: View mode", 2);
    ex.mViewMode = mode >= 0 && mode <= 5 ? mode : 2;
    g_diskExplorerSettingsLoaded = true;
}

void DiskExplorerSaveSettings() {
    KQRegistryAppKey key("Settings", true, false);
    const DiskExplorerState& ex = g_diskExplorer;
    key.setBool("Disk Explorer: Strict filenames", ex.mbStrictFilenames);
    key.setBool("Disk Explorer: Adjust filenames", ex.mbAdjustFilenames);
    key.setInt("File Viewer: View mode", ex.mViewMode);
}

void DiskExplorerProcessRequests() {
    std::string open, import, importText, exportPath, exportText, partImport, partExport, multi;
    {
        std::lock_guard<std::mutex> lock(g_diskExplorerMutex);
        open = Take(g_diskExplorerPendingOpen);
        import = Take(g_diskExplorerPendingImport);
        importText = Take(g_diskExplorerPendingImportText);
    }
    if (!open.empty())
        g_diskExplorer.OpenImageFile(KQTextU8ToW(open.c_str(), -1).c_str());
    if (!import.empty())
        Import(import, false, "Import failed: %s");
    if (!importText.empty())
        Import(importText, true, "Import as text failed: %s");
    {
        std::lock_guard<std::mutex> lock(g_diskExplorerMutex);
        exportPath = Take(g_diskExplorerPendingExport);
        exportText = Take(g_diskExplorerPendingExportText);
        partImport = Take(g_diskExplorerPendingPartitionImport);
        partExport = Take(g_diskExplorerPendingPartitionExport);
    }
    if (!exportPath.empty())
        Export(exportPath, g_diskExportInfo, false);
    if (!exportText.empty())
        Export(exportText, g_diskExportTextInfo, true);
    if (!partImport.empty())
        PartitionImport(partImport, g_diskExplorerPartitionImportIdx);
    if (!partExport.empty())
        PartitionExport(partExport, g_diskExplorerPartitionExportIdx);
    {
        std::lock_guard<std::mutex> lock(g_diskExplorerMutex);
        multi = Take(g_diskExplorerPendingMultiExport);
    }
    if (!multi.empty())
        MultiExport(multi);
}

#define QV_DISK_EXPLORER_CALLBACK(name, pending) \
    void name(void*, const char* const* paths, int) { StorePath(pending, paths); }
QV_DISK_EXPLORER_CALLBACK(DiskExplorerOpenCallback, g_diskExplorerPendingOpen)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerImportCallback, g_diskExplorerPendingImport)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerImportTextCallback, g_diskExplorerPendingImportText)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerExportCallback, g_diskExplorerPendingExport)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerExportTextCallback, g_diskExplorerPendingExportText)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerPartitionImportCallback, g_diskExplorerPendingPartitionImport)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerPartitionExportCallback, g_diskExplorerPendingPartitionExport)
QV_DISK_EXPLORER_CALLBACK(DiskExplorerMultiExportCallback, g_diskExplorerPendingMultiExport)
#undef QV_DISK_EXPLORER_CALLBACK
