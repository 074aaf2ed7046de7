// The static trace typed on a whole machine: ca65 programs of known branches, jumps and calls
// whose labels must be exactly the targets ld65 placed, the range and BRK rules, and stp over a
// parallel-bus device ROM assembled at $D800 in a peripheral target's memory.
#include "debuggercmdtest.h"

#include <core/device.h>
#include <core/devicemanager.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace debuggercmdstatictrace_test {

using debuggercmdtest::BareCommandMachine;

// A ca65 source linked at the address, with ld65's label file read back.
struct Program {
    std::vector<uint8> mBytes;
    std::map<std::string, uint32> mLabels;
};

Program Assemble(const QVTestTempDir& dir, const std::string& source, uint32 at) {
    Program p;
    std::ofstream(dir / "p.s") << source;
    char cfg[160];
    snprintf(cfg, sizeof cfg,
             "MEMORY { M: start = $%04X, size = $%04X, file = %%O; }\nSEGMENTS { CODE: load = M, type = rw; }\n", at,
             0x10000 - at);
    std::ofstream(dir / "p.cfg") << cfg;
    std::string out;
    if (QVTestRunCommand("cd '" + (dir / "") + "' && ca65 -g p.s -o p.o 2>&1 && ld65 -C p.cfg -Ln p.lbl p.o -o p.bin 2>&1",
                         &out) != 0) {
        ADD_FAILURE() << out;
        return p;
    }
    p.mBytes = QVTestReadFile(dir / "p.bin");
    std::ifstream in(dir / "p.lbl");
    std::string al, addr, name;
    while (in >> al >> addr >> name)
        p.mLabels[name.substr(1)] = (uint32)std::stoul(addr, nullptr, 16);
    return p;
}

class DebuggerCmdStaticTrace : public BareCommandMachine {
protected:
    void SetUp() override {
        BareCommandMachine::SetUp();
        if (!debuggertest::HaveTool("ca65"))
            GTEST_SKIP() << "ca65 (cc65) is not installed";
    }

    // Pumps the trace to its end (bounded) and returns what it printed.
    std::string Pump() {
        TakeOut();
        for (int i = 0; i < 1000 && Dbg().AreCommandsQueued(); ++i)
            Dbg().Tick();
        EXPECT_FALSE(Dbg().AreCommandsQueued());
        return TakeOut();
    }

    // The user's own labels: address to name.
    std::map<uint32, std::string> Labels() {
        std::map<uint32, std::string> out;
        Dbg().EnumModuleSymbols(kQVDebuggerModule_Manual,
                                [&](const QVSymbolInfo& s) { out[s.mOffset] = s.mpName; });
        return out;
    }

    // "L%04X" of the program's labels of these names.
    std::map<uint32, std::string> Expected(const Program& p, std::initializer_list<const char*> names) {
        std::map<uint32, std::string> out;
        for (const char* n : names) {
            char text[8];
            snprintf(text, sizeof text, "L%04X", p.mLabels.at(n));
            out[p.mLabels.at(n)] = text;
        }
        return out;
    }

    std::string Tracing(const Program& p, std::initializer_list<const char*> names) {
        std::string out;
        for (const char* n : names) {
            char line[24];
            snprintf(line, sizeof line, "Tracing $%04X\n", p.mLabels.at(n));
            out += line;
        }
        return out;
    }

    QVTestTempDir mDir{"qvcmdst"};
};

// Backward and forward branches, calls, a jump, an indirect jump, data after a jump that is never
// walked, and a BRK with its signature byte.
constexpr const char* kProgram = R"(
start:  ldx #3
t_loop: dex
        bne t_loop
        jsr t_sub
        lda $80
        beq t_skip
        nop
t_skip: jsr t_sub2
        jmp t_tail
        .byte $20, $00, $30     ; data: a JSR never walked
t_sub:  rts
t_sub2: bmi t_neg
        rts
t_neg:  brk
        .byte $EA
        jsr t_after
        rts
t_after: rts
t_tail: jmp (t_vec)
t_vec:  .word never
never:  rts
)";

TEST_F(DebuggerCmdStaticTrace, LabelsAreTheProgramsBranchAndCallTargets) {
    const Program p = Assemble(mDir, kProgram, 0x2000);
    ASSERT_FALSE(p.mBytes.empty());
    Dbg().WriteMemoryCPU(0x2000, p.mBytes.data(), (uint32)p.mBytes.size());

    EXPECT_EQ(RunLine("st 2000"), "");
    EXPECT_STREQ(Dbg().GetPrompt(), "BUSY");
    // One entry a tick.
    Dbg().Tick();
    EXPECT_EQ(TakeOut(), Tracing(p, {"start"}));
    Dbg().Tick();
    EXPECT_EQ(TakeOut(), Tracing(p, {"t_sub"}));
    // The backward target was walked already, so only the others are queued.
    EXPECT_EQ(Pump(), Tracing(p, {"t_skip", "t_sub2", "t_tail", "t_neg"}));
    EXPECT_STREQ(Dbg().GetPrompt(), "Quelvan");
    EXPECT_EQ(Labels(), Expected(p, {"t_loop", "t_sub", "t_skip", "t_sub2", "t_tail", "t_neg"}));
    QVDebuggerSymbol s{};
    ASSERT_TRUE(Dbg().LookupSymbol(p.mLabels.at("t_sub"), kQVSymbolExecute, s));
    EXPECT_EQ(s.mSymbol.mFlags, kQVSymbolExecute);
    EXPECT_FALSE(Dbg().LookupSymbol(p.mLabels.at("t_sub"), kQVSymbolRead, s));

    // -b walks past BRK and its signature byte; -m names the entry; a target that has a symbol
    // is neither labelled nor walked.
    RunLine("yc");
    Dbg().AddCustomSymbol(p.mLabels.at("t_tail"), 1, "TAIL", kQVSymbolAny, Dbg().AddCustomModule(0, "Mine", "mine"));
    EXPECT_EQ(RunLine("st -m -b 2000"), "");
    EXPECT_EQ(Pump(), Tracing(p, {"start", "t_sub", "t_skip", "t_sub2", "t_neg", "t_after"}));
    EXPECT_EQ(Labels(), Expected(p, {"start", "t_loop", "t_sub", "t_skip", "t_sub2", "t_neg", "t_after"}));
}

