/*
 * Prints the state of emulated devices and chips, and copies raw hard disk sectors to and from the
 * target's memory. Each command takes its arguments from the parser, finds its object through the
 * debugger's simulator, and either lets that object write its own status to the console or formats
 * values itself. Devices are found by tag or by interface ID, and the small helpers turn a missing
 * simulator or device into a null pointer, an error or a printed message. No state is kept between
 * commands, so each one looks its device up afresh.
 */
#include <debugger/commands/cmddevices.h>

#include <base/exception.h>
#include <chips/video/antic.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdtext.h>
#include <debugger/debuggercore.h>
#include <devices/cartridge/u1mb.h>
#include <core/deviceblock.h>
#include <devices/storage/idedrive.h>
#include <devices/storage/xelcf.h>
#include <machine/pbimanager.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>
#include <sio/fpaccel.h>
#include <sio/loaderservices.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace cmddevices {

// Null when the debugger has no simulator or the simulator returns no manager; callers test this
// one pointer for both cases.
QVDeviceManager* Devices() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    return sim ? sim->GetDeviceManager() : nullptr;
}

// The first device with the tag, hidden and internal ones included.
IQVDevice* ByTag(const char* tag) {
    QVDeviceManager* devices = Devices();
    return devices ? devices->GetDeviceByTag(tag, 0, false, false) : nullptr;
}

// The device's own status lines; nothing when it offers none.
void DumpDiagnostics(IQVDevice& device) {
    // AsInterface returns an untyped pointer, so the type in the cast has to be the one whose
    // kTypeID is asked for. The compiler can't catch a mismatch.
    if (auto* diag = static_cast<IQVDeviceDiagnostics*>(device.AsInterface(IQVDeviceDiagnostics::kTypeID))) {
        QVDebuggerConsoleOutput output;
        diag->DumpStatus(output);
    }
}

// The status of the device with the tag, or the absent text printed.
void DumpTagged(QVDebuggerCmdParser& parser, const char* tag, const char* absent) {
    // The argument list is closed before the look-up, so the commands that go through here take no
    // arguments whether or not the device exists.
    parser >> 0;
    if (IQVDevice* device = ByTag(tag))
        DumpDiagnostics(*device);
    else
        QVConsolePrintfImpl("%s", absent);
}

// Null covers three cases: no simulator, no board, and a board object of some other class, which
// the dynamic_cast rejects.
QVUltimate1MBEmulator* Ultimate() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    return sim ? dynamic_cast<QVUltimate1MBEmulator*>(sim->GetUltimate1MB()) : nullptr;
}

// Returns a reference, so the capture commands need no test of their own: a missing device and a
// device without the trace interface both end in the same exception.
IQVDevicePacketTrace& PacketTrace() {
    IQVDevice* device = ByTag("dragoncart");
    auto* trace = device ? static_cast<IQVDevicePacketTrace*>(device->AsInterface(IQVDevicePacketTrace::kTypeID))
                         : nullptr;
    if (!trace)
        throw KQException("No network emulation active.");
    return *trace;
}

// Runs f on the simulator after closing the argument list. Without a simulator the command ends
// silently instead of raising an error.
template<class F>
void OnSim(QVDebuggerCmdParser& parser, F f) {
    parser >> 0;
    if (QVSimulator* sim = QVGetDebuggerObject().GetSimulator())
        f(*sim);
}

}  // namespace cmddevices

// This command and the next three report a missing device as ordinary console text through
// DumpTagged; they raise no exception for it.
void QVConsoleCmdPCLink(QVDebuggerCmdParser& parser) {
    cmddevices::DumpTagged(parser, "pclink", "PCLink is not active.\n");
}

void QVConsoleCmdSID(QVDebuggerCmdParser& parser) {
    cmddevices::DumpTagged(parser, "slightsid", "SlightSID is not active.\n");
}

void QVConsoleCmdCovox(QVDebuggerCmdParser& parser) {
    cmddevices::DumpTagged(parser, "covox", "Covox is not active.\n");
}

void QVConsoleCmdCustom(QVDebuggerCmdParser& parser) {
    cmddevices::DumpTagged(parser, "custom", "Custom device is not active.\n");
}

void QVConsoleCmdKMKJZIDE(QVDebuggerCmdParser& parser) {
    parser >> 0;
    // Two tags share this command. The second is tried when the first is absent, so with both
    // present the "kmkjzide" device is the one shown.
    IQVDevice* device = cmddevices::ByTag("kmkjzide");
    if (!device)
        device = cmddevices::ByTag("kmkjzide2");
    if (device)
        cmddevices::DumpDiagnostics(*device);
    else
        QVConsolePrintfImpl("KMK/JZ IDE / IDEPlus is not active.\n");
}

