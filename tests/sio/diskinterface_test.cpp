// The disk slot: mounting, labels, write modes, write-back (on request, by the 500 ms timer,
// at eject and exit), failed writes, notification batching, swapping and the indicators.
#include "disktesthelpers.h"

#include <base/path.h>
#include <core/asyncdispatcher.h>
#include <sio/disk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace diskinterface_test {

// The 128 bytes are one whole sector of the test disks, so a test can compare a sector as a vector
// and catch a single wrong byte.
std::vector<uint8> DiskIfSector(uint8 fill) { return std::vector<uint8>(128, fill); }

// A 720-sector ATR whose sector n holds n.
std::string DiskIfMakeATR(const QVTestTempDir& dir, const char* name) {
    std::vector<std::vector<uint8>> sectors;
    // The fill is cut to a byte: sector 255 holds 255, sector 256 holds 0 and sector 257 holds 1
    // again. The tests use low sector numbers, where the value is unique.
    for (uint32 i = 0; i < 720; ++i)
        sectors.push_back(DiskIfSector((uint8)(i + 1)));
    const std::string path = dir / name;
    DiskTestWriteFile(path, DiskTestMakeATR(720, 128, sectors));
    return path;
}

// Sector n (1-based) of the ATR file as it is on the disk now.
std::vector<uint8> DiskIfFileSector(const std::string& path, uint32 n) {
    const std::vector<uint8> file = QVTestReadFile(path);
    // A file too short to hold the sector gives an empty vector, which equals no 128-byte sector,
    // so a comparison fails instead of reading past the end. The sector number must be at least 1.
    if (file.size() < 16 + n * 128)
        return {};
    // Skips the 16-byte ATR header; sector 7, for example, is bytes 784 to 911. The sum holds
    // because these images use 128 bytes for the first sectors too.
    return std::vector<uint8>(file.begin() + 16 + (n - 1) * 128, file.begin() + 16 + n * 128);
}

// Plays the part of a drive write: the data goes straight into the mounted image, with the 1-based
// sector number turned into the image's 0-based one. A failed assertion here leaves only this
// helper, and the calling test runs on.
void DiskIfWrite(QVDiskInterface& slot, uint32 sector, uint8 fill) {
    const std::vector<uint8> data = DiskIfSector(fill);
    ASSERT_TRUE(slot.GetDiskImage()->WriteVirtualSector(sector - 1, data.data(), 128));
    // The slot took no part in the write above, so it has to be told. Its label, the timer or an
    // immediate write-back follow from this call.
    slot.OnDiskModified();
}

// A slot with a dispatcher and an ATR file mounted from a fresh folder.
struct DiskIfRig {
    // The checks are EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow. The disk is mounted read-only, so tests choose their write mode
    // after building the rig.
    explicit DiskIfRig(IQVDeviceIndicatorManager* indicators = nullptr) : dir("qvdiskif") {
        EXPECT_TRUE(dir.ok());
        path = DiskIfMakeATR(dir, "d1.atr");
        slot.Init(0, indicators);
        slot.SetAsyncDispatcher(&dispatcher);
        slot.LoadDisk(DiskTestWide(path).c_str());
    }

    // The order of the members matters: the slot is destroyed first, while the dispatcher it
    // points to and the folder with its file still exist.
    QVTestTempDir dir;
    std::string path;
    QVAsyncDispatcher dispatcher;
    QVDiskInterface slot;
};

