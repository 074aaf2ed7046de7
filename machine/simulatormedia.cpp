// Media loading: identifying an image and routing it to a cartridge slot, a disk drive, the
// tape deck or the program loaders; the two cartridge slots; swapping and rotating drives;
// unloading by kind; and the storage ids through which the user interface asks what holds
// unsaved changes and saves device firmware.
#include <machine/simulator.h>
#include <machine/simulatorloader.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/legacysavestate.h>
#include <core/serialization.h>
#include <machine/machinedevices.h>
#include <machine/simulatorprivate.h>

#include <numeric>

namespace {

constexpr uint32 kMediaDiskCount = QVSimulator::PrivateData::kDiskCount;
constexpr uint32 kMediaCartridgeSlots = 2;
constexpr uint32 kMediaFirmwareUnits = 5;
// This unit belongs to mpU1MB and not to a device in the manager, so the storage methods below
// test for it before they search the firmware interfaces.
constexpr uint32 kMediaU1MBFlashUnit = 2;
// Together with the length this covers $A000 to $BFFF, the range a program must stay out of while
// the internal BASIC is on.
constexpr uint32 kMediaBasicWindowStart = 0xA000;
constexpr uint32 kMediaBasicWindowLength = 0x2000;

QVMediaWriteMode MediaWithoutAutoFlush(QVMediaWriteMode mode) {
    // Clears the auto-flush bit alone; the other bits of the mode pass through.
    return (QVMediaWriteMode)(mode & ~kQVMediaWriteMode_AutoFlush);
}

// An image handed back with one reference, taken over.
kqrefptr<IQVImage> MediaAdopt(IQVImage* image) {
    kqrefptr<IQVImage> ref(image);
    // The smart pointer takes a reference of its own, so the one that came with the image is
    // dropped here; otherwise the image would never be freed. A null image gives an empty pointer.
    if (image)
        image->Release();
    return ref;
}

}  // namespace

// ---- Load ------------------------------------------------------------------------------------

bool QVSimulator::Load(const wchar_t* path, QVMediaWriteMode writeMode, QVImageLoadContext* context) {
    QVMediaLoadContext ctx;
    // With neither a stream nor an image set, Load(ctx) opens the path itself. A null path becomes
    // an empty one, which it rejects with an exception.
    ctx.mPath = path ? path : L"";
    ctx.mWriteMode = writeMode;
    ctx.mpImageLoadContext = context;
    return Load(ctx);
}

bool QVSimulator::Load(const wchar_t* path, const wchar_t* imageName, IKQRandomAccessStream& stream,
                       QVMediaWriteMode writeMode, QVImageLoadContext* context) {
    QVMediaLoadContext ctx;
    ctx.mPath = path ? path : L"";
    ctx.mImageName = imageName ? imageName : L"";
    // A stream makes Load(ctx) identify the image from these bytes; the path is then only passed
    // along as a name and is not opened there.
    ctx.mpStream = &stream;
    ctx.mWriteMode = writeMode;
    ctx.mpImageLoadContext = context;
    return Load(ctx);
}

bool QVSimulator::Load(const wchar_t* path, const wchar_t* imageName, IQVImage* image, QVMediaWriteMode writeMode,
                       QVImageLoadContext* context) {
    QVMediaLoadContext ctx;
    ctx.mPath = path ? path : L"";
    ctx.mImageName = imageName ? imageName : L"";
    // A ready image skips identification altogether, so the write mode is used exactly as given,
    // without the checks that can take auto-flush away.
    ctx.mpImage = image;
    ctx.mWriteMode = writeMode;
    ctx.mpImageLoadContext = context;
    return Load(ctx);
}

