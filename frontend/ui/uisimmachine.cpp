#include <frontend/ui/uisimmachine.h>

#include <base/exception.h>
#include <core/resources.h>
#include <frontend/ui/uirecord.h>
#include <machine/firmware.h>

namespace {

[[noreturn]] void SimMachineUnavailable(const char* what) {
    throw KQException("%s is not available in this build.", what);
}

std::vector<uint8> SimMachineBytes(const kqfastvector<uint8>& bytes) {
    return std::vector<uint8>(bytes.begin(), bytes.end());
}

}  // namespace

void QVUISimulatorMachine::UnloadAll(uint32 kinds) { mSim.UnloadAll(kinds); }
bool QVUISimulatorMachine::Load(QVMediaLoadContext& context) { return mSim.Load(context); }

bool QVUISimulatorMachine::LoadCartridge(uint32 slot, const wchar_t* path, QVCartLoadContext& context) {
    return mSim.LoadCartridge(slot, path, &context);
}

void QVUISimulatorMachine::MountDisk(uint32 drive, const wchar_t* path, QVMediaWriteMode mode) {
    QVImageLoadContext context;
    context.mLoadType = kQVImageType_Disk;
    context.mLoadIndex = (sint32)drive;
    mSim.Load(path, mode, &context);
}

// The disk interface does not report its write mode: the options' default applies.
bool QVUISimulatorMachine::GetDiskInterfaceWriteMode(uint32, QVMediaWriteMode&) { return false; }

bool QVUISimulatorMachine::LoadState(const wchar_t*) { SimMachineUnavailable("Loading save states"); }
void QVUISimulatorMachine::SaveState(const wchar_t*) { SimMachineUnavailable("Saving save states"); }
void QVUISimulatorMachine::ColdReset() { mSim.ColdReset(); }
void QVUISimulatorMachine::WarmReset() { mSim.WarmReset(); }
void QVUISimulatorMachine::Resume() { mSim.Resume(); }
void QVUISimulatorMachine::Pause() { mSim.Pause(); }

void QVUISimulatorMachine::GetDirtyStorage(std::vector<uint32>& ids) {
    kqfastvector<QVStorageId> list;
    mSim.GetDirtyStorage(list, 0xFF);
    ids.assign(list.begin(), list.end());
}

void QVUISimulatorMachine::SaveStorage(uint32 id, const wchar_t* path) { mSim.SaveStorage(id, path); }
void QVUISimulatorMachine::WriteTape(IKQRandomAccessStream&, bool) { SimMachineUnavailable("Saving tapes"); }
void QVUISimulatorMachine::LoadTapeAndPlay(const wchar_t*) { SimMachineUnavailable("The cassette deck"); }
void QVUISimulatorMachine::AnalyzeTape(const wchar_t*, IKQStream&) { SimMachineUnavailable("Tape analysis"); }
void QVUISimulatorMachine::SaveCartridge(const wchar_t*, bool) { SimMachineUnavailable("Saving cartridges"); }

// The hardware switch without settings profiles: media go when the 5200 comes or goes.
bool QVUISimulatorMachine::SwitchHardwareMode(QVHardwareMode mode, bool) {
    const QVHardwareMode current = mSim.GetHardwareMode();
    if (current == mode)
        return true;
    if (current == kQVHardwareMode_5200 || mode == kQVHardwareMode_5200)
        mSim.UnloadAll(kQVUnloadKind_Disks | kQVUnloadKind_Cartridges | kQVUnloadKind_Tape);
    mSim.SetHardwareMode(mode);
    if (mode == kQVHardwareMode_5200) {
        mSim.LoadCartridge5200Default();
        mSim.SetMemoryMode(kQVMemoryMode_16K);
        mSim.SetVideoStandard(kQVVideoStandard_NTSC);
    }
    mSim.ColdReset();
    return true;
}

void QVUISimulatorMachine::OpenCartridgeMapperDialog(uint32, const wchar_t*, uint32, bool,
                                                     const std::vector<uint8>&, uint32) {
    SimMachineUnavailable("Choosing a cartridge mapper");
}

bool QVUISimulatorMachine::StartAudioRecording(const wchar_t* path, bool raw) {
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

void QVUISimulatorMachine::ConvertSAPToPlayer(const wchar_t*, const wchar_t*) {
    SimMachineUnavailable("SAP conversion");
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
    if (id == 225 && !QVLoadMiscResource((int)id, bytes))
        return std::vector<uint8>(kSimMachineROMSetReadme, kSimMachineROMSetReadme + sizeof kSimMachineROMSetReadme - 1);
    if (!QVLoadMiscResource((int)id, bytes))
        throw KQException("Built-in resource %u is missing.", id);
    return SimMachineBytes(bytes);
}

std::vector<uint8> QVUISimulatorMachine::LoadInternalFirmware(uint32 id) {
    kqfastvector<uint8> bytes;
    if (!QVLoadInternalFirmware(id, nullptr, 0, 0, nullptr, nullptr, &bytes, nullptr))
        throw KQException("Built-in firmware %u is missing.", id);
    return SimMachineBytes(bytes);
}

QVHardwareMode QVUISimulatorMachine::GetHardwareMode() { return mSim.GetHardwareMode(); }
void QVUISimulatorMachine::SetHardwareMode(QVHardwareMode mode) { mSim.SetHardwareMode(mode); }
QVMemoryMode QVUISimulatorMachine::GetMemoryMode() { return mSim.GetMemoryMode(); }
void QVUISimulatorMachine::SetMemoryMode(QVMemoryMode mode) { mSim.SetMemoryMode(mode); }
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

void QVUISimulatorMachine::GetCPURegisters(uint16& pc, uint8& a, uint8& x, uint8& y, uint8& s, uint8& p) {
    QVCPUEmulator& cpu = mSim.GetCPU();
    pc = cpu.GetPC();
    a = cpu.GetA();
    x = cpu.GetX();
    y = cpu.GetY();
    s = cpu.GetS();
    p = cpu.GetP();
}
