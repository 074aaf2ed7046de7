// ROM images and the memory map: the kernel, BASIC and game images from the firmware manager,
// the layers of RAM, ROM and the custom chips, their hand-over to the MMU, the RAM fill
// patterns of power-up and the choice of the CPU hook page.
#include <machine/simulator.h>

#include <core/randomfill.h>
#include <cpu/cpuheatmap.h>
#include <machine/firmwaremanager.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/simulatorloader.h>
#include <machine/simulatorprivate.h>

#include <cstring>
#include <string>

namespace {

// Hook pages in order of preference.
constexpr uint8 kHookPages[] = {0xD6, 0xD7, 0xD1, 0xD5};

// An 800 kernel of at most this many bytes holds only $D800-$FFFF and is moved up.
constexpr uint32 k800SmallKernelSize = 10240;
// 6144 is $1800, the distance from $C000 to $D800. A 10240-byte image moved up by it ends at
// 16384, the end of a 16K image that stands for $C000-$FFFF.
constexpr uint32 k800KernelShift = 6144;

// ---- memory-layer handler adapters: register number = low byte of the address ---------------

sint32 SimAnticRead(void* p, uint32 address) { return static_cast<QVAnticEmulator*>(p)->ReadByte((uint8)address); }
// The true result ends the write at this chip. The floating bus handler further down returns false
// instead, so its write goes on.
bool SimAnticWrite(void* p, uint32 address, uint8 value) {
    static_cast<QVAnticEmulator*>(p)->WriteByte((uint8)address, value);
    return true;
}
// Debug reads go to DebugReadByte and CPU reads to ReadByte, so the chip can tell the two apart.
// The cast keeps only the low byte, so on the 5200 $C01A and $C31A both reach register $1A.
sint32 SimGTIADebugRead(void* p, uint32 address) {
    return static_cast<QVGTIAEmulator*>(p)->DebugReadByte((uint8)address);
}
sint32 SimGTIARead(void* p, uint32 address) { return static_cast<QVGTIAEmulator*>(p)->ReadByte((uint8)address); }
bool SimGTIAWrite(void* p, uint32 address, uint8 value) {
    static_cast<QVGTIAEmulator*>(p)->WriteByte((uint8)address, value);
    return true;
}
sint32 SimPokeyDebugRead(void* p, uint32 address) {
    return static_cast<QVPokeyEmulator*>(p)->DebugReadByte((uint8)address);
}
sint32 SimPokeyRead(void* p, uint32 address) { return static_cast<QVPokeyEmulator*>(p)->ReadByte((uint8)address); }
bool SimPokeyWrite(void* p, uint32 address, uint8 value) {
    static_cast<QVPokeyEmulator*>(p)->WriteByte((uint8)address, value);
    return true;
}
sint32 SimPIADebugRead(void* p, uint32 address) {
    return static_cast<QVPIAEmulator*>(p)->DebugReadByte((uint8)address);
}
sint32 SimPIARead(void* p, uint32 address) { return static_cast<QVPIAEmulator*>(p)->ReadByte((uint8)address); }
bool SimPIAWrite(void* p, uint32 address, uint8 value) {
    static_cast<QVPIAEmulator*>(p)->WriteByte((uint8)address, value);
    return true;
}
// The 800's unconnected I/O area returns the last byte on the data bus; a write leaves its byte
// there and goes on to the layers below.
sint32 SimFloatingBusRead(void* p, uint32) { return static_cast<QVMemoryManager*>(p)->mBusValue; }
// Returning false is what lets the byte still reach a layer beneath the trap. Returning true would
// swallow the write.
bool SimFloatingBusWrite(void* p, uint32, uint8 value) {
    static_cast<QVMemoryManager*>(p)->mBusValue = value;
    return false;
}

// The pointer travels as void* and each handler casts it back unchecked, so thisPtr must be
// exactly the class that all three handlers expect.
QVMemoryHandlerTable SimHandlers(void* thisPtr, QVMemoryHandlerTable::ReadHandler debugRead,
                                 QVMemoryHandlerTable::ReadHandler read, QVMemoryHandlerTable::WriteHandler write) {
    QVMemoryHandlerTable t;
    t.mpThis = thisPtr;
    t.mpDebugReadHandler = debugRead;
    t.mpReadHandler = read;
    t.mpWriteHandler = write;
    return t;
}

// Compares a ROM image with its state before a reload.
class ImageSnapshot {
public:
    // Must be built before the image is cleared, since it copies the bytes as they are now. With
    // skip set nothing is copied, which saves the work when the caller already counts the image as
    // changed.
    ImageSnapshot(const uint8* image, uint32 size, bool skip) : mpImage(image), mSize(size), mbSkip(skip) {
        if (!skip)
            mCopy.assign(image, size);
    }
    // Compares against the live image, so it has to be called after the reload. A skipped snapshot
    // reports false, which loses nothing because callers OR the result into a flag that is already
    // true.
    bool Changed() const { return !mbSkip && memcmp(mCopy.data(), mpImage, mSize) != 0; }

private:
    // Points at the caller's buffer and does not own it; the buffer must outlive the snapshot.
    const uint8* mpImage;
    uint32 mSize;
    bool mbSkip;
    kqfastvector<uint8> mCopy;
};

}  // namespace

