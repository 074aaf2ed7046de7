/*
 * Forwards the UI's requests to one simulator and to the front end's free functions, converting
 * between standard types and the program's own strings and vectors on the way. Requests that
 * cannot go on without a cassette deck, a cartridge slot or a built-in resource throw KQException,
 * while several queries answer false instead. The compatibility calls share state: CompatCheck
 * stores the title and tags that the mute and adjust calls work on, so it has to run before them.
 * The function at the end builds the callbacks through which the compatibility engine reaches the
 * mounted images, the notices and the hardware and kernel switches.
 */
#include <frontend/ui/uisimmachine.h>

#include <netplay/netplayglue.h>
#include <base/exception.h>
#include <base/text.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/music/sapconverter.h>
#include <chips/video/gtia.h>
#include <core/devicemanager.h>
#include <core/deviceids.h>
#include <core/resources.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/tools/cartmapper.h>
#include <frontend/tools/firmwarescan.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uirecord.h>
#include <machine/compatengine.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/settingsfrontend.h>
#include <media/cassetteimage.h>
#include <media/disk/diskimage.h>
#include <sio/cassette/cassette.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>

#include <algorithm>

namespace {

std::vector<uint8> SimMachineBytes(const kqfastvector<uint8>& bytes) {
    return std::vector<uint8>(bytes.begin(), bytes.end());
}

// CompatCheck and CompatAdjust both turn tag names into narrow strings through this function. That
// is what lets a name handed out by the one compare equal when it comes back to the other.
std::string SimMachineNarrow(const wchar_t* text) {
    const KQStringA a = KQTextWToU8(text, -1);
    return std::string(a.c_str(), a.size());
}

// The program's factory makes these: the deck, the bus's disk interfaces.
QVCassetteEmulator* SimMachineDeck(QVSimulator& sim) { return dynamic_cast<QVCassetteEmulator*>(sim.GetCassette()); }

// For calls that make no sense without a deck. Callers get a reference and need no null test;
// HasTape uses SimMachineDeck instead, because there a missing deck is an ordinary answer.
QVCassetteEmulator& SimMachineRequireDeck(QVSimulator& sim) {
    QVCassetteEmulator* deck = SimMachineDeck(sim);
    if (!deck)
        throw KQException("This machine has no cassette deck.");
    return *deck;
}

// dynamic_cast gives null for a null pointer as well as for an object of another type, so a
// missing interface and one of a different class both end as "no image".
IQVImage* SimMachineDiskImage(QVSimulator& sim, int drive) {
    auto* disk = dynamic_cast<QVDiskInterface*>(sim.GetDiskInterface(drive));
    return disk ? disk->GetDiskImage() : nullptr;
}

IQVImage* SimMachineCartridgeImage(QVSimulator& sim, uint32 slot) {
    IQVCartridgeSlot* cart = sim.GetCartridgeSlot(slot);
    return cart ? cart->GetImage() : nullptr;
}

}  // namespace

uint32 QVUISimulatorMachine::GetBootUnloadStorageMask() { return QVUIGetBootUnloadStorageMask(); }
void QVUISimulatorMachine::UnloadAll(uint32 kinds) { mSim.UnloadAll(kinds); }
bool QVUISimulatorMachine::Load(QVMediaLoadContext& context) { return mSim.Load(context); }

bool QVUISimulatorMachine::LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& context) {
    return mSim.LoadCartridge(slot, path, &context);
}

// The context narrows the load to a disk image and names the target drive. Drives count from zero
// here, so the first drive is load index 0.
void QVUISimulatorMachine::MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) {
    QVImageLoadContext context;
    context.mLoadType = kQVImageType_Disk;
    context.mLoadIndex = (sint32)drive;
    mSim.Load(path, mode, &context);
}

// A drive whose own emulator serves it, or that several devices share, keeps its write mode.
bool QVUISimulatorMachine::GetDiskInterfaceWriteMode(uint32 drive, QVMediaWriteMode& mode) {
    // Only 0 to 14 reach the simulator. The test runs on the unsigned number before the cast, so a
    // huge value cannot turn into a negative index.
    IQVDiskInterface* disk = drive < 15 ? mSim.GetDiskInterface((int)drive) : nullptr;
    // False means there is no write mode to keep, and mode stays as the caller set it. A disabled
    // drive with one client gives false; the same drive with two clients, or an enabled drive with
    // one, gives its mode.
    if (!disk || (!mSim.IsDiskDriveEnabled((int)drive) && disk->GetClientCount() < 2))
        return false;
    mode = disk->GetWriteMode();
    return true;
}

