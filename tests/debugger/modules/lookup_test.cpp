// Names and places over the debugger's modules: what a name or number stands for, the nearest
// symbol and source line, source files, address texts, the source pane at a stop, and a ca65
// program's label and debug files found beside it by the program loader, against ld65's map.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/debuggerhost.h>
#include <core/device.h>
#include <core/devicedebugtarget.h>
#include <core/devicemanager.h>
#include <cpu/cpu.h>
#include <debugger/symbols.h>
#include <machine/simulator.h>
#include <media/blobimage.h>

#include "modulestest.h"
#include "../symfiletest.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lookup_test {

using modulestest::Wide;

// Each test starts from the same four modules: two built-in sets, one symbol file, and the manual
// module that takes the custom symbol. The tests count on both the addresses and the order of
// loading.
class QVLookupTest : public modulestest::MachineDebugger {
protected:
    void SetUp() override {
        MachineDebugger::SetUp();
        ClearModules();
        Dbg().LoadSymbols(L"hardware", false, nullptr, false);
        Dbg().LoadSymbols(L"kernel", false, nullptr, false);
        // COLPF0 repeats a name of the hardware set at another address, so a plain lookup shows
        // which module is asked first. START has size 0 and therefore names the addresses after it
        // as well.
        mFile = Dbg().LoadSymbols(
            Wide(WriteSymbols("a.sym", "rwx 2000,0 START\nrwx 3000,1 COLPF0\n")).c_str(), false,
            nullptr, false);
        // This symbol lies above the first 64K, which lets the tests tell the CPU's own space from
        // the banked view at $70000000. Module id 0 sends it to the manual module.
        Dbg().AddCustomSymbol(0x12000, 0, "FAR", kQVSymbolAny, 0);
    }

    void TearDown() override {
        // The cases change the expression options on the debugger itself, so they are put back
        // while the debugger still exists.
        Dbg().SetExprOpts(QVDebuggerExprParseOpts{false, true});
        MachineDebugger::TearDown();
    }

    // The id of the module made from a.sym, used to check which module an answer came from.
    uint32 mFile = 0;
};

