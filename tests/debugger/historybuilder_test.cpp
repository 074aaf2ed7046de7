// The history tree builder: the classifiers, nesting by stack level, call and interrupt nodes,
// loop folding, and the whole tree against an independent python model over random streams.
#include <debugger/historybuilder.h>

#include <support/testpaths.h>

#include "debuggertestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace historybuilder_test {

using namespace debuggertest;

// A tree and its builder, fed one instruction at a time.
struct Fixture {
    Fixture() {
        mpBuilder = std::make_unique<QVHistoryTreeBuilder>();
        mpBuilder->Init(&mTree);
    }

    void Add(uint32 pc, uint8 s, uint8 opcode = 0xEA, uint8 flags = 0, uint8 pushes = 0) {
        const QVHistoryTraceInsn insn{pc, flags, s, opcode, pushes};
        mpBuilder->Update(&insn, 1);
        mInsns.push_back(insn);
    }

    std::string Tree() const {
        std::string out;
        DumpTree(mTree.GetRootNode(), 0, out);
        return out;
    }

    QVHistoryTree mTree;
    std::unique_ptr<QVHistoryTreeBuilder> mpBuilder;
    std::vector<QVHistoryTraceInsn> mInsns;
};

TEST(HistoryBuilder, ClassifiersReduceRecords) {
    struct Case {
        QVDebugDisasmMode mode;
        std::initializer_list<uint8> bytes;
        uint8 entryFlags;  // IRQ 1, NMI 2
        uint8 s, p;
        uint16 d;
        uint8 flags, stack, pushes;
    } cases[] = {
        {QVDebugDisasmMode::k6502, {0x48}, 0, 0xF0, 0, 0, 0, 0xF0, 1},
        {QVDebugDisasmMode::k6502, {0x08}, 1, 0xF0, 0, 0, 1, 0xF0, 1},   // IRQ entry
        {QVDebugDisasmMode::k6502, {0x5A}, 3, 0xF0, 0, 0, 0, 0xF0, 0},   // both marks: substituted
        {QVDebugDisasmMode::k65C02, {0x5A}, 2, 0xF0, 0, 0, 1, 0xF0, 1},
        {QVDebugDisasmMode::k65C02, {0xDA}, 0, 0x10, 0, 0, 0, 0x10, 1},
        {QVDebugDisasmMode::k65C816, {0x48}, 0, 0x80, 0x20, 0, 0, 0x80, 1},
        {QVDebugDisasmMode::k65C816, {0x48}, 0, 0x80, 0x00, 0, 0, 0x80, 2},  // 16-bit A
        {QVDebugDisasmMode::k65C816, {0xDA}, 0, 0x80, 0x00, 0, 0, 0x80, 2},  // 16-bit index
        {QVDebugDisasmMode::k65C816, {0xDA}, 0, 0x80, 0x10, 0, 0, 0x80, 1},
        {QVDebugDisasmMode::k65C816, {0xF4}, 0, 0x80, 0x30, 0, 0, 0x80, 2},  // PEA
        {QVDebugDisasmMode::k65C816, {0x8B}, 0, 0x80, 0x30, 0, 0, 0x80, 1},  // PHB
        {QVDebugDisasmMode::kZ80, {0xC5}, 0, 0x00, 0, 0x8123, 0, 0x23, 2},  // stack pointer in D
        {QVDebugDisasmMode::kZ80, {0xDD, 0xE5}, 1, 0x00, 0, 0x8123, 1, 0x23, 2},
        {QVDebugDisasmMode::kZ80, {0xDD, 0xE1}, 0, 0x00, 0, 0x8123, 0, 0x23, 0},
        {QVDebugDisasmMode::k8048, {0x14}, 0, 0x05, 0, 0, 0, 0x05, 0},
        {QVDebugDisasmMode::k8051, {0xC0}, 0, 0x07, 0, 0, 0, 0xF8, 1},  // the stack grows up
        {QVDebugDisasmMode::k6809, {0x34, 0xFF}, 0, 0x40, 0, 0, 2, 0x40, 10},  // PC, U, Y, X, DP, B, A, CC
        {QVDebugDisasmMode::k6809, {0x34, 0x06}, 0, 0x40, 0, 0, 0, 0x40, 2},
        {QVDebugDisasmMode::k6809, {0x34, 0xFF}, 3, 0x40, 0, 0, 1, 0x40, 0},  // an interrupt entry: no pushes
    };
    for (const Case& c : cases) {
        QVCPUHistoryEntry e = Entry(0x1234, c.bytes);
        e.mFlags = c.entryFlags;
        e.mS = c.s;
        e.mP = c.p;
        e.mD = c.d;
        const QVCPUHistoryEntry* entries[1] = {&e};
        QVHistoryTraceInsn out{};
        out.mFlags = 0xF0;  // bits 2-7 are left as they are
        QVHistoryGetTranslateInsnFn(c.mode)(&out, entries, 1);
        EXPECT_EQ(out.mPC, 0x1234u);
        EXPECT_EQ(out.mOpcode, *c.bytes.begin());
        EXPECT_EQ(out.mFlags, 0xF0 | c.flags) << (int)c.mode << " " << (int)*c.bytes.begin();
        EXPECT_EQ(out.mStackLevel, c.stack) << (int)c.mode;
        EXPECT_EQ(out.mDataPushes, c.pushes) << (int)c.mode << " " << (int)*c.bytes.begin();
    }
    EXPECT_EQ(QVHistoryGetTranslateInsnFn((QVDebugDisasmMode)7), nullptr);
}

