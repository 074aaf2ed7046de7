// The bridge's debugger verbs on a headless machine running the debugger verbs' kernel with the
// debugger over it: instructions decoded against ca65's listing and the image ld65 linked, the
// CPU's history of the kernel's loop, expressions, the call stack inside the nested call, user
// breakpoints and watches that stop the machine, ld65's labels loaded and looked up, and the
// memory search against a plain scan of the same memory.
#include "bridgetestsupport.h"

#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <debugger/defaulttarget.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace bridgedebugverbs_test {

using namespace QVBridge;
using bridgetest::Call;
using bridgetest::Narrow;
using bridgetest::Reply;

using Handler = std::string (*)(QVSimulator&, const Tokens&);

// Listing offsets are relative to the segment, so ReadListing adds this to get a CPU address, and
// the DISASM test subtracts it to get an index into the image. Offset $2C becomes $C02C and comes
// back as image byte $2C.
constexpr uint32 kBase = 0xC000;  // where bridge.cfg links the kernel's code

// Gives the simulator the debugger's default target. The global factory setting keeps a pointer to
// this object, so the fixture owns it as a member and restores the previous factory before the
// member goes away.
class TargetFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
};

// One instruction of ca65's listing: its address and length.
struct ListedInsn {
    // The absolute CPU address, with kBase already added, not the offset printed in the listing.
    uint32 mAddress;
    uint32 mLength;
};

// The CODE segment's instruction lines: "00002Cr 1  20 rr rr             jsr outer".
std::vector<ListedInsn> ReadListing(const std::string& path) {
    // A file that can't be opened simply yields an empty vector. The caller's check on the number
    // of instructions is what turns that into a failure.
    std::vector<ListedInsn> insns;
    std::ifstream in(path);
    std::string line;
    bool code = false;
    while (std::getline(in, line)) {
        // Only lines between the two segment directives count. Reading ends at VECTORS because its
        // data lines have the same column layout but hold no instructions.
        if (line.find(".segment \"CODE\"") != std::string::npos)
            code = true;
        else if (line.find(".segment \"VECTORS\"") != std::string::npos)
            break;
        // The six-digit offset fills columns 0 to 5, so an instruction line has the relocation
        // mark 'r' in column 6. The length check comes first, so that the indexing and the
        // 13-character substring below stay inside the line.
        if (!code || line.size() < 24 || line[6] != 'r')
            continue;
        // Columns 11 to 23 hold the byte column. Bytes the linker fills in later are printed as
        // "rr", so only the number of groups is used here; "20 rr rr" counts as 3.
        std::istringstream bytes(line.substr(11, 13));
        std::string byte;
        uint32 count = 0;
        while (bytes >> byte)
            ++count;
        // Lines that emit no bytes, such as a lone label or a comment, give a count of zero and
        // are dropped. The sample line yields address $C02C and length 3.
        if (count)
            insns.push_back({kBase + (uint32)std::stoul(line.substr(0, 6), nullptr, 16), count});
    }
    return insns;
}

// Each test gets its own machine with the debugger attached. SetUp first checks what the verbs say
// while there is no debugger, then attaches it; TearDown takes things apart in the reverse
// direction. The label file is parsed here separately, so the tests can compare the debugger's
// symbols with a second reading.
class BridgeDebugVerbs : public ::testing::Test {
protected:
    void SetUp() override {
        mImage = QVTestReadFile(QVTestBuildPath("tests/roms/bridgedebug.rom"));
        // 16384 bytes cover $C000 to $FFFF exactly, which makes address minus kBase a valid index
        // for every address from kBase up.
        ASSERT_EQ(mImage.size(), 16384u);
        mLabels = ReadLabels(QVTestBuildPath("tests/roms/bridgedebug.lbl"));
        ASSERT_EQ(mLabels.count("inner"), 1u);
        // The old factory is remembered before the new one is installed, and both happen before
        // the machine is built. TearDown needs the saved pointer to leave the global setting as it
        // found it.
        mpPreviousFactory = &QVGetSimulatorServiceFactory();
        QVSetSimulatorServiceFactory(&mFactory);
        QVHeadlessMachine::Config config;
        // The configuration only receives a pointer into mImage. The vector is a fixture member
        // declared before the machine, so it isn't resized or freed while the machine exists.
        config.mpKernel = mImage.data();
        config.mKernelSize = mImage.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        // Console text from the machine and the debugger is discarded during the tests. TearDown
        // installs an empty function again.
        QVConsoleSetOutput([](const char*) {});
        // Without the debugger nothing can be decoded.
        EXPECT_EQ(Reply(Run(CmdDisasm, "DISASM $c000")).Error(), "DISASM: no debug target");
        // Nor can a breakpoint be set: the debugger's refusal, and nothing is left behind.
        EXPECT_EQ(Reply(Run(CmdBpSet, "BP_SET $c000")).Error(), "BP_SET: Invalid target number.");
        EXPECT_EQ(Reply(Run(CmdWatchSet, "WATCH_SET $80 mode=rw")).Error(), "WATCH_SET: Invalid target number.");
        // Checks that the two refused requests above did not leave entries in the bridge's list.
        EXPECT_EQ(Run(CmdBpList, "BP_LIST"), "{\"ok\":true,\"count\":0,\"breakpoints\":[]}\n");
        // The refusals above depend on this call coming after them. From here on the verbs have a
        // debug target to work with.
        QVInitDebugger(Sim());
        Dbg().SetEnabled(true);
    }
    // The debugger is emptied, stopped, disabled and shut down while the simulator it was attached
    // to still exists; only then is the machine destroyed. Resetting the machine first would leave
    // the debugger attached to a dead object.
    void TearDown() override {
        Dbg().ClearAllBreakpoints();
        Dbg().Break();
        Dbg().SetEnabled(false);
        QVShutdownDebugger();
        mpMachine.reset();
        QVConsoleSetOutput({});
        QVSetSimulatorServiceFactory(mpPreviousFactory);
    }