bool QVUISimulatorMachine::GetDiskSlot(uint32 drive, QVUIDiskSlot& slot) {
    IQVDiskInterface* disk = drive < 15 ? mSim.GetDiskInterface((int)drive) : nullptr;
    if (!disk)
        return false;
    // Starts from the defaults so that nothing of a previous drive survives in a slot the caller
    // reuses, for instance an old path when this drive has none.
    slot = QVUIDiskSlot();
    slot.mbLoaded = disk->IsDiskLoaded();
    // The dirty flag is asked for only while a disk is loaded, so an empty drive reports clean.
    slot.mbDirty = slot.mbLoaded && disk->IsDirty();
    if (const wchar_t* path = disk->GetPath())
        slot.mPath = path;
    slot.mWriteMode = disk->GetWriteMode();
    // Where this yields no emulator, the slot keeps its default emulation mode and the call still
    // succeeds.
    if (QVDiskEmulator* emulator = QVGetDiskDrive(mSim.GetDiskEmulator((int)drive)))
        slot.mEmulationMode = emulator->GetEmulationMode();
    return true;
}

// Ejecting does two things: the image leaves the interface, and then the drive's emulator is
// switched off, so the drive no longer counts as enabled. Either part is skipped when its object
// is absent.
void QVUISimulatorMachine::EjectDisk(uint32 drive) {
    if (drive >= 15)
        return;
    if (IQVDiskInterface* disk = mSim.GetDiskInterface((int)drive))
        disk->UnloadDisk();
    if (IQVDiskEmulator* emulator = mSim.GetDiskEmulator((int)drive))
        emulator->SetEnabled(false);
}

void QVUISimulatorMachine::SetDiskEmulationMode(uint32 drive, uint32 mode) {
    QVDiskEmulator* emulator = drive < 15 ? QVGetDiskDrive(mSim.GetDiskEmulator((int)drive)) : nullptr;
    // The mode is unsigned, so this one comparison covers the whole range before the cast to the
    // enumeration. An unknown mode leaves the drive as it was.
    if (emulator && mode < kQVDiskEmulationModeCount)
        emulator->SetEmulationMode((QVDiskEmulationMode)mode);
}

void QVUISimulatorMachine::SetAudioMute(bool mute) {
    if (IQVAudioOutput* audio = mSim.GetAudioOutput())
        audio->SetMute(mute);
}

// Any kind of image may come (the path of a state file, as the user chose it); the load
// decides what it is.
bool QVUISimulatorMachine::LoadState(const wchar_t* path) {
    // Unlike MountDisk, this sets neither a type nor an index in the context.
    QVImageLoadContext context;
    return mSim.Load(path, kQVMediaWriteMode_ReadOnly, &context);
}

void QVUISimulatorMachine::SaveState(const wchar_t* path) { mSim.SaveState(path); }

// Without an audio output the answer is false and ms is not written, so the caller must not read
// it then.
bool QVUISimulatorMachine::GetAudioLatency(int& ms) {
    IQVAudioOutput* out = mSim.GetAudioOutput();
    if (!out)
        return false;
    ms = out->GetLatency();
    return true;
}

void QVUISimulatorMachine::SetAudioLatency(int ms) {
    if (IQVAudioOutput* out = mSim.GetAudioOutput())
        out->SetLatency(ms);
}
void QVUISimulatorMachine::ColdReset() { mSim.ColdReset(); }
void QVUISimulatorMachine::WarmReset() { mSim.WarmReset(); }
void QVUISimulatorMachine::Resume() { mSim.Resume(); }
void QVUISimulatorMachine::Pause() { mSim.Pause(); }

bool QVUISimulatorMachine::GetLastFrame(KQPixmapBuffer& buffer, KQPixmap& px) {
    return mSim.GetGTIA().GetLastFrameBuffer(buffer, px);
}

bool QVUISimulatorMachine::IsVBXEEnabled() {
    // The device manager is tested first because the interface lookup goes through it. The device
    // counts as enabled when the lookup finds its interface.
    return mSim.GetDeviceManager() && mSim.GetDeviceManager()->GetInterface(kQVDeviceIID_VBXEDevice);
}

