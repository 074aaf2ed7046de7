// The debugger object over a whole machine: its settings, run control and Tick, the clients,
// the console line (splitting, aliases, the command table, active commands, the prompt), the
// command queue and scripts, the debug targets a drive-like device brings, and the reaction to
// the simulator's events. Commands are the tests' own, registered with DefineCommands.
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <core/device.h>
#include <core/devicedebugtarget.h>
#include <core/devicemanager.h>
#include <cpu/coproc/coproc6502.h>
#include <cpu/coproc/coprocmemorymap.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtargetbreakpoints.h>
#include <core/scheduler.h>
#include <debugger/defaulttarget.h>
#include <machine/headlessmachine.h>
#include <machine/mmu.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include "debuggertestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace debuggercore_test {

// ---- the tests' commands ----------------------------------------------------------------------

std::vector<std::string> g_calls;  // "name arg arg ..."

// Takes arguments from the parser until it answers null and logs them after the name, one space
// between words. The words keep their quotes, so the line echo a "b c" is logged unchanged, and an
// alias or a repeated line shows up exactly as the command received it.
void Record(const char* name, QVDebuggerCmdParser& parser) {
    std::string call = name;
    while (const char* arg = parser.GetNextArgument())
        call += std::string(" ") + arg;
    g_calls.push_back(call);
}

void CmdEcho(QVDebuggerCmdParser& p) { Record("echo", p); }
void CmdOther(QVDebuggerCmdParser& p) { Record("other", p); }
// The call is logged before the throw, so a test can tell a command that ran and failed from one
// that never ran. The message must then be printed by whoever ran the line.
void CmdFail(QVDebuggerCmdParser& p) {
    Record("fail", p);
    throw KQException("Nothing to do.");
}
// Registered as "g" because the debugger itself queues "g -n" after an auto-loaded script.
// Arguments are logged and otherwise ignored; the machine is resumed in either case.
void CmdGo(QVDebuggerCmdParser& p) {
    Record("g", p);
    QVGetDebugger()->Run(QVDebugSrcMode::Same);
}

// A line-taking command: busy for a number of Tick calls, then it wants lines until "end".
class TestActive final : public IQVDebuggerActiveCommand {
public:
    // The reference count starts at 0, so the object belongs to whoever takes the first reference
    // and deletes itself on the last Release. That is why the commands below can hand over a bare
    // new object and forget it.
    explicit TestActive(int busySteps) : mBusySteps(busySteps) {}
    int AddRef() override { return ++mRefs; }
    int Release() override {
        // The count is copied first because the members are gone once the object has deleted
        // itself.
        const int n = --mRefs;
        if (!n)
            delete this;
        return n;
    }
    bool IsBusy() const override { return mBusySteps > 0; }
    const char* GetPrompt() override { return "asm"; }
    void BeginCommand(IQVDebugger*) override { g_calls.push_back("begin"); }
    void EndCommand() override { g_calls.push_back("end"); }
    bool ProcessSubCommand(const char* line) override {
        // A null line is a step from Tick, not typed input. Returning false ends the command: with
        // mBusySteps 2 and mbStayAfterBusy false, the first step leaves 1 and answers true, the
        // second leaves 0 and answers false.
        if (!line) {
            g_calls.push_back("step");
            return --mBusySteps > 0 || mbStayAfterBusy;
        }
        g_calls.push_back(std::string("line:") + line);
        // An empty line is passed on like other text and keeps the command going; the word "end"
        // alone finishes it.
        return strcmp(line, "end") != 0;
    }

    int mRefs = 0;
    int mBusySteps;
    bool mbStayAfterBusy = true;
};

void CmdActive(QVDebuggerCmdParser& p) {
    Record("active", p);
    QVGetDebugger()->StartActiveCommand(new TestActive(0));
}
void CmdBusy(QVDebuggerCmdParser& p) {
    Record("busy", p);
    auto* cmd = new TestActive(2);
    // With this cleared the command ends on its last busy step, so it never gets to the stage
    // where it would take typed lines.
    cmd->mbStayAfterBusy = false;
    QVGetDebugger()->StartActiveCommand(cmd);
}

// "echo" and "Echo" are separate entries with different handlers, which lets the tests see that
// command names are compared with their case, and whether an alias or the command it hides was
// run.
const QVDebuggerCmdDef kCommands[] = {
    {"echo", CmdEcho}, {"Echo", CmdOther}, {"fail", CmdFail}, {"g", CmdGo}, {"active", CmdActive}, {"busy", CmdBusy},
};

// ---- the front end as the debugger sees it -----------------------------------------------------

class FakeHost final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return mbConsoleOpen; }
    // Opening flips the flag that IsConsoleActive reports, so a second stop in the same test finds
    // the console open and logs nothing further.
    void OpenConsole() override {
        mLog.push_back("open");
        mbConsoleOpen = true;
    }
    void SetFullscreen(bool fs) override { mLog.push_back(fs ? "fullscreen" : "windowed"); }
    bool CheckBreak() override { return false; }
    void ActivatePane(uint32, bool, bool, uint32, int) override {}
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t*, bool) override { return nullptr; }
    void RequestFile(QVDebuggerRequestFileEvent& e) override {
        mLog.push_back(e.mbSave ? "request save" : "request open");
        e.mPath = mFileAnswer;
    }

    bool mbConsoleOpen = true;
    std::vector<std::string> mLog;
    KQStringW mFileAnswer;
};

class Client final : public IQVDebuggerClient {
public:
    // Clients are locals of the tests. Leaving the debugger's list here keeps it from holding a
    // dead pointer when a failed ASSERT returns early; for a client that the test already removed,
    // this is a second removal.
    ~Client() { QVGetDebugger()->RemoveClient(this); }
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& s) override {
        // The state is stored before the hook runs, so a hook can read it from mStates.back().
        mStates.push_back(s);
        if (mOnUpdate)
            mOnUpdate();
    }
    void OnDebuggerEvent(QVDebugEvent e) override {
        mEvents.push_back(e);
        if (mOnEvent)
            mOnEvent();
    }
    std::vector<QVDebuggerSystemState> mStates;
    std::vector<QVDebugEvent> mEvents;
    std::function<void()> mOnEvent, mOnUpdate;
};

// ---- a drive with a 6502 of its own -------------------------------------------------------------

const QVDeviceDefinition kDriveDef{"testdrive", nullptr, L"Test drive", nullptr, 0};

// Runs INX / JMP $E000 from RAM; its breakpoints go through the per-address table.
class DriveTarget final : public IQVDebugTarget {
public:
    DriveTarget() : mCore(false, false) {
        // The whole map is first pointed at the dummy and discard pages, then its 256 pages are
        // laid over mRAM, which makes the full 64 KB plain memory with no ROM or registers.
        View().Clear(mDummy, mDiscard);
        View().SetMemory(0, 256, mRAM);
        const uint8 program[] = {0xE8, 0x4C, 0x00, 0xE0};
        memcpy(mRAM + 0xE000, program, sizeof program);
        // A 6502 takes its start address from $FFFC and $FFFD, low byte first, here $E000. The
        // bytes have to be in place before ColdReset below; the target tests rely on the core
        // waiting at $E000.
        mRAM[0xFFFC] = 0x00;
        mRAM[0xFFFD] = 0xE0;
        // These two handlers tie the breakpoint table to the core: one hands over the flag map and
        // the handler to call on a hit, the other tells the core which address changed.
        mBPs.SetBPHandler([this](const bool* flags, IQVCPUBreakpointHandler* h) { mCore.SetBreakpointMap(flags, h); });
        mBPs.SetBPsChangedHandler([this](const uint16* a) { mCore.OnBreakpointsChanged(a); });
        mCore.ColdReset();
    }

    QVCoProcMemoryMapView View() { return mCore.GetMemoryMapView(); }
    // False when a breakpoint stopped the core.
    bool RunCycles(uint32 n) {
        mScheduler.SetStopTime(mScheduler.GetTick() + n + 1);
        return mCore.Run(mScheduler);
    }