// The outcome is told in three ways: true when the image was put to use, false with a flag in ctx
// that names the reason for a stop, and an exception for an error. False without a flag comes from
// an image that was not identified or a saved state whose load returned false.
bool QVSimulator::Load(QVMediaLoadContext& ctx) {
    PrivateData& p = *mpPrivate;
    QVImageLoadContext defaultContext;
    QVImageLoadContext& loadContext = ctx.mpImageLoadContext ? *ctx.mpImageLoadContext : defaultContext;

    // These flags are results, so a context used again must not carry the answers of its previous
    // call. The image found is kept in ctx.mpImage, so a second call with the same context goes
    // straight to the checks and the routing.
    ctx.mbStopped = false;
    ctx.mbBASICConflict = false;
    ctx.mbNeedsComputer = false;
    ctx.mbNeeds5200 = false;
    ctx.mbUnsupportedDiskFormat = false;

    if (!ctx.mpImage) {
        IQVImage* image = nullptr;
        bool canUpdate = true;
        bool identified;
        if (ctx.mpStream) {
            identified = p.mpMediaServices->LoadImage(ctx.mPath.c_str(), ctx.mImageName.c_str(), nullptr, ctx.mpStream,
                                                      loadContext, *p.mpCassette, nullptr, &canUpdate, &image);
        } else {
            if (ctx.mPath.empty())
                throw KQException("Cannot load image: no name specified.");
            QVVFSFileView* rawView = nullptr;
            QVVFSOpenFileView(ctx.mPath.c_str(), false, &rawView);
            kqrefptr<QVVFSFileView> view(rawView);
            // The smart pointer already holds its own reference; this drops the one that came from
            // QVVFSOpenFileView, as MediaAdopt does for images.
            rawView->Release();
            // Auto-flush cannot work on a read-only source, so it is removed here; LoadImage can
            // remove it later for other reasons through canUpdate.
            if (view->IsSourceReadOnly())
                ctx.mWriteMode = MediaWithoutAutoFlush(ctx.mWriteMode);
            // A plain file is known by its whole path, as it was given (absolute or relative):
            // the image then counts as its own source, and writes from the machine reach that
            // file. A member of a container goes by its own name and cannot be written back.
            const wchar_t* name = QVVFSIsFilePath(ctx.mPath.c_str()) ? ctx.mPath.c_str() : view->GetFileName();
            KQStringW resolved;
            identified = p.mpMediaServices->LoadImage(ctx.mPath.c_str(), name, view.get(), nullptr, loadContext,
                                                      *p.mpCassette, &resolved, &canUpdate, &image);
            // The image name is the bare file name, even when the whole path was given to
            // LoadImage.
            ctx.mImageName = view->GetFileName();
            // LoadImage may report another path for the image; that one then goes to the drive,
            // slot or loader below.
            if (!resolved.empty())
                ctx.mPath = resolved;
        }
        // The image is adopted before the result is tested, so a reference handed back together
        // with a failure is not leaked.
        ctx.mpImage = MediaAdopt(image);
        if (!identified || !ctx.mpImage)
            return false;
        if (!canUpdate)
            ctx.mWriteMode = MediaWithoutAutoFlush(ctx.mWriteMode);
    }

    IQVImage& image = *ctx.mpImage;
    const QVImageType type = image.GetImageType();

    // These checks need only the image's type and run before anything is mounted, so after a stop
    // the drives, slots and running program are as they were.
    if (ctx.mbStopAfterImageLoaded || ctx.mbStopOnModeIncompatibility) {
        bool computerImage = false;
        bool image5200 = false;
        switch (type) {
            case kQVImageType_Disk:
            case kQVImageType_Tape:
            case kQVImageType_Program:
            case kQVImageType_BasicProgram:
            case kQVImageType_SAP:
            case kQVImageType_VGM:
                computerImage = true;
                break;
            // A cartridge is the one type here that can belong to either kind of machine, so its
            // contents decide.
            case kQVImageType_Cartridge:
                image5200 = p.mpMediaServices->IsCartridge5200(image);
                computerImage = !image5200;
                break;
            // Saved states set neither flag, so the hardware mode never stops them here; with
            // mbStopAfterImageLoaded they stop with mbStopped alone.
            default:
                break;
        }
        const bool is5200 = mHardwareMode == kQVHardwareMode_5200;
        // When the caller asked to stop after identification, the need is reported even if the
        // machine already fits. With only mbStopOnModeIncompatibility set, a tape stops on a 5200
        // but goes on to be loaded on a computer.
        if (computerImage && (is5200 || ctx.mbStopAfterImageLoaded)) {
            ctx.mbStopped = true;
            ctx.mbNeedsComputer = true;
            return false;
        }
        if (image5200 && (!is5200 || ctx.mbStopAfterImageLoaded)) {
            ctx.mbStopped = true;
            ctx.mbNeeds5200 = true;
            return false;
        }
        if (ctx.mbStopAfterImageLoaded) {
            ctx.mbStopped = true;
            return false;
        }
    }

    const sint32 unit = loadContext.mLoadIndex;
    // -2 asks for the next free unit and -1 means unit 0; other values are the unit itself. A
    // stray negative such as -3 turns into 4294967293, which the range checks for slots and drives
    // reject.
    const bool nextFree = unit == -2;
    const uint32 fixedUnit = unit == -1 ? 0u : (uint32)unit;
    const auto programActive = [&] { return p.mpProgramLoader || p.mpBasicLoader; };

    switch (type) {
        case kQVImageType_Cartridge: {
            uint32 slot = fixedUnit;
            if (nextFree) {
                slot = 0;
                // A slot 0 that holds only the default 5200 cartridge counts as free, so a real
                // cartridge replaces it and does not land in slot 1.
                while (slot < kMediaCartridgeSlots && !IsCartridgeSlotFree(slot))
                    ++slot;
                if (slot == kMediaCartridgeSlots)
                    throw KQException("Cannot load another cartridge: all cartridge slots are full.");
            }
            if (slot >= kMediaCartridgeSlots)
                throw KQException("Invalid cartridge unit %u.\n", slot);
            LoadCartridge(slot, ctx.mPath.c_str(), &image);
            break;
        }

        case kQVImageType_Disk: {
            uint32 drive = fixedUnit;
            if (nextFree) {
                drive = 0;
                while (drive < kMediaDiskCount && p.mpDiskInterfaces[drive]->IsDiskLoaded())
                    ++drive;
                if (drive == kMediaDiskCount)
                    throw KQException("Cannot load another disk: all disk drives are already loaded.");
            }
            // The message counts drives from 1, so index 20 would be reported as D21:.
            if (drive >= kMediaDiskCount)
                throw KQException("Invalid disk drive D%d:.\n", (int)drive + 1);
            IQVDiskInterface& disk = *p.mpDiskInterfaces[drive];
            // An unsupported format is only noted unless the caller asked to stop on it. The disk
            // is otherwise still loaded, and the flag then accompanies a result of true.
            if (!disk.IsImageSupported(image)) {
                ctx.mbUnsupportedDiskFormat = true;
                if (ctx.mbStopOnIncompatibleDiskFormat)
                    return false;
            }
            disk.LoadDisk(ctx.mPath.c_str(), ctx.mImageName.c_str(), &image);
            disk.SetWriteMode(ctx.mWriteMode);
            // With two or more clients on the disk interface, the drive's emulator is left in
            // whatever state it was.
            if (disk.GetClientCount() < 2)
                p.mpDiskEmulators[drive]->SetEnabled(true);
            break;
        }

        case kQVImageType_Tape:
            // Only a next-free request refuses a second tape; any other unit value loads over the
            // one in the deck.
            if (nextFree && p.mpCassette->IsLoaded())
                throw KQException("Cannot load more than one tape at a time.");
            // The name stands in for the path when a stream or image was given without one.
            p.mpCassette->Load(&image, ctx.mPath.empty() ? ctx.mImageName.c_str() : ctx.mPath.c_str(), false);
            p.mpCassette->Play();
            break;

        case kQVImageType_Program:
            // The overlap is examined only when the internal BASIC is really switched on and the
            // caller wants to be stopped. A program with a block at $9F00 to $A0FF conflicts; one
            // that ends at $9FFF does not. Without a stop the case goes on into the one below,
            // which loads both program types.
            if (mbBASICEnabled && SupportsInternalBasic() && ctx.mbStopOnBASICConflict &&
                p.mpMediaServices->ProgramOverlaps(image, kMediaBasicWindowStart, kMediaBasicWindowLength)) {
                ctx.mbBASICConflict = true;
                return false;
            }
            [[fallthrough]];
        case kQVImageType_BasicProgram:
            // This refusal is for next-free requests; in other cases LoadProgram silently ends the
            // running program and takes its place.
            if (nextFree && programActive())
                throw KQException("Cannot load more than one program at a time.");
            LoadProgram(ctx.mPath.c_str(), &image, type);
            break;

        case kQVImageType_SAP: {
            // The converted player is an ordinary executable from here on, hence the Program type.
            // The local reference keeps it alive until LoadProgram returns.
            const kqrefptr<IQVImage> player = MediaAdopt(p.mpMediaServices->ConvertSAPToExecutable(image));
            LoadProgram(ctx.mPath.c_str(), player.get(), kQVImageType_Program);
            break;
        }

        case kQVImageType_VGM:
            LoadProgram(ctx.mPath.c_str(), &image, kQVImageType_VGM);
            break;

        case kQVImageType_SaveState: {
            uint32 size = 0;
            const uint8* bytes = p.mpMediaServices->GetImageBytes(image, &size);
            if (!bytes)
                throw QVInvalidSaveStateException();
            // The reader is given the image's own bytes, which ctx.mpImage keeps alive while
            // LoadState runs. That call's result, not a plain true, becomes the result of the
            // load.
            QVSaveStateReader reader(bytes, size);
            return LoadState(reader, loadContext.mpStateLoadContext);
        }

        case kQVImageType_SaveState2: {
            const IQVSerializable* snapshot = p.mpMediaServices->GetSaveStateRoot(image);
            if (!snapshot)
                throw QVInvalidSaveStateException();
            return ApplySnapshot(*snapshot, loadContext.mpStateLoadContext);
        }

        default:
            throw KQException("Unsupported image type: %u.", (unsigned)type);
    }
    return true;
}

