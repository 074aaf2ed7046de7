// The device and chip status commands over fake devices in the machine's device manager: which
// device each command reaches (hidden and internal ones included), the absent texts printed or
// raised, the device list, the operating system's SIO block and CIO table, the parallel bus, the
// math pack hooks and the packet capture, and the Ethernet cartridge behind its commands.
#include "debuggercmdtest.h"

#include <debugger/commands/cmddevices.h>

#include <base/exception.h>
#include <chips/video/antic.h>
#include <core/device.h>
#include <core/deviceblock.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/u1mb.h>
#include <devices/storage/idedrive.h>
#include <devices/storage/xelcf.h>
#include <network/dragoncart.h>
#include <sio/loaderservices.h>
#include <support/testfiles.h>

#include <filesystem>
#include <string>
#include <vector>

namespace debuggercmddevices_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;
using debuggertest::ChipDevice;

// Status lines that name the device.
class FakeDiagnostics final : public IQVDeviceDiagnostics {
public:
    explicit FakeDiagnostics(std::string name) : mName(std::move(name)) {}
    void DumpStatus(QVConsoleOutput& output) override {
        output("%s status", mName.c_str());
        output("second line");
    }
    std::string mName;
};

// Stands in for a capture-capable device: it keeps the last path accepted and counts the closes,
// so a test can tell whether a command reached the device or stopped at its own argument check.
class FakePacketTrace final : public IQVDevicePacketTrace {
public:
    void OpenPacketTrace(const wchar_t* path) override {
        // The one refused path throws before mOpen is assigned, so a failed open leaves the
        // earlier path in place. PacketCapture relies on this when it checks mOpen after the
        // refusal.
        if (!wcscmp(path, L"/nonexistent/x.pcap"))
            throw KQException("Cannot create file '%ls'.", path);
        mOpen = path;
    }
    void ClosePacketTrace() override { ++mCloses; }
    std::wstring mOpen;
    int mCloses = 0;
};

// Status lines as a device writes them, one per line.
struct CapturedLines final : QVConsoleOutput {
    // The newline is added here because a device hands over bare lines. With it, the collected
    // text can be compared directly with what RunLine returns for a command.
    void WriteLine(const char* line) override { mText += std::string(line) + "\n"; }
    std::string mText;
};

// A device with a settings blurb.
class BlurbDevice final : public QVDevice {
public:
    BlurbDevice(const QVDeviceDefinition* def, const wchar_t* blurb) : mpDef(def), mBlurb(blurb) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = mpDef; }
    void GetSettingsBlurb(KQStringW& text) override { text = mBlurb.c_str(); }
    const QVDeviceDefinition* mpDef;
    std::wstring mBlurb;
};

class DebuggerCmdDevices : public CommandMachine {
protected:
    IQVSimulatorServiceFactory& Factory() override { return mLoaderFactory; }

    // The base builds the machine first, since Dbg() needs it. The final TakeOut throws away
    // whatever the start and the break printed, so the first command's output is compared from an
    // empty buffer.
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }
    // With a null diag the device exists under its tag but offers no diagnostics, which is a
    // different case from an absent device. The caller keeps ownership of diag, and the object
    // must outlive the commands that use it.
    ChipDevice* AddTagged(const QVDeviceDefinition& def, FakeDiagnostics* diag) {
        ChipDevice* d = AddDevice(new ChipDevice(&def));
        // The map holds pointers to unrelated types under interface ids, so the cast stores the
        // address of exactly the interface that the id names.
        if (diag)
            d->mChips[IQVDeviceDiagnostics::kTypeID] = static_cast<IQVDeviceDiagnostics*>(diag);
        return d;
    }
    // Writes the bytes to consecutive addresses starting at address, as the CPU sees memory.
    // Two-byte values must therefore be listed low byte first.
    void Poke(uint16 address, std::initializer_list<uint8> bytes) {
        std::vector<uint8> v(bytes);
        Dbg().WriteMemoryCPU(address, v.data(), (uint32)v.size());
    }

    // The main CPU's target, the math pack accelerator and the Ultimate1MB board.
    class LoaderFactory final : public IQVSimulatorServiceFactory {
    public:
        IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
        // MathPackHooks depends on this override: after SetFPPatchEnabled(true) it requires
        // GetFPAccelerator() to return an object.
        IQVSimulatorService* CreateFPAccelerator(QVCPUEmulator* cpu) override {
            return QVCreateFPAcceleratorService(cpu);
        }
        // Supplies the real board, which TheUltimate1MBBoardAndItsClock casts back to its concrete
        // class.
        IQVUltimate1MB* CreateUltimate1MB() override { return QVCreateUltimate1MB(); }
    };
    LoaderFactory mLoaderFactory;
};