// ---- ROM images ----------------------------------------------------------------------------------

bool QVSimulator::LoadROMs() {
    // The kernel comes first because its layout decides which ROM layers the memory map gets.
    // Forcing the reload also picks up a file whose contents changed under the same firmware id.
    bool changed = UpdateKernel(true, true);
    InitMemoryMap();
    // The |= form evaluates its right side even when changed is already true, so the board and
    // each device below reload their firmware whatever was found before.
    changed |= ReloadU1MBFirmware();
    for (void* p : mpDeviceManager->GetInterfaceList(kQVDeviceIID_Firmware, false, false, false))
        changed |= static_cast<IQVDeviceFirmware*>(p)->ReloadFirmware();
    return changed;
}

bool QVSimulator::ReloadU1MBFirmware() {
    IQVUltimate1MB* board = mpPrivate->mpU1MB.get();
    if (!board)
        return false;
    const uint64 id = mpFirmwareManager->GetFirmwareOfType(kQVFirmwareType_U1MB, true);
    // Id 0 means no matching firmware was found; the board is then given a null source and id 0 in
    // place of an image.
    return id ? board->LoadFirmware(*mpFirmwareManager, id) : board->LoadFirmware(nullptr, 0);
}

namespace simulatormemory {

// The kernel's symbol modules: the ones of the previous image go; a user image just loaded
// brings the symbol files beside it when the option asks for them.
void UpdateKernelSymbols(uint32 (&modules)[3], bool autoLoad, const std::wstring& userKernelPath) {
    // The ids in modules are those of the last load. Each is unloaded and cleared before new files
    // are looked for, so an id is not unloaded twice.
    IQVProgramLoaderDebugger* debugger = QVGetSymbolDebugger();
    for (uint32& id : modules) {
        if (id && debugger)
            debugger->UnloadSymbols(id);
        // Cleared even when there is no debugger, so a stale id cannot be handed to one that
        // appears later.
        id = 0;
    }
    if (!debugger || !autoLoad || userKernelPath.empty())
        return;
    // An image named os.rom gives the candidates os.lab, os.lst and os.lbl in the same folder.
    const std::wstring stem = QVPathWithoutExtension(userKernelPath);
    const std::wstring candidates[3] = {stem + L".lab", stem + L".lst", stem + L".lbl"};
    QVLoadSymbolFiles(*debugger, candidates, 3, modules);
}

}  // namespace simulatormemory