    // Reads triples such as "al 00C100 .spaced" and stores spaced as 0xC100. The address is
    // hexadecimal without a prefix, and the leading dot of the name is cut off. A repeated name
    // keeps its last address, and reading ends at the first incomplete triple.
    static std::map<std::string, uint32> ReadLabels(const std::string& path) {
        std::map<std::string, uint32> labels;
        std::ifstream in(path);
        std::string al, address, name;
        while (in >> al >> address >> name)
            labels[name.substr(1)] = (uint32)std::stoul(address, nullptr, 16);
        return labels;
    }

    // Valid only from the machine's construction in SetUp to its reset in TearDown, since it
    // dereferences mpMachine.
    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVDebugger& Dbg() { return QVGetDebuggerObject(); }
    std::string Run(Handler handler, const std::string& line) { return Call(handler, Sim(), line); }
    // Uses at(), so a misspelt label throws instead of quietly adding an entry with address 0, as
    // operator[] would.
    uint32 Label(const char* name) { return mLabels.at(name); }

    // Lets the machine run until it stops (bounded); false when it never did.
    bool RunToStop(int frames = 20) {
        // Every call resumes the machine from where it last stopped, so a test can set a new
        // breakpoint and continue the same run.
        Dbg().Run(QVDebugSrcMode::Same);
        for (int i = 0; i < frames; ++i) {
            // A false result from RunFrames is taken as the stop. Running one frame at a time ends
            // the loop in the frame where the breakpoint hits, and the frame limit keeps a
            // breakpoint that never hits from hanging the test.
            if (!mpMachine->RunFrames(1))
                return true;
        }
        return false;
    }
    uint16 PC() { return Sim().GetCPU().GetInsnPC(); }

    // Each row holds a handler, the line given to it and the exact error text expected. The rows
    // run in order on the fixture's one machine, and the line is printed on failure to tell the
    // rows apart.
    void ExpectErrors(std::initializer_list<std::tuple<Handler, const char*, const char*>> cases) {
        for (const auto& [handler, line, error] : cases) {
            const Reply reply(Run(handler, line));
            EXPECT_FALSE(reply.Ok()) << line;
            EXPECT_EQ(reply.Error(), error) << line;
        }
    }