TEST_F(DebuggerCmdStaticTrace, OnlyTargetsInsideTheRangeAreLabelledAndFollowed) {
    const Program p = Assemble(mDir,
                               "start:  jsr last\n"
                               "        jsr beyond\n"
                               "        beq start\n"
                               "        rts\n"
                               "        .res $2100 - $2000 - 9 - 1\n"
                               "last:   rts\n"
                               "beyond: jmp start\n",
                               0x2000);
    ASSERT_EQ(p.mLabels.at("last"), 0x20FFu);
    ASSERT_EQ(p.mLabels.at("beyond"), 0x2100u);
    Dbg().WriteMemoryCPU(0x2000, p.mBytes.data(), (uint32)p.mBytes.size());

    EXPECT_EQ(RunLine("st 2000 2000 L$100"), "");
    EXPECT_EQ(Pump(), "Tracing $2000\nTracing $20FF\n");
    EXPECT_EQ(Labels(), Expected(p, {"start", "last"}));

    // Argument errors start nothing.
    const debuggercmdtest::Line lines[] = {
        {"st", "Missing numeric argument.\n"},
        {"st 2000 2000", "Length parameter required.\n"},
        {"st 2000 2000 L10 5", "Extraneous argument: 5\n"},
        {"stp 1", "Extraneous argument: 1\n"},
    };
    RunTranscript(lines);
    EXPECT_FALSE(Dbg().AreCommandsQueued());
}

// An entry beyond the 16-bit space is taken by its low 16 bits.
TEST_F(DebuggerCmdStaticTrace, EntriesAboveFFFFWrapToTheSixteenBitSpace) {
    const uint8 code[] = {0x20, 0x05, 0x00, 0x60, 0x00, 0x60};  // JSR $0005; RTS; BRK; RTS
    Dbg().WriteMemoryCPU(0x0000, code, sizeof code);
    EXPECT_EQ(RunLine("st $10000"), "");
    EXPECT_EQ(Pump(), "Tracing $0000\nTracing $0005\n");
    EXPECT_EQ(Labels(), (std::map<uint32, std::string>{{5, "L0005"}}));
}

class PBIDevice final : public QVDeviceT<IQVDeviceDebugTarget> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &debuggertest::kTargetDeviceDef; }
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 ? &mTarget : nullptr; }
    debuggertest::FakeTarget mTarget;
};

// The device ROM's header: the SIO and interrupt jumps at $D805 and $D808, six CIO vectors (each
// the handler's address minus one) at $D80D and the initialisation jump at $D819.
constexpr const char* kPBIRom = R"(
        .word 0
        .byte 1, $80, 0
        jmp sio
        jmp irq
        .byte $91, 'X'
        .word open-1, close-1, get-1, put-1, status-1, special-1
        jmp init
sio:    jsr helper
        jmp $E459
irq:    rts
init:   bne initz
        rts
initz:  rts
open:   rts
close:  rts
get:    bcc helper
        rts
put:    rts
status: rts
special: rts
helper: rts
)";

TEST_F(DebuggerCmdStaticTrace, PBIEntriesAreTracedInTheirOrder) {
    const Program p = Assemble(mDir, kPBIRom, 0xD800);
    ASSERT_FALSE(p.mBytes.empty());
    auto* device = new PBIDevice;
    device->AddRef();
    Sim().GetDeviceManager()->AddDevice(device, false);
    struct Remove {
        QVSimulator& sim;
        PBIDevice* device;
        ~Remove() {
            QVGetDebuggerObject().SetTarget(0);
            sim.GetDeviceManager()->RemoveDevice(device);
            device->Release();
        }
    } remove{Sim(), device};
    for (size_t i = 0; i < p.mBytes.size(); ++i)
        device->mTarget.Poke(0xD800 + (uint32)i, {p.mBytes[i]});
    EXPECT_EQ(RunLine("~1s"), "Target now set to 1:Fake.\n");

    EXPECT_EQ(RunLine("stp"), "");
    const std::string out = Pump();
    EXPECT_EQ(out.substr(0, 9 * 14), "Tracing $D805\nTracing $D808\nTracing $D819\n" +
                                          Tracing(p, {"open", "close", "get", "put", "status", "special"}))
        << out;
    EXPECT_EQ(Labels(), Expected(p, {"sio", "irq", "init", "initz", "helper"}));
    const QVDebuggerModule* manual = Dbg().GetModuleById(kQVDebuggerModule_Manual);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->mTargetId, 1u);

    // A vector of $FFFF names the handler $0000.
    RunLine("yc");
    device->mTarget.Poke(0xD80D, {0xFF, 0xFF});
    EXPECT_EQ(RunLine("stp"), "");
    EXPECT_EQ(Pump().substr(0, 4 * 14), "Tracing $D805\nTracing $D808\nTracing $D819\nTracing $0000\n");
}

}  // namespace debuggercmdstatictrace_test