// Runs the dispatcher on the calling thread until the condition holds or the time is up. A true
// result comes as soon as the condition is met, so a generous limit costs nothing when the test
// passes. With a condition that is never true it serves as a wait that keeps callbacks running.
template<class F>
bool DiskIfPumpUntil(QVAsyncDispatcher& dispatcher, F&& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        dispatcher.RunCallbacks();
        // Tested after the callbacks and before the deadline, so even a pass that ends late counts
        // if its callbacks did the work.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// An image whose writes back to the file fail with a two-line message.
class DiskIfFailingImage final : public kqrefcounted<IQVDiskImage> {
public:
    explicit DiskIfFailingImage(IQVDiskImage* inner) : mpInner(inner) {}

    // Answers for the disk image interface alone; a request for another interface gets null.
    void* AsInterface(uint32 id) override { return id == IQVDiskImage::kTypeID ? this : nullptr; }
    QVImageType GetImageType() const override { return kQVImageType_Disk; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return std::nullopt; }
    QVDiskTimingMode GetTimingMode() const override { return mpInner->GetTimingMode(); }
    // Stays true after a failed write-back, since Flush throws without reaching the inner image
    // and so never clears its changed state.
    bool IsDirty() const override { return mpInner->IsDirty(); }
    // Fixed answers, whatever the inner image would say: the image presents itself as an ordinary
    // ATR file that can be updated, not a dynamic one.
    bool IsUpdatable() const override { return true; }
    bool IsDynamic() const override { return false; }
    QVDiskImageFormat GetImageFormat() const override { return kQVDiskImageFormat_ATR; }
    // The line break is deliberate: the slot's error report has to turn it into a space.
    void Flush() override { throw KQException("Cannot write:\nthe disk is full"); }
    void SetPath(const wchar_t*, QVDiskImageFormat) override {}
    // Goes through Flush so that saving and writing back fail with the same exception.
    void Save(const wchar_t*, QVDiskImageFormat) override { Flush(); }
    QVDiskGeometryInfo GetGeometry() const override { return mpInner->GetGeometry(); }
    uint32 GetSectorSize() const override { return mpInner->GetSectorSize(); }
    uint32 GetSectorSize(uint32 s) const override { return mpInner->GetSectorSize(s); }
    uint32 GetBootSectorCount() const override { return mpInner->GetBootSectorCount(); }
    uint32 GetPhysicalSectorCount() const override { return mpInner->GetPhysicalSectorCount(); }
    bool IsValidPhysicalSector(uint32 s) const override { return mpInner->IsValidPhysicalSector(s); }
    void GetPhysicalSectorInfo(uint32 s, QVDiskPhysicalSectorInfo& info) const override {
        mpInner->GetPhysicalSectorInfo(s, info);
    }
    uint32 GetNextPhysicalSector(uint32 s) const override { return mpInner->GetNextPhysicalSector(s); }
    void ReadPhysicalSector(uint32 s, void* dst, uint32 len) override { mpInner->ReadPhysicalSector(s, dst, len); }
    void WritePhysicalSector(uint32 s, const void* src, uint32 len, uint8 status) override {
        mpInner->WritePhysicalSector(s, src, len, status);
    }
    uint32 GetVirtualSectorCount() const override { return mpInner->GetVirtualSectorCount(); }
    void GetVirtualSectorInfo(uint32 s, QVDiskVirtualSectorInfo& info) const override {
        mpInner->GetVirtualSectorInfo(s, info);
    }
    uint32 ReadVirtualSector(uint32 s, void* dst, uint32 len) override {
        return mpInner->ReadVirtualSector(s, dst, len);
    }
    // Sector writes do reach the inner image. Only the step from memory to the file fails, which
    // leaves a changed image that cannot be written out.
    bool WriteVirtualSector(uint32 s, const void* src, uint32 len) override {
        return mpInner->WriteVirtualSector(s, src, len);
    }
    bool IsSafeToReinterleave() const override { return false; }
    void Reinterleave(QVDiskInterleave) override {}

private:
    // Holds a reference, so the blank image lives on after the temporary pointer it was passed
    // from is gone.
    kqrefptr<IQVDiskImage> mpInner;
};

// The create call hands over a reference in a raw pointer. The smart pointer takes its own before
// that one is released; in the other order the image could be destroyed in between.
kqrefptr<IQVDiskImage> DiskIfBlank() {
    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(720, 3, 128, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    return image;
}

TEST(DiskInterface, NotificationsAreBatched) {
    QVDiskInterface slot;
    int calls = 0;
    // Handlers are added and removed by address, so the object itself has to stay in place while
    // it is registered.
    const QVDiskInterface::StateChangeHandler handler = [&calls] { ++calls; };
    slot.AddStateChangeHandler(&handler);

    slot.NotifyStateChange();
    EXPECT_EQ(calls, 1);

    // Suspends nest: two of them need two resumes before the change reported in between is passed
    // on.
    slot.NotifyStateSuspend();
    slot.NotifyStateSuspend();
    slot.NotifyStateChange();
    slot.NotifyStateResume(false);
    EXPECT_EQ(calls, 1);  // inner level: nothing yet
    slot.NotifyStateResume(false);
    EXPECT_EQ(calls, 2);  // the pending change, once

    slot.NotifyStateSuspend();
    slot.NotifyStateResume(false);
    EXPECT_EQ(calls, 2);  // nothing pending, nothing forced

    slot.NotifyStateSuspend();
    slot.NotifyStateSuspend();
    slot.NotifyStateResume(true);  // an inner forced resume marks the change pending
    EXPECT_EQ(calls, 2);
    slot.NotifyStateResume(false);
    EXPECT_EQ(calls, 3);
    slot.NotifyStateResume(false);  // the pending bit went with the outermost resume
    EXPECT_EQ(calls, 3);

    // A handler that removes itself while the handlers are called.
    int second = 0;
    // Declared before it is assigned so that the lambda can refer to the handler's own address
    // when it removes itself.
    QVDiskInterface::StateChangeHandler removing;
    removing = [&] {
        ++second;
        slot.RemoveStateChangeHandler(&removing);
    };
    slot.AddStateChangeHandler(&removing);
    slot.NotifyStateChange();
    slot.NotifyStateChange();
    // Both changes reached the first handler, taking it from 3 to 5, so the removal in the middle
    // of the first round did not make the slot skip it. The removed handler ran only in that
    // round.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(second, 1);
}

TEST(DiskInterface, MountingLabelsAndModes) {
    QVTestTempDir dir("qvdiskif");
    ASSERT_TRUE(dir.ok());
    const std::string path = DiskIfMakeATR(dir, "d1.atr");

    DiskTestIndicators indicators;
    QVDiskInterface slot;
    slot.Init(0, &indicators);
    EXPECT_EQ(slot.GetMountedImageLabel(), L"(No disk)");

    // Set while the slot is empty, to show that mounting resets the mode instead of keeping the
    // earlier choice.
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    slot.LoadDisk(DiskTestWide(path).c_str());
    EXPECT_EQ(slot.GetWriteMode(), kQVMediaWriteMode_ReadOnly);  // a newly mounted disk is read-only
    EXPECT_TRUE(slot.IsDiskBacked());
    EXPECT_EQ(slot.GetMountedImageLabel(), L"d1.atr");
    EXPECT_FALSE(slot.IsDiskWritable());
    EXPECT_EQ(DiskTestReadSector(*slot.GetDiskImage(), 7), DiskIfSector(7));

    EXPECT_TRUE(slot.TryEnableWrite());
    // Mode 5 accepts writes but keeps them in memory, as the unchanged file below shows. It is
    // also the mode the slot falls back to after a failed write-back.
    EXPECT_EQ(slot.GetWriteMode(), 5);
    DiskIfWrite(slot, 7, 0xEE);
    EXPECT_EQ(slot.GetMountedImageLabel(), L"d1.atr (modified)");
    EXPECT_EQ(DiskIfFileSector(path, 7), DiskIfSector(7));  // kept in memory only
    EXPECT_TRUE(slot.CanRevert());

    // A load that fails before the old disk goes leaves the slot as it was.
    IQVDiskImage* before = slot.GetDiskImage();
    EXPECT_THROW(slot.LoadDisk(DiskTestWide(dir / "missing.atr").c_str()), KQException);
    EXPECT_EQ(slot.GetDiskImage(), before);
    EXPECT_EQ(KQStringW(slot.GetPath()), DiskTestWide(path));
    EXPECT_EQ(slot.GetWriteMode(), 5);

    // Unlike a new mount, a revert keeps the write mode while sector 7 returns to its contents in
    // the file.
    EXPECT_TRUE(slot.RevertDisk());
    EXPECT_EQ(slot.GetWriteMode(), 5);
    EXPECT_EQ(DiskTestReadSector(*slot.GetDiskImage(), 7), DiskIfSector(7));
    EXPECT_EQ(slot.GetMountedImageLabel(), L"d1.atr");

    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    DiskIfWrite(slot, 9, 0x11);
    slot.Flush();  // no dispatcher: already written
    // With the change in the file, the image no longer differs from it and there is nothing to go
    // back to.
    EXPECT_FALSE(slot.CanRevert());

    // A created disk.
    slot.CreateDisk(720, 3, 128);
    EXPECT_EQ(KQStringW(slot.GetPath()), L"(New disk)");
    // A blank image has never been saved, so it counts as changed.
    EXPECT_EQ(slot.GetMountedImageLabel(), L"New disk (modified)");
    // A created disk starts writable in memory, where a mounted file starts read-only. It has no
    // file behind it, so it cannot be reverted although it counts as modified.
    EXPECT_EQ(slot.GetWriteMode(), 5);
    EXPECT_FALSE(slot.IsDiskBacked());
    EXPECT_FALSE(slot.CanRevert());
    EXPECT_FALSE(slot.RevertDisk());

    slot.UnloadDisk();
    EXPECT_EQ(slot.GetMountedImageLabel(), L"(No disk)");
    EXPECT_FALSE(slot.TryEnableWrite());
}

TEST(DiskInterface, SaveDiskAs) {
    QVTestTempDir dir("qvdiskif");
    ASSERT_TRUE(dir.ok());
    QVDiskInterface slot;

    // Caught by hand instead of with EXPECT_THROW because the message is checked too. The failure
    // after the call reports a save that wrongly succeeds.
    try {
        slot.SaveDiskAs(DiskTestWide(dir / "x.atr").c_str(), kQVDiskImageFormat_ATR);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "No disk image is currently mounted.");
    }

    // The star mounts the folder itself as a disk. Such an image is dynamic, so the slot refuses
    // to save it.
    slot.LoadDisk(DiskTestWide(dir / "*").c_str());
    try {
        slot.SaveDiskAs(DiskTestWide(dir / "x.atr").c_str(), kQVDiskImageFormat_ATR);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "The current disk image is dynamic and cannot be saved.");
    }

    slot.CreateDisk(720, 3, 128);
    // Marks one sector so that the file saved at the end can be told from a blank disk.
    DiskIfWrite(slot, 4, 0x44);
    // A save that cannot be done leaves the slot on its old path.
    EXPECT_THROW(slot.SaveDiskAs(DiskTestWide(dir / "no/such/x.atr").c_str(), kQVDiskImageFormat_ATR), KQException);
    EXPECT_EQ(KQStringW(slot.GetPath()), L"(New disk)");

    const std::string path = dir / "new.atr";
    slot.SaveDiskAs(DiskTestWide(path).c_str(), kQVDiskImageFormat_ATR);
    EXPECT_TRUE(slot.IsDiskBacked());
    EXPECT_EQ(slot.GetMountedImageLabel(), L"new.atr");
    // The change made before the failed attempt is still there and reaches the file with the
    // second save.
    EXPECT_EQ(DiskIfFileSector(path, 4), DiskIfSector(0x44));
}

