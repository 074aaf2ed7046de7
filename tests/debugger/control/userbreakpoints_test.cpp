// User breakpoints over a whole machine running bpprog.s: the table, its groups and numbers,
// the conversion of conditions to manager breakpoints, the toggles, source-line breakpoints
// through a fake line lookup, and what a hit prints, queues and stops.
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>

#include <base/exception.h>

#include "debuggermachine.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace userbreakpoints_test {

// Addresses in bpprog.s.
constexpr uint32 kLoopRead = 0xC003;  // lda $0610
constexpr uint32 kLoopStore = 0xC00C;  // sta $0620
// Conditions in the tests spell this address out as "pc = $C012", so if the program moves, both
// the constant and those strings have to change.
constexpr uint32 kLoopNop = 0xC012;

// File-scope because a command handler is a plain function that gets only the parser. SetUp
// empties it, so a test sees only its own calls.
std::vector<std::string> g_calls;

// Joins the arguments with single spaces behind the command's name, so an entry shows how the
// debugger split and unquoted the line: "note   stop" would be recorded as "note stop". A null
// argument ends the loop.
void CmdNote(QVDebuggerCmdParser& p) {
    std::string call = "note";
    while (const char* arg = p.GetNextArgument())
        call += std::string(" ") + arg;
    g_calls.push_back(call);
}

// Has static storage, so the pointer that SetUp hands to DefineCommands stays valid after SetUp
// returns.
const QVDebuggerCmdDef kCommands[] = {{"note", CmdNote}};

// Answers the debugger's calls to its user interface with nothing: no window is opened, and
// CheckBreak never asks for a break, so a stop in these tests comes from a breakpoint or from the
// test itself.
class NullHost final : public IQVDebuggerHost {
public:
    bool IsConsoleActive() override { return true; }
    void OpenConsole() override {}
    void SetFullscreen(bool) override {}
    bool CheckBreak() override { return false; }
    void ActivatePane(uint32, bool, bool, uint32, int) override {}
    IQVDebuggerSourceWindow* OpenSourceWindow(const wchar_t*, bool) override { return nullptr; }
    void RequestFile(QVDebuggerRequestFileEvent&) override {}
};

// Lines of one file at fixed addresses.
class FakeLines final : public IQVDebuggerSourceLocator {
public:
    sint32 ResolveSourceLocation(uint32, const char* file, uint32 line) override {
        auto it = mLines.find({file, line});
        return it == mLines.end() ? -1 : (sint32)it->second;
    }
    // Filled by the tests while the machine is up. File names have to match exactly.
    std::map<std::pair<std::string, uint32>, uint32> mLines;
};

// Puts its own host and line lookup into the debugger for the length of one test. Both are members
// of the fixture, so TearDown must take them out again before the fixture is destroyed.
class UserBreakpoints : public debuggertest::DebuggerMachineTest {
protected:
    // The module's own locator is read only after Start, when it is there to be saved. The
    // recorded calls and the output are cleared last, so nothing printed while the program started
    // counts as a test's output.
    void SetUp() override {
        QVSetDebuggerHost(&mHost);
        QVGetDebugger()->DefineCommands(kCommands, std::size(kCommands));
        Start("bpprog");
        mpModuleLines = Dbg().GetSourceLocator();
        Dbg().SetSourceLocator(&mLines);
        // Past the initialisation, into the loop.
        mpMachine->RunFrames(2);
        g_calls.clear();
        mOut.clear();
    }

    // Undoes SetUp in reverse: the locator goes back while the debugger still has its machine, and
    // the host is dropped last, so it is still in place while the base class takes the machine
    // down.
    void TearDown() override {
        Dbg().SetSourceLocator(mpModuleLines);
        DebuggerMachineTest::TearDown();
        QVSetDebuggerHost(nullptr);
    }

    // The layer below the user table. Tests list it to show that a cleared or refused breakpoint
    // leaves nothing behind there either.
    QVBreakpointManager& Manager() { return *Dbg().GetBreakpointManager(); }

    // The -1 asks for a new slot. The result is that slot, which is what most debugger calls take;
    // the number shown to the user is separate and is counted per group.
    uint32 AddPC(uint32 address) {
        QVDebuggerBreakpointInfo info;
        info.mbBreakOnPC = true;
        info.mAddress = address;
        return Dbg().SetBreakpoint(-1, info);
    }