// ---- program loaders --------------------------------------------------------------------------

void QVSimulator::UnloadProgram() {
    PrivateData& p = *mpPrivate;
    // Each loader is shut down before it is destroyed, and null entries are skipped, so this may
    // be called with nothing loaded. Both members hold the common base type, which is why
    // LoadProgram and StartTapeBasicLoader call the specific load methods through the factory's
    // raw pointer.
    for (std::unique_ptr<IQVHLELoader>* loader : {&p.mpProgramLoader, &p.mpBasicLoader}) {
        if (*loader) {
            (*loader)->Shutdown();
            loader->reset();
        }
    }
    if (p.mpVGMPlayer) {
        // The device comes from the player, so it leaves the device manager while the player still
        // exists.
        if (IQVDevice* device = p.mpVGMPlayer->GetDevice())
            mpDeviceManager->RemoveDevice(device);
        p.mpVGMPlayer.reset();
    }
}

void QVSimulator::LoadProgram(const wchar_t* path, IQVImage* image, QVImageType type) {
    PrivateData& p = *mpPrivate;
    IQVSimulatorServiceFactory& factory = QVGetSimulatorServiceFactory();
    // The old program goes first, so a load that fails ends with no program, not with the previous
    // one.
    UnloadProgram();
    // What was said about the previous program's file is no longer true.
    if (p.mProgramErrorSourceId)
        p.mpUIRenderer->ClearErrors(p.mProgramErrorSourceId);
    try {
        if (type == kQVImageType_BasicProgram) {
            IQVHLEBasicLoader* loader = factory.CreateBasicLoader(&mCPU, mpEventManager.get(), this);
            if (!loader)
                throw KQException("BASIC programs cannot be loaded on this machine.");
            // Ownership is taken before the load, so that if LoadProgram throws, the handler's
            // UnloadProgram finds the loader and shuts it down.
            p.mpBasicLoader.reset(loader);
            loader->LoadProgram(image);
            // A BASIC program needs BASIC in the machine. The internal one is switched on, with
            // the change counter raised only if the setting really changed; a machine without it
            // gets the BASIC cartridge, which replaces whatever was in slot 0.
            if (!mbBASICEnabled) {
                mbBASICEnabled = true;
                ++mConfigChangeCounter;
            }
            if (!SupportsInternalBasic())
                LoadCartridgeBASIC();
            return;
        }

        // For VGM music this is replaced below by the player's own program; the original image is
        // then only data for the player.
        kqrefptr<IQVImage> program(image);
        if (type == kQVImageType_VGM) {
            IQVVGMPlayer* player = factory.CreateVGMPlayer();
            if (!player)
                throw KQException("VGM music cannot be played on this machine.");
            p.mpVGMPlayer.reset(player);
            // The quotient is the cycle time turned over, which gives a rate: a cycle time of
            // 1/1000 becomes 1000.0. The cast keeps the division from dropping the fraction.
            player->LoadFile(image, mPokey, (double)p.mCycleTimeDenominator / p.mCycleTimeNumerator);
            // The machine is fitted to the music: number of POKEYs and video standard both follow
            // the file. UnloadProgram leaves these two settings as they are set here.
            SetDualPokeysEnabled(player->IsStereo());
            SetVideoStandard(player->GetVideoStandard());
            if (IQVDevice* device = player->GetDevice())
                mpDeviceManager->AddDevice(device, false);
            program = MediaAdopt(player->CreatePlayerProgram());
        }

        IQVHLEProgramLoader* loader =
            factory.CreateProgramLoader(&mCPU, mpEventManager.get(), this, p.mpSIOManager->GetDeviceInterface());
        if (!loader)
            throw KQException("Programs cannot be loaded on this machine.");
        p.mpProgramLoader.reset(loader);
        loader->LoadProgram(path, program.get(), mProgramLoadMode, type == kQVImageType_VGM);
        loader->SetRandomFillEnabled(mbRandomFillEXE);
    } catch (...) {
        // Takes down whatever was built before the failure, be it a loader or the VGM player with
        // its device, and the exception then goes on to the caller.
        UnloadProgram();
        throw;
    }
}