TEST(DiskInterface, AutoFlushWritesThroughTheTimer) {
    DiskIfRig rig;
    QVDiskInterface& slot = rig.slot;
    QVAsyncDispatcher& dispatcher = rig.dispatcher;
    const std::string& path = rig.path;

    // Without auto-flush nothing reaches the file.
    slot.SetWriteMode((QVMediaWriteMode)5);
    DiskIfWrite(slot, 10, 0xA5);
    // The condition waits for the sector to differ from its old contents, and the expected result
    // is a time-out. 1,200 ms is more than two periods of the 500 ms timer, so a timer armed by
    // mistake would have run.
    EXPECT_FALSE(DiskIfPumpUntil(dispatcher, [&] { return DiskIfFileSector(path, 10) != DiskIfSector(10); }, 1200));
    EXPECT_EQ(slot.GetMountedImageLabel(), L"d1.atr (modified)");

    // Turning auto-flush on arms the timer for the change already made.
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    // 5,000 ms is only the upper limit; the pump returns as soon as the sector is in the file.
    EXPECT_TRUE(DiskIfPumpUntil(dispatcher, [&] { return DiskIfFileSector(path, 10) == DiskIfSector(0xA5); }, 5000));
    EXPECT_FALSE(slot.IsDirty());

    DiskIfWrite(slot, 11, 0x5A);
    // Read before the dispatcher runs again, so a write made directly inside OnDiskModified would
    // show up here.
    EXPECT_EQ(DiskIfFileSector(path, 11), DiskIfSector(11));  // not at once
    EXPECT_TRUE(DiskIfPumpUntil(dispatcher, [&] { return DiskIfFileSector(path, 11) == DiskIfSector(0x5A); }, 5000));
    EXPECT_EQ(slot.GetMountedImageLabel(), L"d1.atr");
}