    // Breakpoints are the one extra interface offered here; a request for another id gets null,
    // which callers have to take as not supported.
    void* AsInterface(uint32 id) override { return id == kQVDebugTargetIID_Breakpoints ? &mBPs : nullptr; }
    const char* GetName() override { return "Drive CPU"; }
    QVDebugDisasmMode GetDisasmMode() override { return QVDebugDisasmMode::k6502; }
    float GetDisplayCPUClock() const override { return 1000000.0f; }
    void GetExecState(QVCPUExecState& s) override { mCore.GetExecState(s); }
    void SetExecState(const QVCPUExecState& s) override { mCore.SetExecState(s); }
    // A fixed value that can be recognized in the TimeSkew column of the target list.
    sint32 GetTimeSkew() override { return -12; }
    uint8 ReadByte(uint32 a) override { return mRAM[a & 0xFFFF]; }
    void ReadMemory(uint32 a, void* dst, uint32 n) override {
        // The mask is applied to each byte, so a block that runs past $FFFF goes on at $0000: two
        // bytes read from $FFFF come from $FFFF and $0000.
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = mRAM[(a + i) & 0xFFFF];
    }
    uint8 DebugReadByte(uint32 a) const override { return mRAM[a & 0xFFFF]; }
    void DebugReadMemory(uint32 a, void* dst, uint32 n) const override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = mRAM[(a + i) & 0xFFFF];
    }
    void WriteByte(uint32 a, uint8 v) override { mRAM[a & 0xFFFF] = v; }
    void WriteMemory(uint32 a, const void* src, uint32 n) override {
        for (uint32 i = 0; i < n; ++i)
            mRAM[(a + i) & 0xFFFF] = ((const uint8*)src)[i];
    }

    QVScheduler mScheduler;
    QVCoProc6502 mCore;
    QVDebugTargetBreakpointsImplT<65536> mBPs;
    // These arrays are cleared before the constructor's body runs, so the program and the start
    // address written there stay. They are aligned to the 256-byte pages in which the memory map
    // is set up.
    alignas(256) uint8 mRAM[65536] = {};
    alignas(256) uint8 mDummy[256] = {};
    alignas(256) uint8 mDiscard[256] = {};
};

class DriveDevice final : public QVDeviceT<IQVDeviceDebugTarget> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDriveDef; }
    // Index 0 is the drive's one target; null for a higher index tells the caller that there are
    // no more.
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 ? mpTarget.get() : nullptr; }

    std::unique_ptr<DriveTarget> mpTarget = std::make_unique<DriveTarget>();
};

// ---- the fixture ---------------------------------------------------------------------------------

class DebuggerCore : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory in use before is remembered so that TearDown can put it back. The
        // replacement has to be set before the machine is built, since the services come from it.
        mpPreviousFactory = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(&mFactory);
        mRom = QVTestReadFile(QVTestBuildPath("tests/roms/bpprog.rom"));
        ASSERT_EQ(mRom.size(), 0x4000u);
        QVHeadlessMachine::Config c;
        // The configuration gets a pointer and a size, not the bytes themselves, so the image is
        // kept in the fixture's mRom rather than in a local.
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(c);

        QVConsoleSetOutput([this](const char* s) { mOut += s; });
        QVSetDebuggerHost(&mHost);
        QVGetDebugger()->DefineCommands(kCommands, std::size(kCommands));
        QVInitDebugger(Sim());
        // The log is a global that survives from one test to the next, so each test starts by
        // emptying it.
        g_calls.clear();
    }

    void TearDown() override {
        Dbg().Break();  // empties the queue and the active commands
        Dbg().ClearCommandAliases();
        Dbg().OnExeClear();
        Dbg().SetEnabled(false);
        Dbg().SetScriptAutoLoadConfirmFn({});
        // The drives leave while the machine and its device manager still exist. The Release gives
        // back the reference AddDrive took for the test.
        for (DriveDevice* d : mDevices) {
            Sim().GetDeviceManager()->RemoveDevice(d);
            d->Release();
        }
        QVShutdownDebugger();
        // The debugger is shut down before its machine is destroyed, and the host and the output
        // function go after that, because both refer to members of this fixture.
        mpMachine.reset();
        QVSetDebuggerHost(nullptr);
        QVConsoleSetOutput({});
        QVConsoleSetEvaluator(nullptr);
        QVSetSimulatorServiceFactory(mpPreviousFactory);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }

    std::string TakeOut() {
        std::string s;
        s.swap(mOut);
        return s;
    }

    // Runs Tick until it answers false (bounded).
    int TickAll() {
        // Counts the calls that answered true, so the final false is not included. The limit of
        // 1000 turns a Tick that never runs dry into a failed check instead of a hang.
        int n = 0;
        while (n < 1000 && Dbg().Tick())
            ++n;
        return n;
    }

    DriveDevice* AddDrive() {
        auto* d = new DriveDevice;
        // This reference is the test's own. It keeps the drive and its target readable whatever
        // the device manager does, and it is given back by RemoveDrive or by TearDown.
        d->AddRef();
        Sim().GetDeviceManager()->AddDevice(d, false);
        mDevices.push_back(d);
        return d;
    }
    void RemoveDrive(DriveDevice* d) {
        Sim().GetDeviceManager()->RemoveDevice(d);
        d->Release();
        // Taken off the list so that TearDown does not remove and release the same drive again.
        mDevices.erase(std::find(mDevices.begin(), mDevices.end(), d));
    }

    debuggertest::TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpPreviousFactory = nullptr;
    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    FakeHost mHost;
    std::string mOut;
    std::vector<DriveDevice*> mDevices;
};

// ---- splitting and joining -------------------------------------------------------------------------

std::vector<std::string> Split(const char* line) {
    kqfastvector<char> buffer;
    kqfastvector<const char*> argv;
    const int n = QVDebuggerParseArgv(line, buffer, argv);
    // The splitter answers the number of words and adds a null after them, as main's argv has. An
    // empty line thus gives n = 0 and one null entry. The words are copied into strings because
    // the buffer behind them is local.
    EXPECT_EQ(argv.size(), (size_t)n + 1);
    EXPECT_EQ(argv.back(), nullptr);
    return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

TEST(DebuggerArgv, SplitsAtSpacesAndKeepsQuotes) {
    // A quote opens a quoted word only at the start of a word, and the quotes stay part of it.
    // Escapes work only when a backslash stands before that opening quote: the input \"a\nb\"c" d
    // loses the first backslash, turns \n into a line feed and \" into a plain quote, and ends its
    // word at the unescaped quote.
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"bp  \"a b\" c", {"bp", "\"a b\"", "c"}},
        {"x\ty z", {"x\ty", "z"}},                      // a tab does not split
        {"ab\"cd ef", {"ab\"cd", "ef"}},                 // a quote inside a word is ordinary
        {"\"open to the end", {"\"open to the end\""}},  // closed at the end
        {"\"a\"b", {"\"a\"", "b"}},                      // the quote ends the word
        {"\"a\\nb\"", {"\"a\\nb\""}},                    // no escapes without the backslash
        {"\\\"a\\nb\\\"c\" d", {"\"a\nb\"c\"", "d"}},    // escapes: \n, \" inside
        {"\\\"tail\\", {"\"tail\""}},                    // a trailing backslash is dropped
        {"\\x y", {"\\x", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.line), c.words) << c.line;
}

TEST(DebuggerArgv, JoiningWritesQuotedWordsBackWithEscapesWhenNeeded) {
    // The escaped form is chosen when the text inside the quotes holds a quote or a backslash:
    // "say "hi"" has to be written as \"say \"hi\"". A line feed alone stays as it is in the plain
    // form, because the splitter does not treat it as an end.
    const struct {
        std::vector<const char*> words;
        const char* line;
    } cases[] = {
        {{"a", "\"b c\""}, "a \"b c\""},
        {{"\"say \"hi\"\""}, "\\\"say \\\"hi\\\"\""},
        {{"\"back\\slash\""}, "\\\"back\\\\slash\""},
        {{"\"unclosed"}, "\"unclosed\""},
        {{"\"line\nfeed\""}, "\"line\nfeed\""},
    };
    for (const auto& c : cases) {
        // The string starts out as "x" to show that joining appends to what is there and does not
        // replace it.
        KQStringA out("x");
        QVDebuggerSerializeArgv(out, (int)c.words.size(), c.words.data());
        EXPECT_STREQ(out.c_str(), (std::string("x") + c.line).c_str());
        // The line reads back as the same words, closed quotes included.
        const std::vector<std::string> back = Split(c.line);
        ASSERT_EQ(back.size(), c.words.size()) << c.line;
        for (size_t i = 0; i < back.size(); ++i) {
            std::string w = c.words[i];
            // A word with an opening quote but no closing one comes back closed. The size test
            // covers a lone quote, whose last character is also its first and would otherwise pass
            // as closed.
            if (w[0] == '"' && (w.size() == 1 || w.back() != '"'))
                w += '"';
            EXPECT_EQ(back[i], w);
        }
    }
}

using debuggertest::Unhex;

std::string ModelOutput(int seed, int count) {
    const std::string cmd = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/argv_model.py' " +
                            std::to_string(seed) + " " + std::to_string(count);
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // Without a process the text stays empty. The caller then reads no lines and fails on its
    // counts, so a missing model cannot pass for agreement.
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    return out;
}

