// Snapshots of the whole machine: building the root record and its summary, writing them as a
// save-state package, and restoring the machine from a root record.
#include <machine/simulator.h>

#include <base/timer.h>
#include <core/devicesavestate.h>
#include <core/devicesnapshot.h>
#include <core/savestatefile.h>
#include <core/savestateinfo.h>
#include <machine/firmwaremanager.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/savestate.h>
#include <machine/simulatorprivate.h>

#include <algorithm>
#include <cstring>

namespace {

// Copies the live machine into a reference-counted root record and rebuilds the machine from one.
// Saving asks each chip, drive, cartridge and device for its own state object and packs RAM in an
// order derived from the memory mode; restoring repeats that derivation, so both directions must
// change together. A restore checks the record first, then sets the configuration, then fills
// memory, then loads component states, and finally runs the post-load steps. An exception during a
// restore ends in a cold reset, while a kernel mismatch is answered with false before the machine
// has been touched.
constexpr uint32 kSnapshotMainRAMSize = 0x10000;
constexpr uint32 kSnapshotBankSize = 0x4000;
constexpr uint32 kSnapshotHighMemoryLimit = 0xFF0000;
constexpr wchar_t kSnapshotProgramInfo[] = L"Quelvan dev [prerelease]";

// Takes over the reference that a SaveState call handed out: the smart pointer adds its own, then
// Release drops the one passed in, so the count goes 1, 2, 1. Releasing first could destroy the
// object. Null gives an empty pointer.
kqrefptr<IQVObjectState> SnapshotAdopt(IQVObjectState* state) {
    kqrefptr<IQVObjectState> ref(state);
    if (state)
        state->Release();
    return ref;
}

kqrefptr<QVSaveStateMemoryBuffer> SnapshotBuffer(const wchar_t* name, const uint8* data, uint32 size) {
    kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
    buffer->mpDirectPackagingPath = name;
    kqfastvector<uint8>& bytes = buffer->GetWriteBuffer();
    bytes.resize(size);
    if (size)
        memcpy(bytes.data(), data, size);
    return buffer;
}

// Stores only how to find the ROM again, not its contents: restoring looks the string up among the
// installed images, and for the kernel falls back on comparing the checksum.
kqrefptr<QVSaveStateFirmwareReference> SnapshotFirmwareReference(const QVFirmwareManager& firmware, uint64 id,
                                                                 uint32 crc) {
    kqrefptr<QVSaveStateFirmwareReference> ref(new QVSaveStateFirmwareReference);
    ref->mRefString = firmware.GetFirmwareRefString(id);
    ref->mCRC32 = crc;
    return ref;
}

// Fills a buffer with $FF and copies as many of the saved bytes as fit.
void SnapshotRestoreBytes(uint8* dst, uint32 size, const kqfastvector<uint8>& saved) {
    if (!dst || !size)
        return;
    memset(dst, 0xFF, size);
    // A longer save is cut and a shorter one leaves the $FF fill at the end: 0x18000 saved bytes
    // in a 0x20000 block leave the last 0x8000 at $FF.
    const size_t n = std::min<size_t>(size, saved.size());
    if (n)
        memcpy(dst, saved.data(), n);
}

}  // namespace

// ---- creating ---------------------------------------------------------------------------------

void QVSimulator::CreateMemorySnapshot(QVSaveState& s) const {
    const PrivateData& p = *mpPrivate;
    const QVSaveStateMemoryLayout& layout = QVGetSaveStateMemoryLayout(mMemoryMode, p.mpU1MB != nullptr);

    kqrefptr<QVSaveStateMemoryBuffer> memory(new QVSaveStateMemoryBuffer);
    memory->mpDirectPackagingPath = L"memory.bin";
    kqfastvector<uint8>& bytes = memory->GetWriteBuffer();
    bytes.resize(layout.mSize);
    // Slots that the loop below does not copy stay $FF, the same fill that restoring uses for
    // bytes it has no data for.
    memset(bytes.data(), 0xFF, layout.mSize);

    uint32 pos = 0;
    // Without aliasing the first 64K comes first and the banks follow at 0x10000; with aliasing
    // the banks start at position 0.
    if (!layout.mbAliasing) {
        memcpy(bytes.data(), p.mMemory, kSnapshotMainRAMSize);
        pos = kSnapshotMainRAMSize;
    }
    kqfastvector<uint32> banks;
    // This list fixes the order of the banks in the buffer. ApplyMemorySnapshot makes the same
    // call with the same mask, and the data lands in the right banks only while both agree.
    QVGetSaveStateBankOffsets(*mpMMU, layout.mPortBMask, banks);
    for (uint32 offset : banks) {
        // Stops before a bank that would overrun the buffer: with a size of 0x14000 and no
        // aliasing one bank fits at 0x10000, and the next would end at 0x18000.
        if (pos + kSnapshotBankSize > layout.mSize)
            break;
        if (offset + kSnapshotBankSize <= kMemoryBlockSize)
            memcpy(bytes.data() + pos, p.mMemory + offset, kSnapshotBankSize);
        // Advances even when the bank lies outside the memory block, so that later banks keep
        // their positions.
        pos += kSnapshotBankSize;
    }

    s.mpMemory = memory;
    s.mXMemPortBMask = layout.mPortBMask;
    s.mbXMemAnticBanking = layout.mbAnticBanking;
    s.mbXMemAliasing = layout.mbAliasing;
}