TEST(HistoryBuilder, CallsNestUnderTheCallingInstruction) {
    Fixture f;
    f.Add(0x2000, 0xF0);               // LDA
    f.Add(0x2002, 0xF0);               // LDX
    f.Add(0x2004, 0xF0, 0x20);         // JSR
    for (uint32 k = 0; k < 3; ++k)
        f.Add(0x3000 + k, 0xEE);       // the subroutine
    f.Add(0x3003, 0xEE, 0x60);         // RTS
    f.Add(0x2007, 0xF0);               // back in the caller
    f.Add(0x2008, 0xF0);
    EXPECT_EQ(f.Tree(),
              "label Subroutine call\n"
              "  insn 0 2\n"
              "  insn 2 1\n"   // the calling instruction, split off its run
              "    insn 3 4\n"
              "  insn 7 2\n");
    QVHTNode* last = nullptr;
    f.mpBuilder->BeginUpdate(true);
    EXPECT_EQ(f.mpBuilder->EndUpdate(last), 0xFFFFFFFFu);
    EXPECT_EQ(last, nullptr);

    // Without call folding the same instructions make one run.
    Fixture flat;
    flat.mpBuilder->SetCollapseCalls(false);
    for (const QVHistoryTraceInsn& insn : f.mInsns)
        flat.Add(insn.mPC, insn.mStackLevel, insn.mOpcode);
    EXPECT_EQ(flat.Tree(), "insn 0 9\n");
}

TEST(HistoryBuilder, DataPushesStayOnTheirLevel) {
    Fixture f;
    f.Add(0x2000, 0xF0);
    f.Add(0x2001, 0xF0, 0x48, 0, 1);   // PHA
    f.Add(0x2002, 0xEF);
    f.Add(0x2003, 0xEF, 0x68);         // PLA
    f.Add(0x2004, 0xF0);
    EXPECT_EQ(f.Tree(), "label Subroutine call\n  insn 0 5\n");
    // A return address pushed by the instruction itself (flags bit 1): the next instruction,
    // two bytes lower, opens a level below it.
    Fixture g;
    g.Add(0x2000, 0xF0);
    g.Add(0x2001, 0xF0, 0x34, QVHistoryTraceInsn::kFlagCall);
    g.Add(0x3000, 0xEE);
    EXPECT_EQ(g.Tree(), "label Subroutine call\n  insn 0 1\n  insn 1 1\n    insn 2 1\n");
}