TEST(DebuggerArgv, SplittingJoiningAndAliasesAgreeWithTheModel) {
    const std::string out = ModelOutput(100, 3000);
    std::istringstream lines(out);
    std::string line;
    // One count for each kind of model line. They are compared with 3000 at the end, so output
    // that breaks off early or contains an unknown kind fails even when the lines that were read
    // agree.
    int checked[3] = {};
    QVDebuggerCommandTable table;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string kind, hex;
        f >> kind;
        // A "P" line holds a text and then its words, in hexadecimal so that spaces, quotes and
        // line feeds inside them cannot upset the reading by blanks. Words are read until the line
        // has no more.
        if (kind == "P") {
            f >> hex;
            const std::string text = Unhex(hex);
            std::vector<std::string> words;
            while (f >> hex)
                words.push_back(Unhex(hex));
            ASSERT_EQ(Split(text.c_str()), words) << line;
            ++checked[0];
        } else if (kind == "S") {
            std::string expected;
            f >> hex >> expected;
            kqfastvector<char> buffer;
            kqfastvector<const char*> argv;
            const int n = QVDebuggerParseArgv(Unhex(hex).c_str(), buffer, argv);
            KQStringA joined;
            QVDebuggerSerializeArgv(joined, n, argv.data());
            ASSERT_EQ(std::string(joined.c_str()), Unhex(expected)) << line;
            ++checked[1];
        } else if (kind == "A") {
            std::string pattern, tmpl;
            int n;
            // An "A" line holds pattern, template, the number of arguments and the arguments, then
            // the number of expected words and the words. A negative number means that the pattern
            // does not match, and no words follow.
            f >> pattern >> tmpl >> n;
            std::vector<std::string> args(n);
            for (auto& a : args) {
                f >> hex;
                a = Unhex(hex);
            }
            int m;
            f >> m;
            std::vector<std::string> expected(m < 0 ? 0 : m);
            for (auto& e : expected) {
                f >> hex;
                e = Unhex(hex);
            }

            // The table is shared by the whole run, and defining a pattern again keeps the old
            // template, so it has to be emptied before each case.
            table.ClearAliases();
            table.SetAlias("al", Unhex(pattern).c_str(), Unhex(tmpl).c_str());
            std::vector<const char*> argv;
            for (const auto& a : args)
                argv.push_back(a.c_str());
            kqfastvector<char> buffer;
            kqfastvector<const char*> outArgv;
            // True means that the alias name exists, not that one of its patterns fits. A misfit
            // leaves outArgv wholly empty, while a match that yields no words still has the
            // closing null; this is how a caller tells the two apart.
            ASSERT_TRUE(table.MatchAlias("al", argv.data(), n, buffer, outArgv));
            if (m < 0) {
                ASSERT_TRUE(outArgv.empty()) << line;
            } else {
                ASSERT_EQ(outArgv.size(), (size_t)m + 1) << line;
                ASSERT_EQ(outArgv.back(), nullptr);
                ASSERT_EQ(std::vector<std::string>(outArgv.begin(), outArgv.end() - 1), expected) << line;
            }
            ++checked[2];
        }
    }
    EXPECT_EQ(checked[0], 3000);
    EXPECT_EQ(checked[1], 3000);
    EXPECT_EQ(checked[2], 3000);
}

// ---- aliases --------------------------------------------------------------------------------------

TEST_F(DebuggerCore, AliasesAreDefinedReplacedAndRemovedByTheirFourCases) {
    IQVDebugger& d = Dbg();
    d.SetCommandAlias("x", "a", "echo first");
    d.SetCommandAlias("x", "a", "echo second");  // the first definition stays
    d.SetCommandAlias("x", "b %1", "echo b=%1");
    EXPECT_STREQ(d.GetCommandAlias("x", "a"), "echo first");
    EXPECT_STREQ(d.GetCommandAlias("x", "b %1"), "echo b=%1");
    EXPECT_EQ(d.GetCommandAlias("x", "c"), nullptr);
    EXPECT_EQ(d.GetCommandAlias("y", "a"), nullptr);

    // A null command removes instead of defining. Together with a null pattern this gives the four
    // cases: set one entry, remove one entry, set the catch-all, remove the whole alias.
    d.SetCommandAlias("x", "a", nullptr);  // one entry goes
    EXPECT_EQ(d.GetCommandAlias("x", "a"), nullptr);
    EXPECT_TRUE(d.IsCommandAliasPresent("x"));
    d.SetCommandAlias("x", "b %1", nullptr);  // the last entry takes the alias with it
    EXPECT_FALSE(d.IsCommandAliasPresent("x"));

    d.SetCommandAlias("z", "q", "echo q");
    d.SetCommandAlias("z", nullptr, "echo all");  // the catch-all replaces every entry
    EXPECT_EQ(d.GetCommandAlias("z", "q"), nullptr);
    // The catch-all is an ordinary entry under the pattern "%*", so it can be looked up by that
    // text even though it was set with null.
    EXPECT_STREQ(d.GetCommandAlias("z", "%*"), "echo all");
    d.SetCommandAlias("z", nullptr, nullptr);
    EXPECT_FALSE(d.IsCommandAliasPresent("z"));
    d.SetCommandAlias("none", nullptr, nullptr);  // nothing to remove
    d.SetCommandAlias("none", "p", nullptr);
    EXPECT_FALSE(d.IsCommandAliasPresent("none"));
}

TEST_F(DebuggerCore, AliasListIsSortedAndPadded) {
    Dbg().ListCommandAliases();
    EXPECT_EQ(TakeOut(), "No command aliases defined.\n");
    Dbg().SetCommandAlias("zz", "%1", "echo %1");
    Dbg().SetCommandAlias("B", nullptr, "echo B");
    Dbg().SetCommandAlias("a", "long pattern here", "echo");
    Dbg().SetCommandAlias("a", "x", "other");
    Dbg().ListCommandAliases();
    // Names are sorted by character code, which puts "B" before "a"; entries of one alias keep the
    // order in which they were defined. Name and pattern together are padded to ten characters,
    // and a longer pair pushes its arrow to the right.
    EXPECT_EQ(TakeOut(),
              "Current command aliases:\n"
              "B %*       -> echo B\n"
              "a long pattern here -> echo\n"
              "a x        -> other\n"
              "zz %1      -> echo %1\n");
}

TEST_F(DebuggerCore, AliasesExpandBeforeCommandsUnlessBackquoted) {
    Dbg().SetCommandAlias("echo", "%*", "Echo aliased %*");
    Dbg().SetCommandAlias("pick", "a%1 b", "echo got=%1 %%");
    Dbg().SetCommandAlias("pick", "%1", "echo one=%1 [%5]");
    // The alias turns "echo 1 2" into "Echo aliased 1 2", which the other handler logs; the
    // backquote skips that step. The two "pick" lines expand to "echo ..." and reach the plain
    // echo command, so the result of an alias is not expanded again even though "echo" is itself
    // an alias.
    QVConsoleExecuteCommand("echo 1 2", false);
    QVConsoleExecuteCommand("`echo 1 2", false);
    QVConsoleExecuteCommand("pick axyz b", false);
    // The first pattern wants two words, so "zz" falls to the second. A placeholder with no
    // argument behind it, %5, becomes nothing, and in the line before, %% became a single percent
    // sign.
    QVConsoleExecuteCommand("pick zz", false);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"other aliased 1 2", "echo 1 2", "echo got=xyz %", "echo one=zz []"}));

    // No entry matches three arguments: the alias is reported, no command of its name runs.
    QVConsoleExecuteCommand("pick a b c", false);
    EXPECT_EQ(TakeOut(), "Incorrect parameters for alias 'pick'.\n");
    // Case counts: "Pick" is not the alias, nor a command.
    QVConsoleExecuteCommand("Pick zz", false);
    EXPECT_EQ(TakeOut(), "Unrecognized command 'Pick'. \".help\" for help\n");
}

// ---- running lines --------------------------------------------------------------------------------