    // Works in two steps: the first call turns the parsed tree into a breakpoint and returns its
    // slot, the second enters the slot in a group and so gives it a number. A null group means the
    // unnamed one. The tree is handed over and not freed here.
    uint32 AddConditional(const char* text, const char* command = nullptr, bool cont = false,
                          const char* group = nullptr) {
        const uint32 slot = Dbg().SetConditionalBreakpoint(Parse(text), command, cont);
        Dbg().RegisterUserBreakpoint(slot, group);
        return slot;
    }

    // Copies into a std::vector so that gtest can compare and print it. The order is that of the
    // numbers, and a null group lists the unnamed group alone, not all groups.
    std::vector<uint32> List(const char* group = nullptr) {
        kqfastvector<uint32> out;
        Dbg().GetBreakpointList(out, group);
        return std::vector<uint32>(out.begin(), out.end());
    }

    // Runs until the machine stops or the frames run out; true when it stopped.
    bool RunUntilStop(int frames = 5) {
        // When the frames run out the machine is still running, so a caller that got false and
        // wants to go on has to suspend it first.
        Dbg().Run(QVDebugSrcMode::Same);
        return RunToStop(frames);
    }

    // Runs queued commands until Tick reports nothing more to do. The limit of 1000 keeps a queue
    // that never empties from hanging the test.
    int TickAll() {
        int n = 0;
        while (n < 1000 && Dbg().Tick())
            ++n;
        return n;
    }

    NullHost mHost;
    FakeLines mLines;
    IQVDebuggerSourceLocator* mpModuleLines = nullptr;
};

// ---- the table and its groups ----------------------------------------------------------------------

TEST_F(UserBreakpoints, NumbersAreReusedLowestFirstAndTrailingFreeNumbersDropped) {
    // On an empty table these get the numbers 0, 1 and 2.
    const uint32 a = AddPC(0xC000), b = AddPC(0xC003), c = AddPC(0xC006);
    EXPECT_EQ(List(), (std::vector<uint32>{a, b, c}));

    Dbg().ClearUserBreakpoint(b, true);
    // The two lookups go opposite ways. Number 1 no longer leads to a slot, hence -1, and slot b
    // no longer has a number, hence kFree.
    EXPECT_EQ(Dbg().LookupUserBreakpointByNum(1, nullptr), -1);
    EXPECT_EQ(Dbg().LookupUserBreakpoint(b), (sint32)QVDebuggerUserBP::kFree);
    // Takes over the free slot and the free number together, although number 2 is still in use
    // above it.
    const uint32 d = AddPC(0xC009);
    EXPECT_EQ(d, b) << "the freed slot is taken again";
    EXPECT_EQ(Dbg().GetBreakpointName(d), "1");

    // Clearing the last one shrinks the list: the next one is number 2 again, not 3.
    Dbg().ClearUserBreakpoint(c, true);
    // With number 2 gone the highest one in use is 1, so the count goes on at 2.
    const uint32 e = AddPC(0xC00C);
    QVDebuggerBreakpointInfo info;
    ASSERT_TRUE(Dbg().GetBreakpointInfo(e, info));
    EXPECT_EQ(info.mNumber, 2u);
    EXPECT_EQ(info.mAddress, 0xC00Cu);
    EXPECT_TRUE(info.mbBreakOnPC);
    EXPECT_FALSE(info.mbDeferred);

    // A named group numbers on its own; its names carry the group.
    std::vector<uint32> named;
    // These get 0 to 3 although the unnamed group already uses 0 to 2, so the last one is
    // "directives.3".
    for (int i = 0; i < 4; ++i)
        named.push_back(AddConditional("pc = $C012", nullptr, false, "directives"));
    EXPECT_EQ(Dbg().GetBreakpointName(named[3]), "directives.3");
    EXPECT_EQ(Dbg().LookupUserBreakpointByNum(3, "directives"), (sint32)named[3]);
    EXPECT_EQ(Dbg().LookupUserBreakpointByNum(0, "other"), -1);
    EXPECT_EQ(List("directives"), named);
    EXPECT_TRUE(List("other").empty());
    // The unnamed group is listed under an empty name and comes first. Looking up "other" did not
    // create a group, so there are two.
    const kqvector<KQStringA> groups = Dbg().GetBreakpointGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], "");
    EXPECT_EQ(groups[1], "directives");

    EXPECT_FALSE(Dbg().GetBreakpointInfo(9999, info));
    Dbg().ClearAllBreakpoints(true);
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(List("directives").empty());
    // Clearing has to reach the manager as well as the user table, or the machine would go on
    // stopping at breakpoints no list shows.
    kqfastvector<uint32> left;
    Manager().GetAll(left);
    EXPECT_TRUE(left.empty());
}

