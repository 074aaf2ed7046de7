/*
 * Holds the disk image mounted in one drive slot and tells clients, state-change handlers and
 * indicators about changes to it. Loading, formatting and swapping announce the old image's
 * departure, exchange the pointer, then announce the new one. With auto-flush on, a modification
 * arms a timer whose tick passes from the timer thread through the dispatcher to the emulation
 * thread, where Flush writes the image back. A failed write turns auto-flush off and keeps the
 * changes in memory. State notices raised inside a compound operation are held back by a nesting
 * count and merged.
 */
#include <sio/disk.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <core/asyncdispatcher.h>
#include <core/deviceindicators.h>
#include <media/disk/diskimage.h>
#include <sio/diskvirtualfolder.h>

namespace {

constexpr uint32 kDiskFlushPeriodMs = 500;
constexpr const wchar_t kDiskNewDiskPath[] = L"(New disk)";

// The comparison runs to the terminator, so tailLength must be the exact length of tail. The size
// test comes first, as a shorter path would put the start before the string.
bool DiskPathEndsWith(const KQStringW& path, const wchar_t* tail, size_t tailLength) {
    return path.size() >= tailLength && wcscmp(path.c_str() + path.size() - tailLength, tail) == 0;
}

}  // namespace

QVDiskInterface::QVDiskInterface() = default;

// Clients are not told and nothing is written here; Shutdown does both through UnloadDisk. The
// timer goes first because its callback uses this object.
QVDiskInterface::~QVDiskInterface() {
    StopFlushTimer();
    ReleaseImage();
}

void QVDiskInterface::Init(uint32 index, IQVUIRenderer* ui) {
    Init(index, static_cast<IQVDeviceIndicatorManager*>(ui));
}

void QVDiskInterface::Init(uint32 index, IQVDeviceIndicatorManager* indicators) {
    mIndex = index;
    mpIndicators = indicators;
    mErrorSourceId = indicators ? indicators->AllocateErrorSourceId() : 0;
}

// A tick still waiting must be withdrawn from the dispatcher that holds it, so the timer is
// stopped before the pointer changes.
void QVDiskInterface::SetAsyncDispatcher(IQVAsyncDispatcher* dispatcher) {
    StopFlushTimer();
    mpDispatcher = dispatcher;
}

void QVDiskInterface::SetInterruptingEventFn(kqfunction<void(QVSimulatorEvent)> fn) {
    mInterruptingEventFn = std::move(fn);
}

void QVDiskInterface::Shutdown() { UnloadDisk(); }

// A path ending in a separator and stars mounts a folder instead of a file: "C:\d\**" mounts
// "C:\d" with spartaDOS set, "C:\d\*" without it. MountFolder stores the path in the same form, so
// it can be passed back here.
void QVDiskInterface::LoadDisk(const wchar_t* path) {
    const KQStringW text(path);
    if (DiskPathEndsWith(text, L"\\**", 3) || DiskPathEndsWith(text, L"/**", 3)) {
        MountFolder(KQStringW(text.c_str(), text.size() - 3).c_str(), true);
        return;
    }
    if (DiskPathEndsWith(text, L"\\*", 2) || DiskPathEndsWith(text, L"/*", 2)) {
        MountFolder(KQStringW(text.c_str(), text.size() - 2).c_str(), false);
        return;
    }

    QVVFSFileView* rawView = nullptr;
    QVVFSOpenFileView(path, false, &rawView);
    // The smart pointer holds a reference of its own, so the one received from the open call is
    // given up next. The image below is handled in the same way.
    kqrefptr<QVVFSFileView> view(rawView);
    rawView->Release();

    // A plain file named by its path is its own source and may be written back; a file inside a
    // container is known by another name, so it may not.
    const wchar_t* name = QVVFSIsFilePath(path) ? path : view->GetFileName();
    IQVDiskImage* rawImage = nullptr;
    QVLoadDiskImage(path, name, view->GetStream(), &rawImage);
    kqrefptr<IQVDiskImage> image(rawImage);
    rawImage->Release();

    // The old disk goes only after the new image has been opened, so an exception from opening
    // leaves the slot unchanged.
    UnloadDisk();
    LoadDisk(path, view->GetFileName(), image.get());
}