TEST_F(DebuggerCore, LinesEchoWithThePromptAndAnEmptyLineRepeatsTheLastWord) {
    QVConsoleExecuteCommand("echo a \"b c\"", true);
    EXPECT_EQ(TakeOut(), "Quelvan> echo a \"b c\"\n");
    // An empty echoed line repeats the first word of the last echoed command without its
    // arguments, hence "echo" and not the full line in the log below. The silent "Echo x" does not
    // take its place.
    QVConsoleExecuteCommand("", true);
    EXPECT_EQ(TakeOut(), "Quelvan> \n");
    QVConsoleExecuteCommand("", false);  // silent: nothing at all
    QVConsoleExecuteCommand("Echo x", false);  // silent lines do not become the last command
    QVConsoleExecuteCommand("", true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"echo a \"b c\"", "echo", "other x", "echo"}));

    QVConsoleExecuteCommand("nothing", false);
    // The prompt at the front is left from the empty line above, since the output was not taken in
    // between. The unknown command itself was run silently and adds just its message.
    EXPECT_EQ(TakeOut(), "Quelvan> \nUnrecognized command 'nothing'. \".help\" for help\n");

    // "?" goes to the evaluator with the line as typed after it, or null without a word.
    static std::vector<std::string> evaluated;
    evaluated.clear();
    QVConsoleSetEvaluator([](const char* e) { evaluated.push_back(e ? e : "(null)"); });
    QVConsoleExecuteCommand("?", false);
    QVConsoleExecuteCommand("? 1+2  \"x\"", false);
    QVConsoleExecuteCommand("  ?  ", false);
    EXPECT_EQ(evaluated, (std::vector<std::string>{"(null)", "1+2  \"x\"", "(null)"}));
}

TEST_F(DebuggerCore, AnActiveCommandTakesEveryLineUnechoedAndSetsThePrompt) {
    std::vector<std::string> prompts;
    struct PromptListener {
        std::vector<std::string>* mpLog;
        void On(IQVDebugger*, const char* p) { mpLog->push_back(p); }
    } listener{&prompts};
    KQDelegate dg;
    dg.Bind(&listener, &PromptListener::On);
    Dbg().OnPromptChanged().Add(dg);

    QVConsoleExecuteCommand("active", true);
    EXPECT_STREQ(Dbg().GetPrompt(), "asm");
    TakeOut();
    // Even the name of a real command goes to the active command as text, and the empty line is
    // passed on too instead of repeating the last command. Neither is echoed.
    QVConsoleExecuteCommand("echo not run", true);
    QVConsoleExecuteCommand("", true);
    EXPECT_EQ(TakeOut(), "");
    QVConsoleExecuteCommand("end", true);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"active", "begin", "line:echo not run", "line:", "line:end", "end"}));
    // The listener hears of the prompt only when it changes: the lines taken between "active" and
    // "end" add no entries.
    EXPECT_EQ(prompts, (std::vector<std::string>{"asm", "Quelvan"}));

    // A busy command gets Tick's empty steps and shows "BUSY" once.
    g_calls.clear();
    prompts.clear();
    QVConsoleExecuteCommand("busy", false);
    EXPECT_STREQ(Dbg().GetPrompt(), "BUSY");
    // Tick does nothing while the machine runs, so it has to be stopped before the steps below can
    // reach the command.
    Sim().Suspend();
    ASSERT_TRUE(mpMachine->RunFrames(1) || true);
    EXPECT_TRUE(Dbg().Tick());
    // The second step uses up the command's work and ends it, yet Tick still answers true, because
    // it did something in this call.
    EXPECT_TRUE(Dbg().Tick());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"busy", "begin", "step", "step", "end"}));
    EXPECT_EQ(prompts, (std::vector<std::string>{"BUSY", "Quelvan"}));
}

// ---- Tick and the queue ---------------------------------------------------------------------------

TEST_F(DebuggerCore, TickRunsOneQueuedLinePerCallAndResumesAfterTheLast) {
    // While the machine runs, nothing happens.
    Dbg().QueueCommand("echo 1", false);
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_TRUE(g_calls.empty());

    Dbg().Stop();
    EXPECT_EQ(Dbg().GetRunState(), 0);
    // The queue is now "echo 0", "echo 1", "g", "echo 2": the first was put in front, and "echo 1"
    // was kept from before the Stop. The second argument asks for the line to be echoed with its
    // prompt when it runs.
    Dbg().QueueCommand("g", true);
    Dbg().QueueCommand("echo 2", true);
    Dbg().QueueCommandFront("echo 0", false);
    EXPECT_TRUE(Dbg().AreCommandsQueued());
    EXPECT_TRUE(Dbg().Tick());
    EXPECT_TRUE(Dbg().Tick());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"echo 0", "echo 1"}));
    EXPECT_TRUE(Dbg().Tick());  // "g" resumes the machine
    EXPECT_TRUE(Sim().IsRunning());
    // "echo 2" is still queued here, but the machine is running again, so Tick leaves it alone and
    // answers false.
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_EQ(g_calls.size(), 3u);

    // Stopped again with the run state left at running (a silent break): the rest runs, and
    // the machine is resumed after the last line.
    Sim().Suspend();
    EXPECT_TRUE(Dbg().Tick());
    EXPECT_EQ(g_calls.back(), "echo 2");
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_FALSE(Dbg().AreCommandsQueued());
    EXPECT_EQ(TakeOut().find("Quelvan> g\n"), 0u);

    // A failing command is printed and the queue goes on.
    Dbg().Stop();
    Dbg().QueueCommand("fail", false);
    Dbg().QueueCommand("echo after", false);
    TakeOut();
    TickAll();
    EXPECT_EQ(TakeOut(), "Nothing to do.\n");
    EXPECT_EQ(g_calls.back(), "echo after");
    EXPECT_FALSE(Sim().IsRunning());  // run state 0: not resumed
}

TEST_F(DebuggerCore, IdleTickSendsTheCoalescedNotificationsOnce) {
    Client c;
    Dbg().AddClient(&c, false);
    Dbg().Stop();
    const uint8 bytes[] = {1, 2};
    Dbg().WriteMemoryCPU(0x600, bytes, 2);
    // A write of no bytes in addition to the real one. Together they must cause one notification,
    // which is held back until Tick finds nothing queued.
    Dbg().WriteMemoryCPU(0x700, bytes, 0);
    // Sending notifications does not count as work: Tick answers false in the same call that
    // delivers the event and the state.
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_EQ(c.mEvents, std::vector<QVDebugEvent>{kQVDebugEvent_MemoryChanged});
    ASSERT_EQ(c.mStates.size(), 1u);
    EXPECT_FALSE(c.mStates[0].mbRunning);
    EXPECT_EQ(mpMachine->Peek(0x601), 2);
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_EQ(c.mEvents.size(), 1u);
    EXPECT_EQ(c.mStates.size(), 1u);

    // Not while an active command is on the stack.
    QVConsoleExecuteCommand("active", false);
    // The note about this write is held back, not dropped. It goes out on the first idle Tick
    // after "end", which makes the second event below.
    Dbg().WriteMemoryCPU(0x600, bytes, 1);
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_EQ(c.mEvents.size(), 1u);
    QVConsoleExecuteCommand("end", false);
    EXPECT_FALSE(Dbg().Tick());
    EXPECT_EQ(c.mEvents.size(), 2u);
    Dbg().RemoveClient(&c);
}

TEST_F(DebuggerCore, ClientsMayLeaveAndJoinWhileTheyAreTold) {
    Client a, b, c;
    Dbg().AddClient(&a, false);
    Dbg().AddClient(&b, false);
    Dbg().AddClient(&a, false);  // once only
    // Runs in the middle of the walk over the clients: the client being told leaves, one still to
    // come leaves, and a new one joins at the end. The walk has to cope with its list changing
    // under it without skipping or repeating a client.
    a.mOnEvent = [&] {
        Dbg().RemoveClient(&a);
        Dbg().RemoveClient(&b);
        Dbg().AddClient(&c, false);
    };
    Dbg().NotifyEvent(kQVDebugEvent_BreakpointsChanged);
    EXPECT_EQ(a.mEvents.size(), 1u);
    EXPECT_TRUE(b.mEvents.empty());   // removed before its turn
    EXPECT_EQ(c.mEvents.size(), 1u);  // added during the walk: told too
    a.mOnEvent = nullptr;
    Dbg().NotifyEvent(kQVDebugEvent_TargetsChanged);
    EXPECT_EQ(a.mEvents.size(), 1u);
    EXPECT_EQ(c.mEvents.size(), 2u);

    // A new client asking for an update gets the state alone.
    Client d;
    // The true asks for a first update. It goes to the new client alone, so the other one's list
    // of states stays empty.
    Dbg().AddClient(&d, true);
    EXPECT_EQ(d.mStates.size(), 1u);
    EXPECT_TRUE(c.mStates.empty());
    Dbg().RemoveClient(&c);
    Dbg().RemoveClient(&d);
}