TEST_F(QVLookupTest, NamesAndNumbersResolveByPrefixBaseAndModule) {
    // A value that no symbol or number in the table shares, so the result can only have come from
    // the register.
    Sim().GetCPU().SetPC(0x1234);
    // The three sets decide how a number without a prefix is read. With kHex, "10" is 0x10 as soon
    // as mbNakedHex is set; with kMixed it also needs mbShortBase, and otherwise stays decimal 10.
    const QVDebuggerExprParseOpts kDecimal{false, false}, kHex{true, true}, kMixed{false, true};
    struct Case {
        const char* mpText;
        const QVDebuggerExprParseOpts* mpOpts;
        bool mbGlobal, mbShortBase, mbNakedHex;
        // 0xFFFFFFFF is the answer for a text that does not resolve.
        uint32 mResult;
    };
    // A space prefix adds the number to the base of the space, so "x:$FFFFF" gives 0x30000000 +
    // 0xFFFFF, and needs mbGlobal. A bank before ":" is shifted up by 16 bits: 0x12 and 0x3456
    // make 0x123456. Bank and offset are checked separately, so 256:0 and 1:65536 both fail.
    // Without mbGlobal a plain number must fit in 16 bits, while the bank form may go beyond. The
    // form with an apostrophe is read as hex even under kDecimal.
    const Case kCases[] = {
        {"pc", &kDecimal, false, false, false, 0x1234},
        {"PC", &kDecimal, false, false, false, 0x1234},
        {"n:pc", &kDecimal, true, false, false, 0x1234},
        {"n:pc", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"start", &kDecimal, false, false, false, 0x2000},
        {"$start", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"r:start", &kDecimal, true, false, false, 0xFFFFFFFF},  // names only in the CPU space
        // The hardware module comes before the file's.
        {"colpf0", &kDecimal, false, false, false, 0xD016},
        {"KERNEL!ciov", &kDecimal, false, false, false, 0xE456},
        {"kernel!colpf0", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"nomodule!ciov", &kDecimal, false, false, false, 0xFFFFFFFF},
        // Bases: "$" is hex; a bare number by the flags and the mode.
        {"$10", &kDecimal, false, false, false, 0x10},
        {"10", &kHex, false, false, false, 10},
        {"10", &kHex, false, false, true, 0x10},
        {"10", &kMixed, false, true, true, 0x10},
        {"10", &kMixed, false, false, true, 10},
        // Banks and spaces.
        {"12:3456", &kHex, false, false, true, 0x123456},
        {"12'3456", &kHex, false, false, true, 0xFFFFFFFF},
        {"12'3456", &kHex, true, false, true, 0x70123456},
        {"t:1'0000", &kHex, true, false, true, 0x80010000},
        {"t:1'0000", &kDecimal, true, false, true, 0x80010000},
        {"256:0", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"1:65536", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"1:", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"$12345", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"$12345", &kDecimal, true, false, false, 0x12345},
        {"x:$FFFFF", &kDecimal, true, false, false, 0x300FFFFF},
        {"x:$1000000", &kDecimal, true, false, false, 0xFFFFFFFF},
        {"n:$10000", &kDecimal, true, false, false, 0xFFFFFFFF},
        {"v:$7FFFF", &kDecimal, true, false, false, 0x2007FFFF},
        {"cart:$FFFFFFF", &kDecimal, true, false, false, 0x6FFFFFFF},
        {"t:$FFFFFFF", &kDecimal, true, false, false, 0x8FFFFFFF},
        {"t:$10000000", &kDecimal, true, false, false, 0xFFFFFFFF},  // would leave the space
        {"12x", &kDecimal, false, false, false, 0xFFFFFFFF},
        {"", &kDecimal, false, false, false, 0xFFFFFFFF},
    };
    for (const Case& c : kCases) {
        // The options are state of the debugger and not an argument of the lookup, so they have to
        // be set before each case.
        Dbg().SetExprOpts(*c.mpOpts);
        EXPECT_EQ(Dbg().ResolveSymbol(c.mpText, c.mbGlobal, c.mbShortBase, c.mbNakedHex), c.mResult)
            << c.mpText << " global " << c.mbGlobal << " short " << c.mbShortBase << " hex " << c.mbNakedHex;
    }

    Dbg().SetExprOpts(kMixed);
    EXPECT_EQ(Dbg().ResolveSymbolThrow("start", false, false), 0x2000u);
    try {
        Dbg().ResolveSymbolThrow("t:5", true, false);
        // Reached only when the call returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Unable to evaluate: t:5");
    }

    // Expressions name the module's symbols through the debugger.
    EXPECT_EQ(Dbg().EvaluateThrow("start+colpf0"), 0x2000 + 0xD016);
    // And so do the disassemblers, by access: a store to $D40A, a load from $D01F.
    EXPECT_STREQ(QVGetSymbolName(0xD40A, true), "WSYNC");
    EXPECT_STREQ(QVGetSymbolName(0xD01F, false), "CONSOL");
    EXPECT_STREQ(QVGetSymbolName(0x2000, false), "START");
}