// With reportChanges false, changed starts out true: the snapshots then copy and compare nothing,
// and the result is false. With it true, the result says whether the bytes of the kernel, BASIC or
// game image differ from before.
bool QVSimulator::UpdateKernel(bool reportChanges, bool forceReload) {
    PrivateData& p = *mpPrivate;
    const QVFirmwareManager& fw = *mpFirmwareManager;
    bool changed = !reportChanges;

    // With an Ultimate1MB board the board supplies the ROMs.
    if (p.mpU1MB) {
        // The XL layout makes UpdateKernelSegments set the lower, self-test and upper pointers, so
        // CreateMemoryLayers builds the layers that are handed to the board. This path loads no
        // image and its result is false for either value of reportChanges.
        mKernelLayout = kKernelLayout_XL;
        mKernelFlags = 0;
        simulatormemory::UpdateKernelSymbols(mKernelSymbolModules, false, {});
        UpdateKernelSegments();
        return reportChanges && changed;
    }

    // Kernel.
    uint64 kernelId = mKernelId;
    // Id 0 stands for automatic choice: the hardware mode names a default kernel type and the
    // firmware manager picks an image that fits. It stays 0 if the mode or the type is unknown.
    if (!kernelId) {
        const QVHardwareModeInfo* info = QVGetHardwareModeInfo(mHardwareMode);
        const QVFirmwareType type = info ? QVGetFirmwareTypeFromName(info->mpDefaultKernelType) : kQVFirmwareType_None;
        kernelId = type ? fw.GetCompatibleFirmware(type) : 0;
    }
    // An unchanged id skips the kernel load unless the caller forces it. The result also governs
    // BASIC below, which is reloaded along with the kernel.
    const bool kernelReload = forceReload || kernelId != mLoadedKernelId;
    std::wstring userKernelPath;
    if (kernelReload) {
        mLoadedKernelId = kernelId;
        ++mConfigChangeCounter;
        // The snapshot has to come before the memset, or it would compare the new image with
        // zeros.
        const ImageSnapshot before(p.mKernelImage, kKernelImageSize, changed);
        // Images may fill only part of the buffer, such as the 2K of the 5200, so clearing keeps
        // remains of the previous kernel out of the rest.
        memset(p.mKernelImage, 0, kKernelImageSize);

        QVFirmwareInfo info;
        if (fw.GetFirmwareInfo(kernelId, info)) {
            uint8* dst = nullptr;
            uint32 length = 0;
            bool is800 = false;
            // Starts from the current layout, so an image of a type not listed below leaves the
            // layout as it was.
            KernelLayout layout = mKernelLayout;
            switch (info.mType) {
                case kQVFirmwareType_KernelXL:
                case kQVFirmwareType_KernelXEGS:
                case kQVFirmwareType_Kernel1200XL:
                    dst = p.mKernelImage;
                    length = kKernelImageSize;
                    layout = kKernelLayout_XL;
                    break;
                // The layout of an 800 kernel is not known from its type. It is settled after the
                // load, from the number of bytes that were read.
                case kQVFirmwareType_Kernel800_OSA:
                case kQVFirmwareType_Kernel800_OSB:
                    dst = p.mKernelImage;
                    length = kKernelImageSize;
                    is800 = true;
                    break;
                // The 2K image goes to the end of the buffer: offset $3800 stands for $F800, where
                // UpdateKernelSegments looks for it.
                case kQVFirmwareType_Kernel5200:
                    dst = p.mKernelImage + 0x3800;
                    length = 0x800;
                    layout = kKernelLayout_5200;
                    break;
                default:
                    break;
            }
            if (dst) {
                uint32 actual = 0;
                // If the chosen image fails to load, firmware id 1 is loaded into the same place
                // and actual then describes that image. The path for the symbol files is taken
                // only when the chosen image itself loaded and its id is at least 0x10000.
                if (!fw.LoadFirmware(kernelId, dst, 0, length, nullptr, &actual, nullptr, nullptr, nullptr))
                    fw.LoadFirmware(1, dst, 0, length, nullptr, &actual, nullptr, nullptr, nullptr);
                else if (kernelId >= 0x10000)
                    userKernelPath.assign(info.mPath.c_str(), info.mPath.size());
                if (is800) {
                    // A 10240-byte image was read to offset 0 but belongs at $D800, so it moves to
                    // offset 6144. Source and target overlap between 6144 and 10239, which is why
                    // this is memmove. The first 6144 bytes are then cleared of the leftover copy.
                    if (actual <= k800SmallKernelSize) {
                        memmove(p.mKernelImage + k800KernelShift, p.mKernelImage, k800SmallKernelSize);
                        memset(p.mKernelImage, 0, k800KernelShift);
                    }
                    // Exactly 10240 bytes counts as small and gets no lower segment. One byte more
                    // counts as large, and the image stays where it was read, with $C000 at offset
                    // 0.
                    layout = actual > k800SmallKernelSize ? kKernelLayout_800Large : kKernelLayout_800Small;
                }
                mKernelFlags = info.mFlags;
            }
            mKernelLayout = layout;
        }
        changed |= before.Changed();
    }

    // BASIC.
    const uint64 basicId = mBasicId ? mBasicId : fw.GetCompatibleFirmware(kQVFirmwareType_Basic);
    // A forced reload or a new kernel brings BASIC in again even when its own id is unchanged.
    if (kernelReload || basicId != mLoadedBasicId) {
        mLoadedBasicId = basicId;
        const ImageSnapshot before(p.mBasicImage, kBasicImageSize, changed);
        // Bytes that the load does not write stay zero, so nothing of an earlier BASIC shows
        // through.
        memset(p.mBasicImage, 0, kBasicImageSize);
        fw.LoadFirmware(basicId, p.mBasicImage, 0, kBasicImageSize, nullptr, nullptr, nullptr, nullptr, nullptr);
        changed |= before.Changed();
    }

    // Game.
    {
        // The game image has no remembered id, so it is read again on each call that gets here.
        // Only the comparison tells whether it really changed.
        const ImageSnapshot before(p.mGameImage, kGameImageSize, changed);
        memset(p.mGameImage, 0, kGameImageSize);
        fw.LoadFirmware(fw.GetCompatibleFirmware(kQVFirmwareType_Game), p.mGameImage, 0, kGameImageSize, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        changed |= before.Changed();
    }

    simulatormemory::UpdateKernelSymbols(mKernelSymbolModules, mbAutoLoadKernelSymbols, userKernelPath);

    // Runs even when no kernel was loaded, because the segments also depend on the overrides that
    // devices set.
    UpdateKernelSegments();
    return reportChanges && changed;
}

// Override 1 wins over override 0, and the simulator's own image is used only when neither has
// one. The result is owned by the device or by the private part, not by the caller.
const uint8* QVSimulator::GetKernelImageInUse() const {
    const PrivateData& p = *mpPrivate;
    if (p.mKernelOverrides[1].mpImage)
        return (const uint8*)p.mKernelOverrides[1].mpImage;
    if (p.mKernelOverrides[0].mpImage)
        return (const uint8*)p.mKernelOverrides[0].mpImage;
    return p.mKernelImage;
}

// Offset 0 of the image stands for $C000, so $1800 is $D800 and $3800 is $F800. The pointers are
// cleared first: a segment the layout lacks stays null, and CreateMemoryLayers makes no layer for
// it. Existing layers are not touched here, so a changed layout needs the memory map built again.
void QVSimulator::UpdateKernelSegments() {
    const uint8* image = GetKernelImageInUse();
    mpKernelLower = nullptr;
    mpKernelSelfTest = nullptr;
    mpKernelUpper = nullptr;
    mpKernel5200 = nullptr;
    switch (mKernelLayout) {
        case kKernelLayout_800Small:
            mpKernelUpper = image + 0x1800;
            break;
        case kKernelLayout_800Large:
            mpKernelLower = image;
            mpKernelUpper = image + 0x1800;
            break;
        case kKernelLayout_XL:
            mpKernelLower = image;
            // The self-test code lies at offset $1000, behind $D000 where the chips are.
            // CreateMemoryLayers therefore maps it at $5000.
            mpKernelSelfTest = image + 0x1000;
            mpKernelUpper = image + 0x1800;
            break;
        case kKernelLayout_5200:
            mpKernel5200 = image + 0x3800;
            break;
        default:
            break;
    }
    // All bits are set while the simulator's own image is in use and none while a device override
    // is, so it can be ANDed with a value directly.
    mOwnKernelMask = image == mpPrivate->mKernelImage ? ~0u : 0;
}

// The kernel layers take the speed a device asks for, else the shadow-ROM option.
void QVSimulator::UpdateKernelLayerSpeeds() {
    const PrivateData& p = *mpPrivate;
    // A speed of 0 means the device has no wish. For example, 0 in override 1 and -1 in override 0
    // gives the slow bus, even with the shadow-ROM option on.
    const sint8 speed = p.mKernelOverrides[1].mSpeed ? p.mKernelOverrides[1].mSpeed : p.mKernelOverrides[0].mSpeed;
    const bool fast = speed ? speed > 0 : mbShadowROM;
    // Layers are null before the map is built or where the layout has no such segment.
    for (QVMemoryLayer* layer : {p.mLayers.mpLowerKernelROM, p.mLayers.mpUpperKernelROM, p.mLayers.mpSelfTestROM}) {
        if (layer)
            mpMemoryManager->SetLayerFastBus(layer, fast);
    }
}

bool QVSimulator::HasBuiltInBASIC() const {
    return (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_InternalBASIC) != 0;
}

// ---- the memory map --------------------------------------------------------------------------------

void QVSimulator::InitMemoryMap() {
    // The old layers must go first, since CreateMemoryLayers overwrites their pointers without
    // deleting anything.
    ShutdownMemoryMap();
    QVMemoryManager& mm = *mpMemoryManager;
    // A Rapidus board brings a fast bus of its own; without one the fast bus exists while the
    // CPU runs above the machine clock.
    mm.SetFastBusEnabled(mpPrivate->mpRapidus || mpPrivate->mCPUMultiplier > 1);
    if (mHardwareMode == kQVHardwareMode_800)
        mm.SetFloatingIoBus(mbFloatingIoBus);
    else
        mm.SetFloatingIoBus(false);
    CreateMemoryLayers();
    UpdatePortBFloatingInputs();
}

// Builds the layers from the segments and options in force, enables those that are visible from
// the start, then hands them to the MMU, the board and the devices. RAM has priority 0 or 1, ROM 8
// and most chips 56, so ROM covers RAM where both are enabled. Expects all layer pointers to be
// empty.
void QVSimulator::CreateMemoryLayers() {
    PrivateData& p = *mpPrivate;
    MemoryLayers& L = p.mLayers;
    QVMemoryManager& mm = *mpMemoryManager;
    uint8* const ram = p.mMemory;
    const bool is5200 = mHardwareMode == kQVHardwareMode_5200;
    const auto named = [&](QVMemoryLayer* layer, const char* name) {
        mm.SetLayerName(layer, name);
        return layer;
    };
    const auto ramLayer = [&](int priority, uint32 offset, uint32 firstPage, uint32 pageCount, const char* name) {
        QVMemoryLayer* layer = named(mm.CreateLayer(priority, ram + offset, firstPage, pageCount, false), name);
        // Behind a Rapidus board the machine's own RAM is on the slow bus.
        mm.SetLayerFastBus(layer, !p.mpRapidus);
        return layer;
    };
    // The layer is read-only and points straight into the image, so the buffer must outlive it. An
    // addressSpace of 0 leaves the layer's address space unset, as for the game ROM.
    const auto romLayer = [&](const uint8* image, uint32 firstPage, uint32 pageCount, uint32 addressSpace,
                              const char* name) {
        QVMemoryLayer* layer = named(mm.CreateLayer(8, image, firstPage, pageCount, true), name);
        mm.SetLayerFastBus(layer, mbShadowROM);
        if (addressSpace)
            mm.SetLayerAddressSpace(layer, addressSpace);
        return layer;
    };

    // Covers $18 pages from $C000, thus $C000-$D7FF. At priority 0 it answers only where no chip
    // or ROM layer above it does.
    if (mHardwareMode == kQVHardwareMode_800 && mbFloatingIoBus) {
        L.mpFloatingBusTrap = named(
            mm.CreateLayer(0, SimHandlers(&mm, SimFloatingBusRead, SimFloatingBusRead, SimFloatingBusWrite), 0xC0, 0x18),
            "I/O floating bus trap");
        mm.EnableLayer(L.mpFloatingBusTrap, true);
    }

    const QVMemoryLayout layout = QVGetMemoryLayout(mMemoryMode, mHardwareMode);
    // Layers count in 256-byte pages, so a RAM end of $C000 gives $C0 pages.
    L.mpLowRAM = ramLayer(0, 0, 0, layout.mLowRAMEnd >> 8, "Low RAM");
    mm.EnableLayer(L.mpLowRAM, true);
    if (layout.mbHighRAM) {
        // $28 pages from $D8 end exactly at $FFFF. The gap from $D000 to $D7FF is left for the
        // chips.
        L.mpHighRAM = ramLayer(0, 0xD800, 0xD8, 0x28, "High RAM");
        mm.EnableLayer(L.mpHighRAM, true);
    }
    // Covers $4000-$7FFF one priority above the low RAM. It is not enabled here but passed to the
    // MMU below.
    L.mpExtendedRAM = ramLayer(1, 0x4000, 0x40, 0x40, "Extended RAM");
    if (mHardwareMode == kQVHardwareMode_1400XL) {
        L.mpPBIRAM = ramLayer(0, 0xD600, 0xD6, 0x02, "PBI RAM");
        mm.EnableLayer(L.mpPBIRAM, true);
    }

    if (mpKernelSelfTest)
        L.mpSelfTestROM = romLayer(mpKernelSelfTest, 0x50, 0x08, 0x50005000, "Self-test ROM");
    // Both layers point at the same 2K, so $F000 and $F800 read the same byte.
    if (is5200 && mpKernel5200) {
        L.mpLowerKernelROM = romLayer(mpKernel5200, 0xF0, 0x08, 0x5000F000, "Lower kernel ROM");
        L.mpUpperKernelROM = romLayer(mpKernel5200, 0xF8, 0x08, 0x5000F000, "Upper kernel ROM");
    } else {
        if (mpKernelLower)
            L.mpLowerKernelROM = romLayer(mpKernelLower, 0xC0, 0x10, 0x5000C000, "Lower kernel ROM");
        if (mpKernelUpper)
            L.mpUpperKernelROM = romLayer(mpKernelUpper, 0xD8, 0x28, 0x5000D800, "Upper kernel ROM");
    }
    if (L.mpLowerKernelROM)
        mm.EnableLayer(L.mpLowerKernelROM, true);
    if (L.mpUpperKernelROM) {
        mm.SetLayerIoBus(L.mpUpperKernelROM, true);
        mm.EnableLayer(L.mpUpperKernelROM, true);
    }
    // romLayer has set the speed from the shadow-ROM option alone. This call, which needs the
    // layers to exist, lets a device override take precedence.
    UpdateKernelLayerSpeeds();
    // BASIC and the game share $A000-$BFFF at the same priority. Neither is enabled here; both go
    // to the MMU.
    if (HasBuiltInBASIC())
        L.mpBasicROM = romLayer(p.mBasicImage, 0xA0, 0x20, 0x5000A000, "BASIC ROM");
    if (mHardwareMode == kQVHardwareMode_XEGS)
        L.mpGameROM = romLayer(p.mGameImage, 0xA0, 0x20, 0, "Game ROM");

    // ANTIC uses one read handler for debug and CPU reads alike, unlike the other three chips.
    L.mpAntic = named(mm.CreateLayer(8, SimHandlers(&mAntic, SimAnticRead, SimAnticRead, SimAnticWrite), 0xD4, 1),
                      "ANTIC");
    L.mpGTIA = named(mm.CreateLayer(56, SimHandlers(&mGTIA, SimGTIADebugRead, SimGTIARead, SimGTIAWrite),
                                    is5200 ? 0xC0 : 0xD0, is5200 ? 4 : 1),
                     "GTIA");
    // Has to follow the creation of ANTIC and GTIA, because this call also enables those two.
    RecreateMemLayerPOKEY();
    if (!is5200) {
        // Uses the RAM at $D000-$D7FF, which the chips hide, and shows it at $5000-$57FF.
        if (mbMapRAM)
            L.mpHiddenRAM = named(mm.CreateLayer(1, ram + 0xD000, 0x50, 0x08, false), "Hidden RAM");
        L.mpPIA = named(mm.CreateLayer(56, SimHandlers(&mPIA, SimPIADebugRead, SimPIARead, SimPIAWrite), 0xD3, 1), "PIA");
        mm.SetLayerIoBus(L.mpPIA, true);
        mm.EnableLayer(L.mpPIA, true);
    }

    // Must come after all layers are made, since the MMU receives the pointers as they are now.
    // Those this machine does not have are passed as null.
    mpMMU->InitMapping(mHardwareMode, mMemoryMode, ram, L.mpExtendedRAM, L.mpSelfTestROM, L.mpLowerKernelROM,
                       L.mpUpperKernelROM, L.mpBasicROM, L.mpGameROM, L.mpHiddenRAM);

    if (p.mpU1MB)
        p.mpU1MB->SetROMLayers(L.mpLowerKernelROM, L.mpUpperKernelROM, L.mpBasicROM, L.mpSelfTestROM, L.mpGameROM,
                               p.mKernelImage);
    for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_SystemControl, false, false, false))
        static_cast<IQVDeviceSystemControl*>(dev)->SetROMLayers(L.mpLowerKernelROM, L.mpUpperKernelROM, L.mpBasicROM,
                                                                 L.mpSelfTestROM, L.mpGameROM, p.mKernelImage);
}