// Hands the caller one reference to each of the two records. The outputs are written only at the
// very end, so an exception on the way frees both records and leaves the outputs untouched.
void QVSimulator::CreateSnapshot(IQVSerializable** stateOut, IQVSerializable** infoOut) {
    PrivateData& p = *mpPrivate;
    kqrefptr<QVSaveState> state(new QVSaveState);
    kqrefptr<QVSaveStateInfo> info(new QVSaveStateInfo);

    KQPixmap frame;
    float pixelAspect = 1.0f;
    // With no last frame to fetch, the thumbnail fields keep their defaults and the snapshot goes
    // on without a picture.
    if (mGTIA.GetLastFrameBufferRaw(info->mThumbnail, frame, pixelAspect)) {
        const KQRect<sint32> area = mGTIA.GetFrameScanArea();
        info->mThumbnailX1 = (float)area.left;
        info->mThumbnailY1 = (float)area.top;
        info->mThumbnailX2 = (float)area.right;
        info->mThumbnailY2 = (float)area.bottom;
        info->mThumbnailPixelAspect = pixelAspect;
    }
    info->mRunTimeSeconds = SimulatedSecondsSinceColdReset();
    info->mColdStartId = p.mColdStartId;

    QVSaveState& s = *state;
    CreateMemorySnapshot(s);
    s.mVersion = 1;
    s.mProgramInfo = kSnapshotProgramInfo;
    s.mSimRunTimeSeconds = info->mRunTimeSeconds;
    s.mRealRunTimeSeconds = std::max(0.0, RealSecondsSinceColdReset());
    s.mColdStartId = p.mColdStartId;

    // A bank count of 0 still means that high addressing is on; only a negative count means off.
    // The flag is therefore stored apart from the contents, which may be absent.
    s.mbHighAddressingEnabled = mHighMemoryBanks >= 0;
    if (p.mCPUMode == QVCPUMode::k65C816 && mHighMemoryBanks >= 0 && p.mpHighMemory)
        s.mpHighMemory = SnapshotBuffer(L"high-memory.bin", p.mpHighMemory.get(), p.mHighMemorySize);
    if (p.mpAxlonMemory) {
        s.mpAxlonMemory = SnapshotBuffer(L"axlon-memory.bin", p.mpAxlonMemory.get(), p.mAxlonMemorySize);
        s.mbAxlonAliasingEnabled = mbAxlonAliasing;
    }

    s.mHardwareMode = mHardwareMode;
    s.mMemoryMode = mMemoryMode;
    s.mVideoStandard = mVideoStandard;
    s.mbInternalBasic = mbBASICEnabled;
    s.mCPUType = p.mCPUMode;
    s.mCPUMultiplier = (uint8)p.mCPUMultiplier;

    IQVObjectState* chip = nullptr;
    mCPU.SaveState(&chip);
    s.mpCPU = SnapshotAdopt(chip);
    // Cleared before each call, so that a component that sets nothing gives a null state instead
    // of a second release of the previous component's object.
    chip = nullptr;
    mAntic.SaveState(&chip);
    s.mpAntic = SnapshotAdopt(chip);
    chip = nullptr;
    mPokey.SaveState(&chip);
    s.mpPokey = SnapshotAdopt(chip);
    chip = nullptr;
    mGTIA.SaveState(&chip);
    s.mpGTIA = SnapshotAdopt(chip);
    chip = nullptr;
    mPIA.SaveState(&chip);
    s.mpPIA = SnapshotAdopt(chip);
    s.mbMapRAM = mbMapRAM;
    s.mbStereo = mbDualPokeys;

    s.mpKernelROM = SnapshotFirmwareReference(*mpFirmwareManager, mLoadedKernelId, ComputeKernelCRC32());
    s.mpBasicROM = SnapshotFirmwareReference(*mpFirmwareManager, mLoadedBasicId, ComputeBasicCRC32());

    for (uint32 slot = 0; slot < 2; ++slot) {
        // An empty slot stays null in the record, which tells the restore to unload that slot.
        if (p.mpCartridgeSlots[slot]) {
            chip = nullptr;
            p.mpCartridgeSlots[slot]->SaveState(&chip);
            s.mpCartridge[slot] = SnapshotAdopt(chip);
        }
    }
    for (uint32 i = 0; i < PrivateData::kDiskCount; ++i) {
        if (!p.mpDiskEmulators[i] || !p.mpDiskEmulators[i]->IsEnabled())
            continue;
        chip = nullptr;
        p.mpDiskEmulators[i]->SaveState(&chip);
        kqrefptr<IQVObjectState> drive = SnapshotAdopt(chip);
        if (!drive)
            continue;
        // The list grows only as far as the highest drive that gave a state, and its index is the
        // drive's index. With states from drives 0 and 3 it has four entries, of which 1 and 2 are
        // null.
        if (s.mDiskDrives.size() <= i)
            s.mDiskDrives.resize(i + 1);
        s.mDiskDrives[i] = std::move(drive);
    }
    chip = nullptr;
    p.mpSIOManager->SaveState(&chip);
    s.mpSIOManager = SnapshotAdopt(chip);
    if (p.mpU1MB) {
        QVSnapshotContext context;
        chip = nullptr;
        p.mpU1MB->SaveState(&chip, context);
        s.mpU1MB = SnapshotAdopt(chip);
    }
    s.mpDeviceStates = mpDeviceManager->SaveState();
    if (p.mpFrontEnd) {
        QVSnapshotContext context;
        s.mpFrontEnd = p.mpFrontEnd->SaveState(context);
    }

    *stateOut = state.release();
    *infoOut = info.release();
}