TEST_F(QVLookupTest, TheNearestSymbolWinsAcrossModulesAndAddressesAreWrittenByTheirSpace) {
    // NEAR can be read, written and executed, while WONLY, one byte further on, can only be
    // written. Both lie closer to $200A than START does.
    const uint32 other = Dbg().LoadSymbols(Wide(WriteSymbols("b.sym", "rwx 2008,0 NEAR\nw 2009,0 WONLY\n")).c_str(),
                                           false, nullptr, false);
    QVDebuggerSymbol sym{};
    // WONLY at $2009 is nearer, but it does not match a read, so the search falls back to NEAR at
    // $2008. The write lookup below takes WONLY for the same address.
    ASSERT_TRUE(Dbg().LookupSymbol(0x200A, kQVSymbolRead, sym));
    EXPECT_STREQ(sym.mSymbol.mpName, "NEAR");
    EXPECT_EQ(sym.mSymbol.mOffset, 0x2008u);
    EXPECT_EQ(sym.mModuleId, other);
    ASSERT_TRUE(Dbg().LookupSymbol(0x200A, kQVSymbolWrite, sym));
    EXPECT_STREQ(sym.mSymbol.mpName, "WONLY");
    // Only symbols at or below the address count: START is four bytes below and NEAR four bytes
    // above, and START is the answer.
    ASSERT_TRUE(Dbg().LookupSymbol(0x2004, kQVSymbolAny, sym));
    EXPECT_STREQ(sym.mSymbol.mpName, "START");
    EXPECT_EQ(sym.mModuleId, mFile);
    // The banked view names what the CPU space names, in its own space.
    ASSERT_TRUE(Dbg().LookupSymbol(0x7001200A, kQVSymbolAny, sym));
    EXPECT_STREQ(sym.mSymbol.mpName, "FAR");
    // The offset comes back in the space of the question: FAR was stored at $12000 and is reported
    // as $70012000, so that subtracting it from the address still gives 10.
    EXPECT_EQ(sym.mSymbol.mOffset, 0x70012000u);

    // The distance to a symbol is written in decimal, so $1200A is FAR+10, and an exact hit has no
    // distance at all. The dollar sign stands after the space prefix, and the number of digits
    // depends on the space: four for "n:", five for "v:" and "x:", six for "cart:". An address in
    // no known space gives an empty text.
    const struct {
        uint32 mAddress;
        bool mbDollar;
        bool mbSymbol;
        const char* mpText;
    } kTexts[] = {
        {0x123456, true, false, "$12:3456"},
        {0x70012345, false, false, "01'2345"},
        {0x2003, true, true, "$2003 (START+3)"},
        {0x2008, false, true, "2008 (NEAR)"},
        {0x7001200A, true, true, "$01'200A (FAR+10)"},
        {0x10001234, true, false, "n:$1234"},
        {0x2001234F, false, false, "v:1234F"},
        {0x300ABCDE, true, false, "x:$ABCDE"},
        {0x4000D000, false, false, "r:D000"},
        {0x5000E456, true, false, "rom:$E456"},
        {0x60123456, false, false, "cart:123456"},
        {0x80012345, true, false, "t:$01'2345"},
        {0x90000000, true, false, ""},
    };
    for (const auto& t : kTexts)
        EXPECT_STREQ(Dbg().GetAddressText(t.mAddress, t.mbDollar, t.mbSymbol).c_str(), t.mpText) << std::hex << t.mAddress;
}

// One object plays both the host and the window it opens, so a single log keeps the order of
// opening a file and moving to a line.
class SourcePane final : public IQVDebuggerHost, public IQVDebuggerSourceWindow {
public:
    bool IsConsoleActive() override { return true; }
    void OpenConsole() override {}
    void SetFullscreen(bool) override {}
    bool CheckBreak() override { return false; }
    // Pane changes are logged as well, so that an unexpected one would break the exact comparisons
    // of the log.
    void ActivatePane(uint32 id, bool, bool, uint32, int) override { mLog.push_back("pane " + std::to_string(id)); }
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t* path, bool) override {
        mLog.push_back("open " + std::string(KQTextWToU8(KQStringSpanW(path)).c_str()));
        return mbOpens ? this : nullptr;
    }
    void RequestFile(QVDebuggerRequestFileEvent&) override {}
    void ActivateLine(int line) override { mLog.push_back("line " + std::to_string(line)); }

    // When cleared, the host still logs the request but returns no window, which stands for a file
    // that cannot be opened.
    bool mbOpens = true;
    std::vector<std::string> mLog;
};