// Also usable by itself on a finished map, for instance when the write logger comes or goes: it
// replaces only the POKEY layer, with handlers that fit the present state.
void QVSimulator::RecreateMemLayerPOKEY() {
    PrivateData& p = *mpPrivate;
    MemoryLayers& L = p.mLayers;
    QVMemoryManager& mm = *mpMemoryManager;
    mm.DeleteLayerPtr(&L.mpPokey);
    QVMemoryHandlerTable handlers = SimHandlers(&mPokey, SimPokeyDebugRead, SimPokeyRead, SimPokeyWrite);
    if (p.mpPokeyWriteLogger) {
        handlers.mpWriteHandler = [](void* priv, uint32 address, uint8 value) {
            return static_cast<PrivateData*>(priv)->WritePokeyWithLogging(address, value);
        };
        // The logging write needs the private part; the reads stay on POKEY.
        handlers.mpThis = &p;
        // Once mpThis is the private part, the plain POKEY adapters would cast it to the wrong
        // class. All three handlers therefore have to change together. The lambdas capture
        // nothing, which lets them serve as plain function pointers.
        handlers.mpDebugReadHandler = [](void* priv, uint32 address) -> sint32 {
            return static_cast<PrivateData*>(priv)->mSim.mPokey.DebugReadByte((uint8)address);
        };
        handlers.mpReadHandler = [](void* priv, uint32 address) -> sint32 {
            return static_cast<PrivateData*>(priv)->mSim.mPokey.ReadByte((uint8)address);
        };
    }
    const bool is5200 = mHardwareMode == kQVHardwareMode_5200;
    // On the 5200 POKEY answers in four pages, $E800-$EBFF, and otherwise in the single page
    // $D200.
    L.mpPokey = mm.CreateLayer(56, handlers, is5200 ? 0xE8 : 0xD2, is5200 ? 4 : 1);
    mm.SetLayerName(L.mpPokey, "POKEY");
    mm.SetLayerIoBus(L.mpPokey, true);
    for (QVMemoryLayer* layer : {L.mpAntic, L.mpGTIA, L.mpPokey}) {
        if (layer)
            mm.EnableLayer(layer, true);
    }
}