void QVUISimulatorMachine::GetDirtyStorage(std::vector<uint32>& ids) {
    kqfastvector<QVStorageId> list;
    mSim.GetDirtyStorage(list, 0xFF);
    // assign replaces what the caller's vector held, so the ids of an earlier call do not pile up.
    ids.assign(list.begin(), list.end());
}

void QVUISimulatorMachine::SaveStorage(uint32 id, const wchar_t* path) { mSim.SaveStorage(id, path); }

bool QVUISimulatorMachine::HasTape() {
    QVCassetteEmulator* deck = SimMachineDeck(mSim);
    return deck && deck->IsLoaded();
}

void QVUISimulatorMachine::WriteTape(IKQRandomAccessStream& stream, bool wav) {
    // A missing deck and a deck without a tape fail with different messages, and both do so before
    // anything is written to the stream.
    IQVCassetteImage* image = SimMachineRequireDeck(mSim).GetImage();
    if (!image)
        throw KQException("No tape is loaded.");
    if (wav)
        QVSaveCassetteImageWAV(stream, image);
    else
        QVSaveCassetteImageCAS(stream, image);
}

// This and MarkTapeClean change only what the deck records about its image; the tape data itself
// is written by WriteTape.
void QVUISimulatorMachine::SetTapePersistentPath(const wchar_t* path) { SimMachineRequireDeck(mSim).SetImagePersistent(path); }
void QVUISimulatorMachine::MarkTapeClean() { SimMachineRequireDeck(mSim).SetImageClean(); }

void QVUISimulatorMachine::LoadTapeAndPlay(const wchar_t* path) {
    // The deck is looked up once, before the load, so a machine without one throws before the path
    // is used. Play comes after Load so that it acts on the new tape.
    QVCassetteEmulator& deck = SimMachineRequireDeck(mSim);
    deck.Load(path);
    deck.Play();
}

// The tape is decoded once more with the deck's options, its analysis written as it goes; the
// deck keeps the tape it has.
void QVUISimulatorMachine::AnalyzeTape(const wchar_t* path, IKQRandomAccessStream& analysis) {
    // The options come from the deck so that the analysis describes the tape as this deck would
    // decode it. A deck is therefore needed even though the file is read from its path.
    QVCassetteLoadContext options;
    SimMachineRequireDeck(mSim).GetLoadOptions(options);
    // The decoded image is held only by this local and dropped on return; the text written to the
    // analysis stream is the result.
    kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(path, &analysis, options);
}

bool QVUISimulatorMachine::HasCartridgeImage() {
    IQVCartridgeSlot* cart = mSim.GetCartridgeSlot(0);
    // A slot can exist while empty, so its mode has to be nonzero and an image has to be present
    // as well.
    return cart && cart->GetMode() != 0 && cart->GetImage();
}

void QVUISimulatorMachine::SaveCartridge(const wchar_t* path, bool header) {
    IQVCartridgeSlot* cart = mSim.GetCartridgeSlot(0);
    if (!cart)
        throw KQException("No cartridge is loaded.");
    cart->Save(path, header);
}

bool QVUISimulatorMachine::SwitchHardwareMode(QVHardwareMode mode, bool switchProfile) {
    return QVUISwitchHardwareMode(nullptr, mode, switchProfile);
}

bool QVUISimulatorMachine::IsResetNeeded(uint32 bits) { return QVUIIsResetNeeded(bits); }
void QVUISimulatorMachine::AddMRU(const wchar_t* path) { QVAddMRU(path); }

void QVUISimulatorMachine::OpenCartridgeMapperDialog(uint32 type, const wchar_t* path, uint32 slot, bool coldBoot,
                                                     const std::vector<uint8>& captured, uint32 imageSize) {
    // The user picks the mode; the window queues the same request again with it.
    QVUIOpenCartridgeMapperDialog((QVDeferredActionType)type, KQStringW(path ? path : L""), (int)slot, coldBoot,
                                  kqfastvector<uint8>(captured.data(), captured.size()), imageSize);
}