TEST_F(QVLookupTest, SourceLinesFilesAndTheSourcePane) {
    kqrefptr<QVSymbolStore> store(new QVSymbolStore);
    const uint16 a = store->AddFileName(L"src/main.s");
    const uint16 b = store->AddFileName(L"lib/util.s");
    store->AddSourceLine(a, 10, 0x2000, 3);
    store->AddSourceLine(a, 11, 0x2003, 2);
    // Sixteen bytes before the end of bank 1, so that an address just after it can fall into bank
    // 2.
    store->AddSourceLine(b, 5, 0x1FFF0, 0);
    store->AddSourceLine(b, 7, 0x3000, 0);
    // The module spans 16 MB from address 0, so that the line in bank 1 lies inside it too.
    const uint32 id = Dbg().AddModule(0, 0, 0x1000000, store.get(), "lines", L"/x/lines.dbg");

    uint32 module = 0;
    QVSourceLineInfo line{};
    ASSERT_TRUE(Dbg().LookupLine(0x2004, false, module, line));
    EXPECT_EQ(module, id);
    EXPECT_EQ(line.mLine, 11);
    // With the flag set, the search goes upwards: $1FF00 lies before the line at $1FFF0 and still
    // gets it.
    ASSERT_TRUE(Dbg().LookupLine(0x1FF00, true, module, line));
    EXPECT_EQ(line.mLine, 5);
    // ANTIC's view of the same address, through its CPU address.
    ASSERT_TRUE(Dbg().LookupLine(0x10002001, false, module, line));
    EXPECT_EQ(line.mLine, 10);
    // A line of another 64K bank is not this address's.
    EXPECT_FALSE(Dbg().LookupLine(0x20000, false, module, line));
    // A line of size 0 also covers addresses after its start: this one is eight bytes on and in
    // the same bank.
    EXPECT_TRUE(Dbg().LookupLine(0x1FFF8, false, module, line));

    uint16 fileId = 0;
    // The file was added as "lib/util.s" and is found by its last part alone.
    ASSERT_TRUE(Dbg().LookupFile(L"util.s", module, fileId));
    EXPECT_EQ(module, id);
    EXPECT_EQ(fileId, b);
    QVDebuggerSourceFileInfo info;
    ASSERT_TRUE(Dbg().GetSourceFilePath(id, a, info));
    EXPECT_EQ(info.mModulePath, L"/x/lines.dbg");
    // The store has just two file names, so this id belongs to none, and the call must report that
    // instead of filling in a path.
    EXPECT_FALSE(Dbg().GetSourceFilePath(id, 9, info));
    kqfastvector<QVSourceLineInfo> lines;
    Dbg().GetLinesForFile(id, a, lines);
    EXPECT_EQ(lines.size(), 2u);
    // Emptied first, so that the count below is that of the second file alone.
    lines.clear();
    Dbg().GetLinesForFile(id, b, lines);
    EXPECT_EQ(lines.size(), 2u);
    std::vector<std::string> files;
    Dbg().EnumSourceFiles([&](const wchar_t* path, uint32 count) {
        files.push_back(std::string(KQTextWToU8(KQStringSpanW(path)).c_str()) + " " + std::to_string(count));
    });
    // Paths come back with backslashes although they were added with forward slashes.
    EXPECT_EQ(files, (std::vector<std::string>{"src\\main.s 2", "lib\\util.s 2"}));
    std::vector<std::string> syms;
    Dbg().EnumModuleSymbols(mFile, [&](const QVSymbolInfo& s) { syms.push_back(s.mpName); });
    EXPECT_EQ(syms, (std::vector<std::string>{"START", "COLPF0"}));

    // The pane follows the frame PC up to 99 bytes past a line; a file that failed to open is
    // not tried again.
    SourcePane pane;
    // The host is registered by address and lives on the stack, so it is taken out again at the
    // end of the test, before the pane is destroyed.
    QVSetDebuggerHost(&pane);
    Dbg().SetFrameExtPC(0x2004);
    Dbg().ActivateSourceWindow();
    EXPECT_EQ(pane.mLog, (std::vector<std::string>{"open src\\main.s", "line 10"}));
    pane.mLog.clear();
    pane.mbOpens = false;
    // One byte beyond the limit: the log stays empty, so the file is not even asked for.
    Dbg().SetFrameExtPC(0x3000 + 100);
    Dbg().ActivateSourceWindow();
    EXPECT_TRUE(pane.mLog.empty());
    // The last address that still counts. The window is asked for once in two calls, and no line
    // follows, because there is no window to move.
    Dbg().SetFrameExtPC(0x3000 + 99);
    Dbg().ActivateSourceWindow();
    Dbg().ActivateSourceWindow();
    EXPECT_EQ(pane.mLog, (std::vector<std::string>{"open lib\\util.s"}));
    QVSetDebuggerHost(nullptr);
}

// A device whose CPU is a second debug target.
const QVDeviceDefinition kPeripheralDef{"testperipheral", nullptr, L"Test peripheral", nullptr, 0};