TEST(HistoryBuilder, InterruptsOpenNodesOnlyWhenFolded) {
    for (bool fold : {true, false}) {
        Fixture f;
        f.mpBuilder->SetCollapseInterrupts(fold);
        f.Add(0x2000, 0xF0);
        f.Add(0x2001, 0xF0);
        f.Add(0xE000, 0xED, 0x48, QVHistoryTraceInsn::kFlagInterrupt, 1);  // IRQ pushed PC and P
        f.Add(0xE001, 0xEC);
        f.Add(0xE002, 0xEC, 0x40);  // RTI
        f.Add(0x2002, 0xF0);
        EXPECT_EQ(f.Tree(), fold ? "label Subroutine call\n  insn 0 2\n  interrupt 2\n    insn 2 3\n  insn 5 1\n"
                                 : "label Subroutine call\n  insn 0 6\n");
    }
}

TEST(HistoryBuilder, TwoInstructionLoopFoldsAfterThreeIterations) {
    Fixture f;
    f.mpBuilder->SetCollapseCalls(false);
    const auto iteration = [&] {
        f.Add(0x2000, 0xF0, 0xAD);  // LDA VCOUNT
        f.Add(0x2003, 0xF0, 0xD0);  // BNE back
    };
    iteration();
    iteration();
    EXPECT_EQ(f.Tree(), "insn 0 4\n");
    // The third period completes the fold: the first stays, the next two are the repeat.
    iteration();
    EXPECT_EQ(f.Tree(), "insn 0 2\nrepeat 2 2\n  insn 2 4\n");
    f.Add(0x2000, 0xF0, 0xAD);
    EXPECT_EQ(f.Tree(), "insn 0 2\nrepeat 2 2\n  insn 2 4\ninsn 6 1\n");
    f.Add(0x2003, 0xF0, 0xD0);
    EXPECT_EQ(f.Tree(), "insn 0 2\nrepeat 3 2\n  insn 2 6\n");
    for (int k = 0; k < 10; ++k)
        iteration();
    EXPECT_EQ(f.Tree(), "insn 0 2\nrepeat 13 2\n  insn 2 26\n");

    // Without loop folding: one run.
    Fixture plain;
    plain.mpBuilder->SetCollapseCalls(false);
    plain.mpBuilder->SetCollapseLoops(false);
    for (const QVHistoryTraceInsn& insn : f.mInsns)
        plain.Add(insn.mPC, insn.mStackLevel, insn.mOpcode);
    EXPECT_EQ(plain.Tree(), "insn 0 28\n");
}

TEST(HistoryBuilder, LongLoopsFoldOnlyWithinTheWindow) {
    for (uint32 period : {2730u, 2731u}) {
        Fixture f;
        f.mpBuilder->SetCollapseCalls(false);
        for (uint32 n = 0; n < 3 * period + 1; ++n)
            f.Add(0x1000 + n % period, 0xF0);
        EXPECT_EQ(f.Tree().find("repeat") != std::string::npos, period == 2730) << period;
    }
}

TEST(HistoryBuilder, DeepNestingResetsAndStackJumpsAreShrinks) {
    Fixture f;
    uint8 s = 0xFF;
    for (uint32 level = 0; level < 70; ++level, s -= 2)
        f.Add(0x2000 + level, s, 0x20);  // each a call one level deeper
    f.Add(0x4000, s);
    // The deepest node lies far less than 70 levels down.
    const QVHTNode* node = f.mTree.GetBackNode();
    uint32 depth = 0;
    for (const QVHTNode* p = node->mpParent; p && p != f.mTree.GetRootNode(); p = p->mpParent)
        ++depth;
    EXPECT_LT(depth, 64u);
    EXPECT_GT(depth, 0u);

    // A drop of 14 bytes or more is a new stack: the instruction does not nest below the
    // caller but lands in the top level's run.
    for (uint8 drop : {(uint8)12, (uint8)16}) {
        Fixture g;
        g.mpBuilder->SetCollapseCalls(true);
        g.Add(0x2000, 0xF0);
        g.Add(0x2001, 0xF0);
        g.Add(0x3000, (uint8)(0xF0 - drop));
        EXPECT_EQ(g.Tree(), drop < 14 ? "label Subroutine call\n  insn 0 1\n  insn 1 1\n    insn 2 1\n"
                                      : "label Subroutine call\n  insn 0 3\n")
            << (int)drop;
    }
}