void QVSimulator::ShutdownMemoryMap() {
    // May be called while the simulator is only partly built or is being taken down; without the
    // private part or the memory manager there is nothing to undo.
    if (!mpPrivate || !mpMemoryManager)
        return;
    PrivateData& p = *mpPrivate;
    // The board, the devices and the MMU are told to let go before any layer is deleted, so none
    // of them is left holding a dead pointer.
    if (p.mpU1MB)
        p.mpU1MB->SetROMLayers(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (mpDeviceManager) {
        for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_SystemControl, false, false, false))
            static_cast<IQVDeviceSystemControl*>(dev)->SetROMLayers(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                     p.mKernelImage);
    }
    mpMMU->ShutdownMapping();
    MemoryLayers& L = p.mLayers;
    QVMemoryManager& mm = *mpMemoryManager;
    // The list must name each layer that CreateMemoryLayers and RecreateMemLayerPOKEY can make; a
    // new layer has to be added here too, and to GetMemoryLayer if it is to be found by name.
    for (QVMemoryLayer** layer :
         {&L.mpFloatingBusTrap, &L.mpLowRAM, &L.mpHighRAM, &L.mpExtendedRAM, &L.mpPBIRAM, &L.mpSelfTestROM,
          &L.mpLowerKernelROM, &L.mpUpperKernelROM, &L.mpBasicROM, &L.mpGameROM, &L.mpAntic, &L.mpGTIA, &L.mpPokey,
          &L.mpHiddenRAM, &L.mpPIA})
        mm.DeleteLayerPtr(layer);
}