void QVSimulator::SaveState(const wchar_t* path) {
    IQVSerializable* state = nullptr;
    IQVSerializable* info = nullptr;
    CreateSnapshot(&state, &info);
    // These hold both records from here on, so the references from CreateSnapshot can be dropped
    // at once and the records are freed even if writing the file throws.
    const kqrefptr<IQVSerializable> stateRef(state);
    const kqrefptr<IQVSerializable> infoRef(info);
    state->Release();
    info->Release();
    QVWriteSaveStateFile(path, *state, *info);
}

QVSnapshotStatus QVSimulator::GetSnapshotStatus() const {
    QVSnapshotStatus status;
    // The device manager and then the front end, if there is one, fill in the same status object;
    // no snapshot is made.
    mpDeviceManager->GetSnapshotStatus(status);
    if (mpPrivate->mpFrontEnd)
        mpPrivate->mpFrontEnd->GetSnapshotStatus(status);
    return status;
}

// ---- applying ---------------------------------------------------------------------------------

bool QVSimulator::ApplySnapshot(const IQVSerializable& snapshot, QVStateLoadContext* context) {
    // A half-restored machine must never run on: whatever failed, the machine starts afresh.
    try {
        // A false result passes straight through without a reset, which is right only because the
        // record is refused before the first change to the machine.
        return ApplySnapshotRecord(snapshot, context);
    } catch (const QVSerializationException&) {
        // The reset comes before the throw, so the caller's handler already finds a freshly
        // started machine. Serialization errors reach it as one exception type; others are passed
        // on unchanged below.
        ColdReset();
        throw QVInvalidSaveStateException();
    } catch (...) {
        ColdReset();
        throw;
    }
}