// ---- cartridge slots ------------------------------------------------------------------------------

bool QVSimulator::IsCartridgeAttached(uint32 unit) const {
    // The default 5200 cartridge counts as attached here, although IsCartridgeSlotFree calls its
    // slot free.
    return unit < kMediaCartridgeSlots && mpPrivate->mpCartridgeSlots[unit] != nullptr;
}

bool QVSimulator::SupportsInternalBasic() const { return mpPrivate->mpU1MB || HasBuiltInBASIC(); }

// Free for a load into the next free slot: empty, or holding only the default 5200 cartridge.
bool QVSimulator::IsCartridgeSlotFree(uint32 unit) const {
    return !mpPrivate->mpCartridgeSlots[unit] || (unit == 0 && mpPrivate->mbSlot0HoldsDefault5200);
}

void QVSimulator::UpdateCartridgeTrigger() { mpPrivate->OnLeftCartridgeWindowChanged(); }

void QVSimulator::UnloadCartridge(uint32 unit) {
    if (unit >= kMediaCartridgeSlots)
        return;
    PrivateData& p = *mpPrivate;
    // The default-cartridge flag and the symbol modules belong to slot 0 alone, and are reset even
    // if the slot is already empty.
    if (unit == 0) {
        p.mbSlot0HoldsDefault5200 = false;
        for (uint32& id : p.mCartSymbolModules) {
            if (id)
                if (IQVProgramLoaderDebugger* debugger = QVGetSymbolDebugger())
                    debugger->UnloadSymbols(id);
            // Cleared even when no debugger is registered, so that one registered later is never
            // handed ids it did not give out.
            id = 0;
        }
    }
    // The slot is moved out of the array first, so it already reads as empty while Unload and
    // RemoveDevice run. The object is destroyed at the end of this block, after its device has
    // left the manager.
    if (std::unique_ptr<IQVCartridgeSlot> slot = std::move(p.mpCartridgeSlots[unit])) {
        slot->Unload();
        if (IQVDevice* device = slot->GetDevice())
            mpDeviceManager->RemoveDevice(device);
    }
    // Comes last, so that the trigger is worked out with the slot gone.
    UpdateCartridgeTrigger();
}