// A record is checked before anything is created, its condition is copied, and a slot in use can
// be set again without leaving its old breakpoint behind.
TEST_F(UserBreakpoints, SetBreakpointChecksItsRecordAndClonesTheCondition) {
    struct Case {
        uint32 mTarget;
        bool mPC, mInsn, mRead, mWrite;
        const char* mError;
    };
    // Each row breaks one rule. The first is a good PC breakpoint but for its target, as there is
    // no target 5; the second names no event to break on; the third asks for reads and writes in
    // one breakpoint.
    const Case cases[] = {
        {5, true, false, false, false, "Invalid target number."},
        {0, false, false, false, false, "Unsupported breakpoint configuration."},
        {0, false, false, true, true, "Unsupported breakpoint configuration."},
    };
    for (const Case& c : cases) {
        QVDebuggerBreakpointInfo info;
        info.mTargetIndex = c.mTarget;
        info.mbBreakOnPC = c.mPC;
        info.mbBreakOnInsn = c.mInsn;
        info.mbBreakOnRead = c.mRead;
        info.mbBreakOnWrite = c.mWrite;
        try {
            // A call that returns normally goes on to ADD_FAILURE, so a missing exception fails
            // the test just as a wrong message does.
            Dbg().SetBreakpoint(-1, info);
            ADD_FAILURE() << c.mError;
        } catch (const KQException& e) {
            EXPECT_STREQ(e.what(), c.mError);
        }
    }
    // A refused record must not leave a half-made breakpoint in the manager.
    kqfastvector<uint32> none;
    Manager().GetAll(none);
    EXPECT_TRUE(none.empty());

    // The test keeps ownership of this tree, since SetBreakpoint stores a clone. The differing
    // pointers below show that; were the tree shared, it would be freed twice.
    std::unique_ptr<QVDebugExpNode> cond(Parse("a = 5"));
    QVDebuggerBreakpointInfo info;
    info.mbBreakOnWrite = true;
    info.mAddress = 0x0620;
    info.mpCondition = cond.get();
    info.mpCommand = "note x";
    const uint32 slot = Dbg().SetBreakpoint(-1, info);
    ASSERT_NE(Dbg().GetBreakpointCondition(slot), nullptr);
    EXPECT_NE(Dbg().GetBreakpointCondition(slot), cond.get());
    EXPECT_STREQ(Dbg().GetBreakpointCommand(slot), "note x");

    // A slot in use asked for again is replaced.
    info.mpCondition = nullptr;
    info.mpCommand = "";
    info.mAddress = 0x0621;
    // Passing the slot instead of -1 sets it again in place. The null condition and the empty
    // command drop the old ones, and the empty command reads back as null, not as "".
    EXPECT_EQ(Dbg().SetBreakpoint((int)slot, info), slot);
    EXPECT_EQ(Dbg().GetBreakpointCondition(slot), nullptr);
    EXPECT_EQ(Dbg().GetBreakpointCommand(slot), nullptr);
    kqfastvector<uint32> all;
    Manager().GetAll(all);
    // One entry, not two: the breakpoint at $0620 was removed when the one at $0621 took its slot.
    EXPECT_EQ(all.size(), 1u);

    // A used slot takes a new condition; a free one leaves it with the caller.
    QVDebugExpNode* x = Parse("x = 1");
    // Unlike SetBreakpoint, this call takes the tree itself, as the equal pointers show, so the
    // test must not free x.
    EXPECT_TRUE(Dbg().SetBreakpointCondition(slot, x));
    EXPECT_EQ(Dbg().GetBreakpointCondition(slot), x);
    // Nothing uses the next slot, so the call returns false and the tree stays with the
    // unique_ptr, which frees it.
    std::unique_ptr<QVDebugExpNode> kept(Parse("y = 1"));
    EXPECT_FALSE(Dbg().SetBreakpointCondition(slot + 1, kept.get()));
}