// An object without the disk interface is passed on as null, which empties the slot just as a null
// disk does.
void QVDiskInterface::LoadDisk(const wchar_t* path, const wchar_t* imageName, IQVImage* disk) {
    LoadDisk(path, imageName, disk ? static_cast<IQVDiskImage*>(disk->AsInterface(IQVDiskImage::kTypeID)) : nullptr);
}

// The slot adds its own reference and the caller keeps the one it has. Only a non-empty path
// counts as a file to write back to or reload; displayName merely labels the image.
void QVDiskInterface::LoadDisk(const wchar_t* path, const wchar_t* displayName, IQVDiskImage* image) {
    UnloadDisk();
    if (!image)
        return;

    mbPathIsFile = false;
    image->AddRef();
    mpImage = image;
    if (path && *path) {
        mPath = path;
        mbPathIsFile = true;
    } else if (displayName) {
        mPath = displayName;
    } else {
        mPath.clear();
    }

    OnDiskChanged(true);
    // Each mount starts read-only, whatever mode the previous disk had. A caller that wants to
    // keep the mode, such as RevertDisk, must set it again afterwards.
    SetWriteMode(kQVMediaWriteMode_ReadOnly);
}

void QVDiskInterface::MountFolder(const wchar_t* folder, bool spartaDOS) {
    Eject(false);

    IQVDiskImage* image = nullptr;
    try {
        if (spartaDOS)
            QVMountDiskImageVirtualFolderSDFS(folder, 128, (uint64)(uintptr_t)this, &image);
        else
            QVMountDiskImageVirtualFolder(folder, 720, &image);
    } catch (...) {
        // Eject(false) may have left the state handlers uninformed, so a failed mount ends with a
        // forced notice for the empty slot.
        UnloadDisk();
        throw;
    }
    // The reference received from the mount call becomes the slot's own, so there is no AddRef
    // here; ReleaseImage gives it up.
    mpImage = image;

    mPath = KQMakePath(folder, spartaDOS ? L"**" : L"*");
    OnDiskChanged(true);
    SetWriteMode(kQVMediaWriteMode_ReadOnly);
    mbPathIsFile = true;
}

void QVDiskInterface::UnloadDisk() { Eject(true); }

// The write-back needs the image and its mode, so it comes first; clients then hear of the change
// while the image still exists. An empty slot still sends OnDiskChanged to clients, but state
// handlers are called for it only if forceNotify is set or a notice is pending.
void QVDiskInterface::Eject(bool forceNotify) {
    if (mpImage) {
        FlushBeforeRelease();
        OnDiskChanging();
        ReleaseImage();
    }
    mPath.clear();
    mbPathIsFile = false;
    SetFlushError(false);
    NotifyStateSuspend();
    OnDiskModified();
    NotifyClientsChanged(true);
    NotifyStateResume(forceNotify);
}

// Without auto-flush, unsaved changes are lost with the image. A failed write is reported but does
// not stop the eject, as throwOnError is false.
void QVDiskInterface::FlushBeforeRelease() {
    if (mpImage && (mWriteMode & kQVMediaWriteMode_AutoFlush) && mpImage->IsDirty())
        Flush(false, false);
}

void QVDiskInterface::ReleaseImage() {
    if (mpImage) {
        // The member is cleared before the release, so code reached from Release finds an empty
        // slot and not a dying image.
        IQVDiskImage* image = mpImage;
        mpImage = nullptr;
        image->Release();
    }
}

void QVDiskInterface::SaveDisk() { Flush(true, true); }

void QVDiskInterface::SaveDiskAs(const wchar_t* path, QVDiskImageFormat format) {
    if (!mpImage)
        throw KQException("No disk image is currently mounted.");
    if (mpImage->IsDynamic())
        throw KQException("The current disk image is dynamic and cannot be saved.");

    // The image writes a new file beside the old one and renames it over only when complete.
    mpImage->Save(path, format);
    // Reached only when Save has not thrown, so after a failure the slot still names its former
    // file.
    mPath = path;
    mbPathIsFile = true;
    SetFlushError(false);
    CheckForModifiedChange();
}

// Unloading first clears mbPathIsFile, so FormatDisk ties the blank to no file. The placeholder
// name is set afterwards, and the mode leaves out auto-flush because there is no file to write to.
void QVDiskInterface::CreateDisk(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize) {
    UnloadDisk();
    FormatDisk(sectorCount, bootSectorCount, sectorSize);
    mPath = kDiskNewDiskPath;
    mbPathIsFile = false;
    SetWriteMode((QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat));
}