    TargetFactory mFactory;
    IQVSimulatorServiceFactory* mpPreviousFactory = nullptr;
    std::vector<uint8> mImage;
    // The reference addresses for the tests, read by ReadLabels and not by the debugger's own
    // symbol loader.
    std::map<std::string, uint32> mLabels;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

// ---- DISASM ------------------------------------------------------------------------------------

TEST_F(BridgeDebugVerbs, DisasmFollowsTheListingAndTheImage) {
    const std::vector<ListedInsn> listed = ReadListing(QVTestBuildPath("tests/roms/bridgedebug.lst"));
    // Guards against a listing that was not found or not understood; with no entries the
    // comparison loops below would check nothing.
    ASSERT_GT(listed.size(), 30u);
    // Asking for exactly as many instructions as the listing has lets entry i of the reply be
    // compared with entry i of the listing. One wrong length would shift all the later addresses.
    const Reply reply(Run(CmdDisasm, "DISASM $c000 " + std::to_string(listed.size())));
    ASSERT_TRUE(reply.Ok()) << reply.Line();
    const KQJSONValueRef insns = reply["insns"];
    ASSERT_EQ(insns.GetArrayLength(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const KQJSONValueRef insn = insns[i];
        const ListedInsn& l = listed[i];
        char addr[8], next[8];
        snprintf(addr, sizeof addr, "$%04x", l.mAddress);
        // The mask follows the 16-bit address space, where the address after $FFFF is $0000, and
        // keeps the text at four digits.
        snprintf(next, sizeof next, "$%04x", (l.mAddress + l.mLength) & 0xFFFF);
        EXPECT_EQ(Narrow(insn["addr"]), addr) << i;
        EXPECT_EQ(insn["length"].AsInt64(), l.mLength) << addr;
        EXPECT_EQ(Narrow(insn["next"]), next) << addr;
        const KQJSONValueRef bytes = insn["bytes"];
        ASSERT_EQ(bytes.GetArrayLength(), l.mLength) << addr;
        // The values come from the linked image because the listing has only placeholders for
        // relocated operands. The listing supplies the lengths and the image supplies the
        // contents.
        for (uint32 b = 0; b < l.mLength; ++b)
            EXPECT_EQ(Narrow(bytes[(size_t)b]), bridgetest::Hex2(mImage[l.mAddress - kBase + b])) << addr;
    }
    // Lower case, the label column, the operand as a name; no line end or trailing blank.
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string text = Narrow(insns[i]["text"]);
        EXPECT_TRUE(!text.empty() && text.back() != ' ' && text.back() != '\n' && text.back() != '\r') << text;
    }
}

TEST_F(BridgeDebugVerbs, DisasmCountsWrapAndLabels) {
    // $FFFF holds the high byte of the IRQ vector ($C0: CPY #imm), so the second instruction is
    // at $0001.
    const Reply wrap(Run(CmdDisasm, "DISASM $ffff 2"));
    ASSERT_TRUE(wrap.Ok()) << wrap.Line();
    // A two-byte instruction at $FFFF takes its operand from $0000, so the next address is $0001.
    // Only the opcode byte is compared, because the operand is whatever RAM holds at $0000.
    EXPECT_EQ(Narrow(wrap["insns"][0]["addr"]), "$ffff");
    EXPECT_EQ(Narrow(wrap["insns"][0]["next"]), "$0001");
    EXPECT_EQ(Narrow(wrap["insns"][0]["bytes"][0]), "c0");
    EXPECT_EQ(Narrow(wrap["insns"][1]["addr"]), "$0001");
    struct Count {
        const char* mpLine;
        size_t mCount;
    };
    // A count of 0 is raised to 1 and 5000 is cut to 1024. 49152 is $C000 written in decimal, and
    // a token after the count is ignored.
    for (const Count& c : {Count{"DISASM $c000", 1}, Count{"DISASM $c000 0", 1}, Count{"DISASM $c000 5000", 1024},
                           Count{"DISASM 49152 3 ignored", 3}}) {
        const Reply reply(Run(CmdDisasm, c.mpLine));
        EXPECT_EQ(reply["insns"].GetArrayLength(), c.mCount) << c.mpLine;
    }
    // 65536 is the first value past the 16-bit range. An address or count that doesn't parse is
    // refused instead of being replaced by a default.
    ExpectErrors({{CmdDisasm, "DISASM", "DISASM: usage: DISASM addr [count]"},
                  {CmdDisasm, "DISASM 65536", "DISASM: bad address"},
                  {CmdDisasm, "DISASM x", "DISASM: bad address"},
                  {CmdDisasm, "DISASM 0 two", "DISASM: bad count"}});

    // With the labels loaded the labelled line starts with its name, the next with the empty
    // label column; the operand of the call names its routine.
    ASSERT_TRUE(Reply(Run(CmdSymLoad, "SYM_LOAD " + QVTestBuildPath("tests/roms/bridgedebug.lbl"))).Ok());
    char line[32];
    snprintf(line, sizeof line, "DISASM $%04x 2", Label("loop"));
    const Reply labelled(Run(CmdDisasm, line));
    const std::string first = Narrow(labelled["insns"][0]["text"]);
    const std::string second = Narrow(labelled["insns"][1]["text"]);
    // rfind with position 0 can only match at the start, so this is a "starts with" test. The
    // column must begin with the label itself.
    EXPECT_EQ(first.rfind("loop", 0), 0u) << first;
    EXPECT_NE(first.find("inc"), std::string::npos) << first;
    // The increment at loop takes two bytes, so the second entry is at loop + 2, which has no
    // label. Its text therefore starts with a blank.
    EXPECT_EQ(second.rfind(" ", 0), 0u) << second;
    EXPECT_NE(second.find("jsr outer"), std::string::npos) << second;
}

// ---- HISTORY, EVAL, CALLSTACK ---------------------------------------------------------------

TEST_F(BridgeDebugVerbs, HistoryListsTheLoopOldestFirst) {
    // Both rows must run before history is enabled. The second shows that a malformed count is
    // reported even when there are no records to list.
    ExpectErrors({{CmdHistory, "HISTORY", "HISTORY: no instructions recorded yet"},
                  {CmdHistory, "HISTORY x", "HISTORY: bad count"}});
    // Recording has to be on before the machine runs, or the loop's instructions would not be in
    // the history at the stop.
    Sim().GetCPU().SetHistoryEnabled(true);
    ASSERT_TRUE(Reply(Run(CmdBpSet, "BP_SET " + std::to_string(Label("inner")))).Ok());
    ASSERT_TRUE(RunToStop());
    ASSERT_EQ(PC(), Label("inner"));
    // The newest records: ... inc COUNTER, jsr outer, nop, jsr inner (the stop is before inner).
    const Reply reply(Run(CmdHistory, "HISTORY 4"));
    ASSERT_TRUE(reply.Ok()) << reply.Line();
    EXPECT_EQ(reply.Int("count"), 4);
    const uint32 loop = Label("loop"), outer = Label("outer");
    // The steps follow the instruction lengths: the zero-page increment takes two bytes, so the
    // call is at loop + 2, and the one-byte nop puts the inner call at outer + 1.
    const uint32 pcs[] = {loop, loop + 2, outer, outer + 1};
    const char* ops[] = {"$e6", "$20", "$ea", "$20"};
    for (int k = 0; k < 4; ++k) {
        char pc[8];
        snprintf(pc, sizeof pc, "$%04x", pcs[k]);
        EXPECT_EQ(Narrow(reply["entries"][k]["pc"]), pc) << k;
        EXPECT_EQ(Narrow(reply["entries"][k]["op"]), ops[k]) << k;
        EXPECT_FALSE(reply["entries"][k]["irq"].AsBool());
    }
    // Every field against the ring's own records; the nop has no effective address (all ones).
    const QVCPUEmulator& cpu = Sim().GetCPU();
    for (int k = 0; k < 4; ++k) {
        // The write position lies just past the newest record. With k from 0 to 3 the index runs
        // from -4, the oldest of the four, to -1, the newest, which is the order of the reply.
        const QVCPUHistoryEntry& he = cpu.GetHistoryWritePosition()[k - 4];
        const KQJSONValueRef e = reply["entries"][(size_t)k];
        EXPECT_EQ(e["cycle"].AsInt64(), he.mCycle);
        EXPECT_EQ(e["ucycle"].AsInt64(), he.mUnhaltedCycle);
        char regs[64];
        snprintf(regs, sizeof regs, "$%02x $%02x $%02x $%02x $%02x $%04x", he.mA, he.mX, he.mY, he.mS, he.mP,
                 he.mEA & 0xFFFF);
        EXPECT_EQ(Narrow(e["a"]) + " " + Narrow(e["x"]) + " " + Narrow(e["y"]) + " " + Narrow(e["s"]) + " " +
                      Narrow(e["p"]) + " " + Narrow(e["ea"]),
                  regs);
    }
    EXPECT_EQ(Narrow(reply["entries"][2]["ea"]), "$ffff");
    // An entry holds the registers as they were before its instruction ran. At the inner call only
    // outer's two-byte return address is on the stack, so S has gone from $ff to $fd.
    EXPECT_EQ(Narrow(reply["entries"][3]["s"]), "$fd");  // outer's return address pushed
    EXPECT_LT(reply["entries"][0]["cycle"].AsInt64(), reply["entries"][3]["cycle"].AsInt64());

    // The expected counts below are limited by this number, because a short run may have recorded
    // fewer instructions than a line asks for.
    const uint32 recorded = Sim().GetCPU().GetHistoryCounter();
    struct Count {
        const char* mpLine;
        uint32 mCount;
    };
    // Without an argument up to 64 entries come back, 0 is raised to 1, and large requests stop at
    // 4096.
    for (const Count& c : {Count{"HISTORY", std::min(64u, recorded)}, Count{"HISTORY 0", 1},
                           Count{"HISTORY 100000", std::min(4096u, recorded)}}) {
        const Reply r(Run(CmdHistory, c.mpLine));
        EXPECT_EQ(r.Int("count"), c.mCount) << c.mpLine;
        EXPECT_EQ(r["entries"].GetArrayLength(), c.mCount) << c.mpLine;
        // The newest entry is the last.
        EXPECT_EQ(Narrow(r["entries"][(size_t)c.mCount - 1]["pc"]), Narrow(reply["entries"][3]["pc"])) << c.mpLine;
    }
}

TEST_F(BridgeDebugVerbs, EvalAndCallStack) {
    struct Case {
        const char* mpLine;
        const char* mpReply;
    };
    // The echoed expression is rebuilt from the tokens, so runs of blanks and tabs become one
    // space. The value is printed as an unsigned 32-bit number, while hex shows only the low 16
    // bits: $12345 gives 74565 and "$2345".
    for (const Case& c : {Case{"EVAL 1 + 2", "{\"ok\":true,\"expr\":\"1 + 2\",\"value\":3,\"hex\":\"$0003\"}\n"},
                          Case{"EVAL 1  +\t2", "{\"ok\":true,\"expr\":\"1 + 2\",\"value\":3,\"hex\":\"$0003\"}\n"},
                          Case{"EVAL -1", "{\"ok\":true,\"expr\":\"-1\",\"value\":4294967295,\"hex\":\"$ffff\"}\n"},
                          Case{"EVAL $12345", "{\"ok\":true,\"expr\":\"$12345\",\"value\":74565,\"hex\":\"$2345\"}\n"}})
        EXPECT_EQ(Run(CmdEval, c.mpLine), c.mpReply) << c.mpLine;
    ExpectErrors({{CmdEval, "EVAL", "EVAL: usage: EVAL expression"}});
    // The debugger's own message, without its line end.
    std::string message;
    // The expected text is taken from the debugger by evaluating the same broken expression, so
    // the test does not depend on the wording of the message.
    try {
        Dbg().EvaluateThrow("1 +");
    } catch (const KQException& e) {
        message = e.c_str();
    }
    // Also a precondition of the trimming loop, since back() on an empty string is undefined.
    ASSERT_FALSE(message.empty());
    while (message.back() == '\n' || message.back() == '\r')
        message.pop_back();
    EXPECT_EQ(Reply(Run(CmdEval, "EVAL 1 +")).Error(), "EVAL: " + message);

    // Inside the inner routine: the frame of inner, then outer's and the loop's.
    ASSERT_TRUE(Reply(Run(CmdBpSet, "BP_SET " + std::to_string(Label("inner") + 2))).Ok());
    ASSERT_TRUE(RunToStop());
    const Reply stack(Run(CmdCallStack, "CALLSTACK"));
    ASSERT_TRUE(stack.Ok()) << stack.Line();
    QVCallStackFrame frames[64] = {};
    // The debugger's own walk of the stack serves as the reference for the reply. Inner, outer and
    // the loop make at least three frames.
    const uint32 n = Dbg().GetCallStack(frames, 64);
    ASSERT_GE(n, 3u);
    ASSERT_EQ(stack.Int("count"), n);
    for (uint32 i = 0; i < n; ++i) {
        char pc[8], sp[8];
        snprintf(pc, sizeof pc, "$%04x", frames[i].mPC & 0xFFFF);
        snprintf(sp, sizeof sp, "$%02x", frames[i].mSP & 0xFF);
        EXPECT_EQ(Narrow(stack["frames"][(size_t)i]["pc"]), pc);
        EXPECT_EQ(Narrow(stack["frames"][(size_t)i]["sp"]), sp);
    }
    // The top frame must be the current instruction, checked here through a different verb and
    // below through the label.
    EXPECT_EQ(Narrow(stack["frames"][0]["pc"]), Narrow(Reply(Run(CmdEval, "EVAL pc"))["hex"]));
    char inner[8];
    snprintf(inner, sizeof inner, "$%04x", Label("inner") + 2);
    EXPECT_EQ(Narrow(stack["frames"][0]["pc"]), inner);
    // Each call pushes two bytes, so two nested calls take S from $ff to $fb.
    EXPECT_EQ(Narrow(stack["frames"][0]["sp"]), "$fb");  // two return addresses below $1ff
    // The limit follows the same pattern as other verbs: 0 is raised to 1. A limit of 300 returns
    // the n frames that exist.
    EXPECT_EQ(Reply(Run(CmdCallStack, "CALLSTACK 0")).Int("count"), 1);
    EXPECT_EQ(Reply(Run(CmdCallStack, "CALLSTACK 300")).Int("count"), n);
    ExpectErrors({{CmdCallStack, "CALLSTACK -1", "CALLSTACK: bad count"}});
}

// ---- breakpoints and watches ----------------------------------------------------------------

TEST_F(BridgeDebugVerbs, BreakpointsStopTheMachine) {
    const uint32 loop = Label("loop");
    char line[64];
    snprintf(line, sizeof line, "BP_SET $%04x", loop);
    const Reply set(Run(CmdBpSet, line));
    ASSERT_TRUE(set.Ok()) << set.Line();
    EXPECT_FALSE(set["conditional"].AsBool());
    ASSERT_TRUE(RunToStop());
    // An execution breakpoint stops before its instruction runs, so the PC is the breakpoint's own
    // address.
    EXPECT_EQ(PC(), loop);
    const Reply list(Run(CmdBpList, "BP_LIST"));
    EXPECT_EQ(list.Int("count"), 1);
    char addr[8];
    snprintf(addr, sizeof addr, "$%04x", loop);
    // The whole line is compared, so the order of the members and each default flag are fixed by
    // this test. The id comes from the reply of BP_SET because its number is not prescribed here.
    EXPECT_EQ(Run(CmdBpList, "BP_LIST"),
              std::string("{\"ok\":true,\"count\":1,\"breakpoints\":[{\"id\":") + std::to_string(set.Int("id")) +
                  ",\"addr\":\"" + addr +
                  "\",\"length\":1,\"pc\":true,\"read\":false,\"write\":false,\"oneshot\":false,"
                  "\"continue_on_hit\":false,\"conditional\":false}]}\n");
    // The unconditional breakpoint must go, or the next run would stop at loop before the
    // condition is ever met.
    EXPECT_TRUE(Reply(Run(CmdBpClearAll, "BP_CLEAR_ALL")).Ok());
    EXPECT_EQ(Run(CmdBpList, "BP_LIST"), "{\"ok\":true,\"count\":0,\"breakpoints\":[]}\n");

    // A condition on the counter: the stop comes with the fourth pass's increment done.
    snprintf(line, sizeof line, "BP_SET $%04x condition=db($80)=4", loop + 2);
    const Reply conditional(Run(CmdBpSet, line));
    ASSERT_TRUE(conditional.Ok()) << conditional.Line();
    EXPECT_TRUE(conditional["conditional"].AsBool());
    EXPECT_TRUE(Reply(Run(CmdBpList, "BP_LIST"))["breakpoints"][0]["conditional"].AsBool());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(PC(), loop + 2);
    // The breakpoint sits just after the increment, so the passes before this one reached it with
    // smaller counts and went on. A stop that ignored the condition would show another value here.
    EXPECT_EQ(Sim().DebugReadByte(0x80), 4);
    Dbg().ClearAllBreakpoints();

    // A write watch stops at the result's one store, with the store done.
    const Reply watch(Run(CmdWatchSet, "WATCH_SET $82 mode=w"));
    ASSERT_TRUE(watch.Ok()) << watch.Line();
    EXPECT_EQ(watch["ids"].GetArrayLength(), 1u);
    ASSERT_TRUE(RunToStop());
    // The byte already has its new value while the PC is still two bytes short of park, so the
    // stop came before the parking loop was entered.
    EXPECT_EQ(Sim().DebugReadByte(0x82), 5);
    EXPECT_EQ(PC(), Label("park") - 2);
}

TEST_F(BridgeDebugVerbs, BreakpointVerbsCheckTheirInput) {
    // Tokens are split at blanks, which is why "condition=a == 1" fails on "==". A len= option is
    // refused while the options are being read, before the mode is checked, so "mode=RW len="
    // reports the range error and "mode=RW" alone reports the mode.
    ExpectErrors({
        {CmdBpSet, "BP_SET", "BP_SET: usage: BP_SET addr [condition=EXPR]"},
        {CmdBpSet, "BP_SET 65536", "BP_SET: bad address"},
        {CmdBpSet, "BP_SET $c000 cond=1", "BP_SET: unknown option: cond=1"},
        {CmdBpSet, "BP_SET $c000 Condition=1", "BP_SET: unknown option: Condition=1"},
        {CmdBpSet, "BP_SET $c000 condition=a == 1", "BP_SET: unknown option: =="},
        {CmdWatchSet, "WATCH_SET", "WATCH_SET: usage: WATCH_SET addr [mode=r|w|rw]"},
        {CmdWatchSet, "WATCH_SET $10000", "WATCH_SET: bad address"},
        {CmdWatchSet, "WATCH_SET $80 len=4", "WATCH_SET: multi-byte ranges are not supported; set one WATCH_SET per address"},
        {CmdWatchSet, "WATCH_SET $80 mode=RW len=", "WATCH_SET: multi-byte ranges are not supported; set one WATCH_SET per address"},
        {CmdWatchSet, "WATCH_SET $80 size=4", "WATCH_SET: unknown option: size=4"},
        {CmdWatchSet, "WATCH_SET $80 mode=RW", "WATCH_SET: mode must be r, w, or rw"},
        {CmdWatchSet, "WATCH_SET $80 mode=wr", "WATCH_SET: mode must be r, w, or rw"},
        {CmdWatchSet, "WATCH_SET $80 mode=", "WATCH_SET: mode must be r, w, or rw"},
        {CmdBpClear, "BP_CLEAR", "BP_CLEAR: usage: BP_CLEAR id"},
        {CmdBpClear, "BP_CLEAR x", "BP_CLEAR: bad id"},
        {CmdBpClear, "BP_CLEAR 7", "BP_CLEAR: id not found"},
    });
    // A condition that does not parse: the parser's message, and no breakpoint.
    std::string message;
    try {
        // Parses with the debugger's own symbol lookup and options to obtain the message. Deleting
        // the result would release the expression if the text parsed; here the throw comes first.
        delete QVDebuggerParseExpression("(1", QVGetDebuggerSymbolLookup(), Dbg().GetExprOpts(), nullptr);
    } catch (const KQException& e) {
        message = e.c_str();
    }
    ASSERT_FALSE(message.empty());
    while (message.back() == '\n' || message.back() == '\r')
        message.pop_back();
    EXPECT_EQ(Reply(Run(CmdBpSet, "BP_SET $c000 condition=(1")).Error(), "BP_SET: bad condition: " + message);
    EXPECT_EQ(Run(CmdBpList, "BP_LIST"), "{\"ok\":true,\"count\":0,\"breakpoints\":[]}\n");

    // The last option counts; condition= alone is no condition.
    const Reply last(Run(CmdBpSet, "BP_SET $c000 condition=x==1 condition="));
    ASSERT_TRUE(last.Ok()) << last.Line();
    EXPECT_FALSE(last["conditional"].AsBool());
    EXPECT_EQ(Run(CmdBpClear, "BP_CLEAR " + std::to_string(last.Int("id"))),
              "{\"ok\":true,\"id\":" + std::to_string(last.Int("id")) + ",\"cleared\":true}\n");
    // An id is good for one clear. After that it is as unknown as one that was never given out.
    EXPECT_EQ(Reply(Run(CmdBpClear, "BP_CLEAR " + std::to_string(last.Int("id")))).Error(), "BP_CLEAR: id not found");

    // Read and write, read first; both listed on one address; the freed numbers come back.
    const Reply rw(Run(CmdWatchSet, "WATCH_SET $0600 mode=rw"));
    ASSERT_TRUE(rw.Ok()) << rw.Line();
    EXPECT_EQ(rw.Text("mode"), "rw");
    ASSERT_EQ(rw["ids"].GetArrayLength(), 2u);
    // The reply lists the read watch first. The checks below rely on that order to tell which id
    // belongs to which kind of access.
    const sint64 readId = rw["ids"][0].AsInt64(), writeId = rw["ids"][1].AsInt64();
    const Reply list(Run(CmdBpList, "BP_LIST"));
    ASSERT_EQ(list.Int("count"), 2);
    for (size_t i = 0; i < 2; ++i) {
        const KQJSONValueRef bp = list["breakpoints"][i];
        EXPECT_EQ(Narrow(bp["addr"]), "$0600");
        EXPECT_FALSE(bp["pc"].AsBool());
        // Each entry has exactly one of the two flags, matched by id, so the check holds in
        // whichever order the list gives them.
        EXPECT_EQ(bp["read"].AsBool(), bp["id"].AsInt64() == readId);
        EXPECT_EQ(bp["write"].AsBool(), bp["id"].AsInt64() == writeId);
    }
    const Reply plain(Run(CmdWatchSet, "WATCH_SET $0601"));
    EXPECT_EQ(plain.Text("mode"), "r");
    ASSERT_EQ(plain["ids"].GetArrayLength(), 1u);
    EXPECT_TRUE(Reply(Run(CmdBpClear, "BP_CLEAR " + std::to_string(readId))).Ok());
    // Only the read watch was cleared; the write watch and the one on $0601 still hold their ids.
    // The new breakpoint gets the freed number, not the next higher one.
    EXPECT_EQ(Reply(Run(CmdBpSet, "BP_SET $c000"))["id"].AsInt64(), readId);
}

// ---- symbols --------------------------------------------------------------------------------

TEST_F(BridgeDebugVerbs, SymbolsFromTheLabelFile) {
    const std::string path = QVTestBuildPath("tests/roms/bridgedebug.lbl");
    const Reply load(Run(CmdSymLoad, "SYM_LOAD " + path));
    ASSERT_TRUE(load.Ok()) << load.Line();
    EXPECT_EQ(load.Text("path"), path);
    EXPECT_GT(load.Int("module_id"), 0);
    // Keeps the loop below from passing on an empty or truncated label file.
    ASSERT_GE(mLabels.size(), 6u);
    for (const auto& [name, address] : mLabels) {
        char hex[8];
        snprintf(hex, sizeof hex, "$%04x", address);
        const Reply resolved(Run(CmdSymResolve, "SYM_RESOLVE " + name));
        ASSERT_TRUE(resolved.Ok()) << resolved.Line();
        EXPECT_EQ(resolved.Int("value"), address) << name;
        EXPECT_EQ(resolved.Text("hex"), hex) << name;
        // A label covers its own byte.
        char line[48];
        snprintf(line, sizeof line, "SYM_LOOKUP $%04x", address);
        EXPECT_EQ(Run(CmdSymLookup, line), "{\"ok\":true,\"addr\":\"" + std::string(hex) + "\",\"name\":\"" + name +
                                               "\",\"base\":\"" + hex + "\",\"offset\":0}\n");
        // One byte past a label there is no symbol, because loaded labels have a length of one
        // byte and do not reach on to the next label.
        snprintf(line, sizeof line, "SYM_LOOKUP $%04x", address + 1);
        EXPECT_EQ(Reply(Run(CmdSymLookup, line)).Error(), "SYM_LOOKUP: no symbol at or before address") << line;
    }
    // The name may also be a plain number, which resolves to itself, and tokens after the name are
    // ignored.
    EXPECT_EQ(Run(CmdSymResolve, "SYM_RESOLVE $80 extra"), "{\"ok\":true,\"name\":\"$80\",\"value\":128,\"hex\":\"$0080\"}\n");
    ExpectErrors({
        {CmdSymLoad, "SYM_LOAD", "SYM_LOAD: usage: SYM_LOAD path"},
        {CmdSymResolve, "SYM_RESOLVE", "SYM_RESOLVE: usage: SYM_RESOLVE name"},
        {CmdSymResolve, "SYM_RESOLVE nosuchname", "SYM_RESOLVE: symbol not found"},
        {CmdSymLookup, "SYM_LOOKUP", "SYM_LOOKUP: usage: SYM_LOOKUP addr [flags=rwx]"},
        {CmdSymLookup, "SYM_LOOKUP 65536", "SYM_LOOKUP: bad address"},
        {CmdSymLookup, "SYM_LOOKUP $c000 flags=q", "SYM_LOOKUP: bad flag char"},
        {CmdSymLookup, "SYM_LOOKUP $c000 flag=r", "SYM_LOOKUP: unknown option: flag=r"},
        {CmdSymLookup, "SYM_LOOKUP $0010", "SYM_LOOKUP: no symbol at or before address"},
    });
    // Symbols without a length reach up to the next one: one of each kind, the mask letters in
    // either case choosing among them, an empty mask meaning all kinds.
    Dbg().AddCustomSymbol(0x5000, 0, "readsym", kQVSymbolRead, 0);
    // The second argument is the length, here 0. The three symbols lie 16 bytes apart and differ
    // in kind, so the mask alone decides which one answers for $5023.
    Dbg().AddCustomSymbol(0x5010, 0, "writesym", kQVSymbolWrite, 0);
    Dbg().AddCustomSymbol(0x5020, 0, "execsym", kQVSymbolExecute, 0);
    EXPECT_EQ(Run(CmdSymLookup, "SYM_LOOKUP $5003"),
              "{\"ok\":true,\"addr\":\"$5003\",\"name\":\"readsym\",\"base\":\"$5000\",\"offset\":3}\n");
    struct Lookup {
        const char* mpFlags;
        const char* mpName;
    };
    // The nearest symbol at or below $5023 among the allowed kinds wins. All kinds give execsym at
    // $5020, "Rw" leaves out the nearest and gives writesym at $5010, and of two flags= options
    // the last one counts.
    for (const Lookup& c : {Lookup{"", "execsym"}, Lookup{"flags=", "execsym"}, Lookup{"flags=Rw", "writesym"},
                            Lookup{"flags=r", "readsym"}, Lookup{"flags=W", "writesym"}, Lookup{"flags=xR", "execsym"},
                            Lookup{"flags=x flags=r", "readsym"}, Lookup{"flags=rwX", "execsym"}})
        EXPECT_EQ(Reply(Run(CmdSymLookup, std::string("SYM_LOOKUP $5023 ") + c.mpFlags)).Text("name"), c.mpName)
            << c.mpFlags;
    EXPECT_EQ(Reply(Run(CmdSymLookup, "SYM_LOOKUP $5023 flags=r")).Int("offset"), 0x23);
}

TEST_F(BridgeDebugVerbs, SymbolLoadErrorsAndBuiltInSets) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    // A path with single spaces survives the tokenizer.
    const std::string spaced = dir / "two words.lbl";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before SYM_LOAD reads it.
    std::ofstream(spaced) << "al 00C100 .spaced\n";
    const Reply load(Run(CmdSymLoad, "SYM_LOAD " + spaced));
    ASSERT_TRUE(load.Ok()) << load.Line();
    EXPECT_EQ(Reply(Run(CmdSymResolve, "SYM_RESOLVE spaced")).Int("value"), 0xC100);