// Offers its target under index 0 and null under any other, so the debugger gains exactly one
// target from it.
class PeripheralDevice final : public QVDeviceT<IQVDeviceDebugTarget> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kPeripheralDef; }
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 ? &mTarget : nullptr; }

    debuggertest::FakeTarget mTarget;
};

TEST_F(QVLookupTest, APeripheralTargetSeesOnlyItsOwnModulesAndNumbers) {
    // The test holds its own reference until after the removal, since RemoveDevice is called with
    // this pointer and the manager's reference ends there.
    auto* device = new PeripheralDevice;
    device->AddRef();
    Sim().GetDeviceManager()->AddDevice(device, false);
    kqfastvector<IQVDebugTarget*> targets;
    Dbg().GetTargetList(targets);
    // The machine's own CPU is target 0 and the peripheral is target 1; the calls to SetTarget
    // below use these indexes.
    ASSERT_EQ(targets.size(), 2u);
    // The first argument binds the module to target 1. Its symbol at $2001 lies within the reach
    // of START at $2000, so each target would give a wrong name if it saw the other's modules.
    const uint32 drive = Dbg().AddCustomModule(1, "Drive", "drive");
    Dbg().AddCustomSymbol(0x2001, 0, "DRIVESYM", kQVSymbolAny, drive);

    ASSERT_TRUE(Dbg().SetTarget(1));
    // With the peripheral selected, names do not resolve at all, not even the one from its own
    // module; numbers still do. The module's symbols only show when an address is written as text.
    EXPECT_EQ(Dbg().ResolveSymbol("start", false, false, false), 0xFFFFFFFFu);
    EXPECT_EQ(Dbg().ResolveSymbol("drive!drivesym", false, false, false), 0xFFFFFFFFu);
    EXPECT_EQ(Dbg().ResolveSymbol("$10", false, false, false), 0x10u);
    EXPECT_STREQ(Dbg().GetAddressText(0x2003, true, true).c_str(), "$2003 (DRIVESYM+2)");
    uint32 module = 0;
    QVSourceLineInfo line{};
    EXPECT_FALSE(Dbg().LookupLine(0x2003, false, module, line));
    // On the main target the same address is START+3, although DRIVESYM at $2001 is one byte
    // nearer.
    ASSERT_TRUE(Dbg().SetTarget(0));
    EXPECT_STREQ(Dbg().GetAddressText(0x2003, true, true).c_str(), "$2003 (START+3)");

    // The device's modules leave with it.
    Sim().GetDeviceManager()->RemoveDevice(device);
    device->Release();
    EXPECT_FALSE(Dbg().GetModuleById(drive));
    EXPECT_TRUE(Dbg().GetModuleById(mFile));
}

// ---- a ca65 program beside its label list and debug information ------------------------------------

std::string HexUpper(uint32 v) {
    char buf[16];
    // Pads to four digits like the debugger's address texts, so that the expected strings can be
    // built from it.
    snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// ld65's map: segment starts and the exports, by name.
std::map<std::string, uint32> MapFile(const std::string& path) {
    // Segments are stored with "segment " before the name, so a segment and an export of the same
    // name keep separate entries.
    const std::vector<uint8> bytes = QVTestReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::map<std::string, uint32> out;
    // Lines before the first known heading are ignored. The list by value repeats the exports, so
    // its heading ends the reading.
    enum { kNone, kSegments, kExports } section = kNone;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Segment list:"))
            section = kSegments;
        else if (line.starts_with("Exports list by name:"))
            section = kExports;
        else if (line.starts_with("Exports list by value:"))
            section = kNone;
        else if (section != kNone && !line.empty() && line[0] != '-' && !line.starts_with("Name")) {
            std::istringstream words(line);
            std::string name, value, rest;
            // A line of the export list can hold several exports, each as name, value and flags,
            // so the loop goes on to the end of the line. A segment line has further numbers after
            // the start address, which is why that case leaves after the first pair.
            while (words >> name >> value) {
                out[(section == kSegments ? "segment " : "") + name] = (uint32)std::stoul(value, nullptr, 16);
                if (section == kSegments)
                    break;
                words >> rest;  // the export's flags
            }
        }
    }
    return out;
}