// Runs on a machine to which the test has added no device. Printed messages and raised errors both
// arrive as text ending in a newline, so one table covers them. The rows with an extra word also
// fix an order: ".pclink x" complains about the argument and not about the missing device, so
// arguments are checked first.
TEST_F(DebuggerCmdDevices, AbsentDevicesPrintOrRaise) {
    const Line lines[] = {
        {".pclink", "PCLink is not active.\n"},
        {".ide", "IDE not active.\n"},
        {".ds1305", "Neither SIDE nor Ultimate1MB are enabled.\n"},
        {".side3", "SIDE3 not enabled.\n"},
        {".sid", "SlightSID is not active.\n"},
        {".covox", "Covox is not active.\n"},
        {".custom", "Custom device is not active.\n"},
        {".ultimate", "Ultimate1MB is not active.\n"},
        {".kmkjzide", "KMK/JZ IDE / IDEPlus is not active.\n"},
        {".netstat", "No network emulation active.\n"},
        {".netpcap x.pcap", "No network emulation active.\n"},
        {".netpcapclose", "No network emulation active.\n"},
        {".tape", "No cassette tape mounted.\n"},
        {".device_info nosuch", "No device with tag: nosuch\n"},
        {".device_info", "Name parameter required.\n"},
        {".pclink x", "Extraneous argument: x\n"},
        {".ide x", "Extraneous argument: x\n"},
        {".sid x", "Extraneous argument: x\n"},
        {".netstat x", "Extraneous argument: x\n"},
        {".dma x", "Extraneous argument: x\n"},
        {".ciodevs x", "Extraneous argument: x\n"},
        {".tape x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
}

// Hidden and internal devices are found by tag like any other.
const QVDeviceDefinition kPCLink{"pclink", nullptr, L"PCLink", nullptr, QVDeviceDefinition::kFlag_Hidden};
const QVDeviceDefinition kSID{"slightsid", nullptr, L"SlightSID", nullptr, 0};
const QVDeviceDefinition kCovox{"covox", nullptr, L"Covox", nullptr, QVDeviceDefinition::kFlag_Internal};
const QVDeviceDefinition kCustom{"custom", nullptr, L"Custom device", nullptr, 0};
// This tag and the next one belong to the same command, .kmkjzide, which prefers the plain
// "kmkjzide" tag when both devices are present.
const QVDeviceDefinition kKMK2{"kmkjzide2", nullptr, L"IDEPlus 2.0", nullptr, 0};
const QVDeviceDefinition kKMK{"kmkjzide", nullptr, L"KMK/JZ IDE", nullptr, 0};
const QVDeviceDefinition kSide3{"side3", nullptr, L"SIDE3", nullptr, 0};
// Like the pair above, "side2" and "side" share a command: .ds1305 reports one of them and prefers
// "side".
const QVDeviceDefinition kSide2{"side2", nullptr, L"SIDE 2", nullptr, 0};
const QVDeviceDefinition kSide{"side", nullptr, L"SIDE", nullptr, 0};
const QVDeviceDefinition kDragon{"dragoncart", nullptr, L"DragonCart", nullptr, 0};
const QVDeviceDefinition kDisk{"diskdrive", nullptr, L"Disk drive", nullptr, 0};

// The devices pile up as the loop runs, so each command must pick its own one out from those added
// earlier. Every case is tried twice, first without and then with diagnostics.
TEST_F(DebuggerCmdDevices, EachTagReachesItsDevice) {
    struct Case {
        const QVDeviceDefinition* mpDef;
        const char* mCommand;
    };
    const Case cases[] = {
        {&kPCLink, ".pclink"}, {&kSID, ".sid"},     {&kCovox, ".covox"},     {&kCustom, ".custom"},
        {&kKMK2, ".kmkjzide"}, {&kSide3, ".side3"}, {&kDragon, ".netstat"},
    };
    // Held through unique_ptr because the devices keep raw pointers to the fakes. When the vector
    // grows it moves the smart pointers, while the fakes stay where they are.
    std::vector<std::unique_ptr<FakeDiagnostics>> diags;
    for (const Case& c : cases) {
        // Without diagnostics the device prints nothing.
        ChipDevice* d = AddTagged(*c.mpDef, nullptr);
        EXPECT_EQ(RunLine(c.mCommand), "") << c.mCommand;
        diags.push_back(std::make_unique<FakeDiagnostics>(c.mpDef->mpTag));
        // The interface is added after the device has joined the machine and after the command has
        // run once, so the second run passes only if the command asks the device again each time.
        d->mChips[IQVDeviceDiagnostics::kTypeID] = static_cast<IQVDeviceDiagnostics*>(diags.back().get());
        EXPECT_EQ(RunLine(c.mCommand), std::string(c.mpDef->mpTag) + " status\nsecond line\n") << c.mCommand;
        // The general command must give the same text as the dedicated one. For the tag
        // "slightsid", both .sid and .device_info slightsid print "slightsid status" and then
        // "second line".
        EXPECT_EQ(RunLine(std::string(".device_info ") + c.mpDef->mpTag),
                  std::string(c.mpDef->mpTag) + " status\nsecond line\n");
    }
    // The first IDE/IDEPlus tag wins over the second.
    FakeDiagnostics kmk("kmkjzide");
    // This device joins after the "kmkjzide2" one, so its win comes from the order in which the
    // command tries the tags and not from the order of the device list.
    AddTagged(kKMK, &kmk);
    EXPECT_EQ(RunLine(".kmkjzide"), "kmkjzide status\nsecond line\n");
    // Here the two kinds of command differ. A dedicated command prints nothing for a device
    // without diagnostics, while .device_info says that there is no information.
    AddTagged(kDisk, nullptr);
    EXPECT_EQ(RunLine(".device_info diskdrive"), "No additional info available for device: diskdrive\n");
}

// First "side2" alone answers, then "side" is added and takes its place. The expected text has a
// single SIDE section each time, so the two devices are alternatives and are not listed together.
TEST_F(DebuggerCmdDevices, ClockOfTheSIDE) {
    FakeDiagnostics side2("side2");
    AddTagged(kSide2, &side2);
    EXPECT_EQ(RunLine(".ds1305"), "\nSIDE:\nside2 status\nsecond line\n");
    FakeDiagnostics side("side");
    AddTagged(kSide, &side);
    EXPECT_EQ(RunLine(".ds1305"), "\nSIDE:\nside status\nsecond line\n");
    EXPECT_EQ(RunLine(".ds1305 1"), "Extraneous argument: 1\n");
}

TEST_F(DebuggerCmdDevices, TheUltimate1MBBoardAndItsClock) {
    Sim().SetUltimate1MBEnabled(true);
    // The simulator returns the interface, while the two dump methods used below are called on the
    // concrete class. A null result from the cast ends the test here.
    auto* board = dynamic_cast<QVUltimate1MBEmulator*>(Sim().GetUltimate1MB());
    ASSERT_TRUE(board);
    CapturedLines status, clock;
    // The expected text comes from the board itself, so the test checks which dump each command
    // selects and leaves the wording to the board.
    board->DumpStatus(status);
    board->DumpRTCStatus(clock);
    // Without these two checks, empty dumps would match a command that prints nothing.
    ASSERT_FALSE(status.mText.empty());
    ASSERT_FALSE(clock.mText.empty());
    EXPECT_EQ(RunLine(".ultimate"), status.mText);
    EXPECT_EQ(RunLine(".ds1305"), "\nUltimate1MB:\n" + clock.mText);
    FakeDiagnostics side("side");
    AddTagged(kSide, &side);
    // Unlike the two SIDE tags, a SIDE and the Ultimate1MB are both reported, the SIDE first. Each
    // section opens with its own blank line and heading.
    EXPECT_EQ(RunLine(".ds1305"), "\nSIDE:\nside status\nsecond line\n\nUltimate1MB:\n" + clock.mText);
    EXPECT_EQ(RunLine(".ultimate x"), "Extraneous argument: x\n");
}

TEST_F(DebuggerCmdDevices, TheDeviceListLeavesOutOnlyInternalDevices) {
    // What the bare machine lists is taken as a prefix, so the test does not depend on which
    // devices are there from the start. The new ones must follow it in the order they were added.
    const std::string before = RunLine(".devices");
    AddTagged(kPCLink, nullptr);   // hidden
    AddTagged(kCovox, nullptr);    // internal
    AddTagged(kSID, nullptr);
    // The tag has 12 letters, more than the column holds. Shorter tags are padded to 10 characters
    // and followed by two spaces, so "pclink" gets six spaces; this one is not cut and still gets
    // its two.
    const QVDeviceDefinition kLongTag{"averylongtag", nullptr, L"Long", nullptr, 0};
    AddDevice(new BlurbDevice(&kLongTag, L"8 MB, read-only"));
    // Extra words are ignored by this command. The covox device has no line in the expected text,
    // and the settings blurb appears in parentheses only for the device that supplies one.
    EXPECT_EQ(RunLine(".devices any words"), before +
                                                 "pclink      PCLink\n"
                                                 "slightsid   SlightSID\n"
                                                 "averylongtag  Long (8 MB, read-only)\n");
}

TEST_F(DebuggerCmdDevices, IDEStatusOfTheFirstController) {
    QVIDEEmulator ide;
    const QVDeviceDefinition kMyIDE{"myide", nullptr, L"MyIDE", nullptr, 0};
    ChipDevice* d = AddDevice(new ChipDevice(&kMyIDE));
    // The emulator is offered under the ATA interface id, without diagnostics on the device. The
    // status must therefore come from the emulator, whose own dump is the expected text.
    d->mChips[kQVDeviceIID_ATA] = &ide;
    CapturedLines own;
    ide.DumpStatus(own);
    ASSERT_FALSE(own.mText.empty());
    EXPECT_EQ(RunLine(".ide"), own.mText);
}

TEST_F(DebuggerCmdDevices, PacketCapture) {
    FakePacketTrace trace;
    ChipDevice* d = AddTagged(kDragon, nullptr);
    // A cartridge that offers no packet trace is reported in the same words as no cartridge at
    // all.
    RunTranscript({{".netpcap x.pcap", "No network emulation active.\n"}});
    d->mChips[IQVDevicePacketTrace::kTypeID] = static_cast<IQVDevicePacketTrace*>(&trace);
    // The rows run in order against one fake. A missing path and an extra word are refused by the
    // command itself, while the text of the second row is the device's own exception passed on.
    const Line lines[] = {
        {".netpcap /tmp/cap.pcap", "Packet trace opened: /tmp/cap.pcap\n"},
        {".netpcap /nonexistent/x.pcap", "Cannot create file '/nonexistent/x.pcap'.\n"},
        {".netpcap", "Path parameter required.\n"},
        {".netpcapclose", ""},
        {".netpcapclose x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
    EXPECT_EQ(trace.mOpen, L"/tmp/cap.pcap");
    // Two close commands were entered, but the one with an extra word never reached the device, so
    // the count is one.
    EXPECT_EQ(trace.mCloses, 1);
}

// The real cartridge behind the three network commands: the connection table, a capture
// opened and closed on disk, and the file layer's refusal.
TEST_F(DebuggerCmdDevices, TheEthernetCartridgeThroughItsCommands) {
    auto* cart = new QVDeviceDragonCart;
    QVPropertySet props;
    props.SetString("access", L"none");
    // The settings are applied before the cartridge joins the machine, so that it starts with them
    // already in place.
    cart->SetSettings(props);
    AddDevice(cart);
    // The network segment must exist before the commands run. Without it the checks below would
    // say nothing about the cartridge's network side.
    ASSERT_NE(cart->GetCore().GetSegment(), nullptr);
    // No connection has been made, so the table consists of its heading alone.
    EXPECT_EQ(RunLine(".netstat"),
              "  Proto  Local address          Foreign address        State        NAT host address         NAT "
              "remote address\n");
    QVTestTempDir dir{"qvnetpcap"};
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "cap.pcap";
    EXPECT_EQ(RunLine(".netpcap " + path), "Packet trace opened: " + path + "\n");
    EXPECT_TRUE(cart->GetCore().IsCapturing());
    EXPECT_EQ(RunLine(".netpcapclose"), "");
    EXPECT_FALSE(cart->GetCore().IsCapturing());
    // A pcap file starts with a 24-byte global header, so this size means a valid start and no
    // packets. The size is read after the close, when the header has reached the disk.
    EXPECT_EQ(std::filesystem::file_size(path), 24u);
    // The slash binds tighter than the plus, so the path is joined first and then appended to the
    // command. The subdirectory does not exist, which makes the open fail.
    EXPECT_EQ(RunLine(".netpcap " + dir / "none/x.pcap"),
              "Cannot open file '" + dir / "none/x.pcap" + "': No such file or directory\n");
    EXPECT_FALSE(cart->GetCore().IsCapturing());
}

TEST_F(DebuggerCmdDevices, SIOControlBlock) {
    // The 12 bytes fill $0300 to $030B, with words stored low byte first: $00 $04 is buffer $0400,
    // $80 $00 is length $0080 and $68 $01 is sector $0168. The byte after the timeout, at $0307,
    // is not shown by the command.
    Poke(0x0300, {0x31, 0x01, 0x52, 0x40, 0x00, 0x04, 0x07, 0x00, 0x80, 0x00, 0x68, 0x01});
    RunTranscript({{".sio",
                    "DDEVIC    Device ID   = $31\n"
                    "DUNIT     Device unit = $01\n"
                    "DCOMND    Command     = $52\n"
                    "DSTATS    Status      = $40\n"
                    "DBUFHI/LO Buffer      = $0400\n"
                    "DTIMLO    Timeout     = $07\n"
                    "DBYTHI/LO Length      = $0080\n"
                    "DAUXHI/LO Sector      = $0168\n"},
                   {".sio -b", "SIO: Device $31:01, Command $52:$0168, Read  len $0080 -> $0400\n"},
                   {".sio -b x", "Extraneous argument: x\n"}});
    // The top two bits of the status choose the wording: $40 is a read, $80 a write, $C0 both and
    // neither bit means no transfer, which also drops the length and buffer. The $3F row sets the
    // six lower bits to show that they have no effect.
    const std::pair<uint8, const char*> kinds[] = {
        {0x00, "SIO: Device $31:01, Command $52:$0168\n"},
        {0x3F, "SIO: Device $31:01, Command $52:$0168\n"},
        {0x80, "SIO: Device $31:01, Command $52:$0168, Write len $0080 -> $0400\n"},
        {0xC0, "SIO: Device $31:01, Command $52:$0168, R/W   len $0080 -> $0400\n"},
    };
    for (const auto& [status, text] : kinds) {
        // Only the status byte is replaced; the rest of the block is still the one written at the
        // start.
        Poke(0x0303, {status});
        EXPECT_EQ(RunLine(".sio -b"), text) << (int)status;
    }
}

TEST_F(DebuggerCmdDevices, CIOHandlerTable) {
    // Each entry takes three bytes: the device letter, then the handler address low byte first, so
    // 'P' $30 $E4 is P: at $E430. The zero in the place of the fourth letter ends the list.
    Poke(0x031A, {'P', 0x30, 0xE4, 'C', 0x40, 0xE4, 'E', 0x00, 0xE4, 0x00, 0x00, 0x00});
    const std::string header = "Device  Handler table address\n";
    // The debugger's own formatter builds the expected addresses, so any symbol it adds to an
    // address matches as well.
    const auto text = [&](uint16 a) { return std::string(Dbg().GetAddressText(a, true, true).c_str()); };
    EXPECT_EQ(RunLine(".ciodevs"),
              header + "  P:    " + text(0xE430) + "\n  C:    " + text(0xE440) + "\n  E:    " + text(0xE400) + "\n");
    // Ties the formatter to a literal value. Otherwise a wrong address text would appear on both
    // sides and still compare equal.
    EXPECT_EQ(text(0xE430).rfind("$E430", 0), 0u);
    // A full table of 16 letters: 15 rows.
    std::vector<uint8> full;
    // Entry i gets the letter 'A' + i and the address $3000 + i, which makes 48 bytes without a
    // terminating zero.
    for (int i = 0; i < 16; ++i)
        full.insert(full.end(), {(uint8)('A' + i), (uint8)i, 0x30});
    Dbg().WriteMemoryCPU(0x031A, full.data(), (uint32)full.size());
    const std::string rows = RunLine(".ciodevs");
    // The count is the heading plus 15 rows. The command must stop by itself after 45 bytes: O: is
    // the 15th entry and is shown, P: is the 16th and is not.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 16);
    EXPECT_NE(rows.find("  O:    "), std::string::npos);
    EXPECT_EQ(rows.find("  P:    "), std::string::npos);
}

TEST_F(DebuggerCmdDevices, BusAntic) {
    EXPECT_EQ(RunLine(".pbi"), "PBI select register:   $00\nPBI math pack overlay: disabled\n");
    // The .pbi command ignores extra words, whereas .dma refuses them in the table of absent
    // devices.
    EXPECT_EQ(RunLine(".pbi extra words"), RunLine(".pbi"));
    // The chip prints to the debugger's console when called directly. Taking that output gives the
    // expected text and also empties the buffer, so the command's own output starts clean.
    Sim().GetAntic().DumpDMAPattern();
    const std::string pattern = TakeOut();
    EXPECT_FALSE(pattern.empty());
    EXPECT_EQ(RunLine(".dma"), pattern);
    Sim().GetAntic().DumpDMAActivityMap();
    EXPECT_EQ(RunLine(".dmamap"), TakeOut());
    Sim().GetAntic().DumpDMALineBuffer();
    EXPECT_EQ(RunLine(".dmabuf"), TakeOut());
}

TEST_F(DebuggerCmdDevices, MathPackHooks) {
    // These rows run with the acceleration off, yet bad arguments are still reported as such. In
    // the second row the clash of switches is found before the word that is no address is ever
    // parsed.
    const Line off[] = {
        {".fpaccel", "Floating-point acceleration is not enabled.\n"},
        {".fpaccel -d -e notanaddress", "-d and -e switches are mutually exclusive.\n"},
        {".fpaccel -e", "Missing numeric argument.\n"},
        {".fpaccel x", "Extraneous argument: x\n"},
    };
    RunTranscript(off);
    Sim().SetFPPatchEnabled(true);
    ASSERT_TRUE(Sim().GetFPAccelerator());
    const std::string list = RunLine(".fpaccel");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 28) << list;
    // The name is taken from the debugger, so the test follows whatever text it gives for the
    // address.
    const std::string fadd = Dbg().GetAddressText(0xDA66, false, true).c_str();
    char line[64];
    // A row is the name padded on the right to 20 characters, two spaces and the state.
    std::snprintf(line, sizeof line, "%-20s  enabled\n", fadd.c_str());
    EXPECT_NE(list.find(line), std::string::npos) << list;
    // Numbers are read as hexadecimal with or without the dollar sign, so both spellings reach the
    // same hook. The address 1234 parses well but has no hook. The rows leave the hook enabled,
    // ready for the next check.
    const Line on[] = {
        {".fpaccel -d DA66", "Hook disabled.\n"},
        {".fpaccel -e $DA66", "Hook enabled.\n"},
        {".fpaccel -e 1234", "Unsupported hook address for FP acceleration.\n"},
    };
    RunTranscript(on);
    // Disabling the hook again shows that the list reports its present state and not the one it
    // had at the start.
    RunLine(".fpaccel -d DA66");
    std::snprintf(line, sizeof line, "%-20s  disabled\n", fadd.c_str());
    EXPECT_NE(RunLine(".fpaccel").find(line), std::string::npos);
}

}  // namespace debuggercmddevices_test

namespace debuggercmddevices_test {

// A hard disk in memory: sector s byte i holds (s * 3 + i) & $FF until written.
class MemoryDisk final : public IQVBlockDevice {
public:
    // The sum is cut to a byte, so it wraps within a sector. The step of 3 makes neighbouring
    // sectors differ: sector 5 starts with $0F and sector 4 with $0C.
    explicit MemoryDisk(uint32 sectors, bool readOnly = false) : mData(sectors * 512), mbReadOnly(readOnly) {
        for (uint32 s = 0; s < sectors; ++s)
            for (uint32 i = 0; i < 512; ++i)
                mData[s * 512 + i] = (uint8)(s * 3 + i);
    }
    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }
    // The references are counted but the object is never deleted on the last one, because the
    // tests keep these disks as local variables.
    int AddRef() override { return ++mRefs; }
    int Release() override { return --mRefs; }
    bool IsReadOnly() const override { return mbReadOnly; }
    uint32 GetSectorCount() const override { return (uint32)(mData.size() / 512); }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 1; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        // An out-of-range sector has to be refused before it gets this far; a request past the end
        // that reaches the disk fails the test.
        EXPECT_LE((lba + count) * 512, mData.size());
        memcpy(dst, mData.data() + lba * 512, count * 512);
    }
    // The read-only flag is not looked at here, so the refusal for a protected disk has to come
    // from the layer above.
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        EXPECT_LE((lba + count) * 512, mData.size());
        memcpy(mData.data() + lba * 512, src, count * 512);
    }
    std::vector<uint8> mData;
    bool mbReadOnly;
    int mRefs = 1;
};