void QVSimulator::InitNewCartridge(uint32 unit) {
    PrivateData& p = *mpPrivate;
    UnloadCartridge(unit);
    try {
        // Slot 0 sits above slot 1, both in memory and on the cartridge port.
        IQVCartridgeSlot* slot = QVGetSimulatorServiceFactory().CreateCartridgeSlot(
            unit == 0 ? 1 : 0, unit == 0 ? 24 : 16, mbShadowCartridge);
        // No slot object is not an error here: the array entry stays null, and callers test it
        // after this call.
        if (!slot)
            return;
        p.mpCartridgeSlots[unit].reset(slot);
        if (IQVDevice* device = slot->GetDevice())
            mpDeviceManager->AddDevice(device, false);
        UpdateCartridgeSwitch();
    } catch (const KQException&) {
        // A KQException ends here with the slot emptied again, so callers learn of it only from
        // the null entry; other exceptions pass through.
        UnloadCartridge(unit);
    }
}

void QVSimulator::LoadCartridge(uint32 unit, const wchar_t* path, IQVImage* cartridge) {
    if (unit >= kMediaCartridgeSlots)
        throw KQException("Invalid cartridge unit %u.\n", unit);
    PrivateData& p = *mpPrivate;
    UnloadCartridge(unit);
    InitNewCartridge(unit);
    try {
        // Turns the silent failure of InitNewCartridge into an exception; it is thrown inside the
        // block so that the handler below restores a 5200's default cartridge.
        if (!p.mpCartridgeSlots[unit])
            throw KQException("Cartridges cannot be loaded on this machine.");
        p.mpCartridgeSlots[unit]->Load(cartridge);
    } catch (...) {
        // The cartridge that was in the slot before is not brought back: the slot ends up empty,
        // except that slot 0 of a 5200 gets its default cartridge again.
        UnloadCartridge(unit);
        if (unit == 0 && mHardwareMode == kQVHardwareMode_5200)
            LoadCartridge5200Default();
        throw;
    }
    UpdateCartridgeTrigger();

    // Symbol files and the debugger script beside the image.
    IQVProgramLoaderDebugger* debugger = QVGetSymbolDebugger();
    // Symbols are kept for slot 0 only, the one whose modules UnloadCartridge releases. A
    // cartridge without a path has no neighbouring files to look for.
    if (unit != 0 || !debugger || !debugger->IsSymbolLoadingEnabled() || !path || !*path)
        return;
    // For "games/a.car" the stem is "games/a", so the files tried are a.lab, a.lst and a.lbl in
    // the same folder, and the script is a.qvdbg.
    const std::wstring stem = QVPathWithoutExtension(path);
    const std::wstring candidates[3] = {stem + L".lab", stem + L".lst", stem + L".lbl"};
    // The ids go into the member array, where UnloadCartridge(0) later finds them.
    QVLoadSymbolFiles(*debugger, candidates, 3, p.mCartSymbolModules);
    for (uint32 id : p.mCartSymbolModules) {
        if (id)
            debugger->ProcessSymbolDirectives(id);
    }
    // The script is queued even if none of the symbol files loaded.
    debugger->QueueAutoLoadBatchFile(stem + L".qvdbg");
}