void QVDiskInterface::CreateDisk(const QVDiskGeometryInfo& geometry) {
    UnloadDisk();
    FormatDisk(geometry);
    mPath = kDiskNewDiskPath;
    mbPathIsFile = false;
    SetWriteMode((QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat));
}

void QVDiskInterface::FormatDisk(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize) {
    ReplaceWithBlank(nullptr, sectorCount, bootSectorCount, sectorSize);
}

void QVDiskInterface::FormatDisk(const QVDiskGeometryInfo& geometry) { ReplaceWithBlank(&geometry, 0, 0, 0); }

// Uses geometry when it is given and the three numbers otherwise. The blank is created before the
// old image is touched, and its reference passes to the slot.
void QVDiskInterface::ReplaceWithBlank(const QVDiskGeometryInfo* geometry, uint32 sectorCount,
                                       uint32 bootSectorCount, uint32 sectorSize) {
    // A refused geometry leaves the slot as it was.
    IQVDiskImage* blank = nullptr;
    if (geometry)
        QVCreateDiskImage(*geometry, &blank);
    else
        QVCreateDiskImage(sectorCount, bootSectorCount, sectorSize, &blank);

    // Read before the release, since the blank takes over the old image's path and format; a later
    // flush then writes to the same file.
    const QVDiskImageFormat format = mpImage ? mpImage->GetImageFormat() : kQVDiskImageFormat_None;
    OnDiskChanging();
    ReleaseImage();
    mpImage = blank;
    if (mbPathIsFile)
        mpImage->SetPath(mPath.c_str(), format);
    // Passing false tells clients that the medium was replaced in place and not removed.
    OnDiskChanged(false);
}

bool QVDiskInterface::CanRevert() const {
    return mpImage && mpImage->IsDirty() && mbPathIsFile && !(mWriteMode & kQVMediaWriteMode_AutoFlush);
}

// Returns true when there is nothing to undo, including for an empty slot. With auto-flush on it
// refuses, because unloading would write the very changes that are to be dropped.
bool QVDiskInterface::RevertDisk() {
    if (!mpImage || !mpImage->IsDirty())
        return true;
    if (!mbPathIsFile || (mWriteMode & kQVMediaWriteMode_AutoFlush))
        return false;

    const QVMediaWriteMode mode = mWriteMode;
    // A copy is needed because LoadDisk clears mPath while it still uses its argument.
    const KQStringW path(mPath);
    LoadDisk(path.c_str());
    SetWriteMode(mode);
    return true;
}

void QVDiskInterface::Flush() { Flush(false, false); }

// force writes whatever the mode says, but a clean image is never written. Any armed timer is
// stopped first, as this call does its work.
void QVDiskInterface::Flush(bool force, bool throwOnError) {
    if (mLastModifiedTick)
        StopFlushTimer();

    if (!mpImage || !(force || (mWriteMode & kQVMediaWriteMode_AutoFlush)) || !mpImage->IsDirty())
        return;

    try {
        mpImage->Flush();
        SetFlushError(false);
    } catch (const KQException& e) {
        // With auto-flush gone, later changes no longer retry the failing file, while the
        // permission to write stays. This must precede SetFlushError(true), because leaving
        // auto-flush makes SetWriteMode clear the error indicator.
        SetWriteMode((QVMediaWriteMode)(mWriteMode & ~kQVMediaWriteMode_AutoFlush));
        SetFlushError(true);
        if (throwOnError)
            throw;

        if (mpIndicators) {
            KQStringW text;
            text.sprintf(L"D%u: remounted virtual read/write due to write error: %ls", mIndex + 1, e.wc_str());
            // Line breaks in the exception text become spaces so that the report stays on one
            // line.
            for (wchar_t& c : text) {
                if (c == L'\n')
                    c = L' ';
            }
            mpIndicators->ReportError(mErrorSourceId, text.c_str());
        }
    }
    CheckForModifiedChange();
}

// Clearing the tick makes OnFlushTimerFire ignore a call that still gets through. The timer stops
// before the cancel, so that it does not queue a new tick behind it.
void QVDiskInterface::StopFlushTimer() {
    mLastModifiedTick = 0;
    mFlushTimer.Stop();
    if (mpDispatcher)
        mpDispatcher->Cancel(&mFlushTickToken);
}