bool QVUISimulatorMachine::CompatCheck(std::string& title, std::vector<std::string>& tags) {
    kqfastvector<QVCompatKnownTag> found;
    // The stored title and tags are replaced even when nothing is found. A check without a match
    // thus clears the title, and later mute calls for the old one do nothing.
    mpCompatTitle = QVCompatCheck(found);
    mCompatTags.assign(found.begin(), found.end());
    // On false, title and tags are left as the caller had them.
    if (!mpCompatTitle)
        return false;
    title = mpCompatTitle->GetName();
    tags.clear();
    for (QVCompatKnownTag tag : mCompatTags)
        tags.push_back(SimMachineNarrow(QVUICompatGetKnownTagDisplayName(tag)));
    return true;
}

bool QVUISimulatorMachine::IsCompatTitleMuted(const std::string& title) {
    // The name must match the title of the last check. A name kept from an earlier check gives
    // false instead of the mute state of a different title.
    return mpCompatTitle && title == mpCompatTitle->GetName() && QVCompatIsTitleMuted(mpCompatTitle);
}

bool QVUISimulatorMachine::IsCompatAllMuted() { return QVCompatIsAllMuted(); }

void QVUISimulatorMachine::SetCompatTitleMuted(const std::string& title) {
    // The same name test guards the write, so an answer to an outdated warning cannot mute the
    // title found since.
    if (mpCompatTitle && title == mpCompatTitle->GetName())
        QVCompatSetTitleMuted(mpCompatTitle, true);
}

void QVUISimulatorMachine::SetCompatAllMuted() { QVCompatSetAllMuted(true); }

// The listed names are those the last check gave.
void QVUISimulatorMachine::CompatAdjust(const std::vector<std::string>& tags) {
    std::vector<QVCompatKnownTag> chosen;
    // Walks the stored tags, not the given names, so unknown names are ignored and a repeated name
    // counts once. If the check found A, B and C and the caller lists C, A, C, the engine gets A,
    // C in the order of the check.
    for (QVCompatKnownTag tag : mCompatTags) {
        if (std::find(tags.begin(), tags.end(), SimMachineNarrow(QVUICompatGetKnownTagDisplayName(tag))) != tags.end())
            chosen.push_back(tag);
    }
    // With no tag chosen the engine is not called at all.
    if (!chosen.empty())
        QVCompatAdjust(nullptr, chosen.data(), chosen.size());
}

bool QVUISimulatorMachine::StartAudioRecording(const wchar_t* path, bool raw) {
    // The start call gives no result that is used here. Success is read back from the recorder:
    // true means a recording is running after the call. The other three start methods work the
    // same way.
    QVUIStartAudioRecording(path, raw);
    return QVUIIsRecording();
}
bool QVUISimulatorMachine::StartSAPRecording(const wchar_t* path) {
    QVUIStartSAPRecording(path);
    return QVUIIsRecording();
}
bool QVUISimulatorMachine::StartVideoRecording(const wchar_t* path, uint8 encoding) {
    QVUIStartVideoRecording(path, (QVVideoEncoding)encoding);
    return QVUIIsRecording();
}
bool QVUISimulatorMachine::StartVGMRecording(const wchar_t* path) {
    QVUIStartVGMRecording(path);
    return QVUIIsRecording();
}

void QVUISimulatorMachine::ConvertSAPToPlayer(const wchar_t* sapPath, const wchar_t* outputPath) {
    // The converter takes the output first and the source second, the reverse of this method's
    // order.
    QVConvertSAPToPlayer(outputPath, sapPath);
}