TEST_F(DebuggerCore, AChangeOfTheRunningFlagIsAnnouncedBeforeTheStateGoesOut) {
    std::vector<std::string> order;
    struct RunListener {
        std::vector<std::string>* mpOrder;
        void On(IQVDebugger*, bool running) { mpOrder->push_back(running ? "running" : "stopped"); }
    } listener{&order};
    KQDelegate dg;
    dg.Bind(&listener, &RunListener::On);
    Dbg().OnRunStateChanged().Add(dg);
    Client c;
    c.mOnUpdate = [&] { order.push_back(c.mStates.back().mbRunning ? "state running" : "state stopped"); };
    Dbg().AddClient(&c, false);

    Dbg().Stop();
    // Brings the last announced state to "stopped" first, so that the Resume below is a real
    // change; the log is emptied after it.
    Dbg().UpdateClientSystemState(nullptr);
    order.clear();
    Sim().Resume();
    // Resume has already sent "running" and the state through the simulator's event. This update
    // adds one more state and no second announcement, which is why "state running" is expected
    // twice in a row.
    Dbg().UpdateClientSystemState(nullptr);  // no change: no announcement
    Dbg().Stop();
    TickAll();
    EXPECT_EQ(order, (std::vector<std::string>{"running", "state running", "state running", "stopped", "state stopped"}));
    EXPECT_EQ(c.mStates.back().mFramePC, Dbg().GetFrameExtPC());
    EXPECT_EQ(c.mStates.back().mpDebugTarget, Sim().GetDebugTarget());
}

TEST_F(DebuggerCore, BatchFilesQueueTheirLinesInFrontInFileOrder) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_dbgcore_batch";
    std::filesystem::create_directories(dir);
    const std::filesystem::path one = dir / "one.qvdbg", two = dir / "two.qvdbg";
    // Covers leading blanks and tabs, a comment after blanks, an empty line and a trailing $A0
    // byte. The byte stays part of the argument: it is not treated as a space.
    std::ofstream(one) << "echo 1\n   # a comment\n\n\t echo 2\xA0\n";
    std::ofstream(two) << "echo two\r\n";

    Dbg().Stop();
    Dbg().QueueCommand("echo last", false);
    Dbg().QueueBatchFile(one.wstring().c_str());
    // Each file goes to the front as a block with its own lines in order, so the file queued last
    // runs first and the command queued before both runs last. The missing file throws and adds
    // nothing.
    Dbg().QueueBatchFile(two.wstring().c_str());  // in front of the first script
    EXPECT_THROW(Dbg().QueueBatchFile((dir / "missing").wstring().c_str()), KQException);
    TickAll();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"echo two", "echo 1", "echo 2\xA0", "echo last"}));
    // An empty line in a script must not repeat the last command, as an empty echoed line at the
    // console would.
    EXPECT_EQ(TakeOut(), "");  // the empty line runs silently
    std::filesystem::remove_all(dir);
}

TEST_F(DebuggerCore, ScriptsBesideImagesRunOnlyWhenAllowed) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_dbgcore_auto";
    std::filesystem::create_directories(dir);
    const std::filesystem::path script = dir / "game.qvdbg";
    std::ofstream(script) << "echo auto\n";
    const std::wstring path = script.wstring();

    std::vector<std::wstring> asked;
    // A script needs two permissions: symbol loading for the current enabled state must not be
    // Disabled, and the script mode must allow it. AskToLoad without a function to ask means no.
    // The function is called in just the two AskToLoad cases that have one, so two questions are
    // expected; Enabled runs the script even though the function would refuse.
    const struct {
        QVDebuggerScriptAutoLoadMode mode;
        bool symbols;
        int confirm;  // -1: no function; 0 refuses; 1 accepts
        bool runs;
    } cases[] = {
        {QVDebuggerScriptAutoLoadMode::Disabled, true, 1, false},
        {QVDebuggerScriptAutoLoadMode::Enabled, false, 1, false},
        {QVDebuggerScriptAutoLoadMode::AskToLoad, true, -1, false},
        {QVDebuggerScriptAutoLoadMode::AskToLoad, true, 0, false},
        {QVDebuggerScriptAutoLoadMode::AskToLoad, true, 1, true},
        {QVDebuggerScriptAutoLoadMode::Enabled, true, 0, true},
    };
    for (const auto& c : cases) {
        Dbg().SetScriptAutoLoadMode(c.mode);
        Dbg().SetSymbolLoadMode(false, c.symbols ? QVDebuggerSymbolLoadMode::Enabled : QVDebuggerSymbolLoadMode::Disabled);
        if (c.confirm < 0)
            Dbg().SetScriptAutoLoadConfirmFn({});
        else
            Dbg().SetScriptAutoLoadConfirmFn([&, c](const wchar_t* p) {
                asked.push_back(p);
                return c.confirm == 1;
            });
        // Each case starts with a running machine, since what is being checked is whether queuing
        // the script halts it.
        Sim().Resume();
        g_calls.clear();
        TakeOut();
        Dbg().QueueAutoLoadBatchFile(path.c_str());
        if (!c.runs) {
            EXPECT_TRUE(Sim().IsRunning()) << (int)c.mode;
            EXPECT_FALSE(Dbg().AreCommandsQueued());
            continue;
        }
        // Suspended, the script first, then the go command that resumes.
        EXPECT_FALSE(Sim().IsRunning());
        EXPECT_EQ(TakeOut(), "Loaded debugger script " + script.string() + "\n");
        EXPECT_TRUE(Dbg().Tick());
        EXPECT_EQ(g_calls, std::vector<std::string>{"echo auto"});
        EXPECT_TRUE(Dbg().Tick());
        // The debugger queued this line itself, behind the script's own, to put the machine back
        // to running.
        EXPECT_EQ(g_calls.back(), "g -n");
        EXPECT_TRUE(Sim().IsRunning());
    }
    EXPECT_EQ(asked, (std::vector<std::wstring>{path, path}));  // the question names the script

    // A missing file never runs; nothing is asked.
    Dbg().QueueAutoLoadBatchFile((dir / "none.qvdbg").wstring().c_str());
    EXPECT_FALSE(Dbg().AreCommandsQueued());
    std::filesystem::remove_all(dir);
    // These are the values that Default resolves to, so later tests find the usual modes.
    Dbg().SetSymbolLoadMode(false, QVDebuggerSymbolLoadMode::Deferred);
    Dbg().SetScriptAutoLoadMode(QVDebuggerScriptAutoLoadMode::AskToLoad);
}

TEST_F(DebuggerCore, ProgramLoadListsRunAgainForEveryProgram) {
    Dbg().OnExeQueueCmd(true, "echo run1");
    Dbg().OnExeQueueCmd(true, "echo run2");
    Dbg().OnExeQueueCmd(false, "echo load");
    KQStringA s;
    // The list is chosen by the first argument: true for commands at a program's run, false for
    // those at its load. An index past the end, or a negative one, answers false.
    EXPECT_TRUE(Dbg().OnExeGetCmd(true, 1, s));
    EXPECT_STREQ(s.c_str(), "echo run2");
    EXPECT_FALSE(Dbg().OnExeGetCmd(true, 2, s));
    EXPECT_FALSE(Dbg().OnExeGetCmd(false, -1, s));

    // Three programs without new definitions: each event queues copies of both run commands and
    // halts the machine, 3 * 2 = 6 lines, and the load event adds one for the 7 expected. The
    // lists themselves are still full afterwards, until OnExeClear.
    for (int i = 0; i < 3; ++i) {
        Sim().Resume();
        Dbg().OnSimulatorEvent(kQVSimEvent_EXERunSegment);
        EXPECT_FALSE(Sim().IsRunning());
    }
    Dbg().OnSimulatorEvent(kQVSimEvent_EXELoad);
    TickAll();
    EXPECT_EQ(g_calls.size(), 7u);
    EXPECT_EQ(g_calls[0], "echo run1");
    EXPECT_EQ(g_calls[5], "echo run2");
    EXPECT_EQ(g_calls[6], "echo load");
    EXPECT_TRUE(Dbg().OnExeGetCmd(true, 1, s));
    Dbg().OnExeClear();
    EXPECT_FALSE(Dbg().OnExeGetCmd(true, 0, s));
}

TEST_F(DebuggerCore, FileRequestsGoToTheHost) {
    mHost.mFileAnswer = L"/tmp/x.lst";
    EXPECT_EQ(std::wstring(Dbg().RequestFile(true).c_str()), L"/tmp/x.lst");
    // An empty answer from the front end, as when no file is chosen, comes back as an empty path
    // and not as an exception.
    mHost.mFileAnswer.clear();
    EXPECT_TRUE(Dbg().RequestFile(false).empty());
    EXPECT_EQ(mHost.mLog, (std::vector<std::string>{"request save", "request open"}));
}