void QVConsoleCmdSide3(QVDebuggerCmdParser& parser) {
    parser >> 0;
    IQVDevice* device = cmddevices::ByTag("side3");
    // Unlike the commands built on DumpTagged, a missing device is an exception here.
    if (!device)
        throw KQException("SIDE3 not enabled.");
    cmddevices::DumpDiagnostics(*device);
}

void QVConsoleCmdNetStat(QVDebuggerCmdParser& parser) {
    parser >> 0;
    // Asks for the device itself and not for its packet trace interface, so the status does not
    // depend on whether the device can capture packets.
    IQVDevice* device = cmddevices::ByTag("dragoncart");
    if (!device)
        throw KQException("No network emulation active.");
    cmddevices::DumpDiagnostics(*device);
}

void QVConsoleCmdNetPcap(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, true);
    parser >> path >> 0;
    // The look-up comes first and throws when there is no network device, so the confirmation
    // below is not printed for a capture that could not be started.
    cmddevices::PacketTrace().OpenPacketTrace(path.mPath.c_str());
    QVConsolePrintfImpl("Packet trace opened: %ls\n", path.mPath.c_str());
}

void QVConsoleCmdNetPcapClose(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmddevices::PacketTrace().ClosePacketTrace();
}

void QVConsoleCmdIDE(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVDeviceManager* devices = cmddevices::Devices();
    // The drive is found by interface and not by tag, so whichever device answers to this ID is
    // shown. GetInterface returns an untyped pointer, and the cast relies on the ID standing for
    // QVIDEEmulator.
    auto* ide = devices ? static_cast<QVIDEEmulator*>(devices->GetInterface(kQVDeviceIID_ATA)) : nullptr;
    if (!ide) {
        QVConsolePrintfImpl("IDE not active.\n");
        return;
    }
    QVDebuggerConsoleOutput output;
    ide->DumpStatus(output);
}

void QVConsoleCmdUltimate(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (QVUltimate1MBEmulator* board = cmddevices::Ultimate()) {
        QVDebuggerConsoleOutput output;
        board->DumpStatus(output);
    } else {
        QVConsolePrintfImpl("Ultimate1MB is not active.\n");
    }
}

void QVConsoleCmdDS1305(QVDebuggerCmdParser& parser) {
    parser >> 0;
    IQVDevice* side = cmddevices::ByTag("side");
    if (!side)
        side = cmddevices::ByTag("side2");
    QVUltimate1MBEmulator* board = cmddevices::Ultimate();
    // Either clock is enough. With both present each is printed under its own heading; the
    // exception is raised when neither is found.
    if (!side && !board)
        throw KQException("Neither SIDE nor Ultimate1MB are enabled.");
    if (side) {
        QVConsoleWrite("\nSIDE:\n");
        cmddevices::DumpDiagnostics(*side);
    }
    if (board) {
        QVConsoleWrite("\nUltimate1MB:\n");
        QVDebuggerConsoleOutput output;
        // Prints the board's clock alone, where ".ultimate" prints the status of the whole board.
        board->DumpRTCStatus(output);
    }
}

void QVConsoleCmdDMA(QVDebuggerCmdParser& parser) {
    cmddevices::OnSim(parser, [](QVSimulator& sim) { sim.GetAntic().DumpDMAPattern(); });
}

void QVConsoleCmdDMAMap(QVDebuggerCmdParser& parser) {
    cmddevices::OnSim(parser, [](QVSimulator& sim) { sim.GetAntic().DumpDMAActivityMap(); });
}

void QVConsoleCmdDMABuf(QVDebuggerCmdParser& parser) {
    cmddevices::OnSim(parser, [](QVSimulator& sim) { sim.GetAntic().DumpDMALineBuffer(); });
}

void QVConsoleCmdPBI(QVDebuggerCmdParser&) {
    // Arguments are ignored.
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    // A missing simulator and a missing bus manager both end the command without output.
    QVPBIManager* pbi = sim ? sim->GetPBIManager() : nullptr;
    if (!pbi)
        return;
    QVConsolePrintfImpl("PBI select register:   $%02X\n", pbi->GetSelectValue());
    QVConsolePrintfImpl("PBI math pack overlay: %s\n", pbi->IsROMOverlayActive() ? "enabled" : "disabled");
}