// Needs the memory mode to be set already, because the layout is chosen from the machine's current
// mode and not from the record.
void QVSimulator::ApplyMemorySnapshot(const QVSaveState& s) {
    PrivateData& p = *mpPrivate;
    if (!s.mpMemory)
        throw QVSerializationNullReferenceException();
    const kqfastvector<uint8>& saved = s.mpMemory->GetReadBuffer();
    const QVSaveStateMemoryLayout& layout = QVGetSaveStateMemoryLayout(mMemoryMode, p.mpU1MB != nullptr);

    memset(p.mMemory, 0xFF, kMemoryBlockSize);
    size_t pos = 0;
    // Layouts without a bank mask are stored as ranges packed end to end; a range of length 0 ends
    // the table. A short save fills the ranges in order until its bytes run out.
    if (!layout.mPortBMask) {
        for (const QVSaveStateMemoryLayout::Range& range : layout.mRanges) {
            if (!range.mLength || pos >= saved.size())
                break;
            const size_t n = std::min<size_t>(range.mLength, saved.size() - pos);
            memcpy(p.mMemory + range.mOffset, saved.data() + pos, n);
            pos += n;
        }
        return;
    }

    if (!layout.mbAliasing) {
        const size_t n = std::min<size_t>(kSnapshotMainRAMSize, saved.size());
        memcpy(p.mMemory, saved.data(), n);
        pos = n;
    }
    kqfastvector<uint32> banks;
    QVGetSaveStateBankOffsets(*mpMMU, layout.mPortBMask, banks);
    for (uint32 offset : banks) {
        if (pos >= saved.size())
            break;
        // The last bank may be partial: from 0x11000 saved bytes without aliasing, 0x10000 go to
        // main memory and 0x1000 to the first bank, whose rest stays $FF.
        const size_t n = std::min<size_t>(kSnapshotBankSize, saved.size() - pos);
        if (offset + n <= kMemoryBlockSize)
            memcpy(p.mMemory + offset, saved.data() + pos, n);
        // Moves on even if the bank was not copied, matching the way the positions advance when
        // saving.
        pos += n;
    }
}