TEST_F(UserBreakpoints, TogglesWorkOnTheUnnamedGroupOnly) {
    const uint32 named = AddConditional("pc = $C012", nullptr, false, "g");
    // This query counts breakpoints of named groups too, while the toggles below pass over them.
    EXPECT_TRUE(Dbg().IsBreakpointAtPC(kLoopNop));

    // The named breakpoint stays; an unnamed twin comes and goes.
    Dbg().ToggleBreakpoint(kLoopNop);
    ASSERT_EQ(List().size(), 1u);
    // The lookup by address also keeps to the unnamed group: it finds the new twin and not the
    // older breakpoint in "g".
    EXPECT_EQ(Dbg().LookupUserBreakpointByAddr(kLoopNop), (sint32)List()[0]);
    Dbg().ToggleBreakpoint(kLoopNop);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(List("g"), std::vector<uint32>{named});

    // The second argument picks writes when true and reads when false, as the flags checked below
    // show.
    Dbg().ToggleAccessBreakpoint(0x0620, true);
    ASSERT_EQ(List().size(), 1u);
    QVDebuggerBreakpointInfo info;
    ASSERT_TRUE(Dbg().GetBreakpointInfo(List()[0], info));
    EXPECT_TRUE(info.mbBreakOnWrite);
    EXPECT_FALSE(info.mbBreakOnRead);
    // A read toggle at the same address does not take the write one away.
    Dbg().ToggleAccessBreakpoint(0x0620, false);
    EXPECT_EQ(List().size(), 2u);
    // Each toggle removes the breakpoint of its own kind, so it takes both to empty the list.
    Dbg().ToggleAccessBreakpoint(0x0620, true);
    Dbg().ToggleAccessBreakpoint(0x0620, false);
    EXPECT_TRUE(List().empty());
}

// ---- conditions ------------------------------------------------------------------------------------