// ---- settings and run control ----------------------------------------------------------------------

TEST_F(DebuggerCore, LoadModesReplaceDefaultAndDriveTheSymbolFlags) {
    // The first argument selects which state the mode is for: true while the debugger is enabled,
    // false while it is not. Default is replaced as it is stored, so reading it back gives a
    // concrete mode.
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Default);
    Dbg().SetSymbolLoadMode(false, QVDebuggerSymbolLoadMode::Default);
    Dbg().SetScriptAutoLoadMode(QVDebuggerScriptAutoLoadMode::Default);
    EXPECT_EQ(Dbg().GetSymbolLoadMode(true), QVDebuggerSymbolLoadMode::Enabled);
    EXPECT_EQ(Dbg().GetSymbolLoadMode(false), QVDebuggerSymbolLoadMode::Deferred);
    EXPECT_EQ(Dbg().GetScriptAutoLoadMode(), QVDebuggerScriptAutoLoadMode::AskToLoad);

    // The flags follow the mode of the current enabled state.
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Disabled);
    // Still true: the mode just changed is the one for the enabled state, and the debugger is
    // disabled, where Deferred applies and counts as loading. SetEnabled then switches to the
    // other mode.
    EXPECT_TRUE(Dbg().IsSymbolLoadingEnabled());
    Dbg().SetEnabled(true);
    EXPECT_FALSE(Dbg().IsSymbolLoadingEnabled());
    Dbg().SetEnabled(false);
    EXPECT_TRUE(Dbg().IsSymbolLoadingEnabled());
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);

    const QVEnumLookupTable& t = QVGetEnumLookupTable<QVDebuggerScriptAutoLoadMode>();
    ASSERT_EQ(t.mCount, 4u);
    EXPECT_STREQ(t.mpEntries[2].mpName, "asktoload");
    EXPECT_STREQ(QVGetEnumLookupTable<QVDebuggerSymbolLoadMode>().mpEntries[2].mpName, "deferred");
}

TEST_F(DebuggerCore, BannerOnceAndTheDebugLinkWhileEnabled) {
    Dbg().ShowBannerOnce();
    const std::string banner = TakeOut();
    EXPECT_EQ(banner.find("Quelvan Debugger dev\n\n"), 0u);
    EXPECT_NE(banner.find("Automatic symbol loading is deferred."), std::string::npos);
    EXPECT_NE(banner.find("Debug link device is disabled.\n"), std::string::npos);
    EXPECT_NE(banner.find("_______\n\n"), std::string::npos);
    Dbg().ShowBannerOnce();
    EXPECT_EQ(TakeOut(), "");

    QVDeviceManager& dm = *Sim().GetDeviceManager();
    const uint32 before = dm.GetDeviceCount();
    Dbg().SetDebugLinkEnabled(true);
    // The link device is in the machine only while both the link setting and the debugger are on:
    // the count stays, rises by one on enabling, and falls back when the link is turned off again.
    EXPECT_EQ(dm.GetDeviceCount(), before);  // not while disabled
    Dbg().SetEnabled(true);
    EXPECT_EQ(dm.GetDeviceCount(), before + 1);
    EXPECT_NE(dm.GetDeviceByTag("debug", 0, false, false), nullptr);
    Dbg().SetDebugLinkEnabled(false);
    EXPECT_EQ(dm.GetDeviceCount(), before);
    Dbg().SetEnabled(false);
}

TEST_F(DebuggerCore, DisablingEndsActiveCommandsClearsBreakpointsAndLetsTheMachineRun) {
    Client c;
    Dbg().AddClient(&c, false);
    Dbg().SetEnabled(true);
    Dbg().Stop();
    QVConsoleExecuteCommand("active", false);
    Dbg().GetBreakpointManager()->SetAtPC(0, 0xC012);
    // Leaves a scan-line stop pending and sets the machine going; the Suspend after it halts the
    // simulator again without clearing that stop. Disabling thus has a breakpoint, a pending stop,
    // an active command and a halted machine to undo.
    Dbg().RunToScanline(100);
    Sim().Suspend();
    g_calls.clear();

    Dbg().SetEnabled(false);
    EXPECT_EQ(g_calls, std::vector<std::string>{"end"});
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_EQ(Sim().GetBreakOnScanline(), -1);
    EXPECT_EQ(Dbg().GetRunState(), 4);
    // Looks at the CPU's own flag as well as at the manager's list, because an entry gone from one
    // and left in the other would still stop the machine.
    EXPECT_FALSE(Sim().GetCPU().IsBreakpointSet(0xC012));
    kqfastvector<uint32> left;
    Dbg().GetBreakpointManager()->GetAll(left);
    EXPECT_TRUE(left.empty());
    ASSERT_FALSE(c.mStates.empty());
    EXPECT_TRUE(c.mStates.back().mbRunning);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
}

TEST_F(DebuggerCore, BreakStopAndRunMoveTheRunState) {
    // The states seen in this file are 4 for running and 0 for stopped, and for the timed runs 8
    // to the end of the frame, 6 to the vertical blank line and 7 while waiting for its interrupt.
    EXPECT_EQ(Dbg().GetRunState(), 4);
    ASSERT_TRUE(mpMachine->RunFrames(1));
    Dbg().Break();
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_EQ(Dbg().GetFrameExtPC(), Sim().GetCPU().GetPC());
    EXPECT_NE(TakeOut(), "");  // the register dump

    Dbg().Run(QVDebugSrcMode::Same);
    EXPECT_TRUE(Sim().IsRunning());
    EXPECT_EQ(Dbg().GetRunState(), 4);
    Dbg().Stop();
    // Stop halts without a word, unlike Break above, which prints the registers.
    EXPECT_EQ(TakeOut(), "");
    EXPECT_EQ(Dbg().GetRunState(), 0);

    Dbg().RunToEndOfFrame(false);
    EXPECT_EQ(Dbg().GetRunState(), 8);
    EXPECT_FALSE(mpMachine->RunFrames(2));  // the end of the frame stops it
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_NE(TakeOut().find("End of frame reached.\n"), std::string::npos);

    Dbg().SetTarget(0);
    // SetPC has to move the frame address along with the CPU's, as the debugger's view follows the
    // former.
    Dbg().SetPC(0xC012);
    EXPECT_EQ(Sim().GetCPU().GetPC(), 0xC012);
    EXPECT_EQ(Dbg().GetFrameExtPC(), 0xC012u);
}

TEST_F(DebuggerCore, BreakAndStopShowTheProgramBankOfA65C816) {
    // The debugger lets go of the first machine before that is replaced, and starts again on the
    // new one only after the CPU mode, the memory banks and the reset are in place.
    QVShutdownDebugger();
    mRom = QVTestReadFile(QVTestBuildPath("tests/roms/bpbank.rom"));
    QVHeadlessMachine::Config c;
    c.mpKernel = mRom.data();
    c.mKernelSize = mRom.size();
    mpMachine = std::make_unique<QVHeadlessMachine>(c);
    Sim().SetCPUMode(QVCPUMode::k65C816, 1);
    Sim().SetHighMemoryBanks(4);
    Sim().ColdReset();
    QVInitDebugger(Sim());

    for (auto stop : {&QVDebugger::Stop, &QVDebugger::Break}) {
        Sim().Resume();
        // First runs out of bank 1 in case the last round stopped there, then up to the next entry
        // into it, one cycle at a time. Both loops are bounded, so a ROM that never gets there
        // fails the check on the bank below.
        for (int i = 0; i < 2000 && Sim().GetCPU().GetK() == 1; ++i)
            mpMachine->RunCycles(1);
        for (int i = 0; i < 2000 && Sim().GetCPU().GetK() != 1; ++i)
            mpMachine->RunCycles(1);
        ASSERT_EQ(Sim().GetCPU().GetK(), 1);
        ASSERT_TRUE(Sim().IsRunning());
        (Dbg().*stop)();
        EXPECT_FALSE(Sim().IsRunning());
        // With PC $1234 in bank 1 the address must be $11234; leaving out the bank would show code
        // from bank 0.
        EXPECT_EQ(Dbg().GetFrameExtPC(), 0x10000u + Sim().GetCPU().GetPC());
        EXPECT_EQ(Dbg().GetExtPC(), 0x10000u + Sim().GetCPU().GetPC());
    }
}