// Random programs: calls and returns, pushes and pulls, interrupts and loops of several periods,
// checked against the python model with every combination of the three folding options.
TEST(HistoryBuilder, RandomStreamsMatchTheModel) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_builder_model_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (uint32 seed = 1; seed <= 8 && !HasFailure(); ++seed) {
        std::mt19937 rng(seed);
        std::vector<QVHistoryTraceInsn> insns;
        uint8 s = 0xFF;
        uint32 pc = 0x2000;
        std::vector<std::pair<uint32, uint8>> returns;
        while (insns.size() < 20000) {
            const uint32 r = rng() % 100;
            if (r < 8 && returns.size() < 40) {  // a call
                insns.push_back({pc, 0, s, 0x20, 0});
                returns.push_back({pc + 3, s});
                s -= 2;
                pc = 0x4000 + (rng() % 16) * 0x100;
            } else if (r < 14 && !returns.empty()) {  // a return
                insns.push_back({pc, 0, s, 0x60, 0});
                pc = returns.back().first;
                s = returns.back().second;
                returns.pop_back();
            } else if (r < 16) {  // an interrupt and its handler
                const uint8 entry = s - 3;
                insns.push_back({0xE000, QVHistoryTraceInsn::kFlagInterrupt, entry, 0x48, 1});
                for (uint32 k = 0; k < 1 + rng() % 5; ++k)
                    insns.push_back({0xE001 + k, 0, (uint8)(entry - 1), 0xEA, 0});
                insns.push_back({0xE010, 0, (uint8)(entry - 1), 0x68, 0});
                insns.push_back({0xE011, 0, entry, 0x40, 0});
            } else if (r < 24) {  // a loop of a few iterations
                const uint32 period = 1 + rng() % 6, iterations = 1 + rng() % 12;
                for (uint32 it = 0; it < iterations; ++it) {
                    for (uint32 k = 0; k < period; ++k)
                        insns.push_back({pc + k, 0, s, (uint8)(0xA0 + k), 0});
                }
                pc += period;
            } else if (r < 26) {  // a push, code on the lower level, a pull
                insns.push_back({pc++, 0, s, 0x48, 1});
                insns.push_back({pc++, 0, (uint8)(s - 1), 0xEA, 0});
                insns.push_back({pc++, 0, (uint8)(s - 1), 0x68, 0});
            } else {
                insns.push_back({pc++, 0, s, (uint8)rng(), 0});
            }
            pc &= 0xFFFF;
        }
        {
            std::ofstream out(dir / "insns.txt");
            for (const QVHistoryTraceInsn& insn : insns)
                out << std::hex << insn.mPC << " " << (int)insn.mFlags << " " << (int)insn.mStackLevel << " "
                    << (int)insn.mOpcode << " " << (int)insn.mDataPushes << "\n";
        }
        for (uint32 options = 0; options < 8; ++options) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " options " << options);
            QVHistoryTree tree;
            auto builder = std::make_unique<QVHistoryTreeBuilder>();
            builder->Init(&tree);
            builder->SetCollapseCalls(!(options & 1));
            builder->SetCollapseInterrupts(!(options & 2));
            builder->SetCollapseLoops(!(options & 4));
            // Batches of varying size, as the pane hands them over.
            for (size_t at = 0; at < insns.size();) {
                const uint32 n = std::min<uint32>(1 + rng() % 700, (uint32)(insns.size() - at));
                builder->BeginUpdate(true);
                builder->Update(&insns[at], n);
                QVHTNode* last = nullptr;
                builder->EndUpdate(last);
                ASSERT_NE(last, nullptr);
                at += n;
            }
            ASSERT_TRUE(tree.Verify());
            std::string dump;
            DumpTree(tree.GetRootNode(), 0, dump);
            {
                std::ofstream out(dir / "tree.txt");
                out << dump;
            }
            int status = 0;
            std::string args = (dir / "insns.txt").string() + " " + (dir / "tree.txt").string();
            if (options & 1)
                args += " nocalls";
            if (options & 2)
                args += " nointerrupts";
            if (options & 4)
                args += " noloops";
            const std::string report = RunCapture(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                      "/historybuilder_model.py " + args + " 2>&1",
                                                  &status);
            EXPECT_EQ(status, 0) << report;
            if (!(options & 4)) {
                EXPECT_NE(dump.find("repeat"), std::string::npos);
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace historybuilder_test