void QVDiskInterface::OnFlushTimerTick() {
    // Timer thread: the tick itself runs on the emulation thread. The token withdraws a tick
    // still waiting there, so at most one is queued.
    mpDispatcher->Queue(&mFlushTickToken, [this] { OnFlushTimerFire(); });
}

void QVDiskInterface::OnFlushTimerFire() {
    // The token is the timer thread's to write (under the dispatcher's lock); once this runs it
    // names nothing any more.
    if (!mLastModifiedTick)
        return;

    // Every tick of an armed timer writes back, however late it comes: a tick delayed by a
    // stall must not leave the change unwritten until the next one.
    StopFlushTimer();
    Flush(false, false);
}

bool QVDiskInterface::IsDirty() const { return mpImage && mpImage->IsDirty(); }

bool QVDiskInterface::IsDiskWritable() const {
    return mpImage && !mpImage->IsDynamic() && (mWriteMode & kQVMediaWriteMode_AllowWrite);
}

bool QVDiskInterface::IsFormatAllowed() const {
    return mpImage && !mpImage->IsDynamic() && (mWriteMode & kQVMediaWriteMode_AllowWrite) &&
           (mWriteMode & kQVMediaWriteMode_AllowFormat);
}

// Grants writing to the image in memory, not to the file, as auto-flush is not included. A mode
// that already allows writing is left alone, even if it forbids formatting.
bool QVDiskInterface::TryEnableWrite() {
    if (!mpImage || mpImage->IsDynamic())
        return false;
    if (!(mWriteMode & kQVMediaWriteMode_AllowWrite))
        SetWriteMode((QVMediaWriteMode)(kQVMediaWriteMode_AllowWrite | kQVMediaWriteMode_AllowFormat));
    return true;
}

// Mirrors the test in Flush; the two must change together, or callers are told wrongly whether a
// flush would write.
bool QVDiskInterface::CanFlush(bool force) const {
    return mpImage && (force || (mWriteMode & kQVMediaWriteMode_AutoFlush)) && mpImage->IsDirty();
}

void QVDiskInterface::SetWriteMode(QVMediaWriteMode mode) {
    if (mode == mWriteMode)
        return;
    mWriteMode = mode;

    if (mode & kQVMediaWriteMode_AutoFlush) {
        // Changes made before auto-flush was turned on have no timer yet, so they are scheduled
        // here. OnDiskModified tests mWriteMode, which is why the new mode is stored first.
        if (!mLastModifiedTick && mpImage && mpImage->IsDirty())
            OnDiskModified();
    } else {
        StopFlushTimer();
        SetFlushError(false);
    }

    // The index and size are read afresh on each round, so a client added from within a callback
    // does not invalidate the loop.
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i]->OnWriteModeChanged();
    NotifyStateChange();
}

bool QVDiskInterface::IsImageSupported(IQVImage& disk) const {
    const IQVDiskImage* image = static_cast<IQVDiskImage*>(disk.AsInterface(IQVDiskImage::kTypeID));
    return image && IsImageSupported(*image);
}

// One refusal is enough to reject the image; with no clients, every image is accepted.
bool QVDiskInterface::IsImageSupported(const IQVDiskImage& image) const {
    for (IQVDiskInterfaceClient* client : mClients) {
        if (!client->IsImageSupported(image))
            return false;
    }
    return true;
}

void QVDiskInterface::SetAccurateSectorTimingEnabled(bool enable) {
    if (mbAccurateSectorTiming == enable)
        return;
    mbAccurateSectorTiming = enable;
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i]->OnTimingModeChanged();
}

void QVDiskInterface::SetDriveSoundsEnabled(bool enable) {
    if (mbDriveSounds == enable)
        return;
    mbDriveSounds = enable;
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i]->OnAudioModeChanged();
}

void QVDiskInterface::OnDiskChanging() {
    NotifyStateSuspend();
    NotifyClientsChanging();
    NotifyStateResume(true);
}

void QVDiskInterface::OnDiskChanged(bool mediaRemoved) {
    NotifyStateSuspend();
    OnDiskModified();
    NotifyClientsChanged(mediaRemoved);
    NotifyStateResume(true);
}