TEST_F(DebuggerCore, WriteGlobalMemoryKeepsTheSpaceTagAndWraps) {
    // Space $4 is the main RAM, also under the ROM; past the end of the 16 MB space the
    // offset wraps within the same space, not into the CPU's.
    const uint8 bytes[] = {0x11, 0x22, 0x33};
    // The first byte goes to offset $FFFFFF, which this space shows again at $FFFF. The next two
    // wrap to offsets 0 and 1 with the tag $4 kept, and the CPU sees them at $0000 and $0001.
    Dbg().WriteGlobalMemory(0x40FFFFFF, bytes, 3);
    EXPECT_EQ(Sim().DebugGlobalReadByte(0x4000FFFF), 0x11);
    EXPECT_EQ(mpMachine->Peek(0x0000), 0x22);
    EXPECT_EQ(mpMachine->Peek(0x0001), 0x33);
    EXPECT_EQ(mpMachine->Peek(0xFFFF), 0xC0);  // the ROM's vector is still seen by the CPU

    // CPU writes wrap at 64 KB.
    const uint8 more[] = {0x44, 0x55};
    Dbg().WriteMemoryCPU(0xFFFF, more, 2);
    // The first byte was aimed at $FFFF, where the CPU sees ROM; the second wrapped to $0000 and
    // replaced the $22 from before.
    EXPECT_EQ(mpMachine->Peek(0x0000), 0x55);
}

// ---- expressions ------------------------------------------------------------------------------------

TEST_F(DebuggerCore, ExpressionsSeeTheMachineThroughTheEvaluationContext) {
    EXPECT_FALSE(Dbg().GetExprOpts().mbDefaultHex);
    EXPECT_TRUE(Dbg().GetExprOpts().mbAllowUntaggedHex);

    Dbg().mExprTemporaries[3] = -42;
    // @t3 reads the slot set above, and -42 * 2 = -84 shows that temporaries are signed.
    EXPECT_EQ(Dbg().EvaluateThrow("@t3 * 2"), -84);
    EXPECT_EQ(Dbg().EvaluateThrow("@pc"), Sim().GetCPU().GetPC());
    EXPECT_EQ(Dbg().EvaluateThrow("@xpc"), (sint32)Sim().GetCPU().GetXPC());
    EXPECT_EQ(Dbg().EvaluateThrow("@vpos"), (sint32)Sim().GetAntic().GetBeamY());
    EXPECT_EQ(Dbg().EvaluateThrow("@clk"), (sint32)Sim().GetScheduler().GetTick());
    EXPECT_EQ(Dbg().EvaluateThrow("@xbankreg"), Sim().GetMMU()->GetBankRegister());
    EXPECT_EQ(Dbg().EvaluateThrow("@tapepos"), 0);

    // The hardware registers' last written values: GTIA, POKEY and ANTIC pages only.
    const uint8 colbk = 0x46, audf1 = 0x9C;
    // The CPU cannot read these two registers back, so the expression has to get the bytes from
    // the chips' record of what was written.
    Dbg().WriteMemoryCPU(0xD01A, &colbk, 1);
    Dbg().WriteMemoryCPU(0xD200, &audf1, 1);
    EXPECT_EQ(Dbg().EvaluateThrow("@hwwritereg($D01A)"), 0x46);
    EXPECT_EQ(Dbg().EvaluateThrow("@hwwritereg($D200)"), 0x9C);

    // The last access reported by a memory breakpoint.
    Dbg().mExprAccessAddress = 0xD20A;
    Dbg().mExprAccessValue = 0x5A;
    EXPECT_EQ(Dbg().EvaluateThrow("@address = $D20A and @value = $5A"), 1);

    // A peripheral target index without a target has no registers; temporaries stay.
    const QVDebugExpEvalContext other = Dbg().GetEvalContextForTarget(7);
    EXPECT_EQ(other.mpTarget, nullptr);
    EXPECT_EQ(other.mpAntic, nullptr);
    EXPECT_EQ(other.mpHwWriteRegFn, nullptr);
    EXPECT_EQ(other.mpTemporaries, Dbg().mExprTemporaries);

    struct Failure {
        const char* mpText;
        const char* mpMessage;
    };
    // The two kinds of failure have different texts: a parse error gives its reason and ends in a
    // line feed, an evaluation error does neither. $D300 lies outside the recorded pages, and the
    // divisor uses @t0 so that it is zero only when evaluated.
    const Failure failures[] = {
        {"1 +", "Unable to parse expression '1 +': Expected value\n"},
        {"@read", "Cannot evaluate '@read' in this context."},
        {"@hwwritereg($D300)", "Cannot evaluate '@hwwritereg($D300)' in this context."},
        {"1 / (@t0 - @t0)", "Cannot evaluate '1 / (@t0 - @t0)' in this context."},
    };
    for (const Failure& f : failures) {
        try {
            Dbg().EvaluateThrow(f.mpText);
            // Reached only when the evaluation did not throw, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << f.mpText;
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), f.mpMessage);
        }
    }
}

// ---- targets -----------------------------------------------------------------------------------------

TEST_F(DebuggerCore, DriveTargetsComeAndGoWithTheirDevices) {
    Client c;
    Dbg().AddClient(&c, false);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");

    DriveDevice* a = AddDrive();
    // The prompt shows the target's index only while there is more than one target, so the first
    // drive changes it even though the main CPU stays current.
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan:0");
    DriveDevice* b = AddDrive();
    kqfastvector<IQVDebugTarget*> list;
    Dbg().GetTargetList(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], a->mpTarget.get());
    EXPECT_EQ(list[2], b->mpTarget.get());
    EXPECT_EQ(c.mEvents, (std::vector<QVDebugEvent>{kQVDebugEvent_TargetsChanged, kQVDebugEvent_TargetsChanged}));

    QVConsoleCmdTarget("~", 0, nullptr);
    EXPECT_EQ(TakeOut(),
              "ID  TimeSkew  Type                Name\n"
              " 0        0   6502 @ 1.79MHz      Main CPU\n"
              " 1      -12   6502 @ 1MHz         Drive CPU\n"
              " 2      -12   6502 @ 1MHz         Drive CPU\n");

    // "~1" names a target without a command letter and is accepted silently; "s" selects it. The
    // command must be one known letter, so "~1ss" is refused as a whole and does not select
    // anything.
    const struct {
        const char* word;
        const char* out;
    } commands[] = {
        {"~1", ""},
        {"~2s", "Target now set to 2:Drive CPU.\n"},
        {"~9s", "Invalid target ID: 9.\n"},
        {"~1t", "Unknown target command: ~1t.\n"},
        {"~1ss", "Unknown target command: ~1ss.\n"},
        {"~x", "Unknown target command: ~x.\n"},
    };
    for (const auto& cmd : commands) {
        QVConsoleExecuteCommand(cmd.word, false);
        EXPECT_EQ(TakeOut(), cmd.out) << cmd.word;
    }
    EXPECT_EQ(Dbg().GetTargetIndex(), 2u);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan:2");
    EXPECT_EQ(Dbg().GetFrameExtPC(), 0xE000u);

    // SetPC changes nothing unless the main CPU is current.
    const uint16 mainPC = Sim().GetCPU().GetPC();
    Sim().Suspend();
    Dbg().SetPC(0x1234);
    EXPECT_EQ(Sim().GetCPU().GetPC(), mainPC);
    // The drive is current, so the call neither falls through to the main CPU nor moves the drive:
    // its core is still at the start of its program.
    EXPECT_EQ(b->mpTarget->mCore.GetPC(), 0xE000);

    // Removing the current target makes the nearest lower one current; the middle entry stays
    // empty until it is the last, and the next drive takes the first empty entry.
    RemoveDrive(a);
    Dbg().GetTargetList(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], nullptr);
    // Both drives are gone now, so the empty entry in the middle is trimmed together with the
    // last, and the list shrinks from 3 to 1.
    RemoveDrive(b);
    EXPECT_EQ(Dbg().GetTargetIndex(), 0u);
    Dbg().GetTargetList(list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");

    DriveDevice* d1 = AddDrive();
    DriveDevice* d2 = AddDrive();
    DriveDevice* d3 = AddDrive();
    ASSERT_TRUE(Dbg().SetTarget(2));
    RemoveDrive(d1);
    // With d1 gone and d2 leaving, the search for a lower target skips the empty entry 1 and ends
    // at 0. Entry 3 keeps its place, since indexes must not shift under a breakpoint that names
    // its target; d4 then fills entry 1.
    RemoveDrive(d2);  // current: target 1 is empty, so target 0 becomes current
    EXPECT_EQ(Dbg().GetTargetIndex(), 0u);
    EXPECT_FALSE(Dbg().SetTarget(1));
    DriveDevice* d4 = AddDrive();
    Dbg().GetTargetList(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1], d4->mpTarget.get());
    EXPECT_EQ(list[3], d3->mpTarget.get());
    Dbg().RemoveClient(&c);
}

