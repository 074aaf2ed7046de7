// The console's watch, symbol and module commands typed on a whole machine: the eight watch
// slots, the user's own symbols and their file, the nearest symbol with its source line from
// ld65's debug information, and loading and unloading symbol files.
#include "debuggercmdtest.h"
#include "symfiletest.h"

#include <debugger/symbols.h>

#include <filesystem>
#include <fstream>
#include <csignal>
#include <sys/resource.h>

namespace debuggercmdsymbols_test {

using debuggercmdtest::BareCommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdSymbols : public BareCommandMachine {
protected:
    void TearDown() override {
        Dbg().ClearAllWatches();
        BareCommandMachine::TearDown();
    }

    // The symbol a look-up with the flags finds at the address: "NAME flags length", or "-".
    std::string SymbolAt(uint32 address, uint32 flags) {
        QVDebuggerSymbol s{};
        if (!Dbg().LookupSymbol(address, flags, s) || s.mSymbol.mOffset != address)
            return "-";
        const QVDebuggerModule* m = Dbg().GetModuleById(s.mModuleId);
        uint32 length = 0;
        for (uint32 i = 0; m && i < m->mpStore->GetSymbolCount(); ++i) {
            QVSymbolInfo info{};
            m->mpStore->GetSymbol(i, info);
            if (info.mOffset + m->mBase == address)
                length = info.mLength;
        }
        return std::string(s.mSymbol.mpName) + " " + std::to_string(s.mSymbol.mFlags) + " " + std::to_string(length);
    }

    std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    QVTestTempDir mDir{"qvcmdsym"};
};

TEST_F(DebuggerCmdSymbols, WatchSlotsFillFromTheLowestAndClear) {
    Dbg().AddCustomSymbol(0x3000, 1, "BUF", 7, 0);
    const Line lines[] = {
        {"wb 3000", "Watch entry 0 set.\n"},
        {"ww 3002", "Watch entry 1 set.\n"},
        {"wx -x8 -x32 \"dw 80\"", "Watch entry 2 set.\n"},
        {"wx", ""},
        {"wl", "#  Len Address\n0   1  3000 (BUF)\n1   2  3002\n2  dw 80\n"},
        // A freed slot is the next one taken; clearing a free slot still reports.
        {"wc 1", "Watch entry 1 cleared.\n"},
        {"wc 1", "Watch entry 1 cleared.\n"},
        {"wb 4000", "Watch entry 1 set.\n"},
        {"wc 8", "Invalid watch index: 8\n"},
        {"wc -1", "Numeric argument out of range: -1\n"},
        {"wc", ""},
        {"wl extra words", "#  Len Address\n0   1  3000 (BUF)\n1   1  4000\n2  dw 80\n"},
        {"wb", "Address parameter required.\n"},
        {"wb 3000 3001", "Extraneous argument: 3001\n"},
    };
    RunTranscript(lines);

    QVDebuggerWatchInfo info;
    ASSERT_TRUE(Dbg().GetWatchInfo(2, info));
    EXPECT_EQ(info.mMode, QVDebuggerWatchMode::ExprDword);
    ASSERT_TRUE(Dbg().GetWatchInfo(0, info));
    EXPECT_EQ(info.mMode, QVDebuggerWatchMode::Byte);

    // Five more fill the table; the ninth watch finds no slot, an expression one neither.
    for (int slot = 3; slot < 8; ++slot)
        EXPECT_EQ(RunLine("wb 5000"), "Watch entry " + std::to_string(slot) + " set.\n");
    EXPECT_EQ(RunLine("wb 5000"), "No free watch slots available.\n");
    EXPECT_EQ(RunLine("wx -x16 pc"), "No free watch slots available.\n");
    EXPECT_EQ(RunLine("wc *"), "All watch entries cleared.\n");
    EXPECT_EQ(RunLine("wl"), "#  Len Address\n");
    EXPECT_EQ(RunLine("wx -x16 pc"), "Watch entry 0 set.\n");
    ASSERT_TRUE(Dbg().GetWatchInfo(0, info));
    EXPECT_EQ(info.mMode, QVDebuggerWatchMode::ExprWord);
}

TEST_F(DebuggerCmdSymbols, CustomSymbolsTakeTheirFlagsAndRoundTripThroughTheirFile) {
    // yd and yw do nothing before the first custom symbol; yc reports anyway.
    const std::string file = mDir / "mine.sym";
    const std::wstring wfile(file.begin(), file.end());
    mHost.mFileAnswer = KQStringW(wfile.c_str());
    RunTranscript({{"yd 2000", ""}, {"yw ?", ""}, {"yc", "Custom symbols cleared.\n"}});
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(mHost.mRequests, (std::vector<std::string>{"save"}));

    const Line lines[] = {
        {"ya loop 2000", ""},
        {"ya -w port D301", ""},
        {"ya -r -w both 2100", ""},
        {"ya -r rd 2200 L4", ""},
        {"ya blk 2300 L>230F", ""},
        {"ya", "Name parameter required.\n"},
        {"ya x", "Address parameter required.\n"},
        {"ya x 2400 L4 L5", "Extraneous argument: L5\n"},
    };
    RunTranscript(lines);
    EXPECT_EQ(SymbolAt(0x2000, 7), "LOOP 7 1");
    EXPECT_EQ(SymbolAt(0xD301, 2), "PORT 2 1");
    EXPECT_EQ(SymbolAt(0xD301, 5), "-");
    EXPECT_EQ(SymbolAt(0x2100, 7), "BOTH 5 1");
    EXPECT_EQ(SymbolAt(0x2100, 2), "-");
    EXPECT_EQ(SymbolAt(0x2200, 1), "RD 5 4");
    EXPECT_EQ(SymbolAt(0x2300, 7), "BLK 7 16");
    EXPECT_EQ(SymbolAt(0x2400, 7), "-");

    RunTranscript({{"yd 2000", ""}, {"yw \"" + file + "\"", ""}});
    EXPECT_EQ(SymbolAt(0x2000, 7), "-");
    const std::string written = ReadText(file);
    EXPECT_NE(written.find("PORT"), std::string::npos);
    EXPECT_EQ(written.find("LOOP"), std::string::npos);

    RunTranscript({{"yc", "Custom symbols cleared.\n"}, {"yr \"" + file + "\"", "4 symbol(s) loaded.\n"}});
    EXPECT_EQ(SymbolAt(0xD301, 2), "PORT 2 1");
    EXPECT_EQ(SymbolAt(0x2200, 1), "RD 5 4");
    EXPECT_EQ(RunLine("yr \"" + (mDir / "none.sym") + "\"").empty(), false);
}

// A write that fails part way (the file size limit here) leaves the old file whole.
TEST_F(DebuggerCmdSymbols, AFailedSymbolWriteKeepsTheOldFile) {
    const std::string file = mDir / "old.sym";
    const std::string old(4096, 'x');
    std::ofstream(file, std::ios::binary) << old;
    for (uint32 i = 0; i < 400; ++i)
        Dbg().AddCustomSymbol(0x2000 + i, 1, ("LABEL" + std::to_string(i)).c_str(), 7, 0);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 256;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string out = RunLine("yw \"" + file + "\"");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(out.empty());
    EXPECT_EQ(ReadText(file), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(mDir / ""))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"old.sym"}));
    // The symbols are still unsaved.
    kqfastvector<QVDebuggerStorageId> dirty;
    Dbg().GetDirtyStorage(dirty);
    EXPECT_EQ(dirty.size(), 1u);
}