TEST(DiskInterface, ALateTickStillWrites) {
    DiskIfRig rig;
    rig.slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    DiskIfWrite(rig.slot, 12, 0x77);

    // The emulation thread stalls for over 1,750 ms: the tick that finally runs writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // One call, not the pump: a late tick that merely put the write off again would leave the file
    // unchanged and fail the test.
    rig.dispatcher.RunCallbacks();
    EXPECT_EQ(DiskIfFileSector(rig.path, 12), DiskIfSector(0x77));
}

TEST(DiskInterface, EjectAndShutdownWriteBack) {
    QVTestTempDir dir("qvdiskif");
    ASSERT_TRUE(dir.ok());
    const std::string path = DiskIfMakeATR(dir, "d1.atr");
    // A dispatcher that never runs: only the eject can write.
    QVAsyncDispatcher dispatcher;

    // The first pass ejects and the second shuts down. Each uses a sector of its own, 20 and then
    // 21, so what the first pass wrote cannot satisfy the second.
    for (int shutdown = 0; shutdown < 2; ++shutdown) {
        QVDiskInterface slot;
        slot.SetAsyncDispatcher(&dispatcher);
        slot.LoadDisk(DiskTestWide(path).c_str());
        slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
        DiskIfWrite(slot, 20 + shutdown, 0x33);
        // Shows that the file is still untouched, which leaves the eject or shutdown below as the
        // one that writes it.
        EXPECT_EQ(DiskIfFileSector(path, 20 + shutdown), DiskIfSector((uint8)(20 + shutdown)));
        if (shutdown)
            slot.Shutdown();
        else
            slot.UnloadDisk();
        EXPECT_EQ(DiskIfFileSector(path, 20 + shutdown), DiskIfSector(0x33));
    }

    // Mounting another disk over a changed one writes it first too.
    QVDiskInterface slot;
    slot.SetAsyncDispatcher(&dispatcher);
    slot.LoadDisk(DiskTestWide(path).c_str());
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    DiskIfWrite(slot, 30, 0x99);
    // The old disk must be written while its image and path are still in the slot, before the
    // folder replaces them.
    slot.LoadDisk(DiskTestWide(dir / "*").c_str());
    EXPECT_EQ(DiskIfFileSector(path, 30), DiskIfSector(0x99));
}