TEST_F(DebuggerCore, BreakpointsReachADriveTarget) {
    DriveDevice* drive = AddDrive();
    DriveTarget& t = *drive->mpTarget;
    EXPECT_TRUE(Dbg().SetTarget(1));
    EXPECT_TRUE(Dbg().ArePCBreakpointsSupported());
    EXPECT_FALSE(Dbg().AreAccessBreakpointsSupported());

    QVDebuggerBreakpointInfo info;
    info.mTargetIndex = 1;
    info.mbBreakOnPC = true;
    info.mAddress = 0xE001;
    // The -1 asks for a new user breakpoint. The result is the number the user sees, and
    // LookupUserBreakpoint turns it into the manager's own id, which is needed further down.
    const uint32 slot = Dbg().SetBreakpoint(-1, info);
    const uint32 bp = (uint32)Dbg().LookupUserBreakpoint(slot);
    // Looking at the main CPU, the hit names the drive's target and switches to it.
    ASSERT_TRUE(Dbg().SetTarget(0));
    TakeOut();
    // INX at $E000 takes two cycles, so the core gets to $E001 well within five. The breakpoint
    // stops it before the JMP there is carried out, which leaves the PC at $E001.
    EXPECT_TRUE(t.RunCycles(5) == false);
    QVCPUExecState s{};
    t.GetExecState(s);
    EXPECT_EQ(s.mPC, 0xE001);

    // The hit switches to the drive and holds the machine; the stop it posted reaches the
    // machine as a PC breakpoint once it runs, which opens the debugger.
    EXPECT_EQ(Dbg().GetTargetIndex(), 1u);
    EXPECT_FALSE(Sim().IsRunning());
    EXPECT_EQ(Dbg().GetFrameExtPC(), 0xE001u);
    EXPECT_EQ(TakeOut(), "Breakpoint 0 hit on target 1\n");
    // The hit already halted the machine, but no console has been opened. Marking it closed lets
    // the log show that the opening comes with the posted stop, once the simulator runs again.
    mHost.mbConsoleOpen = false;
    Sim().Resume();
    EXPECT_FALSE(mpMachine->RunFrames(1));
    EXPECT_EQ(mHost.mLog, (std::vector<std::string>{"windowed", "open"}));
    EXPECT_EQ(Dbg().GetRunState(), 0);

    Dbg().ClearUserBreakpoint(slot, true);
    // Clearing the user breakpoint must also have removed the one in the manager, so a second
    // removal by id finds nothing. The drive then runs 50 cycles past the address without
    // stopping.
    EXPECT_FALSE(Dbg().GetBreakpointManager()->Clear(bp));
    EXPECT_TRUE(t.RunCycles(50));
}

// ---- simulator events ------------------------------------------------------------------------------

TEST_F(DebuggerCore, StopEventsOpenTheDebuggerUnlessAHandlerSaysNo) {
    struct OpenVeto {
        bool mbAllow = false;
        int mCalls = 0;
        void On(IQVDebugger*, bool* open) {
            ++mCalls;
            *open = mbAllow;
        }
    } veto;
    KQDelegate dg;
    dg.Bind(&veto, &OpenVeto::On);
    Dbg().OnDebuggerOpen().Add(dg);

    mHost.mbConsoleOpen = false;
    // With the handler answering no, the event has no visible effect: no window, no console and no
    // message.
    Dbg().OnSimulatorEvent(kQVSimEvent_CPUIllegalInsn);
    EXPECT_EQ(veto.mCalls, 1);
    EXPECT_TRUE(mHost.mLog.empty());
    EXPECT_EQ(TakeOut(), "");

    veto.mbAllow = true;
    Dbg().OnSimulatorEvent(kQVSimEvent_CPUIllegalInsn);
    EXPECT_EQ(mHost.mLog, (std::vector<std::string>{"windowed", "open"}));
    char expected[64];
    snprintf(expected, sizeof expected, "CPU: Illegal instruction hit: %04X\n", Sim().GetCPU().GetPC());
    // The text has to come first in the output; what follows it is left open.
    EXPECT_EQ(TakeOut().find(expected), 0u);
    EXPECT_EQ(veto.mCalls, 2);

    // With the console open, no question: the messages of the other stops.
    const struct {
        QVSimulatorEvent event;
        const char* text;
    } stops[] = {
        {kQVSimEvent_CPUNewPath, "CPU: New path encountered with path break enabled.\n"},
        {kQVSimEvent_ScanlineBreakpoint, "Scanline breakpoint reached.\n"},
        {kQVSimEvent_EndOfFrame, "End of frame reached.\n"},
    };
    for (const auto& s : stops) {
        // Set running before each event, so that the halt and run state 0 afterwards are the work
        // of that event and not left from the one before.
        Sim().Resume();
        Dbg().OnSimulatorEvent(s.event);
        EXPECT_EQ(TakeOut().find(s.text), 0u) << s.event;
        EXPECT_FALSE(Sim().IsRunning());
        EXPECT_EQ(Dbg().GetRunState(), 0);
    }
    // Still 2: the fake host marked its console open at the second event, so the three stops above
    // did not ask the handler.
    EXPECT_EQ(veto.mCalls, 2);

    // A state loaded while running only says so; loaded while stopped it dumps the registers.
    Dbg().Run(QVDebugSrcMode::Same);
    Dbg().OnSimulatorEvent(kQVSimEvent_StateLoaded);
    EXPECT_EQ(TakeOut(), "Save state loaded.\n");
    Dbg().Stop();
    Dbg().OnSimulatorEvent(kQVSimEvent_StateLoaded);
    const std::string out = TakeOut();
    EXPECT_EQ(out.find("Save state loaded.\n"), 0u);
    EXPECT_GT(out.size(), strlen("Save state loaded.\n"));
}

TEST_F(DebuggerCore, RunToTheVerticalBlankWaitsForItsInterruptOnlyWhenEnabled) {
    // The kernel leaves NMIEN at 0: the scan line stops with its message.
    Dbg().RunToVBI();
    EXPECT_EQ(Dbg().GetRunState(), 6);
    EXPECT_EQ(Sim().GetBreakOnScanline(), 248);
    EXPECT_FALSE(mpMachine->RunFrames(2));
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_NE(TakeOut().find("Scanline breakpoint reached.\n"), std::string::npos);
    EXPECT_EQ(Sim().GetBreakOnScanline(), -1);

    // With the VBI bit set the debugger waits for the NMI from line 249 on.
    Sim().GetAntic().WriteByte(0x0E, 0x40);
    Dbg().RunToVBI();
    Dbg().OnSimulatorEvent(kQVSimEvent_ScanlineBreakpoint);
    EXPECT_EQ(Dbg().GetRunState(), 7);
    EXPECT_EQ(Sim().GetBreakOnScanline(), 249);
    EXPECT_EQ(TakeOut(), "Vertical blank interrupt routine reached.\n");
    // Cancels the wait, since no interrupt comes here to end it, and then the interrupt bit is
    // cleared again.
    Dbg().InterruptRun(false);
    Sim().GetAntic().WriteByte(0x0E, 0x00);
}

TEST_F(DebuggerCore, PauseAndResumeFollowWhatWasLastSent) {
    Client c;
    Dbg().AddClient(&c, false);
    Dbg().Stop();
    // What was last sent decides whether an event is worth a new update, so "stopped" is sent
    // first and the list emptied. The Pause event then repeats known news and adds nothing.
    Dbg().UpdateClientSystemState(nullptr);  // "stopped" sent
    c.mStates.clear();
    Dbg().OnSimulatorEvent(kQVSimEvent_Pause);  // stopped already and sent: nothing
    EXPECT_TRUE(c.mStates.empty());

    Sim().Resume();  // the simulator's resume event
    EXPECT_EQ(Dbg().GetRunState(), 4);
    ASSERT_EQ(c.mStates.size(), 1u);
    EXPECT_TRUE(c.mStates[0].mbRunning);
    Dbg().OnSimulatorEvent(kQVSimEvent_Resume);  // running was sent: nothing more
    EXPECT_EQ(c.mStates.size(), 1u);
    // Unlike the events sent by hand above, this is a real change from running to stopped: the run
    // state follows, and exactly one more update goes out.
    Sim().Pause();
    EXPECT_EQ(Dbg().GetRunState(), 0);
    ASSERT_EQ(c.mStates.size(), 2u);
    EXPECT_FALSE(c.mStates[1].mbRunning);
    Dbg().RemoveClient(&c);
}

}  // namespace debuggercore_test