bool QVSimulator::ApplySnapshotRecord(const IQVSerializable& snapshot, QVStateLoadContext* context) {
    PrivateData& p = *mpPrivate;
    // The cast below is unchecked, so the type must match exactly before it.
    if (&snapshot.GetSerializationType() != QVSerializationTypeRef<QVSaveState>)
        throw QVSerializationCastException();
    const QVSaveState& s = static_cast<const QVSaveState&>(snapshot);
    QVCheckSaveStateMemoryLayout(s.mXMemPortBMask, s.mbXMemAnticBanking, s.mbXMemAliasing);
    if (s.mHardwareMode >= kQVHardwareModeCount || s.mMemoryMode >= kQVMemoryModeCount ||
        s.mVideoStandard >= kQVVideoStandardCount)
        throw QVInvalidSaveStateException();

    // The kernel: an image that is not installed must at least have the same contents.
    if (s.mpKernelROM) {
        const uint64 id = mpFirmwareManager->GetFirmwareByRefString(s.mpKernelROM->mRefString.c_str(), nullptr);
        // Asks about a mismatch only if the caller gave a context, the named image is not
        // installed and the current kernel's checksum differs. The flag is set even where the
        // mismatch is allowed, so the caller can tell.
        if (context && !id && s.mpKernelROM->mCRC32 != ComputeKernelCRC32()) {
            context->mbKernelMismatchDetected = true;
            if (!context->mbAllowKernelMismatch)
                return false;
        }
    }

    // The first change to the machine: a plain refusal with false has to happen above this point.
    // PostLoadState near the end is the counterpart.
    p.mpSIOManager->PreLoadState();
    SetHardwareMode(s.mHardwareMode);

    QVMemoryMode memoryMode = s.mMemoryMode;
    // The mask and flags describe how the saved memory is really banked, so they may correct the
    // stored mode. This must precede ApplyMemorySnapshot, which derives its layout from the mode
    // set here.
    if (!p.mpU1MB && s.mXMemPortBMask)
        memoryMode = QVInferSaveStateMemoryMode(memoryMode, s.mXMemPortBMask, s.mbXMemAnticBanking, s.mbXMemAliasing);
    SetMemoryMode(memoryMode);

    SetVideoStandard(s.mVideoStandard);
    SetBASICEnabled(s.mbInternalBasic);
    SetDualPokeysEnabled(s.mbStereo);
    SetMapRAMEnabled(s.mbMapRAM);

    const QVCPUMode cpuMode = s.mCPUType;
    // On the 65C816 a stored 0 becomes 1 and a stored 20 becomes 12; the other CPU modes run at 1.
    const uint32 multiplier = cpuMode == QVCPUMode::k65C816 ? std::clamp<uint32>(s.mCPUMultiplier, 1, 12) : 1;
    if (cpuMode != p.mCPUMode || multiplier != p.mCPUMultiplier) {
        p.mCPUMode = cpuMode;
        p.mCPUMultiplier = multiplier;
        ++mConfigChangeCounter;
        // Under an override the restored mode is only remembered, and the CPU keeps the mode it is
        // running in.
        if (!IsCPUModeOverridden())
            mCPU.SetCPUMode(cpuMode, multiplier);
    }

    ApplyMemorySnapshot(s);

    if (s.mbHighAddressingEnabled) {
        const size_t length = s.mpHighMemory ? s.mpHighMemory->GetReadBuffer().size() : 0;
        const uint32 capped = (uint32)std::min<size_t>(length, kSnapshotHighMemoryLimit);
        // Rounds up to whole 64K banks: 0x18000 bytes give 2. The cap of 0xFF0000 gives at most
        // 255, and a missing buffer gives 0 banks with high addressing still on.
        SetHighMemoryBanks((int)((capped + 0xFFFF) >> 16));
        if (s.mpHighMemory)
            SnapshotRestoreBytes(p.mpHighMemory.get(), p.mHighMemorySize, s.mpHighMemory->GetReadBuffer());
    } else if (mHighMemoryBanks >= 0) {
        SetHighMemoryBanks(-1);
    }

    if (s.mpAxlonMemory) {
        const kqfastvector<uint8>& saved = s.mpAxlonMemory->GetReadBuffer();
        SetAxlonAliasingEnabled(s.mbAxlonAliasingEnabled);
        uint8 bankBits = 1;
        // Finds the smallest bank-bit count whose size, (0x4000 << bits) - 0x4000, holds the saved
        // bytes. For 0x1C000 bytes, 1 bit gives 0x4000, 2 give 0xC000 and 3 give 0x1C000, so it
        // stops at 3; the search ends at 8.
        while (bankBits < 8 && (0x4000u << bankBits) - 0x4000u < saved.size())
            ++bankBits;
        SetAxlonMemoryMode(bankBits);
        SnapshotRestoreBytes(p.mpAxlonMemory.get(), p.mAxlonMemorySize, saved);
    } else {
        SetAxlonMemoryMode(0);
    }

    if (s.mpKernelROM) {
        // An image that is not found leaves the current kernel in place; the check at the top has
        // already dealt with a differing one if a context was given.
        if (const uint64 id = mpFirmwareManager->GetFirmwareByRefString(s.mpKernelROM->mRefString.c_str(), nullptr))
            SetKernel(id);
    }
    if (s.mpBasicROM) {
        if (const uint64 id = mpFirmwareManager->GetFirmwareByRefString(s.mpBasicROM->mRefString.c_str(), nullptr))
            SetBasic(id);
    }

    // Component states go in only after the modes, memory and ROMs are set, so the setup calls
    // above cannot overwrite what is loaded here.
    mCPU.LoadState(s.mpCPU.get());
    mAntic.LoadState(s.mpAntic.get());
    mPokey.LoadState(s.mpPokey.get());
    mGTIA.LoadState(s.mpGTIA.get());
    mPIA.LoadState(s.mpPIA.get());

    for (uint32 slot = 0; slot < 2; ++slot) {
        // A saved cartridge state is loaded only into a slot that already has a cartridge object;
        // no cartridge is created here.
        if (!s.mpCartridge[slot])
            UnloadCartridge(slot);
        else if (p.mpCartridgeSlots[slot])
            p.mpCartridgeSlots[slot]->LoadState(s.mpCartridge[slot].get());
    }
    for (uint32 i = 0; i < PrivateData::kDiskCount && i < s.mDiskDrives.size(); ++i) {
        if (s.mDiskDrives[i] && p.mpDiskEmulators[i] && p.mpDiskEmulators[i]->IsEnabled())
            p.mpDiskEmulators[i]->LoadState(s.mDiskDrives[i].get());
    }
    if (p.mpU1MB) {
        QVSnapshotContext u1mbContext;
        p.mpU1MB->LoadState(s.mpU1MB.get(), u1mbContext);
    }
    p.mpSIOManager->LoadState(s.mpSIOManager.get());
    mpDeviceManager->LoadState(s.mpDeviceStates.get());

    p.mSimulatedSeconds = std::max(0.0, s.mSimRunTimeSeconds);
    // The saved totals are paired with the present scheduler and host ticks, so both run times
    // continue from the saved values instead of counting the time before the restore.
    p.mStretchStartTick = mScheduler.GetTick64();
    p.mRealSeconds = std::max(0.0, s.mRealRunTimeSeconds);
    p.mColdResetHostTick = KQGetPreciseTick();
    p.mColdStartId = s.mColdStartId;
    ApplyVideoStandard();

    // The post-load steps wait until every component above has its state, so they see the restored
    // machine as a whole; the front end is loaded after them.
    mPokey.PostLoadState();
    mGTIA.PostLoadState();
    mPIA.PostLoadState();
    p.mpSIOManager->PostLoadState();
    if (p.mpFrontEnd) {
        QVSnapshotContext frontEndContext;
        p.mpFrontEnd->LoadState(s.mpFrontEnd.get(), frontEndContext);
    }
    return true;
}