    // A missing file gives the loader's message; no module is added.
    kqfastvector<uint32> before, after;
    Dbg().GetModuleIds(before);
    const std::string missing = dir / "none.lbl";
    std::string message;
    try {
        // The direct call supplies the expected message. It lies between the two module counts, so
        // neither this failed load nor the one through the verb may leave a module behind.
        Dbg().LoadSymbols(KQTextU8ToW(missing.c_str(), (int)missing.size()).c_str(), true, nullptr, true);
    } catch (const KQException& e) {
        message = e.c_str();
    }
    ASSERT_FALSE(message.empty());
    while (message.back() == '\n' || message.back() == '\r')
        message.pop_back();
    EXPECT_EQ(Reply(Run(CmdSymLoad, "SYM_LOAD " + missing)).Error(), "SYM_LOAD: " + message);
    Dbg().GetModuleIds(after);
    EXPECT_EQ(after.size(), before.size());

    // The hardware's names as the debugger has them.
    const Reply hardware(Run(CmdSymLoad, "SYM_LOAD hardware"));
    ASSERT_TRUE(hardware.Ok()) << hardware.Line();
    EXPECT_EQ(Reply(Run(CmdSymResolve, "SYM_RESOLVE COLBK")).Int("value"), 0xD01A);
}

// ---- MEMSEARCH --------------------------------------------------------------------------------