TEST_F(QVLookupTest, ACa65ProgramsLabelsResolveToTheLinkersAddresses) {
    // The test needs a real assembler and linker; where they are absent it is skipped and not
    // failed.
    if (QVTestToolMissing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    const std::string src = QVTestSourceDir(__FILE__) + "/../programs/modprog.s";
    // The source is copied and built inside the test's directory, so the program, the label list,
    // the debug file and the map end up side by side, where the loader looks. Error output is
    // joined to the normal output, so a failed build shows its messages in the assertion.
    const std::string cmd = "cp '" + src + "' '" + (Dir() / "prog.s") + "' && cd '" + (Dir() / "") + "' && '" +
                            QV_CL65 + "' -g -t atari -C atari-asm.cfg -Wl --dbgfile,prog.dbg -Ln prog.lbl -m prog.map" +
                            " -o prog.xex prog.s 2>&1";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(cmd, &out), 0) << out;
    const std::map<std::string, uint32> map = MapFile(Dir() / "prog.map");
    // These entries are read with at() further down, which throws on a missing key; checking first
    // gives a readable failure.
    ASSERT_TRUE(map.count("start") && map.count("segment CODE") && map.count("segment RODATA") &&
                map.count("segment ZEROPAGE"));

    // Loading the program brings the files beside it in as modules.
    ClearModules();
    // The ids present before the load, so that only modules the load added are counted.
    kqfastvector<uint32> before;
    Dbg().GetModuleIds(before);
    const std::vector<uint8> xex = QVTestReadFile(Dir() / "prog.xex");
    IQVBlobImage* image = nullptr;
    QVCreateBlobImage(kQVImageType_Program, xex.data(), (uint32)xex.size(), &image);
    const std::wstring path = Wide(Dir() / "prog.xex");
    // The program's bytes come from the image; the path tells the loader where to look for the
    // files beside it.
    const bool loaded = Sim().Load(path.c_str(), path.c_str(), image, kQVMediaWriteMode_ReadOnly, nullptr);
    image->Release();
    ASSERT_TRUE(loaded);
    std::vector<std::string> names;
    kqfastvector<uint32> after;
    Dbg().GetModuleIds(after);
    // Ids below 7 are skipped because the load may also bring in built-in sets, which have fixed
    // low ids. What remains must be the label list followed by the debug file.
    for (uint32 id : after)
        if (id >= 7 && std::find(before.begin(), before.end(), id) == before.end())
            names.push_back(Dbg().GetModuleById(id)->mName.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{Dir() / "prog.lbl", Dir() / "prog.dbg"}));

    // The map's addresses: the export, the segments' first bytes, and the code's layout
    // (LDX # is two bytes; the routine after the jump is INC zp and RTS, ending the segment).
    const uint32 code = map.at("segment CODE");
    // The expected addresses come from the linker's map and not from fixed numbers. "finish" is
    // the last routine of a code segment of 0x15 bytes and is 3 bytes long, so it starts at offset
    // 0x12.
    const struct {
        const char* mpName;
        uint32 mAddress;
    } kLabels[] = {
        {"start", map.at("start")},
        {"loop", code + 2},
        {"table", map.at("segment RODATA")},
        {"counter", map.at("segment ZEROPAGE")},
        {"finish", (uint32)(code + 0x15 - 3)},
    };
    // The offsets for "loop" and "finish" count from the start of the segment, which is right only
    // if the program's first label stands there.
    ASSERT_EQ(map.at("start"), code);
    for (const auto& l : kLabels)
        EXPECT_EQ(Dbg().ResolveSymbol(l.mpName, false, false, false), l.mAddress) << l.mpName;
    // "loop" is at code + 2, so code + 3 is one byte into it and not three bytes past "start".
    EXPECT_EQ(std::string(Dbg().GetAddressText(code + 3, true, true).c_str()), "$" + HexUpper(code + 3) + " (loop+1)");
    EXPECT_EQ(std::string(Dbg().GetAddressText(map.at("segment RODATA"), false, true).c_str()),
              HexUpper(map.at("segment RODATA")) + " (table)");
    EXPECT_EQ(Dbg().EvaluateThrow("table + 3"), (sint32)map.at("segment RODATA") + 3);
}

}  // namespace lookup_test