// Finds a layer by the exact name given at its creation, such as "BASIC ROM", case included. The
// result is null if the machine has no such layer, and the pointer is void once the map is
// rebuilt.
QVMemoryLayer* QVSimulator::GetMemoryLayer(const char* name) const {
    if (!mpPrivate)
        return nullptr;
    const MemoryLayers& L = mpPrivate->mLayers;
    for (QVMemoryLayer* layer :
         {L.mpFloatingBusTrap, L.mpLowRAM, L.mpHighRAM, L.mpExtendedRAM, L.mpPBIRAM, L.mpSelfTestROM,
          L.mpLowerKernelROM, L.mpUpperKernelROM, L.mpBasicROM, L.mpGameROM, L.mpAntic, L.mpGTIA, L.mpPokey,
          L.mpHiddenRAM, L.mpPIA}) {
        if (layer && !strcmp(QVMemoryManager::GetLayerInfo(layer).mpName, name))
            return layer;
    }
    return nullptr;
}

void QVSimulator::UpdatePortBFloatingInputs() {
    PrivateData& p = *mpPrivate;
    const QVHardwareModeInfo* info = QVGetHardwareModeInfo(mHardwareMode);
    const uint8 bits = QVGetPortBFloatingMask(mHardwareMode, mMemoryMode, p.mpU1MB != nullptr);
    QVPIAFloatingInputs& rec = p.mPortBFloatingInputs;
    // The attached flag forces the first call through, when a fresh record could already match
    // without the PIA having been told.
    if (bits == rec.mFloatingInputMask && info->mFloatingDecayMin == rec.mDecayTimeMin && p.mbPortBFloatingInputsAttached)
        return;
    // The PIA is given the address of this record, so it lives in the private part and not on the
    // stack.
    rec.mpScheduler = &mScheduler;
    rec.mFloatingInputMask = bits;
    rec.mDecayTimeMin = info->mFloatingDecayMin;
    rec.mDecayTimeRange = info->mFloatingDecayMax - info->mFloatingDecayMin;
    // A mask of 0 means no floating bits, and the PIA then gets null in place of the record.
    mPIA.SetPortBFloatingInputs(bits ? &rec : nullptr);
    p.mbPortBFloatingInputsAttached = true;
}