TEST_F(DebuggerCmdSymbols, NearestSymbolAcrossModules) {
    // Two modules over the same addresses: the nearer symbol below wins.
    const uint32 a = Dbg().AddCustomModule(0, "First", "first");
    const uint32 b = Dbg().AddCustomModule(0, "Second", "second");
    // Length 0 reaches up to the next symbol; length 1 only its own byte.
    Dbg().AddCustomSymbol(0x3000, 0, "FAR", 7, a);
    Dbg().AddCustomSymbol(0x3010, 0, "NEAR", 7, b);
    Dbg().AddCustomSymbol(0x3020, 0, "WIDE", 7, a);
    Dbg().AddCustomSymbol(0x3200, 1, "BYTE", 7, b);
    // Bank 1's $2000 of the extended memory, looked up by the space's low 24 bits.
    Dbg().AddCustomSymbol(0x12000, 0, "BANKED", 7, a);
    const Line lines[] = {
        {"ln 3015", "3015 = NEAR + 5\n"},
        {"ln 3010", "3010 = NEAR + 0\n"},
        {"ln 300F", "300F = FAR + 15\n"},
        {"ln 3100", "3100 = WIDE + 224\n"},
        {"ln 2FFF", "No symbol found for address: 2FFF\n"},
        {"ln 3201", "3201 = WIDE + 481\n"},
        {"ln 01'2003", "01'2003 = BANKED + 3\n"},
        {"ln", "Address parameter required.\n"},
    };
    RunTranscript(lines);

    // A symbol of another target is not the current target's.
    Dbg().UnloadSymbols(a);
    Dbg().UnloadSymbols(b);
    Dbg().AddModule(1, 0, 0x10000, Dbg().GetModuleById(Dbg().AddCustomModule(0, "T", "t"))->mpStore.get(), "other",
                    nullptr);
    EXPECT_EQ(RunLine("ln 3015"), "No symbol found for address: 3015\n");
}