void QVConsoleCmdTape(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    auto* tape = sim ? dynamic_cast<QVCassetteEmulator*>(sim->GetCassette()) : nullptr;
    // The tests run in this order because IsLoaded can be called only once the cast has given a
    // deck. A missing deck and an empty one raise the same error.
    if (!tape || !tape->IsLoaded())
        throw KQException("No cassette tape mounted.");
    QVConsolePrintfImpl("Current position:  %u/%u (%.3fs / %.3fs)\n", tape->GetSamplePosition(),
                        tape->GetSampleLength(), (double)tape->GetPosition(), (double)tape->GetLength());
    // Play state, motor enable and motor movement are three separate queries, so the line can
    // show, for instance, "play / enabled / stopped".
    QVConsolePrintfImpl("Motor state:       %s / %s / %s\n", tape->IsPlaying() ? "play" : "stop",
                        tape->IsMotorEnabled() ? "enabled" : "disabled", tape->IsMotorRunning() ? "running" : "stopped");
}

void QVConsoleCmdDevices(QVDebuggerCmdParser&) {
    // Arguments are ignored.
    QVDeviceManager* devices = cmddevices::Devices();
    if (!devices)
        return;
    const kqfastvector<void*> list = devices->GetInterfaceList(0, false, false, true);
    for (void* p : list) {
        // The list holds untyped pointers. With an interface ID of 0 they are taken as IQVDevice
        // pointers, so another ID in the call above would need another cast here.
        IQVDevice* device = static_cast<IQVDevice*>(p);
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        KQStringW blurb;
        device->GetSettingsBlurb(blurb);
        // The definition, its tag and its name are each tested, since a null pointer must not
        // reach the %s and %ls below.
        const char* tag = info.mpDef && info.mpDef->mpTag ? info.mpDef->mpTag : "";
        const wchar_t* name = info.mpDef && info.mpDef->mpName ? info.mpDef->mpName : L"";
        // Stays empty when the device has no settings text, which avoids printing an empty pair of
        // brackets.
        KQStringW wrapped;
        if (!blurb.empty())
            wrapped = L" (" + blurb + L")";
        QVConsolePrintfImpl("%-10s  %ls%ls\n", tag, name, wrapped.c_str());
    }
}

void QVConsoleCmdDeviceInfo(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName tag(true);
    parser >> tag >> 0;
    IQVDevice* device = cmddevices::ByTag(tag.mName.c_str());
    if (!device)
        throw KQException("No device with tag: %s", tag.mName.c_str());
    // Does not go through DumpDiagnostics, which stays silent when the interface is missing. Here
    // the user named the device, so an unknown tag and a device without status get different
    // errors.
    auto* diag = static_cast<IQVDeviceDiagnostics*>(device->AsInterface(IQVDeviceDiagnostics::kTypeID));
    if (!diag)
        throw KQException("No additional info available for device: %s", tag.mName.c_str());
    QVDebuggerConsoleOutput output;
    diag->DumpStatus(output);
}

void QVConsoleCmdSIO(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch brief("b");
    parser >> brief >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    // The SIO parameter block occupies $0300-$030B. The reads go through the debug functions, and
    // the 16-bit fields are fetched as words.
    const uint8 device = sim->DebugReadByte(0x0300), unit = sim->DebugReadByte(0x0301),
                command = sim->DebugReadByte(0x0302), status = sim->DebugReadByte(0x0303),
                timeout = sim->DebugReadByte(0x0306);
    const uint16 buffer = sim->DebugReadWord(0x0304), length = sim->DebugReadWord(0x0308),
                 aux = sim->DebugReadWord(0x030A);
    if (!brief.mbPresent) {
        QVConsolePrintfImpl("DDEVIC    Device ID   = $%02X\n", device);
        QVConsolePrintfImpl("DUNIT     Device unit = $%02X\n", unit);
        QVConsolePrintfImpl("DCOMND    Command     = $%02X\n", command);
        QVConsolePrintfImpl("DSTATS    Status      = $%02X\n", status);
        QVConsolePrintfImpl("DBUFHI/LO Buffer      = $%04X\n", buffer);
        QVConsolePrintfImpl("DTIMLO    Timeout     = $%02X\n", timeout);
        QVConsolePrintfImpl("DBYTHI/LO Length      = $%04X\n", length);
        QVConsolePrintfImpl("DAUXHI/LO Sector      = $%04X\n", aux);
        return;
    }
    KQStringA line;
    line.sprintf("SIO: Device $%02X:%02X, Command $%02X:$%04X", device, unit, command, aux);
    static const char* const kDirection[4] = {nullptr, ", Read ", ", Write", ", R/W  "};
    // The top two bits of the status byte give the direction: $40 is index 1, a read; $80 is index
    // 2, a write; $C0 is both. At index 0 the null entry leaves out the length and buffer, as no
    // data is transferred.
    if (const char* direction = kDirection[status >> 6]) {
        line += direction;
        line.append_sprintf(" len $%04X -> $%04X", length, buffer);
    }
    line += '\n';
    QVConsoleWrite(line.c_str());
}