void QVSimulator::ReinitHookPage() {
    uint8 taken = 0;  // bit i: kHookPages[i]
    for (void* dev : mpDeviceManager->GetInterfaceList(kQVDeviceIID_MemMap, false, false, false)) {
        const IQVDeviceMemMap& memMap = *static_cast<IQVDeviceMemMap*>(dev);
        uint32 start, end;
        for (uint32 i = 0; memMap.GetMappedRange(i, start, end); ++i) {
            for (uint32 k = 0; k < 4; ++k) {
                const uint32 page = (uint32)kHookPages[k] << 8;
                // The range runs from start up to but not including end. A device at $D600-$D7FF
                // reports $D600 and $D800, which marks bits 0 and 1; $D1 is then the first free
                // choice.
                if (start < page + 0x100 && end > page)
                    taken |= (uint8)(1 << k);
            }
        }
    }
    // A cartridge in either slot claims $D5, which is bit 3 of the mask.
    if (GetCartBank(0) >= 0 || GetCartBank(1) >= 0)
        taken |= 8;  // $D5
    // Page $D3 remains when all four preferred pages are taken.
    mHookPage = 0xD3;
    for (uint32 k = 0; k < 4; ++k) {
        if (!(taken & (1 << k))) {
            mHookPage = kHookPages[k];
            break;
        }
    }
    // The hooks are set up again even if the page came out the same, since callers may have
    // changed something else the hook depends on.
    mpPrivate->mpHLECIOHook->ReinitHooks(mHookPage);
}