bool QVSimulator::LoadCartridge(uint32 unit, const wchar_t* path, QVCartLoadContext* context) {
    QVImageLoadContext loadContext;
    // The slot number travels as the load index and comes back as the fixed unit in Load(ctx),
    // where it is checked against the number of slots.
    loadContext.mLoadIndex = (sint32)unit;
    loadContext.mpCartLoadContext = context;
    return Load(path, kQVMediaWriteMode_ReadOnly, &loadContext);
}

bool QVSimulator::LoadCartridge(uint32 unit, const wchar_t* path, const wchar_t*, IKQRandomAccessStream& stream,
                                QVCartLoadContext* context) {
    IQVImage* image = nullptr;
    // The stream is read as a cartridge directly, without the general identification. Unrecognised
    // data gives false, while a failure to mount the image throws from the call below.
    if (!mpPrivate->mpMediaServices->LoadCartridgeImage(path, stream, context, &image) || !image)
        return false;
    const kqrefptr<IQVImage> cartridge = MediaAdopt(image);
    LoadCartridge(unit, path, cartridge.get());
    return true;
}

void QVSimulator::LoadCartridgeBASIC() {
    PrivateData& p = *mpPrivate;
    // This empties slot 0 first, so any cartridge there is gone even if no new slot can be made.
    InitNewCartridge(0);
    if (!p.mpCartridgeSlots[0])
        return;
    KQMemoryStream stream(p.mBasicImage, kBasicImageSize);
    p.mpCartridgeSlots[0]->Load(L"special:basic", stream, nullptr);
    UpdateCartridgeTrigger();
}

void QVSimulator::LoadCartridge5200Default() {
    PrivateData& p = *mpPrivate;
    InitNewCartridge(0);
    if (!p.mpCartridgeSlots[0])
        return;
    p.mpCartridgeSlots[0]->Load5200Default();
    // Set only after InitNewCartridge, because the UnloadCartridge inside it clears the flag. From
    // here on the slot counts as free for a next-free load.
    p.mbSlot0HoldsDefault5200 = true;
    UpdateCartridgeTrigger();
}