TEST_F(BridgeDebugVerbs, MemSearchMatchesAPlainScan) {
    // A fixed seed gives the same data and searches on every run. About a quarter of the bytes
    // become $A9 and the others lie between 0 and 5, so short patterns are found often.
    std::mt19937 random(111);
    // Random RAM with short repeats so that patterns hit several times.
    for (uint32 a = 0x1000; a < 0x9000; ++a)
        Sim().DebugGlobalWriteByte(a, (uint8)(random() % 4 == 0 ? 0xA9 : random() % 6));
    // The whole address space is copied once through the CPU's view. The searches do not change
    // memory and the machine does not run, so the copy stays valid for all 40 rounds.
    std::vector<uint8> memory(0x10000);
    for (uint32 a = 0; a < 0x10000; ++a)
        memory[a] = Sim().DebugReadByte((uint16)a);
    for (int round = 0; round < 40; ++round) {
        const uint32 length = 1 + random() % 8;
        // The highest start is $8EFF and the longest pattern has 8 bytes, so each pattern comes
        // wholly from the random area below $9000.
        const uint32 from = 0x1000 + random() % 0x7F00;
        std::vector<uint8> pattern(memory.begin() + from, memory.begin() + from + length);
        // The end is exclusive and at least start + 1, so the range is never empty. Its largest
        // value is $7FFF + 1 + $7FFF = $FFFF.
        const uint32 start = random() % 0x8000, end = start + 1 + random() % 0x8000;
        std::string hex, expected = "[";
        for (uint8 b : pattern)
            hex += bridgetest::Hex2(b);
        size_t hits = 0;
        // A hit counts only if the whole pattern lies before the end. The limit of 1024 mirrors
        // the one in the verb.
        for (uint32 a = start; a + length <= end && hits < 1024; ++a) {
            if (std::equal(pattern.begin(), pattern.end(), memory.begin() + a)) {
                char word[10];
                snprintf(word, sizeof word, "%s\"$%04x\"", hits ? "," : "", a);
                expected += word;
                ++hits;
            }
        }
        char line[80];
        // The start is written in decimal and the end in hex, so both notations are used in each
        // round.
        snprintf(line, sizeof line, "MEMSEARCH %s start=%u end=$%x", hex.c_str(), start, end);
        EXPECT_EQ(Run(CmdMemSearch, line),
                  "{\"ok\":true,\"count\":" + std::to_string(hits) + ",\"hits\":" + expected + "]}\n")
            << line;
    }
}