TEST(DiskInterface, FailedWriteBackDowngradesAndReportsOnce) {
    // Declared before the rig, and so destroyed after the slot that holds a pointer to it.
    DiskTestIndicators indicators;
    DiskIfRig rig(&indicators);
    QVDiskInterface& slot = rig.slot;
    QVAsyncDispatcher& dispatcher = rig.dispatcher;
    const std::string& path = rig.path;
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);

    // The file becomes a folder: writing it back fails.
    std::filesystem::remove(path);
    // The file has to be removed first, as a folder cannot be created under a name in use. The
    // image is already mounted, so sector writes still work in memory.
    std::filesystem::create_directory(path);
    DiskIfWrite(slot, 5, 0x55);
    // The fallback to mode 5 is the visible sign that the timer tried to write and failed.
    EXPECT_TRUE(DiskIfPumpUntil(dispatcher, [&] { return slot.GetWriteMode() == 5; }, 5000));
    EXPECT_TRUE(indicators.mErrorState);
    ASSERT_EQ(indicators.mErrors.size(), 1u);
    // Finding the prefix at position 0 is a starts-with test. The rest of the message comes from
    // the failed file operation and is left open.
    EXPECT_EQ(indicators.mErrorSource, 41u);
    EXPECT_EQ(indicators.mErrors[0].rfind(L"D1: remounted virtual read/write due to write error: ", 0), 0u)
        << KQTextWToA(indicators.mErrors[0].c_str(), -1).c_str();
    EXPECT_TRUE(slot.IsDirty());  // the change stays in memory

    // Nothing more is reported: the slot no longer writes back.
    DiskIfWrite(slot, 6, 0x66);
    // The condition is never true, so this just runs callbacks for 800 ms, longer than one timer
    // period, to give a second report the chance to appear.
    DiskIfPumpUntil(dispatcher, [] { return false; }, 800);
    EXPECT_EQ(indicators.mErrors.size(), 1u);

    // Turning auto-flush off clears the light.
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    slot.SetWriteMode((QVMediaWriteMode)5);
    EXPECT_FALSE(indicators.mErrorState);
}