void QVConsoleCmdCIODevs(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (!sim)
        return;
    QVDebugger& dbg = QVGetDebuggerObject();
    QVConsolePrintfImpl("Device  Handler table address\n");
    for (uint32 i = 0; i < 15; ++i) {
        // An entry is three bytes, the device letter and then the handler's address: entry 2
        // starts at $0320 and its address is at $0321.
        const uint16 entry = (uint16)(0x031A + 3 * i);
        const uint8 letter = sim->DebugReadByte(entry);
        // The first unprintable letter ends the list, so entries beyond a gap are not shown.
        if (letter < 0x20 || letter > 0x7E)
            break;
        QVConsolePrintfImpl("  %c:    %s\n", (char)letter,
                            dbg.GetAddressText(sim->DebugReadWord((uint16)(entry + 1)), true, true).c_str());
    }
}

void QVConsoleCmdFPAccel(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch enable("e"), disable("d");
    // The switches are read first because they decide whether an address is expected. The list can
    // be closed only after that, so the order of these steps matters.
    parser >> enable >> disable;
    if (enable.mbPresent && disable.mbPresent)
        throw KQException("-d and -e switches are mutually exclusive.");
    // Declared outside the condition because mbValid is tested further down: without a switch the
    // address is not parsed, and the command lists the hooks.
    QVDebuggerCmdExprAddr address(true);
    if (enable.mbPresent || disable.mbPresent)
        parser >> address;
    parser >> 0;

    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    auto* accel = sim ? dynamic_cast<IQVHLEFPAccelerator*>(sim->GetFPAccelerator()) : nullptr;
    if (!accel)
        throw KQException("Floating-point acceleration is not enabled.");
    if (address.mbValid) {
        // One flag is enough for both switches: they exclude each other, so an address without
        // "-e" means "-d".
        const std::string message = QVFPAcceleratorDebugCommand(*sim, &address.mValue, enable.mbPresent);
        QVConsoleWrite(message.c_str());
        return;
    }
    std::vector<std::pair<uint32, bool>> hooks;
    accel->ListHooks(hooks);
    // Pairs sort by address first, so the hooks are listed in address order.
    std::sort(hooks.begin(), hooks.end());
    QVDebugger& dbg = QVGetDebuggerObject();
    for (const auto& [hookAddress, enabled] : hooks)
        QVConsolePrintfImpl("%-20s  %s\n", dbg.GetAddressText(hookAddress, false, true).c_str(),
                            enabled ? "enabled" : "disabled");
}

namespace cmddevices {

constexpr uint32 kIDESectorSize = 512;

// Null when there is no simulator, no device manager or no device with the interface.
QVIDEEmulator* IDE() {
    QVDeviceManager* devices = Devices();
    return devices ? static_cast<QVIDEEmulator*>(devices->GetInterface(kQVDeviceIID_ATA)) : nullptr;
}

// The address k bytes on, within the address's own space.
uint32 Offset(uint32 address, uint32 k) { return (address & 0xFF000000) | ((address + k) & 0xFFFFFF); }

// The switch, the LBA and the address of ".ide_rdsec" and ".ide_wrsec"; no drive (after
// printing so) when no IDE drive is attached.
struct IDETransfer {
    // Null means that the message has been printed and the caller has to return without using the
    // transfer.
    QVIDEEmulator* mpDrive;
    bool mbLowBytes;
    uint32 mLBA;
    uint32 mAddress;
};

// Parses everything before it looks for the drive, so a mistyped command is reported as such even
// when no drive is attached.
IDETransfer TakeIDETransfer(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch lowBytes("l");
    QVDebuggerCmdExprNum lba(true, false, 0, 0x7FFFFFFF);
    QVDebuggerCmdExprAddr address(true);
    parser >> lowBytes >> lba >> address >> 0;
    // The initialisers follow the order of the fields in IDETransfer. The LBA's upper limit of
    // $7FFFFFFF fits a signed int, so the cast keeps its value.
    IDETransfer t{IDE(), lowBytes.mbPresent, (uint32)lba.mValue, address.mValue};
    if (!t.mpDrive)
        QVConsolePrintfImpl("IDE not active.\n");
    return t;
}

}  // namespace cmddevices