TEST_F(BridgeDebugVerbs, MemSearchEdgesAndErrors) {
    for (uint32 a = 0x2000; a < 0x2003; ++a)
        Sim().DebugGlobalWriteByte(a, 0xAA);
    // Zeros on both sides limit the run of $AA to exactly $2000 to $2002, which makes the hit
    // counts below exact.
    Sim().DebugGlobalWriteByte(0x1FFF, 0);
    Sim().DebugGlobalWriteByte(0x2003, 0);
    struct Case {
        const char* mpLine;
        const char* mpReply;
    };
    // Hits may overlap, so two-byte $AAAA is found at $2000 and $2001. Three bytes just fit before
    // the exclusive end $2003 and four do not. A later start= replaces an earlier one, and without
    // end= the search includes $FFFF.
    for (const Case& c : {
             Case{"MEMSEARCH aAaA start=$1000 end=$3000", "{\"ok\":true,\"count\":2,\"hits\":[\"$2000\",\"$2001\"]}\n"},
             Case{"MEMSEARCH AAAAAA start=$2000 end=$2003", "{\"ok\":true,\"count\":1,\"hits\":[\"$2000\"]}\n"},
             Case{"MEMSEARCH AAAAAAAA start=$2000 end=$2003", "{\"ok\":true,\"count\":0,\"hits\":[]}\n"},
             Case{"MEMSEARCH aa start=$2002 end=$2003 start=$2001", "{\"ok\":true,\"count\":2,\"hits\":[\"$2001\",\"$2002\"]}\n"},
             Case{"MEMSEARCH 60 start=$ffff", "{\"ok\":true,\"count\":0,\"hits\":[]}\n"},
             Case{"MEMSEARCH C0 start=$ffff", "{\"ok\":true,\"count\":1,\"hits\":[\"$ffff\"]}\n"},
         })
        EXPECT_EQ(Run(CmdMemSearch, c.mpLine), c.mpReply) << c.mpLine;
    // The pattern is checked before the options, so "AG start=x" reports the pattern, and the
    // options are then read from left to right. Signs and the "0x" prefix are not hex digits.
    // Equal start and end count as out of bounds, not as an empty search.
    ExpectErrors({
        {CmdMemSearch, "MEMSEARCH", "MEMSEARCH: usage: MEMSEARCH hexpattern [start=$XXXX] [end=$XXXX]"},
        {CmdMemSearch, "MEMSEARCH A", "MEMSEARCH: pattern must be an even number of hex digits"},
        {CmdMemSearch, "MEMSEARCH AG start=x", "MEMSEARCH: bad hex character"},
        {CmdMemSearch, "MEMSEARCH 00+1", "MEMSEARCH: bad hex character"},
        {CmdMemSearch, "MEMSEARCH -1", "MEMSEARCH: bad hex character"},
        {CmdMemSearch, "MEMSEARCH 0x", "MEMSEARCH: bad hex character"},
        {CmdMemSearch, "MEMSEARCH 1g", "MEMSEARCH: bad hex character"},
        {CmdMemSearch, "MEMSEARCH AA start=x end=y", "MEMSEARCH: bad start"},
        {CmdMemSearch, "MEMSEARCH AA end=y start=x", "MEMSEARCH: bad end"},
        {CmdMemSearch, "MEMSEARCH AA begin=0", "MEMSEARCH: unknown option: begin=0"},
        {CmdMemSearch, "MEMSEARCH AA start=$1000 end=$1000", "MEMSEARCH: range out of bounds"},
        {CmdMemSearch, "MEMSEARCH AA end=$10001", "MEMSEARCH: range out of bounds"},
        {CmdMemSearch, "MEMSEARCH AA start=$10000", "MEMSEARCH: range out of bounds"},
        {CmdMemSearch, "MEMSEARCH AA start= end=5", "MEMSEARCH: bad start"},
    });
    // A page-filled memory: the first 1024 hits, ascending, one byte apart.
    for (uint32 a = 0x3000; a < 0x3800; ++a)
        Sim().DebugGlobalWriteByte(a, 0x5C);
    // The filled area is $800 bytes long and would give 2047 overlapping hits. The list stops at
    // 1024, so the last one is $3000 + 1023 = $33FF.
    const Reply capped(Run(CmdMemSearch, "MEMSEARCH 5c5c start=$3000 end=$3800"));
    EXPECT_EQ(capped.Int("count"), 1024);
    ASSERT_EQ(capped["hits"].GetArrayLength(), 1024u);
    EXPECT_EQ(Narrow(capped["hits"][0]), "$3000");
    EXPECT_EQ(Narrow(capped["hits"][1023]), "$33ff");
}

}  // namespace bridgedebugverbs_test