TEST(DiskInterface, WriteErrorTextIsOneLineAndSaveRethrows) {
    QVAsyncDispatcher idle;  // never run
    DiskTestIndicators indicators;
    QVDiskInterface slot;
    slot.Init(2, &indicators);
    kqrefptr<IQVDiskImage> failing(new DiskIfFailingImage(DiskIfBlank().get()));
    // The image is handed in ready-made, so the path only names it and no such file needs to
    // exist.
    slot.LoadDisk(L"/nowhere/d3.atr", nullptr, failing.get());
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);  // no dispatcher: writes back at once
    // The whole failure happens inside this call: the slot writes back at once, catches the
    // exception, drops to mode 5 and reports. Slot index 2 appears as D3 in the text.
    DiskIfWrite(slot, 1, 1);
    EXPECT_EQ(slot.GetWriteMode(), 5);
    ASSERT_EQ(indicators.mErrors.size(), 1u);
    EXPECT_EQ(indicators.mErrors[0],
              L"D3: remounted virtual read/write due to write error: Cannot write: the disk is full");

    // With the timer armed but not yet run, a save fails to its caller after the same downgrade.
    slot.SetAsyncDispatcher(&idle);
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    // Cleared by hand so that the light seen after the save can only come from the save.
    indicators.mErrorState = false;
    EXPECT_THROW(slot.SaveDisk(), KQException);
    EXPECT_EQ(slot.GetWriteMode(), 5);
    EXPECT_TRUE(indicators.mErrorState);
    EXPECT_EQ(indicators.mErrors.size(), 1u);  // a save reports to its caller only

    // An eject that cannot write back reports and goes on.
    slot.SetWriteMode(kQVMediaWriteMode_ReadWrite);
    slot.UnloadDisk();
    EXPECT_EQ(indicators.mErrors.size(), 2u);
    EXPECT_FALSE(slot.IsDiskLoaded());
}

