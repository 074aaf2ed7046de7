// The disk slots D1: to D15:. A slot owns the mounted image, its path and write mode and the
// per-slot options (drive sounds, accurate sector timing, sector counter, sector breakpoint),
// writes changed images back to their files (on request, or 500 ms after a change under
// auto-flush), mounts host folders as virtual disks, and tells the drives attached to it of
// every change through IQVDiskInterfaceClient.
//
// Everything runs on the emulation thread. The auto-flush tick comes on a timer thread and is
// handed to the emulation thread through the slot's dispatcher; a slot without a dispatcher
// writes a change back at once instead.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/timer.h>
#include <core/notifylist.h>
#include <machine/simeventmanager.h>
#include <machine/simservices.h>
#include <media/disk/diskgeometry.h>

class IQVAsyncDispatcher;
class IQVDeviceIndicatorManager;
class IQVDiskImage;

// A drive served by a slot.
class IQVDiskInterfaceClient {
public:
    // The mounted image is about to be replaced or removed.
    virtual void OnDiskChanging() = 0;
    // A new or changed image is in place: true when another image was mounted or the slot was
    // emptied, false when a format replaced the slot's image.
    virtual void OnDiskChanged(bool mediaRemoved) = 0;
    virtual void OnWriteModeChanged() = 0;
    virtual void OnTimingModeChanged() = 0;
    virtual void OnAudioModeChanged() = 0;
    // Whether the drive can use the image.
    virtual bool IsImageSupported(const IQVDiskImage& image) const = 0;

protected:
    ~IQVDiskInterfaceClient() = default;
};

class QVDiskInterface final : public IQVDiskInterface {
public:
    using StateChangeHandler = kqfunction<void()>;

    QVDiskInterface();
    ~QVDiskInterface() override;

    QVDiskInterface(const QVDiskInterface&) = delete;
    QVDiskInterface& operator=(const QVDiskInterface&) = delete;

    // Takes the renderer's indicator manager (none when the renderer has none).
    void Init(uint32 index, IQVUIRenderer* ui) override;
    void Init(uint32 index, IQVDeviceIndicatorManager* indicators);
    // Where auto-flush ticks run; null: changes are written back at once.
    void SetAsyncDispatcher(IQVAsyncDispatcher* dispatcher);
    // Receives the disk-sector-breakpoint event (the simulator's PostInterruptingEvent).
    void SetInterruptingEventFn(kqfunction<void(QVSimulatorEvent)> fn);

    // Writes a dirty auto-flushed image back, then ejects.
    void Shutdown() override;

    uint32 GetIndex() const { return mIndex; }

    // Mounts the image at the path; a path ending in "/**" or "\**" mounts the folder before it
    // as a SpartaDOS disk, one ending in "/*" or "\*" as a DOS 2 disk. Throws what opening or
    // reading throws; the slot is unchanged when that happens before the old disk goes.
    void LoadDisk(const wchar_t* path) override;
    // Mounts a loaded image read-only. A null image (or one that is no disk) only ejects.
    void LoadDisk(const wchar_t* path, const wchar_t* displayName, IQVDiskImage* image);
    void LoadDisk(const wchar_t* path, const wchar_t* imageName, IQVImage* disk) override;
    void MountFolder(const wchar_t* folder, bool spartaDOS);
    void UnloadDisk() override;
    bool IsDiskLoaded() const override { return mpImage != nullptr; }

    // Writes the image to its file whatever the write mode; throws after the same downgrade
    // as a failed automatic write.
    void SaveDisk();
    void SaveDiskAs(const wchar_t* path, QVDiskImageFormat format);
    // An empty blank disk, writable in memory (mode 5), path "(New disk)".
    void CreateDisk(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize);
    void CreateDisk(const QVDiskGeometryInfo& geometry);
    // Replaces the image by a blank one; the write mode stays.
    void FormatDisk(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize);
    void FormatDisk(const QVDiskGeometryInfo& geometry);
    bool CanRevert() const;
    // Reloads the file, dropping changes kept in memory.
    bool RevertDisk();

    // Writes the image back when auto-flush is on and it is dirty; failures are reported.
    void Flush() override;
    bool IsDirty() const override;
    bool IsDiskWritable() const;
    bool IsFormatAllowed() const;
    // Makes a read-only disk writable in memory; false without a disk or with a dynamic one.
    bool TryEnableWrite();
    bool CanFlush(bool force) const;