// The page that goes with an exported ROM set, when the resources hold none of their own.
constexpr char kSimMachineROMSetReadme[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quelvan ROM set</title></head><body>\n"
    "<h1>Quelvan ROM set</h1>\n"
    "<p>These are Quelvan's own replacements for the firmware of the emulated machines, written from "
    "scratch. They are free to use with any emulator.</p>\n<ul>\n"
    "<li><b>qvbasic.rom</b>: the BASIC cartridge (8K)</li>\n"
    "<li><b>quelvanos-800.rom</b>: the operating system of the 400/800 (10K)</li>\n"
    "<li><b>quelvanos-xl.rom</b>: the operating system of the XL/XE series (16K)</li>\n"
    "<li><b>quelvanos-816.rom</b>: the XL/XE operating system for a 65C816 CPU (16K)</li>\n"
    "<li><b>quelvanos-5200.rom</b>: the 5200 console's operating system (2K)</li>\n"
    "</ul>\n</body></html>\n";

std::vector<uint8> QVUISimulatorMachine::LoadMiscResource(uint32 id) {
    kqfastvector<uint8> bytes;
    // Id 225 is the one id with a fallback. The subtraction of 1 drops the terminating null of the
    // array, so the page ends with its last newline.
    if (id == 225 && !QVLoadMiscResource((int)id, bytes))
        return std::vector<uint8>(kSimMachineROMSetReadme, kSimMachineROMSetReadme + sizeof kSimMachineROMSetReadme - 1);
    if (!QVLoadMiscResource((int)id, bytes))
        throw KQException("Built-in resource %u is missing.", id);
    return SimMachineBytes(bytes);
}

std::vector<uint8> QVUISimulatorMachine::LoadInternalFirmware(uint32 id) {
    kqfastvector<uint8> bytes;
    // Only the byte vector is asked for; the other outputs are passed as null. A false result
    // throws, so callers do not have to test for an empty vector.
    if (!QVLoadInternalFirmware(id, nullptr, 0, 0, nullptr, nullptr, &bytes, nullptr))
        throw KQException("Built-in firmware %u is missing.", id);
    return SimMachineBytes(bytes);
}

bool QVUISimulatorMachine::IsNetplaySessionEngaged() { return QVNetplayGlue::IsSessionEngaged(); }

int QVUISimulatorMachine::ScanFirmwareFolder(const wchar_t* folder) {
    const FwScanCounts counts = ExecuteFirmwareScan(mSim.GetFirmwareManager(), KQStringW(folder));
    // Images already known count too. Three added and two already present give 5, so scanning the
    // same folder again does not look like a folder without firmware.
    return counts.mAdded + counts.mAlreadyPresent;
}

void QVUISimulatorMachine::ReloadFirmware() { mSim.LoadROMs(); }

uint64 QVUISimulatorMachine::GetDefaultFirmware(QVFirmwareType type) {
    return mSim.GetFirmwareManager()->GetDefaultFirmware(type);
}

void QVUISimulatorMachine::SetDefaultFirmware(QVFirmwareType type, uint64 id) {
    mSim.GetFirmwareManager()->SetDefaultFirmware(type, id);
}

bool QVUISimulatorMachine::GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) {
    return mSim.GetFirmwareManager()->GetFirmwareInfo(id, info);
}

std::vector<QVFirmwareInfo> QVUISimulatorMachine::GetFirmwareList() {
    // The manager fills its own vector type, which is then copied into a standard one. The caller
    // gets a snapshot that later changes to the firmware list do not touch.
    kqvector<QVFirmwareInfo> list;
    mSim.GetFirmwareManager()->GetFirmwareList(list);
    return std::vector<QVFirmwareInfo>(list.begin(), list.end());
}

QVHardwareMode QVUISimulatorMachine::GetHardwareMode() { return mSim.GetHardwareMode(); }
void QVUISimulatorMachine::SetHardwareMode(QVHardwareMode mode) { mSim.SetHardwareMode(mode); }
QVMemoryMode QVUISimulatorMachine::GetMemoryMode() { return mSim.GetMemoryMode(); }
void QVUISimulatorMachine::SetMemoryMode(QVMemoryMode mode) { mSim.SetMemoryMode(mode); }
// This is the layout of the kernel in use as a plain number, not the firmware id that SetKernel
// takes.
uint32 QVUISimulatorMachine::GetActiveKernelKind() { return (uint32)mSim.GetKernelLayout(); }
void QVUISimulatorMachine::SetKernel(uint64 id) { mSim.SetKernel(id); }
QVVideoStandard QVUISimulatorMachine::GetVideoStandard() { return mSim.GetVideoStandard(); }
void QVUISimulatorMachine::SetVideoStandard(QVVideoStandard standard) { mSim.SetVideoStandard(standard); }
bool QVUISimulatorMachine::IsBASICEnabled() { return mSim.IsBASICEnabled(); }
void QVUISimulatorMachine::SetBASICEnabled(bool enable) { mSim.SetBASICEnabled(enable); }
QVCPUMode QVUISimulatorMachine::GetCPUMode() { return mSim.GetCPUMode(); }
void QVUISimulatorMachine::SetCPUMode(QVCPUMode mode, uint32 multiplier) { mSim.SetCPUMode(mode, multiplier); }
bool QVUISimulatorMachine::IsPathBreakEnabled() { return mSim.GetCPU().IsPathBreakEnabled(); }
void QVUISimulatorMachine::SetPathBreakEnabled(bool enable) { mSim.GetCPU().SetPathBreakEnabled(enable); }
bool QVUISimulatorMachine::IsIllegalInsnsEnabled() { return mSim.GetCPU().AreIllegalInsnsEnabled(); }
void QVUISimulatorMachine::SetIllegalInsnsEnabled(bool enable) { mSim.GetCPU().SetIllegalInsnsEnabled(enable); }
bool QVUISimulatorMachine::IsStopOnBRKEnabled() { return mSim.GetCPU().GetStopOnBRK(); }
void QVUISimulatorMachine::SetStopOnBRKEnabled(bool enable) { mSim.GetCPU().SetStopOnBRK(enable); }