// Must follow each change to the image's contents. It updates the modified state and then, with
// auto-flush on, schedules the write, or writes at once if there is no dispatcher to carry a tick.
void QVDiskInterface::OnDiskModified() {
    CheckForModifiedChange();

    if (!mpImage || !(mWriteMode & kQVMediaWriteMode_AutoFlush) || !mpImage->IsDirty())
        return;

    if (!mpDispatcher) {
        Flush(false, false);
        return;
    }

    // Only the first change arms the timer, so steady writing cannot put off the flush: changes at
    // 0, 100 and 400 ms are all written by the tick at about 500 ms.
    if (!mLastModifiedTick)
        mFlushTimer.SetPeriodicFn([this] { OnFlushTimerTick(); }, kDiskFlushPeriodMs);
    // 0 means that no timer is armed, so the low bit is forced on: a tick count of 0 is stored as
    // 1.
    mLastModifiedTick = KQGetCurrentTick() | 1;
}

void QVDiskInterface::NotifyClientsChanging() {
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i]->OnDiskChanging();
}

void QVDiskInterface::NotifyClientsChanged(bool mediaRemoved) {
    for (size_t i = 0; i < mClients.size(); ++i)
        mClients[i]->OnDiskChanged(mediaRemoved);
}

void QVDiskInterface::SwapSettings(IQVDiskInterface& other) {
    // Every slot of the simulator is of this class.
    SwapSettings(static_cast<QVDiskInterface&>(other));
}

void QVDiskInterface::SwapSettings(QVDiskInterface& other) {
    if (&other == this)
        return;

    // Both slots stay suspended until the end, so their handlers run once, when image, path and
    // mode all belong together again.
    NotifyStateSuspend();
    other.NotifyStateSuspend();

    const bool accurate = mbAccurateSectorTiming;
    // The setters are used instead of a plain swap because they tell the clients of each slot
    // whose value changes.
    SetAccurateSectorTimingEnabled(other.mbAccurateSectorTiming);
    other.SetAccurateSectorTimingEnabled(accurate);
    const bool sounds = mbDriveSounds;
    SetDriveSoundsEnabled(other.mbDriveSounds);
    other.SetDriveSoundsEnabled(sounds);
    std::swap(mbShowSectorCounter, other.mbShowSectorCounter);
    std::swap(mSectorBreakpoint, other.mSectorBreakpoint);

    // A slot's flush timer belongs to the image it held; the swap arms it again where needed.
    StopFlushTimer();
    other.StopFlushTimer();

    // Both slots announce the change before either image moves, so no client meets the other
    // slot's image unprepared. References move with the pointers, so no counts change.
    for (QVDiskInterface* slot : {this, &other})
        slot->OnDiskChanging();

    std::swap(mpImage, other.mpImage);
    std::swap(mPath, other.mPath);
    std::swap(mbPathIsFile, other.mbPathIsFile);

    for (QVDiskInterface* slot : {this, &other})
        slot->OnDiskChanged(true);

    // Modes go last, through SetWriteMode, so that each timer is armed or stopped for the image
    // its slot now holds.
    const QVMediaWriteMode mode = mWriteMode;
    SetWriteMode(other.mWriteMode);
    other.SetWriteMode(mode);

    CheckForModifiedChange();
    other.CheckForModifiedChange();
    NotifyStateResume(false);
    other.NotifyStateResume(false);
}

KQStringW QVDiskInterface::GetMountedImageLabel() const {
    if (!mpImage)
        return KQStringW(L"(No disk)");

    KQStringW label;
    // The placeholder counts only when the path is not a file, so a real file of that name keeps
    // its own label. A changed "C:\disks\a.atr" gives "a.atr (modified)".
    if (mPath.empty() || (!mbPathIsFile && mPath == kDiskNewDiskPath))
        label = L"New disk";
    else
        label = KQFileSplitPath(mPath.c_str());
    if (mpImage->IsDirty())
        label += L" (modified)";
    return label;
}

// The index goes to the image unchanged, unlike in the two queries below, which count sectors from
// 1.
uint32 QVDiskInterface::GetSectorSize(uint32 virtualSector) const {
    return mpImage ? mpImage->GetSectorSize(virtualSector) : 0;
}

// Sector numbers start at 1 and the image's index at 0: on a disk of 720 sectors, 720 reads index
// 719, while 0 and 721 give a count of 0.
uint32 QVDiskInterface::GetSectorPhantomCount(uint32 sector) const {
    if (!sector || !mpImage || sector > mpImage->GetVirtualSectorCount())
        return 0;
    QVDiskVirtualSectorInfo info{};
    mpImage->GetVirtualSectorInfo(sector - 1, info);
    return info.mNumPhysSectors;
}