    QVMediaWriteMode GetWriteMode() const override { return mWriteMode; }
    void SetWriteMode(QVMediaWriteMode mode) override;

    bool IsImageSupported(IQVImage& disk) const override;
    bool IsImageSupported(const IQVDiskImage& image) const;

    bool IsAccurateSectorTimingEnabled() const override { return mbAccurateSectorTiming; }
    void SetAccurateSectorTimingEnabled(bool enable) override;
    bool AreDriveSoundsEnabled() const { return mbDriveSounds; }
    void SetDriveSoundsEnabled(bool enable);
    bool IsSectorCounterEnabled() const { return mbShowSectorCounter; }
    void SetSectorCounterEnabled(bool enable) override { mbShowSectorCounter = enable; }

    // Drives and tools that changed the image call these.
    void OnDiskChanging();
    void OnDiskChanged(bool mediaRemoved);
    void OnDiskModified();

    void SwapSettings(IQVDiskInterface& other) override;
    void SwapSettings(QVDiskInterface& other);

    const wchar_t* GetPath() const override { return mPath.c_str(); }
    bool IsDiskBacked() const { return mbPathIsFile; }
    IQVDiskImage* GetDiskImage() const { return mpImage; }
    // "(No disk)", else the file name (or "New disk"), with " (modified)" while dirty.
    KQStringW GetMountedImageLabel() const;

    uint32 GetSectorSize(uint32 virtualSector) const;
    uint32 GetSectorPhantomCount(uint32 sector) const;
    // sector is 1-based; false when it or the copy does not exist.
    bool GetSectorInfo(uint32 sector, uint32 phantomIndex, QVDiskPhysicalSectorInfo& info) const;

    void AddStateChangeHandler(const StateChangeHandler* handler);
    void RemoveStateChangeHandler(const StateChangeHandler* handler);
    void AddClient(IQVDiskInterfaceClient* client);
    void RemoveClient(IQVDiskInterfaceClient* client);
    uint32 GetClientCount() const override { return (uint32)mClients.size(); }

    sint32 GetSectorBreakpoint() const { return mSectorBreakpoint; }
    void SetSectorBreakpoint(sint32 sector) { mSectorBreakpoint = sector; }
    void CheckSectorBreakpoint(uint32 sector);

    void SetShowMotorActive(bool on);
    void SetShowActivity(bool on, uint32 sector, uint32 extra);
    void SetFlushError(bool on);
    void SetShowLEDReadout(int value);

    // Batching: handlers hear once, at the outermost resume, of changes made while suspended.
    void NotifyStateSuspend() { mNotifySuspendCount += 2; }
    void NotifyStateResume(bool force);
    void NotifyStateChange();

private:
    void Flush(bool force, bool throwOnError);
    void OnFlushTimerTick();
    void OnFlushTimerFire();
    void StopFlushTimer();
    void CheckForModifiedChange();
    // Writes a dirty auto-flushed image back before it is released.
    void FlushBeforeRelease();
    // Releases the image and tells the drives of the empty slot; the handlers hear of it when
    // something changed, or always with forceNotify.
    void Eject(bool forceNotify);
    void NotifyClientsChanging();
    void NotifyClientsChanged(bool mediaRemoved);
    void ReleaseImage();
    void ReplaceWithBlank(const QVDiskGeometryInfo* geometry, uint32 sectorCount, uint32 bootSectorCount,
                          uint32 sectorSize);
    void InvokeHandlers();

    uint32 mIndex = 0;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    uint32 mErrorSourceId = 0;
    bool mbDriveSounds = false;
    bool mbAccurateSectorTiming = false;
    bool mbShowSectorCounter = false;
    bool mbPathIsFile = false;
    bool mbLastDirty = false;
    sint32 mSectorBreakpoint = -1;
    QVMediaWriteMode mWriteMode = kQVMediaWriteMode_ReadOnly;
    KQStringW mPath;
    IQVDiskImage* mpImage = nullptr;
    kqfastvector<IQVDiskInterfaceClient*> mClients;
    QVNotifyList<const StateChangeHandler*> mStateChangeHandlers;
    uint32 mNotifySuspendCount = 0;
    // KQGetCurrentTick of the last change with bit 0 set; 0: the flush timer is not armed.
    uint32 mLastModifiedTick = 0;
    KQLazyTimer mFlushTimer;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mFlushTickToken = 0;
    kqfunction<void(QVSimulatorEvent)> mInterruptingEventFn;
};