bool QVUISimulatorMachine::IsAccurateDiskTimingEnabled() {
    // The first drive answers for all of them, which holds as long as the setting is changed
    // through the setter below, since that writes the same value to each of the 15 interfaces.
    IQVDiskInterface* disk = mSim.GetDiskInterface(0);
    return disk && disk->IsAccurateSectorTimingEnabled();
}

void QVUISimulatorMachine::SetAccurateDiskTimingEnabled(bool enable) {
    for (int i = 0; i < 15; ++i) {
        if (IQVDiskInterface* disk = mSim.GetDiskInterface(i))
            disk->SetAccurateSectorTimingEnabled(enable);
    }
}

bool QVUISimulatorMachine::IsDiskSIOPatchEnabled() { return mSim.IsDiskSIOPatchEnabled(); }
void QVUISimulatorMachine::SetDiskSIOPatchEnabled(bool enable) { mSim.SetDiskSIOPatchEnabled(enable); }

void QVUISimulatorMachine::OpenDebugger() { QVUIDebuggerOpen(); }

// Six separate reads fill the outputs; pc is the only 16-bit one.
void QVUISimulatorMachine::GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) {
    QVCPUEmulator& cpu = mSim.GetCPU();
    pc = cpu.GetPC();
    a = cpu.GetA();
    x = cpu.GetX();
    y = cpu.GetY();
    s = cpu.GetS();
    p = cpu.GetP();
}

QVCompatHost QVUIMakeCompatHost(QVSimulator& sim) {
    QVCompatHost host;
    host.mpSimulator = &sim;
    // The image callback keeps this pointer, so the simulator has to outlive the returned host and
    // copies of it.
    QVSimulator* s = &sim;
    // The return type is spelled out because the branches return both pointers and nullptr, from
    // which the compiler could not deduce one type.
    host.mGetImage = [s](QVCompatMediaSource source) -> IQVImage* {
        switch (source) {
            case kQVCompatMediaSource_Disk1: return SimMachineDiskImage(*s, 0);
            case kQVCompatMediaSource_Cartridge0: return SimMachineCartridgeImage(*s, 0);
            case kQVCompatMediaSource_Cartridge1: return SimMachineCartridgeImage(*s, 1);
            case kQVCompatMediaSource_Tape: {
                QVCassetteEmulator* deck = SimMachineDeck(*s);
                return deck ? deck->GetImage() : nullptr;
            }
            case kQVCompatMediaSource_Program: return s->GetLoadingProgramImage();
            // Sources without a case here have no image, the same answer as an empty drive or
            // slot.
            default: return nullptr;
        }
    };
    host.mIsDynamicDisk = [](IQVImage& image) {
        // An image that offers no disk interface, such as a tape, counts as not dynamic.
        auto* disk = static_cast<IQVDiskImage*>(image.AsInterface(IQVDiskImage::kTypeID));
        return disk && disk->IsDynamic();
    };
    // The window handle and the last text are dropped; only the message itself becomes a notice.
    host.mShowWarning = [](KQGUIHandleType*, const wchar_t* text, const wchar_t*) {
        QVUIShowNotice(SimMachineNarrow(text));
    };
    // The engine's last argument is ignored and true is passed in its place, so a switch made for
    // compatibility always asks for the profile to switch too. SwitchHardwareMode of the class
    // passes its caller's choice on.
    host.mSwitchHardwareMode = [](KQGUIHandleType*, QVHardwareMode mode, bool) {
        return QVUISwitchHardwareMode(nullptr, mode, true);
    };
    host.mSwitchKernel = [](KQGUIHandleType*, uint64 id) { return QVUISwitchKernel(nullptr, id); };
    return host;
}