void QVConsoleCmdIDEDumpSec(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch lowBytes("l");
    QVDebuggerCmdExprNum lba(true, false, 0, 0x7FFFFFFF);
    parser >> lowBytes >> lba >> 0;

    uint8 buf[cmddevices::kIDESectorSize] = {};
    // An IDE drive takes precedence; the block device is used when there is none.
    if (QVIDEEmulator* ide = cmddevices::IDE()) {
        ide->DebugReadSector((uint32)lba.mValue, buf, sizeof buf);
    } else {
        QVDeviceManager* devices = cmddevices::Devices();
        auto* block = devices ? static_cast<IQVBlockDevice*>(devices->GetInterface(IQVBlockDevice::kTypeID)) : nullptr;
        if (!block) {
            QVConsolePrintfImpl("No IDE or block device active.\n");
            return;
        }
        // The block device reads whatever it is asked: the LBA is checked as the drive does.
        if ((uint32)lba.mValue >= block->GetSectorCount())
            throw KQException("Invalid LBA %u.", (uint32)lba.mValue);
        block->ReadSectors(buf, (uint32)lba.mValue, 1);
    }
    // With "-l" the loops below step over the odd bytes, so each row shows 16 bytes instead of 32.
    const uint32 step = lowBytes.mbPresent ? 2 : 1;
    KQStringA line;
    for (uint32 k = 0; k < 16; ++k) {
        const uint8* p = buf + 32 * k;
        line.clear();
        // The offset counts the bytes shown, not those of the sector: row 5 is labelled 050 with
        // "-l" and 0a0 without it.
        line.append_sprintf("%03x:", lowBytes.mbPresent ? 16 * k : 32 * k);
        for (uint32 i = 0; i < 32; i += step)
            line.append_sprintf(" %02X", p[i]);
        line += " |";
        for (uint32 i = 0; i < 32; i += step)
            line += (p[i] >= 0x20 && p[i] < 0x7F) ? (char)p[i] : '.';
        line += "|\n";
        QVConsoleWrite(line.c_str());
    }
}

void QVConsoleCmdIDEReadSec(QVDebuggerCmdParser& parser) {
    const cmddevices::IDETransfer t = cmddevices::TakeIDETransfer(parser);
    if (!t.mpDrive)
        return;
    uint8 buf[cmddevices::kIDESectorSize];
    t.mpDrive->DebugReadSector(t.mLBA, buf, sizeof buf);
    // Needs no null test, since the drive was reached through this same simulator.
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    const uint32 step = t.mbLowBytes ? 2 : 1;
    // i walks the sector and k the target memory. With "-l" sector byte 6 goes to address + 3, so
    // 256 contiguous bytes are written instead of 512.
    for (uint32 i = 0, k = 0; i < sizeof buf; i += step, ++k)
        sim->DebugGlobalWriteByte(cmddevices::Offset(t.mAddress, k), buf[i]);
}

void QVConsoleCmdIDEWriteSec(QVDebuggerCmdParser& parser) {
    const cmddevices::IDETransfer t = cmddevices::TakeIDETransfer(parser);
    if (!t.mpDrive)
        return;
    uint8 buf[cmddevices::kIDESectorSize];
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    if (t.mbLowBytes) {
        // Reads 256 bytes and spreads them over the even positions. The odd ones become $FF, so
        // the whole sector is replaced: reading with "-l" and writing back with "-l" does not
        // restore its odd bytes.
        for (uint32 k = 0; k < sizeof buf / 2; ++k) {
            buf[2 * k] = sim->DebugGlobalReadByte(cmddevices::Offset(t.mAddress, k));
            buf[2 * k + 1] = 0xFF;
        }
    } else {
        for (uint32 k = 0; k < sizeof buf; ++k)
            buf[k] = sim->DebugGlobalReadByte(cmddevices::Offset(t.mAddress, k));
    }
    // The buffer is filled completely before the drive is touched, so the sector is written in one
    // call.
    t.mpDrive->DebugWriteSector(t.mLBA, buf, sizeof buf);
}