void QVSimulator::LoadNewCartridge(uint32 mode) {
    PrivateData& p = *mpPrivate;
    InitNewCartridge(0);
    if (!p.mpCartridgeSlots[0])
        return;
    p.mpCartridgeSlots[0]->LoadNewCartridge(mode);
    UpdateCartridgeTrigger();
}

// ---- unloading, drives ---------------------------------------------------------------------------

void QVSimulator::UnloadAll(uint32 kinds) {
    PrivateData& p = *mpPrivate;
    if (kinds & kQVUnloadKind_Cartridges) {
        for (uint32 unit = 0; unit < kMediaCartridgeSlots; ++unit)
            UnloadCartridge(unit);
        // A 5200 is not left with slot 0 empty: once both slots are cleared, the default cartridge
        // goes back in.
        if (mHardwareMode == kQVHardwareMode_5200)
            LoadCartridge5200Default();
    }
    if (kinds & kQVUnloadKind_Tape)
        p.mpCassette->Unload();
    if (kinds & kQVUnloadKind_Disks) {
        for (auto& disk : p.mpDiskInterfaces)
            disk->UnloadDisk();
        // Unloading the disks also turns every drive emulator off, whatever the number of clients
        // on its interface.
        for (auto& drive : p.mpDiskEmulators)
            drive->SetEnabled(false);
    }
    // Not tied to a kind: even UnloadAll(0) ends the running program.
    UnloadProgram();
}

void QVSimulator::SwapDrives(int a, int b) {
    // Equal or out-of-range drives are ignored without an error, which also keeps the array
    // accesses below in range.
    if (a == b || a < 0 || b < 0 || a >= (int)kMediaDiskCount || b >= (int)kMediaDiskCount)
        return;
    PrivateData& p = *mpPrivate;
    p.mpDiskInterfaces[a]->SwapSettings(*p.mpDiskInterfaces[b]);
    for (int drive : {a, b}) {
        const IQVDiskInterface& disk = *p.mpDiskInterfaces[drive];
        // After the swap each emulator follows its new contents: it is on only if a disk is loaded
        // and the interface has exactly one client.
        p.mpDiskEmulators[drive]->SetEnabled(disk.GetClientCount() == 1 && disk.IsDiskLoaded());
    }
}

void QVSimulator::RotateDrives(int count, int step) {
    if (count < 2 || count > (int)kMediaDiskCount)
        return;
    // The remainder keeps the sign of step, so a backward turn is made positive: with 4 drives, -1
    // stays -1 and then becomes 3. A full turn becomes 0 and ends below.
    step %= count;
    if (step < 0)
        step += count;
    if (!step)
        return;
    // Each cycle of the permutation is a chain of swaps: after swapping j with j + step, j holds
    // what it should and the chain goes on from j + step.
    PrivateData& p = *mpPrivate;
    // The drives fall into gcd(count, step) separate cycles, each with one start below that
    // number. With 6 drives and step 4 there are two: 0, 4, 2 and 1, 5, 3.
    const int cycles = std::gcd(count, step);
    for (int start = 0; start < cycles; ++start) {
        int j = start;
        // Drive i ends up with the settings of drive (i + step) % count. For 6 drives and step 4,
        // starting at 0, the swaps are 0 with 4, then 4 with 2: drive 0 gets those of 4, drive 4
        // those of 2, and drive 2 those of 0. The chain stops when next is back at the start; one
        // more swap would undo the result.
        for (int next = (j + step) % count; next != start; j = next, next = (next + step) % count)
            p.mpDiskInterfaces[j]->SwapSettings(*p.mpDiskInterfaces[next]);
    }
}

// ---- storage ----------------------------------------------------------------------------------------

namespace {

// The first attached device with writable firmware of the number, or null.
IQVDeviceFirmware* MediaFindFirmwareDevice(QVDeviceManager& devices, uint32 unit) {
    // Needed only for the call: a device is recognised by being able to describe the unit, and the
    // text itself is dropped.
    KQStringW desc;
    for (void* iface : devices.GetInterfaceList(kQVDeviceIID_Firmware, false, false, false)) {
        auto* firmware = static_cast<IQVDeviceFirmware*>(iface);
        if (firmware->GetWritableFirmwareDesc(unit, desc))
            return firmware;
    }
    return nullptr;
}

}  // namespace