bool QVDiskInterface::GetSectorInfo(uint32 sector, uint32 phantomIndex, QVDiskPhysicalSectorInfo& info) const {
    if (!sector || !mpImage || sector > mpImage->GetVirtualSectorCount())
        return false;
    QVDiskVirtualSectorInfo vsi{};
    mpImage->GetVirtualSectorInfo(sector - 1, vsi);
    if (phantomIndex >= vsi.mNumPhysSectors)
        return false;
    // The physical copies of a sector form a chain, so phantomIndex 2 takes two steps from the
    // first. The check against the count above keeps the walk from running past the end.
    uint32 physical = vsi.mStartPhysSector;
    for (uint32 i = 0; i < phantomIndex; ++i)
        physical = mpImage->GetNextPhysicalSector(physical);
    mpImage->GetPhysicalSectorInfo(physical, info);
    return true;
}

void QVDiskInterface::AddStateChangeHandler(const StateChangeHandler* handler) { mStateChangeHandlers.Add(handler); }

void QVDiskInterface::RemoveStateChangeHandler(const StateChangeHandler* handler) {
    mStateChangeHandlers.Remove(handler);
}

// Adding a client twice makes it hear everything twice, and RemoveClient drops only the first
// entry. A client must be removed before it is destroyed.
void QVDiskInterface::AddClient(IQVDiskInterfaceClient* client) { mClients.push_back(client); }

void QVDiskInterface::RemoveClient(IQVDiskInterfaceClient* client) {
    for (size_t i = 0; i < mClients.size(); ++i) {
        if (mClients[i] == client) {
            mClients.erase(mClients.begin() + i);
            return;
        }
    }
}

void QVDiskInterface::CheckSectorBreakpoint(uint32 sector) {
    // A negative value means no breakpoint and is tested before the cast, which would turn -1 into
    // 0xFFFFFFFF.
    if (mSectorBreakpoint >= 0 && (uint32)mSectorBreakpoint == sector && mInterruptingEventFn)
        mInterruptingEventFn(kQVSimEvent_DiskSectorBreakpoint);
}

void QVDiskInterface::SetShowMotorActive(bool on) {
    if (mpIndicators)
        mpIndicators->SetDiskMotorActivity(mIndex, on);
}

void QVDiskInterface::SetShowActivity(bool on, uint32 sector, uint32 extra) {
    if (!mpIndicators)
        return;
    if (on) {
        // Without the sector counter the drive's number is shown, counted from 1: index 0 shows 1.
        // The extra argument matters only when switching off.
        mpIndicators->SetStatusCounter(mIndex, mbShowSectorCounter ? sector : mIndex + 1);
        mpIndicators->SetStatusFlags(1u << mIndex);
    } else {
        mpIndicators->ResetStatusFlags(1u << mIndex, extra);
    }
}

void QVDiskInterface::SetFlushError(bool on) {
    if (mpIndicators)
        mpIndicators->SetDiskErrorState(mIndex, on);
}

void QVDiskInterface::SetShowLEDReadout(int value) {
    if (mpIndicators)
        mpIndicators->SetDiskLEDState(mIndex, value);
}

// Each level of suspension counts two, and bit 0 marks a held-back notice. At 5, two levels with a
// notice pending, the inner resume leaves 3 and the outer one clears the count and calls the
// handlers. The count is cleared before the call, so handlers start with notices no longer
// suspended.
void QVDiskInterface::NotifyStateResume(bool force) {
    if (mNotifySuspendCount > 3) {
        mNotifySuspendCount -= 2;
        if (force)
            mNotifySuspendCount |= 1;
        return;
    }
    const bool pending = (mNotifySuspendCount & 1) != 0;
    mNotifySuspendCount = 0;
    if (pending || force)
        InvokeHandlers();
}

void QVDiskInterface::NotifyStateChange() {
    if (mNotifySuspendCount > 1)
        mNotifySuspendCount |= 1;
    else
        InvokeHandlers();
}

void QVDiskInterface::InvokeHandlers() { mStateChangeHandlers.InvokeAll(); }

// Compares with the last reported state, so handlers hear of a change between clean and modified
// but not of each further write.
void QVDiskInterface::CheckForModifiedChange() {
    const bool dirty = mpImage && mpImage->IsDirty();
    if (dirty != mbLastDirty) {
        mbLastDirty = dirty;
        NotifyStateChange();
    }
}