TEST(DiskInterface, FolderPaths) {
    QVTestTempDir dir("qvdiskif");
    ASSERT_TRUE(dir.ok());
    const KQStringW folder = DiskTestWide(dir / "f");
    std::filesystem::create_directory(dir / "f");

    struct Case {
        const wchar_t* mTail;
        uint32 mSectors;
        const wchar_t* mStored;
    };
    // Two stars give the largest disk, 65,535 sectors, and one star gives 720. Each is tried with
    // a slash and with a backslash, which the source has to write doubled.
    for (const Case& c : {Case{L"/**", 65535, L"**"}, Case{L"/*", 720, L"*"}, Case{L"\\**", 65535, L"**"},
                          Case{L"\\*", 720, L"*"}}) {
        QVDiskInterface slot;
        KQStringW path = folder;
        path += c.mTail;
        slot.LoadDisk(path.c_str());
        ASSERT_TRUE(slot.IsDiskLoaded());
        EXPECT_EQ(slot.GetDiskImage()->GetVirtualSectorCount(), c.mSectors);
        // Both separators end up as the same stored path, the one KQMakePath builds.
        EXPECT_EQ(KQStringW(slot.GetPath()), KQMakePath(folder.c_str(), c.mStored));
        EXPECT_TRUE(slot.IsDiskBacked());
        EXPECT_EQ(slot.GetWriteMode(), 0);
        // A folder disk cannot be switched to writing, unlike the ATR file in the mounting test,
        // which moves to mode 5.
        EXPECT_FALSE(slot.TryEnableWrite());
        EXPECT_FALSE(slot.IsDiskWritable());
    }
}

TEST(DiskInterface, SwapExchangesEverything) {
    QVTestTempDir dir("qvdiskif");
    ASSERT_TRUE(dir.ok());
    const std::string path = DiskIfMakeATR(dir, "a.atr");

    QVDiskInterface a, b;
    DiskTestClient ca, cb;
    a.AddClient(&ca);
    b.AddClient(&cb);
    int notifiedA = 0, notifiedB = 0;
    const QVDiskInterface::StateChangeHandler ha = [&] { ++notifiedA; };
    const QVDiskInterface::StateChangeHandler hb = [&] { ++notifiedB; };
    a.AddStateChangeHandler(&ha);
    b.AddStateChangeHandler(&hb);

    a.LoadDisk(DiskTestWide(path).c_str());
    // Each setting of the first slot gets a value the second does not have, so one left out of the
    // swap shows up below.
    a.SetWriteMode((QVMediaWriteMode)1);
    a.SetAccurateSectorTimingEnabled(true);
    a.SetSectorCounterEnabled(true);
    a.SetSectorBreakpoint(5);
    b.CreateDisk(1040, 3, 128);
    IQVDiskImage* imageA = a.GetDiskImage();
    IQVDiskImage* imageB = b.GetDiskImage();
    // Mounting and the settings above have already raised events and notifications, so the records
    // are cleared to count the swap alone.
    ca.mEvents.clear();
    cb.mEvents.clear();
    notifiedA = notifiedB = 0;

    a.SwapSettings(b);
    EXPECT_EQ(a.GetDiskImage(), imageB);
    EXPECT_EQ(b.GetDiskImage(), imageA);
    EXPECT_EQ(KQStringW(a.GetPath()), L"(New disk)");
    EXPECT_EQ(KQStringW(b.GetPath()), DiskTestWide(path));
    EXPECT_FALSE(a.IsDiskBacked());
    EXPECT_TRUE(b.IsDiskBacked());
    EXPECT_EQ(a.GetWriteMode(), 5);
    EXPECT_EQ(b.GetWriteMode(), 1);
    EXPECT_FALSE(a.IsAccurateSectorTimingEnabled());
    EXPECT_TRUE(b.IsAccurateSectorTimingEnabled());
    EXPECT_TRUE(b.IsSectorCounterEnabled());
    EXPECT_EQ(b.GetSectorBreakpoint(), 5);
    EXPECT_EQ(a.GetSectorBreakpoint(), -1);
    // Both clients hear the same four events in the same order: the timing setting, the disk about
    // to change, the disk changed, and the write mode last.
    EXPECT_EQ(ca.mEvents, "timing;changing;changed;mode;");
    EXPECT_EQ(cb.mEvents, "timing;changing;changed;mode;");
    EXPECT_EQ(notifiedA, 1);  // one batched notification each
    EXPECT_EQ(notifiedB, 1);
}

