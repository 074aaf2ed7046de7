#include <sio/diskvirtualfolder.h>
#include <sio/diskvirtualfolderutil.h>

#include <base/directory.h>
#include <base/path.h>
#include <core/configvar.h>
#include <core/logchannel.h>

#include <mutex>

QVLogChannel g_QVLCVDisk(false, 0, "VDISK", "Virtual disk activity");
QVConfigVarInt32 g_QVCVDiskVSDFSMaxFilesInDir("disk.vsdfs.max_files_in_dir", 256);

namespace {

constexpr uint32 kVirtualFolderCloseDelayMs = 3000;
constexpr uint32 kVirtualFolderClosePollMs = 500;

}  // namespace

static const bool sVDiskLogRegistered = (QVLogRegisterChannel(&g_QVLCVDisk), true);

void* QVDiskImageVirtualFolderBase::AsInterface(uint32 id) {
    return id == IQVDiskImage::kTypeID ? static_cast<IQVDiskImage*>(this) : nullptr;
}

void QVDiskImageVirtualFolderBase::WritePhysicalSector(uint32, const void*, uint32, uint8) {
    QVThrowDiskReadOnlyException();
}

bool QVDiskImageVirtualFolderBase::WriteVirtualSector(uint32, const void*, uint32) {
    QVThrowDiskReadOnlyException();
}

void QVDiskImageVirtualFolderBase::GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const {
    info.mOffset = 0;
    info.mDiskOffset = -1;
    info.mImageSize = (uint16)GetSectorSize(physicalSector);
    info.mPhysicalSize = info.mImageSize;
    info.mbDirty = false;
    info.mbMFM = false;
    info.mRotPos = mInterleaveFn(physicalSector);
    info.mFDCStatus = 0xFF;
    info.mWeakDataOffset = -1;
}

void QVDiskImageVirtualFolderBase::GetVirtualSectorInfo(uint32 virtualSector, QVDiskVirtualSectorInfo& info) const {
    info.mStartPhysSector = virtualSector;
    info.mNumPhysSectors = 1;
}

uint32 QVDiskImageVirtualFolderBase::ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) {
    const uint32 n = GetSectorSize(virtualSector);
    if (len < n)
        return 0;
    ReadPhysicalSector(virtualSector, dst, n);
    return n;
}

void QVDiskImageVirtualFolderBase::Reinterleave(QVDiskInterleave interleave) {
    mInterleaveFn = QVDiskGetInterleaveFn(interleave, GetGeometry());
}

void QVDiskImageVirtualFolderBase::TimerCallback() {
    std::lock_guard<KQCriticalSection> lock(mFileLock);
    CloseHostFiles();
    mLastReadTick = 0;
}

void QVDiskImageVirtualFolderBase::WatchIdleFiles() {
    if (!mbCloseTimerRunning) {
        mbCloseTimerRunning = true;
        mCloseTimer.SetPeriodicFn([this] { CloseIdleFiles(); }, kVirtualFolderClosePollMs);
    }
}

void QVDiskImageVirtualFolderBase::CloseIdleFiles() {
    {
        std::lock_guard<KQCriticalSection> lock(mFileLock);
        if (!mLastReadTick || KQGetCurrentTick() - mLastReadTick < kVirtualFolderCloseDelayMs)
            return;
    }
    TimerCallback();
}

bool QVVirtualFolderAcceptLink(KQDirectoryIterator& it) {
    if (!it.IsLink())
        return true;

    // A link counts with what it leads to: its size is the target's, and links to folders (which
    // could lead back up the tree) or to nothing are left out.
    const uint32 attributes = KQFileGetAttributes(it.GetFullPath().c_str());
    if (attributes == kKQFileAttr_Invalid || (attributes & kKQFileAttr_Directory))
        return false;
    return it.ResolveLinkSize();
}