bool QVSimulator::IsStorageDirty(QVStorageId id) const {
    const PrivateData& p = *mpPrivate;
    // An id holds the kind in bits 8 to 15 and the unit in the low byte, so kQVStorageId_Disk + 2
    // is the third drive.
    const uint32 unit = id & 0xFF;
    switch (id & 0xFF00) {
        case kQVStorageId_Disk:
            return unit < kMediaDiskCount && p.mpDiskInterfaces[unit]->IsDirty();
        case kQVStorageId_Cartridge:
            // The order matters: the range is tested before the array is read, and the slot for
            // null before it is asked.
            return unit < kMediaCartridgeSlots && p.mpCartridgeSlots[unit] && p.mpCartridgeSlots[unit]->IsDirty();
        case kQVStorageId_Tape:
            return unit == 0 && p.mpCassette->IsDirty();
        case kQVStorageId_Firmware:
            if (unit == kMediaU1MBFlashUnit)
                return p.mpU1MB && p.mpU1MB->IsFirmwareDirty();
            if (unit >= kMediaFirmwareUnits)
                return false;
            // Any one device with unsaved firmware of this unit is enough.
            for (void* iface : mpDeviceManager->GetInterfaceList(kQVDeviceIID_Firmware, false, false, false)) {
                if (static_cast<IQVDeviceFirmware*>(iface)->IsWritableFirmwareDirty(unit))
                    return true;
            }
            return false;
        default:
            return false;
    }
}

bool QVSimulator::IsStoragePresent(QVStorageId id) const {
    const PrivateData& p = *mpPrivate;
    const uint32 unit = id & 0xFF;
    switch (id & 0xFF00) {
        case kQVStorageId_Disk:
            // A drive is present when its emulator is on, with or without a disk in it; for the
            // tape it is the loaded image that counts.
            return unit < kMediaDiskCount && p.mpDiskEmulators[unit]->IsEnabled();
        case kQVStorageId_Cartridge:
            return unit < kMediaCartridgeSlots && p.mpCartridgeSlots[unit] != nullptr;
        case kQVStorageId_Tape:
            return unit == 0 && p.mpCassette->IsLoaded();
        case kQVStorageId_Firmware:
            if (unit == kMediaU1MBFlashUnit)
                return p.mpU1MB != nullptr;
            return unit < kMediaFirmwareUnits && MediaFindFirmwareDevice(*mpDeviceManager, unit) != nullptr;
        default:
            return false;
    }
}

void QVSimulator::GetDirtyStorage(kqfastvector<QVStorageId>& ids, uint32 kinds) const {
    // Relies on the units of a kind having consecutive ids. Entries are appended in the order
    // disks, tape, cartridges, firmware, and what ids already holds is kept.
    const auto add = [&](QVStorageId first, uint32 count) {
        for (uint32 i = 0; i < count; ++i) {
            if (IsStorageDirty(first + i))
                ids.push_back(first + i);
        }
    };
    if (kinds & kQVStorageKind_Disks)
        add(kQVStorageId_Disk, kMediaDiskCount);
    if (kinds & kQVStorageKind_Tape)
        add(kQVStorageId_Tape, 1);
    if (kinds & kQVStorageKind_Cartridges)
        add(kQVStorageId_Cartridge, kMediaCartridgeSlots);
    if (kinds & kQVStorageKind_Firmware)
        add(kQVStorageId_Firmware, kMediaFirmwareUnits);
}

void QVSimulator::SaveStorage(QVStorageId id, const wchar_t* path) {
    const uint32 unit = id & 0xFF;
    // Only firmware is saved here; ids of disks, cartridges and tapes, like unknown units, are
    // ignored without an error.
    if ((id & 0xFF00) != kQVStorageId_Firmware || unit >= kMediaFirmwareUnits)
        return;
    if (unit == kMediaU1MBFlashUnit) {
        if (mpPrivate->mpU1MB)
            mpPrivate->mpU1MB->SaveFirmware(path);
        return;
    }
    IQVDeviceFirmware* firmware = MediaFindFirmwareDevice(*mpDeviceManager, unit);
    // The device is looked up before the file is opened, since opening with kCreateAlways discards
    // the old contents; with no such device an existing file stays as it was.
    if (!firmware)
        return;
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    firmware->SaveWritableFirmware(unit, file);
    file.close();
}