TEST(DiskInterface, IndicatorsBreakpointsAndSectorInfo) {
    DiskTestIndicators indicators;
    QVDiskInterface slot;
    slot.Init(2, &indicators);
    std::vector<QVSimulatorEvent> events;
    slot.SetInterruptingEventFn([&events](QVSimulatorEvent e) { events.push_back(e); });

    // Drops whatever Init reported, so the list holds only the calls made below.
    indicators.mCalls.clear();
    // With the sector counter off, activity shows 3, the slot index plus one. With it on, the same
    // call shows sector 17. Ending the activity sends no counter value.
    slot.SetShowActivity(true, 17, 0);
    slot.SetSectorCounterEnabled(true);
    slot.SetShowActivity(true, 17, 0);
    slot.SetShowActivity(false, 17, 4);
    slot.SetShowMotorActive(true);
    slot.SetShowLEDReadout(42);
    EXPECT_EQ(indicators.mCalls, (std::vector<std::string>{"counter2=3", "flags+4", "counter2=17", "flags+4",
                                                           "flags-4=4", "motor2=1", "led2=42"}));

    // No breakpoint is set yet, so sector 5 raises nothing. Later only the exact sector does: 4
    // passes silently and 5 raises one event.
    slot.CheckSectorBreakpoint(5);
    slot.SetSectorBreakpoint(5);
    slot.CheckSectorBreakpoint(4);
    EXPECT_TRUE(events.empty());
    slot.CheckSectorBreakpoint(5);
    EXPECT_EQ(events, std::vector<QVSimulatorEvent>{kQVSimEvent_DiskSectorBreakpoint});

    QVDiskPhysicalSectorInfo info{};
    EXPECT_FALSE(slot.GetSectorInfo(1, 0, info));
    EXPECT_EQ(slot.GetSectorPhantomCount(1), 0u);
    slot.CreateDisk(720, 3, 128);
    // Sector numbers start at 1 in these calls, so 0 and 721 are both outside a 720-sector disk
    // and count no copies.
    EXPECT_EQ(slot.GetSectorPhantomCount(0), 0u);
    EXPECT_EQ(slot.GetSectorPhantomCount(720), 1u);
    EXPECT_EQ(slot.GetSectorPhantomCount(721), 0u);
    EXPECT_FALSE(slot.GetSectorInfo(0, 0, info));
    EXPECT_FALSE(slot.GetSectorInfo(721, 0, info));
    // Copies are numbered from 0, and a created disk has one of each sector, so copy 1 does not
    // exist.
    EXPECT_FALSE(slot.GetSectorInfo(5, 1, info));
    EXPECT_TRUE(slot.GetSectorInfo(5, 0, info));
    EXPECT_EQ(info.mPhysicalSize, 128u);
    EXPECT_EQ(slot.GetSectorSize(4), 128u);

    DiskTestClient refusing;
    refusing.mbSupported = false;
    // With no client there is nobody to refuse, so the image counts as supported. A single
    // refusing client is enough to change the answer.
    EXPECT_TRUE(slot.IsImageSupported(*slot.GetDiskImage()));
    slot.AddClient(&refusing);
    EXPECT_FALSE(slot.IsImageSupported(*slot.GetDiskImage()));
    // The client is destroyed before the slot, so it has to be taken off the slot's list first.
    slot.RemoveClient(&refusing);
    EXPECT_EQ(slot.GetClientCount(), 0u);
}

}  // namespace diskinterface_test