// Gives -1 for a slot number above 1 and for an empty slot, so ReinitHookPage can test both slots
// without looking at them first.
int QVSimulator::GetCartBank(uint32 slot) const {
    const auto& slots = mpPrivate->mpCartridgeSlots;
    return slot < 2 && slots[slot] ? slots[slot]->GetBank() : -1;
}

// ---- RAM fill patterns -------------------------------------------------------------------------------

void QVSimulator::ResetMemoryBuffer(void* buffer, size_t length, uint32 seed) {
    uint8* p = (uint8*)buffer;
    switch (mMemoryClearMode) {
        case kQVMemoryClearMode_Zero:
            memset(p, 0, length);
            break;
        case kQVMemoryClearMode_Random:
            QVRandomizeMemory(p, length, seed);
            break;
        case kQVMemoryClearMode_DRAM1:
            // The 5200 gets four bytes of $FF, then four of $00; the other machines alternate $FF
            // and $00 byte by byte.
            if (mHardwareMode == kQVHardwareMode_5200) {
                for (size_t i = 0; i < length; ++i)
                    p[i] = (i & 4) ? 0x00 : 0xFF;
            } else {
                for (size_t i = 0; i < length; ++i)
                    p[i] = (i & 1) ? 0x00 : 0xFF;
            }
            break;
        case kQVMemoryClearMode_DRAM2:
            // Repeats every 128 bytes: 64 bytes of $80, $FF in turn, then 64 bytes of $00, $7F.
            for (size_t i = 0; i < length; ++i) {
                const bool second = (i >> 6) & 1;
                p[i] = second ? ((i & 1) ? 0x7F : 0x00) : ((i & 1) ? 0xFF : 0x80);
            }
            break;
        case kQVMemoryClearMode_DRAM3: {
            static const uint8 kGroups[4][4] = {
                {0xF0, 0xF0, 0x00, 0x00}, {0xFF, 0xFF, 0x0F, 0x0F}, {0x00, 0x00, 0xF0, 0xF0}, {0x0F, 0x0F, 0xFF, 0xFF}};
            // Works in blocks of 32 bytes and repeats after 16 blocks, or 512 bytes. Blocks 0-7
            // alternate between groups 0 and 1, blocks 8-15 between 2 and 3. Offset 293 lies in
            // block 9, so it takes group 3, entry 1: $0F.
            for (size_t i = 0; i < length; ++i) {
                const size_t block = (i >> 5) & 15;
                p[i] = kGroups[(block >= 8 ? 2 : 0) + (block & 1)][i & 3];
            }
            break;
        }
    }
}

uint32 QVSimulator::RandomizeRawMemory(uint16 start, uint32 length, uint32 seed) {
    // Cuts the range at the end of the 64K: start $FF00 with length $200 fills only $100 bytes.
    const uint32 n = length < 0x10000u - start ? length : 0x10000u - start;
    // The fill goes straight to the RAM array, past the CPU, so the heat map has to be told that
    // its records for this range no longer hold.
    if (QVCPUHeatMap* heatMap = mCPU.GetHeatMap())
        heatMap->ResetMemoryRange(start, n);
    // Writes the RAM even where ROM or a chip covers it. The result of the randomizer is passed
    // back to the caller.
    return QVRandomizeMemory(mpPrivate->mMemory + start, n, seed);
}