TEST_F(UserBreakpoints, ConditionsBecomeTheCheapestManagerBreakpoint) {
    // A row gives a condition as typed and what should be left of it once the part that the
    // manager can watch by itself has been taken out.
    struct Case {
        const char* mText;
        char mKind;  // 'p' PC, 'i' every instruction, 'r'/'w' single access, 'R'/'W' range
        uint32 mAddress, mLength;
        const char* mRest;  // the condition left, "" for none
    };
    // Bounds become a start and a length. "> $80 and < $90" covers $81 to $8F, so $F bytes; "> $7F
    // and <= $80" leaves only $80, which makes it a single access rather than a range. A lone ">=
    // $D000" runs to $FFFF, hence $3000. Terms that were not used stay as the condition, and a
    // constant true term vanishes.
    const Case cases[] = {
        {"pc = $2000 and a = 5", 'p', 0x2000, 1, "@a=5"},
        {"a = 5 and @read = $D010", 'r', 0xD010, 1, "@a=5"},
        // Read comes before write, write before pc.
        {"pc = $2000 and @write = $D01A", 'w', 0xD01A, 1, "@pc=$2000"},
        {"@read >= $D000 and @read < $D100", 'R', 0xD000, 0x100, ""},
        {"@read < $D100 and @read >= $D000", 'R', 0xD000, 0x100, ""},
        {"@write > $7F and @write <= $80 and x = 1", 'w', 0x80, 1, "@x=1"},
        {"@write > $80 and @write < $90", 'W', 0x81, 0xF, ""},
        // A lone relation still watches the accesses on its side.
        {"@read >= $D000", 'R', 0xD000, 0x3000, ""},
        {"@write < $100", 'W', 0, 0x100, ""},
        {"a = 5", 'i', 0, 1, "@a=5"},
        {"pc = $2000 and 1", 'p', 0x2000, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        // Not registered in a group, since only the conversion matters here; the slot alone is
        // enough to read the breakpoint back.
        const uint32 slot = Dbg().SetConditionalBreakpoint(Parse(c.mText), nullptr, false);
        QVDebuggerBreakpointInfo info;
        ASSERT_TRUE(Dbg().GetBreakpointInfo(slot, info));
        EXPECT_EQ(info.mbBreakOnPC, c.mKind == 'p');
        EXPECT_EQ(info.mbBreakOnInsn, c.mKind == 'i');
        EXPECT_EQ(info.mbBreakOnRead, c.mKind == 'r' || c.mKind == 'R');
        EXPECT_EQ(info.mbBreakOnWrite, c.mKind == 'w' || c.mKind == 'W');
        // A breakpoint on every instruction has no address of its own, so the table's 0 and 1 for
        // that kind are not compared.
        if (c.mKind != 'i') {
            EXPECT_EQ(info.mAddress, c.mAddress);
            EXPECT_EQ(info.mLength, c.mLength);
        }
        // Stays empty when no condition is left, which matches the "" in the table. ToString
        // writes the tree in its own form, so "a = 5" comes back as "@a=5".
        KQStringA rest;
        if (info.mpCondition)
            info.mpCondition->ToString(rest);
        EXPECT_STREQ(rest.c_str(), c.mRest);
        // Cleared in each round, so that the check at the end of the test finds an empty manager
        // unless a refused condition left something there.
        Dbg().ClearUserBreakpoint(slot, false);
    }

    // $1000000 is the first address past 24 bits. "> $80 and <= $80" starts at $81 and ends at
    // $80, so the range is empty, and ">= $10000" starts past the last address, $FFFF. Two lower
    // bounds do not make a pair, so no range can be formed.
    const std::pair<const char*, const char*> errors[] = {
        {"1", "Error: Condition '1' is always true."},
        {"0", "Error: Condition '0' is always false."},
        {"pc = $1000000", "Invalid PC breakpoint address: $1000000. Addresses must be in the 24-bit address space."},
        {"@write = $1234567",
         "Invalid access breakpoint address: $1234567. Addresses must be in the 24-bit address space."},
        {"@write > $80 and @write <= $80", "Invalid access range: $0081-0080.\n"},
        {"@read >= $10000", "Invalid access range: $10000-FFFF.\n"},
        {"@read >= $10 and @read >= $20",
         "Unable to parse access range: relative checks for read or write accesses were found, but a range could "
         "not be determined. An access range must be specified with the READ or WRITE operators using a </<= and "
         ">/>= pair."},
    };
    for (const auto& [text, message] : errors) {
        try {
            Dbg().SetConditionalBreakpoint(Parse(text), nullptr, false);
            ADD_FAILURE() << text;
        } catch (const KQException& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
    kqfastvector<uint32> none;
    Manager().GetAll(none);
    EXPECT_TRUE(none.empty());
}

// ---- source lines ------------------------------------------------------------------------------------

TEST_F(UserBreakpoints, SourceBreakpointsWaitForLinesAndToggleByFileAndLine) {
    // The only line known at first, so "other.s" cannot be resolved.
    mLines.mLines[{"main.s", 10}] = kLoopNop;

    // No lines for the file: a deferred breakpoint, reported as such.
    Dbg().ToggleSourceBreakpoint("other.s", 4);
    ASSERT_EQ(List().size(), 1u);
    const uint32 deferred = List()[0];
    // A deferred breakpoint already has its number, 0, though it has no address yet.
    EXPECT_EQ(Dbg().LookupUserBreakpoint(deferred), 0);
    EXPECT_TRUE(Dbg().IsDeferredBreakpointSet("other.s", 4));
    EXPECT_FALSE(Dbg().IsDeferredBreakpointSet("", 4));
    QVDebuggerBreakpointInfo info;
    ASSERT_TRUE(Dbg().GetBreakpointInfo(deferred, info));
    EXPECT_TRUE(info.mbDeferred);
    // Until its line resolves there is no address to stop at, so it does not count as a PC
    // breakpoint.
    EXPECT_FALSE(info.mbBreakOnPC);
    KQStringA file;
    uint32 line = 0;
    ASSERT_TRUE(Dbg().GetBreakpointSourceLocation(deferred, file, line));
    EXPECT_EQ(file, "other.s");
    EXPECT_EQ(line, 4u);
    // With no address to go by, the second toggle has to find the breakpoint by its file and line.
    Dbg().ToggleSourceBreakpoint("other.s", 4);
    EXPECT_TRUE(List().empty());

    // A line that resolves is a PC breakpoint; toggling it by address finds it too.
    Dbg().ToggleSourceBreakpoint("main.s", 10);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(Dbg().IsBreakpointAtPC(kLoopNop));
    ASSERT_TRUE(Dbg().GetBreakpointInfo(List()[0], info));
    EXPECT_FALSE(info.mbDeferred);
    EXPECT_TRUE(info.mbBreakOnPC);
    Dbg().ToggleSourceBreakpoint("main.s", 10);
    EXPECT_FALSE(Dbg().IsBreakpointAtPC(kLoopNop));

    Dbg().ToggleBreakpoint(kLoopNop);
    mLines.mLines[{"main.s", 11}] = kLoopNop;
    Dbg().ToggleSourceBreakpoint("main.s", 11);
    EXPECT_TRUE(List().empty()) << "the line's address already had a breakpoint, which goes";
}

// ---- hits ----------------------------------------------------------------------------------------

TEST_F(UserBreakpoints, AHitStopsWithItsMessageAndOneShotsGo) {
    AddPC(kLoopStore);
    ASSERT_TRUE(RunUntilStop());
    // Run state 0 means the debugger has stopped; a trace point, which is to go on, keeps it
    // nonzero.
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_EQ(Sim().GetCPU().GetInsnPC(), kLoopStore);
    // The message is 17 characters long with its line end. Only the start is compared, because the
    // registers are printed after it.
    EXPECT_EQ(TakeOut().substr(0, 17), "Breakpoint 0 hit\n");
    EXPECT_EQ(Dbg().GetFrameExtPC(), kLoopStore);

    // The literal 0 is the slot of the first breakpoint in an empty table. Clearing it makes the
    // next one number 0 again, as the message below expects.
    Dbg().ClearUserBreakpoint(0, true);
    const uint32 once = AddPC(kLoopNop);
    Dbg().SetBreakpointOneShot(once, true);
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(Sim().GetCPU().GetInsnPC(), kLoopNop);
    EXPECT_EQ(TakeOut().substr(0, 33), "Breakpoint 0 hit (one time only)\n");
    // A one-shot has to leave the user table and the CPU's breakpoint map alike; the last run then
    // goes through the same address without stopping.
    EXPECT_TRUE(List().empty());
    EXPECT_FALSE(Sim().GetCPU().IsBreakpointSet(kLoopNop));
    EXPECT_FALSE(RunUntilStop(2));
}

TEST_F(UserBreakpoints, AFalseOrFailingConditionDoesNothingAtAll) {
    // x is never 7 in the loop; a PC hit has no read access to compare.
    for (const char* text : {"pc = $C012 and x = 7", "pc = $C012 and @read >= 0", "pc = $C012 and @address = $C012"}) {
        SCOPED_TRACE(text);
        const uint32 slot = AddConditional(text);
        // One-shot on purpose: the slot must still be listed after the run, which shows that a hit
        // whose condition fails does not use the breakpoint up.
        Dbg().SetBreakpointOneShot(slot, true);
        EXPECT_FALSE(RunUntilStop(2));
        EXPECT_EQ(TakeOut(), "");
        EXPECT_EQ(List(), std::vector<uint32>{slot});
        // The run above ended by running out of frames, so the machine has to be halted before the
        // breakpoint is swapped for the next one.
        Sim().Suspend();
        Dbg().ClearUserBreakpoint(slot, false);
    }
}

TEST_F(UserBreakpoints, AccessConditionsSeeTheAccessBeingReported) {
    // The loop writes the pass counter to COLBK; stop when it writes 5.
    AddConditional("@write = $D01A and @value = 5");
    // Given more frames than usual, because it is not enough that COLBK is written: the counter at
    // $0601 has to reach 5 first.
    ASSERT_TRUE(RunUntilStop(10));
    EXPECT_EQ(mpMachine->Peek(0x0601), 5);
    EXPECT_EQ(TakeOut().substr(0, 17), "Breakpoint 0 hit\n");
    // Without this the first breakpoint could end the next run before the read it is meant to
    // catch.
    Dbg().ClearAllBreakpoints(true);

    // A read range over page 6 catches lda $0610 with its address.
    AddConditional("@read >= $0600 and @read <= $06FF and @address = $0610");
    ASSERT_TRUE(RunUntilStop());
    // The range alone would also accept a read of $0601, for example; the @address term narrows it
    // to $0610.
    EXPECT_EQ(Sim().GetCPU().GetInsnPC(), kLoopRead);
}

TEST_F(UserBreakpoints, CommandsQueueSilentlyAndTracePointsResume) {
    // Tests splitting and unquoting together: the semicolon in "a;b" is quoted and stays, the
    // empty command between two semicolons is dropped, and escaped quotes inside a quoted argument
    // reach the command without their backslashes.
    AddConditional("pc = $C012", "note one;  note \"a;b\" ; ; note \\\"x\\\";y\"", true);
    ASSERT_TRUE(RunUntilStop());
    EXPECT_EQ(TakeOut(), "") << "no hit message and no register dump";
    // The machine has halted so that the commands can run, but the debugger still counts as
    // running, since the breakpoint will resume by itself.
    EXPECT_NE(Dbg().GetRunState(), 0);
    EXPECT_TRUE(Dbg().AreCommandsQueued());
    TickAll();
    // The commands have run in the order they were written, and only now, on the ticks after the
    // hit.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"note one", "note \"a;b\"", "note \"x\";y\""}));
    EXPECT_TRUE(Sim().IsRunning()) << "a trace point goes on after its last command";
    // The breakpoint goes before the machine is halted, as the trace point has just set it running
    // again.
    Dbg().ClearAllBreakpoints(true);
    Sim().Suspend();

    // Without the continue flag the commands run and the machine stays stopped.
    g_calls.clear();
    AddConditional("pc = $C012", "note stop", false);
    ASSERT_TRUE(RunUntilStop());
    // The opposite of the trace point: the state is already 0 before the queued command has run.
    EXPECT_EQ(Dbg().GetRunState(), 0);
    TickAll();
    EXPECT_EQ(g_calls, std::vector<std::string>{"note stop"});
    EXPECT_FALSE(Sim().IsRunning());
}

TEST_F(UserBreakpoints, ResetsClearTheClearOnResetBreakpoints) {
    for (bool cold : {true, false}) {
        const uint32 keep = AddPC(kLoopNop);
        const uint32 drop = AddPC(kLoopStore);
        // Only this one carries the flag, so each kind of reset must remove it and leave the
        // other.
        Dbg().SetBreakpointClearOnReset(drop, true);
        if (cold)
            Sim().ColdReset();
        else
            Sim().WarmReset();
        EXPECT_EQ(List(), std::vector<uint32>{keep}) << (cold ? "cold" : "warm");
        // Each kind of reset starts from an empty table, so the second pass does not find the
        // first one's survivor.
        Dbg().ClearAllBreakpoints(true);
    }
    // Slot 40 was never used, and setting the flag on it throws instead of being ignored.
    EXPECT_THROW(Dbg().SetBreakpointClearOnReset(40, true), KQException);
}

TEST(UserBreakpointCommands, SplitAtSemicolonsOutsideQuotes) {
    // Blanks before a command are dropped but those after it are kept, giving "a " in the second
    // row. Commands left empty vanish, and an unclosed quote runs to the end. A backslash matters
    // only inside quotes: in the sixth row the first quote opens although a backslash precedes it,
    // the second is escaped, and the third closes, so only the last semicolon splits.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a;b", {"a", "b"}},
        {"  a ;  ;; b", {"a ", "b"}},
        {"", {}},
        {" ; ", {}},
        {"echo \"x;y\";z", {"echo \"x;y\"", "z"}},
        {"e \\\"a\\\";b\";c", {"e \\\"a\\\";b\"", "c"}},
        {"open \"unclosed;still", {"open \"unclosed;still"}},
    };
    for (const auto& [text, expected] : cases) {
        kqvector<KQStringA> out;
        QVDebuggerSplitCommands(text, out);
        // Copied into std::string so that gtest can compare and print the result.
        std::vector<std::string> got;
        for (const KQStringA& s : out)
            got.push_back(s.c_str());
        EXPECT_EQ(got, expected) << text;
    }
}

}  // namespace userbreakpoints_test