// The dump as the command describes it, written here on its own.
std::string IDEDump(const uint8* sector, bool low) {
    std::string out;
    char buf[16];
    for (int k = 0; k < 16; ++k) {
        std::snprintf(buf, sizeof buf, "%03x:", low ? 16 * k : 32 * k);
        out += buf;
        std::string text;
        for (int i = 0; i < 32; i += low ? 2 : 1) {
            const uint8 b = sector[32 * k + i];
            std::snprintf(buf, sizeof buf, " %02X", b);
            out += buf;
            // Bytes from $20 to $7E appear as themselves and the others as a dot.
            text += b >= 0x20 && b < 0x7F ? (char)b : '.';
        }
        out += " |" + text + "|\n";
    }
    return out;
}

const QVDeviceDefinition kIDEAdapter{"myide", nullptr, L"MyIDE", nullptr, 0};
const QVDeviceDefinition kHardDisk{"harddisk", nullptr, L"Hard disk", nullptr, 0};

TEST_F(DebuggerCmdDevices, IDESectorsOfTheDrive) {
    // Without any device, the dump names two possible sources while reading and writing name the
    // drive alone. The -1 is taken as a number out of range and not as an unknown switch.
    const Line none[] = {
        {".ide_dumpsec 0", "No IDE or block device active.\n"},
        {".ide_rdsec 0 2000", "IDE not active.\n"},
        {".ide_wrsec 0 2000", "IDE not active.\n"},
        {".ide_dumpsec", "Missing numeric argument.\n"},
        {".ide_dumpsec -1", "Numeric argument out of range: -1\n"},
        {".ide_rdsec 0", "Missing numeric argument.\n"},
    };
    RunTranscript(none);

    MemoryDisk disk(8);
    QVIDEEmulator ide;
    ChipDevice* adapter = AddDevice(new ChipDevice(&kIDEAdapter));
    adapter->mChips[kQVDeviceIID_ATA] = &ide;
    // An adapter without a disk passes the drive's error on.
    EXPECT_EQ(RunLine(".ide_dumpsec 0"), "No disk image is attached.\n");
    ide.OpenImage(&disk);

    EXPECT_EQ(RunLine(".ide_dumpsec 5"), IDEDump(disk.mData.data() + 5 * 512, false));
    const std::string low = RunLine(".ide_dumpsec 5 -l");
    EXPECT_EQ(low, IDEDump(disk.mData.data() + 5 * 512, true));
    // Sector 5 starts with 5 * 3 = 15, and the even bytes go up by two: $0F, $11, $13. The twelve
    // characters end after the first digit of the third byte.
    EXPECT_EQ(low.substr(0, 12), "000: 0F 11 1");
    EXPECT_NE(low.find("\n010: "), std::string::npos);
    // Eight sectors are numbered 0 to 7, so 8 is the first invalid one.
    EXPECT_EQ(RunLine(".ide_dumpsec 8"), "Invalid LBA 8.\n");
    EXPECT_EQ(RunLine(".ide_dumpsec 1 2"), "Extraneous argument: 2\n");

    // Sector 2 into memory, whole and its even bytes.
    RunTranscript({{".ide_rdsec 2 3000", ""}, {".ide_rdsec -l 2 3400", ""}});
    for (uint32 i = 0; i < 512; ++i)
        ASSERT_EQ(mpMachine->Peek((uint16)(0x3000 + i)), disk.mData[2 * 512 + i]) << i;
    // The even bytes are packed together: memory byte i comes from sector byte 2 * i.
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(mpMachine->Peek((uint16)(0x3400 + i)), disk.mData[2 * 512 + 2 * i]) << i;
    // The short form fills 256 bytes, so the byte after them still holds zero.
    EXPECT_EQ(mpMachine->Peek(0x3500), 0);

    // Memory into sector 3, then its even bytes into sector 4 with $FF between.
    std::vector<uint8> fill(512);
    // This pattern differs from the one the disk starts with, so a write that never happened would
    // be noticed.
    for (uint32 i = 0; i < 512; ++i)
        fill[i] = (uint8)(0x5A ^ (i * 7));
    Dbg().WriteMemoryCPU(0x4000, fill.data(), 512);
    // The -l switch is accepted before the sector number, as in the read above, and also between
    // the two arguments.
    RunTranscript({{".ide_wrsec 3 4000", ""}, {".ide_wrsec 4 -l 4000", ""}});
    EXPECT_EQ(std::vector<uint8>(disk.mData.begin() + 3 * 512, disk.mData.begin() + 4 * 512), fill);
    // Writing is the mirror of the short read: 256 bytes of memory spread over the even positions,
    // and the odd ones are filled.
    for (uint32 i = 0; i < 256; ++i) {
        ASSERT_EQ(disk.mData[4 * 512 + 2 * i], fill[i]) << i;
        ASSERT_EQ(disk.mData[4 * 512 + 2 * i + 1], 0xFF) << i;
    }
    EXPECT_EQ(RunLine(".ide_wrsec 9 4000"), "Invalid LBA 9.\n");
    ide.CloseImage();

    MemoryDisk locked(2, true);
    ide.OpenImage(&locked);
    EXPECT_EQ(RunLine(".ide_wrsec 1 4000"), "The disk image is write protected.\n");
    // The first byte of sector 1 is still 1 * 3 + 0 = 3. A write that got through would have put
    // $5A there.
    EXPECT_EQ(locked.mData[512], 3);
    // The image must be closed here: locked was declared after ide, so it is destroyed first and
    // the emulator would be left pointing to it.
    ide.CloseImage();
}

// The dump falls back to a plain block device when there is no IDE drive, with the same layout and
// the same range error. Reading into memory has no such fallback and still demands the drive.
TEST_F(DebuggerCmdDevices, IDEDumpOfABlockDeviceAlone) {
    MemoryDisk disk(4);
    ChipDevice* d = AddDevice(new ChipDevice(&kHardDisk));
    d->mChips[IQVBlockDevice::kTypeID] = static_cast<IQVBlockDevice*>(&disk);
    EXPECT_EQ(RunLine(".ide_dumpsec 3"), IDEDump(disk.mData.data() + 3 * 512, false));
    EXPECT_EQ(RunLine(".ide_dumpsec 4"), "Invalid LBA 4.\n");
    EXPECT_EQ(RunLine(".ide_rdsec 3 2000"), "IDE not active.\n");
}

}  // namespace debuggercmddevices_test