// A kernel whose ".dbg line" marks give ld65's debug information lines of C source.
TEST_F(DebuggerCmdSymbols, NearestSymbolNamesItsSourceLine) {
    if (QVTestToolMissing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    const std::string roms = QVTestSourceDir(__FILE__) + "/roms/";
    const std::string cmd = "cp '" + roms + "srclines.s' '" + (mDir / "srclines.s") + "' && cd '" + (mDir / "") +
                            "' && '" + QV_CL65 + "' -g -t none -C '" + roms + "historyprog.cfg'" +
                            " -Wl --dbgfile,srclines.dbg -o srclines.rom srclines.s 2>&1";
    std::string out;
    ASSERT_EQ(QVTestRunCommand(cmd, &out), 0) << out;

    const std::string dbg = mDir / "srclines.dbg";
    EXPECT_EQ(RunLine(".loadsym \"" + dbg + "\""), "Loaded symbol file " + dbg + ".\n");
    const uint32 call = Dbg().ResolveSymbol("call", false, false, false);
    ASSERT_LT(call, 0x10000u);
    char address[8];
    snprintf(address, sizeof address, "%04X", call);
    // "call" begins line 11 of the C source.
    EXPECT_EQ(RunLine(std::string("ln ") + address), std::string(address) + " = call + 0 [srclines.c:11]\n");
}

TEST_F(DebuggerCmdSymbols, SymbolFilesLoadAndUnload) {
    // A kernel listing: the module "Kernel" of the main CPU over $D800-$FFFF.
    const std::string listing = mDir / "os.lst";
    // The assembler listing's layout: line number, address, bytes, the label in column 34.
    std::ofstream(listing) << "   1234  E456  4C 00 E4" + std::string(10, ' ') + "CIOV JMP CIO\n";
    const std::string labels = mDir / "prog.lbl";
    std::ofstream(labels) << "al 002000 .start\nal 002010 .next\n";

    EXPECT_EQ(RunLine(".loadksym"), "Syntax: .loadksym <filename>\n");
    const std::string missing = RunLine(".loadksym \"" + (mDir / "none.lst") + "\"");
    EXPECT_EQ(missing.rfind("Unable to load symbols from " + (mDir / "none.lst") + ": ", 0), 0u) << missing;

    EXPECT_EQ(RunLine(".loadksym \"" + listing + "\""), "Kernel symbols loaded: " + listing + "\n");
    kqfastvector<uint32> ids;
    Dbg().GetModuleIds(ids);
    ASSERT_EQ(ids.size(), 1u);
    const QVDebuggerModule* kernel = Dbg().GetModuleById(ids[0]);
    EXPECT_EQ(std::string(kernel->mName.c_str()), "Kernel");
    EXPECT_EQ(kernel->mBase, 0xD800u);
    EXPECT_EQ(kernel->mSize, 0x2800u);
    EXPECT_EQ(kernel->mTargetId, 0u);
    EXPECT_EQ(RunLine("ln E456"), "E456 = CIOV + 0\n");
    // It has no short name: its name finds it.
    EXPECT_EQ(RunLine(".unloadsym kernel"), "");
    EXPECT_EQ(Dbg().GetModuleById(ids[0]), nullptr);

    EXPECT_EQ(RunLine(".loadsym \"" + labels + "\""), "Loaded symbol file " + labels + ".\n");
    EXPECT_EQ(RunLine("ln 2010"), "2010 = next + 0\n");
    RunLine("ya mine 200E L4");
    EXPECT_EQ(RunLine("ln 2011"), "2011 = MINE + 3\n");
    ids.clear();
    Dbg().GetModuleIds(ids);
    ASSERT_EQ(ids.size(), 2u);
    const uint32 fileModule = ids[0];
    EXPECT_GE(fileModule, 7u);

    // By short name (ignoring case) first, then as a C number.
    Dbg().LoadSymbols(L"kernel", false, nullptr, true);
    const Line lines[] = {
        {".unloadsym KERNEL", ""},
        {".unloadsym manual", ""},
        {".unloadsym 0", "Invalid module ID / name: 0\n\n"},
        {".unloadsym 7x", "Invalid module ID / name: 7x\n\n"},
        {".unloadsym nosuch", "Invalid module ID / name: nosuch\n\n"},
        {".unloadsym", "Name parameter required.\n"},
    };
    RunTranscript(lines);
    EXPECT_EQ(Dbg().GetModuleById(kQVDebuggerModule_Kernel), nullptr);
    EXPECT_EQ(Dbg().GetModuleById(kQVDebuggerModule_Manual), nullptr);
    ASSERT_NE(Dbg().GetModuleById(fileModule), nullptr);
    // lm lists what is left and ignores words after it.
    const std::string listed = RunLine("lm");
    EXPECT_NE(listed.find(labels), std::string::npos) << listed;
    EXPECT_EQ(RunLine("lm extra words"), listed);

    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", fileModule);
    EXPECT_EQ(RunLine(std::string(".unloadsym ") + hex), "");
    EXPECT_EQ(Dbg().GetModuleById(fileModule), nullptr);
    EXPECT_EQ(RunLine("lm"), "");
}

// Without a path, .loadsym reads the files whose loading was put off.
TEST_F(DebuggerCmdSymbols, LoadSymbolsWithoutAPathReadsTheDeferredFiles) {
    const std::string labels = mDir / "later.lbl";
    std::ofstream(labels) << "al 002000 .later\n";
    Dbg().SetSymbolLoadMode(false, QVDebuggerSymbolLoadMode::Deferred);
    const std::wstring wide(labels.begin(), labels.end());
    const uint32 id = Dbg().LoadSymbols(wide.c_str(), false, nullptr, false);
    ASSERT_TRUE(Dbg().GetModuleById(id)->mbDeferred);
    EXPECT_EQ(RunLine("ln 2000"), "No symbol found for address: 2000\n");
    EXPECT_EQ(RunLine(".loadsym"), "Loaded: " + labels + "\n");
    EXPECT_EQ(RunLine("ln 2000"), "2000 = later + 0\n");
    EXPECT_EQ(RunLine(".loadsym"), "");
}

}  // namespace debuggercmdsymbols_test
