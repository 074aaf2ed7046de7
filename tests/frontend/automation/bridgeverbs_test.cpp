// The bridge's verbs on a headless machine running the tests' own kernels: memory reads against
// the machine's debug reads, writes against what the chips hold, the sticks, keys and console
// switches against what the program reads, the CPU's flags on the 6502 and the 65C816, the
// display list the kernel built, and the palette fitted back to itself.
#include "bridgetestsupport.h"

#include <chips/video/colorparams.h>

namespace bridgeverbs_test {

using namespace QVBridge;
using bridgetest::Hex2;
using bridgetest::MakeMachine;
using bridgetest::Reply;
using bridgetest::Call;

using Handler = std::string (*)(QVSimulator&, const Tokens&);

std::vector<uint8> Decode64(const std::string& text) {
    std::vector<uint8> bytes;
    EXPECT_TRUE(Base64Decode(text, bytes));
    return bytes;
}

std::vector<uint8> Unhex(const std::string& text) {
    std::vector<uint8> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back((uint8)std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

// Each refusal names the verb and the reason, and changes nothing in memory, the chips or the
// injected input.
TEST(BridgeVerbs, RefusalsAreWordedAndChangeNothing) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    InitWriteCommands(sim);
    struct Case {
        Handler mpHandler;
        const char* mpLine;
        const char* mpError;
    };
    const Case cases[] = {
        {CmdPeek, "PEEK", "PEEK: usage: PEEK addr [length]"},
        {CmdPeek, "PEEK x", "PEEK: bad address"},
        {CmdPeek, "PEEK $10000", "PEEK: address > $FFFF"},
        {CmdPeek, "PEEK 0 x", "PEEK: bad length"},
        {CmdPeek, "PEEK 0 0", "PEEK: length must be >= 1"},
        {CmdPeek, "PEEK 0 16385", "PEEK: length too large (max 16384)"},
        {CmdPeek, "PEEK $FFFF 2", "PEEK: range crosses end of 64K address space"},
        {CmdPeek16, "PEEK16", "PEEK16: usage: PEEK16 addr"},
        {CmdPeek16, "PEEK16 $", "PEEK16: bad address"},
        {CmdPeek16, "PEEK16 $FFFF", "PEEK16: address > $FFFE"},
        {CmdPaletteLoadAct, "PALETTE_LOAD_ACT", "PALETTE_LOAD_ACT: usage: PALETTE_LOAD_ACT base64_of_768_bytes"},
        {CmdPaletteLoadAct, "PALETTE_LOAD_ACT QR", "PALETTE_LOAD_ACT: bad base64 payload"},
        {CmdPaletteLoadAct, "PALETTE_LOAD_ACT QUJD",
         "PALETTE_LOAD_ACT: expected 768 bytes (256 x RGB), got different size"},
        {CmdPoke, "POKE 1", "POKE: usage: POKE addr value"},
        {CmdPoke, "POKE $10000 1", "POKE: bad address (must be 0..$FFFF)"},
        {CmdPoke, "POKE -1 1", "POKE: bad address (must be 0..$FFFF)"},
        {CmdPoke, "POKE $600 x", "POKE: bad value"},
        {CmdPoke, "POKE $600 256", "POKE: value > $FF"},
        {CmdPoke16, "POKE16 $600", "POKE16: usage: POKE16 addr value"},
        {CmdPoke16, "POKE16 $10000 1", "POKE16: bad address"},
        {CmdPoke16, "POKE16 $FFFF 1", "POKE16: address > $FFFE"},
        {CmdPoke16, "POKE16 $600 0x", "POKE16: bad value"},
        {CmdPoke16, "POKE16 $600 $10000", "POKE16: value > $FFFF"},
        {CmdHwPoke, "HWPOKE $D01A", "HWPOKE: usage: HWPOKE addr value"},
        {CmdHwPoke, "HWPOKE $1D01A 1", "HWPOKE: bad address (must be 0..$FFFF)"},
        {CmdHwPoke, "HWPOKE $D01A -", "HWPOKE: bad value"},
        {CmdHwPoke, "HWPOKE $D01A $100", "HWPOKE: value > $FF"},
        {CmdMemDump, "MEMDUMP 0", "MEMDUMP: usage: MEMDUMP addr length"},
        {CmdMemDump, "MEMDUMP $10000 1", "MEMDUMP: bad address"},
        {CmdMemDump, "MEMDUMP 0 x", "MEMDUMP: bad length"},
        {CmdMemDump, "MEMDUMP 0 0", "MEMDUMP: length must be >= 1"},
        {CmdMemDump, "MEMDUMP 0 65537", "MEMDUMP: length too large (max 65536)"},
        {CmdMemDump, "MEMDUMP 1 65536", "MEMDUMP: range crosses end of 64K address space"},
        {CmdMemLoad, "MEMLOAD $600", "MEMLOAD: usage: MEMLOAD addr base64data"},
        {CmdMemLoad, "MEMLOAD $10000 QQ==", "MEMLOAD: bad address"},
        {CmdMemLoad, "MEMLOAD $600 QUJDRA!", "MEMLOAD: bad base64 payload"},
        {CmdMemLoad, "MEMLOAD $600 =", "MEMLOAD: empty payload"},
        {CmdMemLoad, "MEMLOAD $FFFF QUI=", "MEMLOAD: payload exceeds 64K address space"},
        {CmdJoy, "JOY 0", "JOY: usage: JOY port direction [fire]"},
        {CmdJoy, "JOY 4 c", "JOY: port must be 0..3"},
        {CmdJoy, "JOY one c", "JOY: port must be 0..3"},
        {CmdJoy, "JOY 0 sideways fire", "JOY: bad direction"},
        {CmdKey, "KEY", "KEY: usage: KEY name [shift] [ctrl]"},
        {CmdKey, "KEY F1", "KEY: unknown key name"},
        {CmdKey, "KEY A Shift", "KEY: unexpected modifier"},
        {CmdKey, "KEY A shift alt", "KEY: unexpected modifier"},
        {CmdConsol, "CONSOL start Option", "CONSOL: unknown switch (use: start, select, option)"},
    };
    std::vector<uint8> memory(65536);
    const auto snapshot = [&] {
        for (uint32 a = 0; a < 65536; ++a)
            memory[a] = sim.DebugReadByte((uint16)a);
        QVGTIARegisterState gtia;
        sim.GetGTIA().GetRegisterState(gtia);
        return std::make_tuple(memory, std::vector<uint8>(gtia.mReg, gtia.mReg + 32),
                               sim.GetGTIA().GetForcedConsoleSwitches(), sim.GetPIA().DebugReadByte(0),
                               sim.GetGTIA().GetColorSettings().mNTSCParams.mPresetTag);
    };
    const auto before = snapshot();
    for (const Case& c : cases) {
        const Reply reply(Call(c.mpHandler, sim, c.mpLine));
        EXPECT_FALSE(reply.Ok()) << c.mpLine;
        EXPECT_EQ(reply.Error(), c.mpError) << c.mpLine;
    }
    EXPECT_TRUE(snapshot() == before);
    ShutdownWriteCommands(sim);
}

TEST(BridgeVerbs, PeekAndMemDumpReadWhatTheMachineReads) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(3));

    const Reply peek(Call(CmdPeek, sim, "PEEK 0 16384"));
    EXPECT_EQ(peek.Text("addr"), "$0000");
    EXPECT_EQ(peek.Int("length"), 16384);
    const std::string data = peek.Text("data");
    ASSERT_EQ(data.size(), 32768u);
    for (uint32 a = 0; a < 16384; ++a)
        ASSERT_EQ(data.substr(a * 2, 2), Hex2(m->Peek((uint16)a))) << a;

    for (const char* line : {"PEEK $FFFF", "PEEK 65535 1"}) {
        const Reply last(Call(CmdPeek, sim, line));
        EXPECT_EQ(last.Text("addr"), "$ffff");
        EXPECT_EQ(last.Int("length"), 1);
        EXPECT_EQ(last.Text("data"), Hex2(m->Peek(0xFFFF)));
    }
    const Reply word(Call(CmdPeek16, sim, "PEEK16 $FFFE"));
    EXPECT_EQ(word.Line(), "{\"ok\":true,\"addr\":\"$fffe\",\"value\":" + Hex16(m->PeekWord(0xFFFE)) + "}\n");

    const Reply dump(Call(CmdMemDump, sim, "MEMDUMP 0 65536"));
    EXPECT_EQ(dump.Text("format"), "base64");
    EXPECT_EQ(dump.Int("length"), 65536);
    const std::vector<uint8> bytes = Decode64(dump.Text("data"));
    ASSERT_EQ(bytes.size(), 65536u);
    for (uint32 a = 0; a < 65536; ++a)
        ASSERT_EQ(bytes[a], m->Peek((uint16)a)) << a;
    const Reply tail(Call(CmdMemDump, sim, "MEMDUMP $FFF0 16"));
    EXPECT_EQ(Decode64(tail.Text("data")), std::vector<uint8>(bytes.end() - 16, bytes.end()));
}

// POKE goes through the debugger's global write, HWPOKE as a CPU store: both reach GTIA's
// registers; the words go low byte first; a payload is written only once all of it is known.
TEST(BridgeVerbs, WritesReachMemoryAndTheChips) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(1));
    const auto colbk = [&] {
        QVGTIARegisterState regs;
        sim.GetGTIA().GetRegisterState(regs);
        return regs.mReg[0x1A];
    };
    EXPECT_EQ(Call(CmdPoke, sim, "POKE $D01A $34"), "{\"ok\":true,\"addr\":\"$d01a\",\"value\":\"$34\"}\n");
    EXPECT_EQ(colbk(), 0x34);
    EXPECT_EQ(Call(CmdHwPoke, sim, "HWPOKE 0xD01A 86"), "{\"ok\":true,\"addr\":\"$d01a\",\"value\":\"$56\"}\n");
    EXPECT_EQ(colbk(), 0x56);
    EXPECT_EQ(Reply(Call(CmdGtia, sim, "GTIA")).Text("COLBK"), "$56");

    EXPECT_EQ(Call(CmdPoke16, sim, "POKE16 $2000 $1234"), "{\"ok\":true,\"addr\":\"$2000\",\"value\":\"$1234\"}\n");
    EXPECT_EQ(m->Peek(0x2000), 0x34);
    EXPECT_EQ(m->Peek(0x2001), 0x12);
    EXPECT_TRUE(Reply(Call(CmdPoke, sim, "POKE $FFFF $FF")).Ok());
    EXPECT_TRUE(Reply(Call(CmdPoke16, sim, "POKE16 $FFFE 0")).Ok());

    EXPECT_EQ(Call(CmdMemLoad, sim, "MEMLOAD $600 QUJDRA=="), "{\"ok\":true,\"addr\":\"$0600\",\"length\":4}\n");
    EXPECT_EQ(m->PeekWord(0x600), 0x4241);
    EXPECT_EQ(m->PeekWord(0x602), 0x4443);
    EXPECT_TRUE(Reply(Call(CmdMemLoad, sim, "MEMLOAD $FFFF QQ==")).Ok());
    // Only the first payload token counts.
    EXPECT_EQ(Reply(Call(CmdMemLoad, sim, "MEMLOAD $700 QQ== QUJD")).Int("length"), 1);
    EXPECT_EQ(m->Peek(0x700), 0x41);
    EXPECT_NE(m->Peek(0x701), 0x41);
}

TEST(BridgeVerbs, JoyHoldsSticksAndTriggersUntilReleased) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    InitWriteCommands(sim);
    struct Case {
        const char* mpLine;
        uint8 mPortA;
        bool mbFire0;
        const char* mpReply;
    };
    const Case cases[] = {
        {"JOY 0 UpLeft fire", 0xFA, true, "{\"ok\":true,\"port\":0,\"dir\":\"UpLeft\",\"fire\":true}\n"},
        {"JOY 1 SE 1", 0x5A, true, "{\"ok\":true,\"port\":1,\"dir\":\"SE\",\"fire\":true}\n"},
        {"JOY 0 c", 0x5F, false, "{\"ok\":true,\"port\":0,\"dir\":\"c\",\"fire\":false}\n"},
        {"JOY 0 NORTH press", 0x5E, true, "{\"ok\":true,\"port\":0,\"dir\":\"NORTH\",\"fire\":true}\n"},
        {"JOY 0 down true", 0x5D, true, nullptr},
        {"JOY 0 west down", 0x5B, true, nullptr},
        {"JOY 0 right FIRE", 0x57, false, nullptr},
        {"JOY 0 centre 0", 0x5F, false, nullptr},
        {"JOY $1 none", 0xFF, false, nullptr},
    };
    for (const Case& c : cases) {
        const std::string reply = Call(CmdJoy, sim, c.mpLine);
        if (c.mpReply) {
            EXPECT_EQ(reply, c.mpReply);
        } else {
            EXPECT_TRUE(Reply(reply).Ok()) << c.mpLine;
        }
        ASSERT_TRUE(m->RunFrames(1));
        EXPECT_EQ(m->Peek(0xD300), c.mPortA) << c.mpLine;
        EXPECT_EQ(m->Peek(0xD010), c.mbFire0 ? 0 : 1) << c.mpLine;
    }
    EXPECT_EQ(m->Peek(0xD011), 1);  // port 1's trigger released with the last command for it
    Call(CmdJoy, sim, "JOY 2 up fire");
    EXPECT_EQ(m->Peek(0xD012), 0);
    CleanupInjectedInput(sim);
    EXPECT_EQ(m->Peek(0xD012), 1);
    ShutdownWriteCommands(sim);
    // Without the input slot the stick lines stay high.
    Call(CmdJoy, sim, "JOY 0 up");
    EXPECT_EQ(m->Peek(0xD300), 0xFF);
}

// An XL without a cartridge holds trigger 3 down (its cartridge sense). The bridge's releases and
// its cleanup leave it so, and a trigger the bridge still presses stays pressed meanwhile.
TEST(BridgeVerbs, ReleasedTriggersKeepTheCartridgeSense) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    InitWriteCommands(sim);
    ASSERT_EQ(m->Peek(0xD013), 0);
    Call(CmdJoy, sim, "JOY 0 c fire");
    for (const char* line : {"JOY 3 c", "JOY 3 up fire", "JOY 3 c", "JOY 1 c"}) {
        Call(CmdJoy, sim, line);
        ASSERT_TRUE(m->RunFrames(1));
        EXPECT_EQ(m->Peek(0xD013), 0) << line;
        EXPECT_EQ(m->Peek(0xD010), 0) << line;
    }
    CleanupInjectedInput(sim);
    EXPECT_EQ(m->Peek(0xD013), 0);
    EXPECT_EQ(m->Peek(0xD010), 1);
    ShutdownWriteCommands(sim);
}

// POKEY drops a code with both modifiers whose bits 5 and 3 are clear; the reply is a success all
// the same.
TEST(BridgeVerbs, KeyTypesOneKeystrokeThroughPokey) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    struct Case {
        const char* mpLine;
        uint8 mCode;
        uint8 mKbcode;  // what the program reads afterwards
    };
    const Case cases[] = {
        {"KEY A", 0x3F, 0x3F},          {"KEY a shift", 0x7F, 0x7F},
        {"KEY RETURN", 0x0C, 0x0C},     {"KEY enter", 0x0C, 0x0C},
        {"KEY 1 ctrl", 0x9F, 0x9F},     {"KEY 8 shift control shift", 0xF5, 0xF5},
        {"KEY Z ctrl shift", 0xD7, 0xF5}, {"KEY capslock", 0x3C, 0x3C},
        {"KEY Help", 0x11, 0x11},       {"KEY del", 0x34, 0x34},
    };
    for (const Case& c : cases) {
        const Reply reply(Call(CmdKey, sim, c.mpLine));
        EXPECT_EQ(reply.Text("name"), TokenizeCommand(c.mpLine)[1]);
        EXPECT_EQ(reply.Text("kbcode"), "$" + Hex2(c.mCode)) << c.mpLine;
        ASSERT_TRUE(m->RunFrames(8));
        EXPECT_EQ(m->Peek(0xD209), c.mKbcode) << c.mpLine;
    }
}

TEST(BridgeVerbs, ConsolHoldsTheNamedSwitches) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    InitWriteCommands(sim);
    struct Case {
        const char* mpLine;
        uint8 mMask;
    };
    const Case cases[] = {{"CONSOL start option", 0x02}, {"CONSOL", 0x07}, {"CONSOL select select", 0x05},
                          {"CONSOL option select start", 0x00}};
    for (const Case& c : cases) {
        const Reply reply(Call(CmdConsol, sim, c.mpLine));
        EXPECT_EQ(reply.Text("consol"), "$" + Hex2(c.mMask)) << c.mpLine;
        EXPECT_EQ(reply["start"].AsBool(), !(c.mMask & 1)) << c.mpLine;
        EXPECT_EQ(reply["select"].AsBool(), !(c.mMask & 2)) << c.mpLine;
        EXPECT_EQ(reply["option"].AsBool(), !(c.mMask & 4)) << c.mpLine;
        // The program sees the held switches; GTIA's fourth input stays released.
        EXPECT_EQ(sim.GetGTIA().ReadConsoleSwitchInputs(), c.mMask | 8) << c.mpLine;
        EXPECT_EQ(Reply(Call(CmdGtia, sim, "GTIA")).Text("consol_in"), "$" + Hex2(c.mMask | 8));
    }
    CleanupInjectedInput(sim);
    EXPECT_EQ(sim.GetGTIA().GetForcedConsoleSwitches(), 0x0F);
    ShutdownWriteCommands(sim);
}

TEST(BridgeVerbs, RegsShowsTheFlagsOfEachCpuMode) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    ASSERT_TRUE(m->RunFrames(1));
    QVCPUEmulator& cpu = m->Sim().GetCPU();
    cpu.SetP(0x34);
    const Reply regs(Call(CmdRegs, m->Sim(), "REGS extra"));
    EXPECT_EQ(regs.Text("flags"), "---B-I--");
    EXPECT_EQ(regs.Text("P"), "$34");
    EXPECT_EQ(regs.Text("mode"), "6502");
    EXPECT_EQ(regs.Text("PC"), "$" + Hex2(cpu.GetPC() >> 8) + Hex2(cpu.GetPC() & 0xFF));
    EXPECT_EQ(regs.Text("S"), "$" + Hex2(cpu.GetS()));
    EXPECT_EQ((uint32)regs.Int("cycles"), m->Sim().GetCpuCycleCounter());
    cpu.SetP(0xC3);
    EXPECT_EQ(Reply(Call(CmdRegs, m->Sim(), "REGS")).Text("flags"), "NV-B--ZC");

    std::unique_ptr<QVHeadlessMachine> m816 = MakeMachine("bridge816");
    QVSimulator& sim = m816->Sim();
    sim.SetCPUMode(QVCPUMode::k65C816, 1);
    sim.ColdReset();
    ASSERT_TRUE(m816->RunFrames(2));
    ASSERT_FALSE(sim.GetCPU().GetEmulationFlag());
    const Reply native(Call(CmdRegs, sim, "REGS"));
    EXPECT_EQ(native.Text("mode"), "65C816");
    EXPECT_EQ(native.Text("flags").substr(2, 2), "MX") << native.Line();
    EXPECT_TRUE(Reply(Call(CmdPoke, sim, "POKE $90 1")).Ok());
    ASSERT_TRUE(m816->RunFrames(1));
    ASSERT_TRUE(sim.GetCPU().GetEmulationFlag());
    const Reply emulation(Call(CmdRegs, sim, "REGS"));
    EXPECT_EQ(emulation.Text("flags").substr(2, 2), "-B") << emulation.Line();
    EXPECT_EQ(Reply(Call(CmdHwstate, sim, "HWSTATE"))["cpu"]["flags"].GetStringLength(), 8u);
}

// The kernel's display list, as ANTIC fetched it, in scanline order.
TEST(BridgeVerbs, DlistDescribesEachFetchedInstruction) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    ASSERT_TRUE(m->RunFrames(3));
    const Reply dl(Call(CmdDlist, m->Sim(), "DLIST"));
    EXPECT_EQ(dl.Text("dlist"), Hex16(m->Sim().GetAntic().GetDLIST()).substr(1, 5));
    const std::string prefix = "{\"ok\":true,\"dlist\":" + Hex16(m->Sim().GetAntic().GetDLIST()) + ",\"entries\":[";
    ASSERT_EQ(dl.Line().compare(0, prefix.size(), prefix), 0) << dl.Line();
    const std::string entries = dl.Line().substr(prefix.size(), dl.Line().size() - prefix.size() - 3);
    EXPECT_EQ(entries,
              "{\"addr\":\"$3000\",\"ctl\":\"$70\",\"mode\":0,\"dli\":false,\"kind\":\"blank\",\"blank_lines\":8},"
              "{\"addr\":\"$3001\",\"ctl\":\"$f0\",\"mode\":0,\"dli\":true,\"kind\":\"blank\",\"blank_lines\":8},"
              "{\"addr\":\"$3002\",\"ctl\":\"$42\",\"mode\":2,\"dli\":false,\"kind\":\"graphics\",\"lms\":true,"
              "\"hscrol\":false,\"vscrol\":false,\"pf\":\"$3100\",\"dmactl\":\"$22\",\"chbase\":112},"
              "{\"addr\":\"$3005\",\"ctl\":\"$01\",\"mode\":1,\"dli\":false,\"kind\":\"jmp\",\"jvb\":false,"
              "\"target\":\"$3020\"},"
              "{\"addr\":\"$3020\",\"ctl\":\"$7f\",\"mode\":15,\"dli\":false,\"kind\":\"graphics\",\"lms\":true,"
              "\"hscrol\":true,\"vscrol\":true,\"pf\":\"$4000\",\"dmactl\":\"$22\",\"chbase\":112},"
              "{\"addr\":\"$3023\",\"ctl\":\"$41\",\"mode\":1,\"dli\":false,\"kind\":\"jvb\",\"jvb\":true,"
              "\"target\":\"$3000\"}");
}

TEST(BridgeVerbs, ChipBodiesShowTheChipsRegisters) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    for (const char* line : {"HWPOKE $D200 $12", "HWPOKE $D20D $77", "HWPOKE $D20C $99", "HWPOKE $D016 $44",
                             "HWPOKE $D000 $80"})
        ASSERT_TRUE(Reply(Call(CmdHwPoke, sim, line)).Ok()) << line;
    ASSERT_TRUE(m->RunCycles(37));

    const Reply antic(Call(CmdAntic, sim, "ANTIC"));
    QVAnticRegisterState regs;
    sim.GetAntic().GetRegisterState(regs);
    EXPECT_EQ(antic.Text("DMACTL"), "$22");
    EXPECT_EQ(antic.Text("DLISTL"), "$" + Hex2(regs.mDLIST & 0xFF));
    EXPECT_EQ(antic.Text("DLISTH"), "$" + Hex2(regs.mDLIST >> 8));
    EXPECT_EQ(antic.Text("CHBASE"), "$e0");
    EXPECT_EQ(antic.Text("NMIEN"), "$40");
    EXPECT_EQ((uint32)antic.Int("beam_x"), sim.GetAntic().GetBeamX());
    EXPECT_EQ((uint32)antic.Int("beam_y"), sim.GetAntic().GetBeamY());
    EXPECT_LT(antic.Int("beam_x"), 114);
    EXPECT_LT(antic.Int("beam_y"), 262);

    const Reply gtia(Call(CmdGtia, sim, "GTIA"));
    EXPECT_EQ(gtia["ok"].GetValue()->mType, (uint32)KQJSONValue::kTypeBool);
    EXPECT_EQ(gtia.Text("COLPF0"), "$44");
    EXPECT_EQ(gtia.Text("HPOSP0"), "$80");
    EXPECT_EQ(gtia.Root().GetMemberCount(), 34u);

    const Reply pokey(Call(CmdPokey, sim, "POKEY"));
    EXPECT_EQ(pokey.Text("AUDF1"), "$12");
    EXPECT_EQ(pokey.Text("SEROUT"), "$77");
    EXPECT_EQ(pokey.Text("SKCTL"), "$03");
    EXPECT_EQ(pokey.Root().GetMemberCount(), 16u);  // "ok" and 15 registers, 12 left out
    EXPECT_TRUE(pokey["SKREST"].IsString());

    const Reply pia(Call(CmdPia, sim, "PIA"));
    EXPECT_EQ(pia.Text("CRA"), "$3c");
    EXPECT_EQ(pia.Text("DDRA"), "$00");
    EXPECT_EQ(pia.Text("PORTA"), "$ff");
    EXPECT_EQ(pia.Text("PORTA_OUT"), "$ff");  // inputs read high

    const Reply all(Call(CmdHwstate, sim, "HWSTATE"));
    EXPECT_EQ(all.Line(), "{\"ok\":true,\"cpu\":" + WrapObject(BuildCpuPayload(sim)) +
                              ",\"antic\":" + WrapObject(BuildAnticPayload(sim)) +
                              ",\"gtia\":" + WrapObject(BuildGtiaPayload(sim)) +
                              ",\"pokey\":" + WrapObject(BuildPokeyPayload(sim)) +
                              ",\"pia\":" + WrapObject(BuildPiaPayload(sim)) + "}\n");
    EXPECT_EQ(bridgetest::Narrow(all["antic"]["CHBASE"]), "$e0");
}

// The palette read back and fitted to itself comes close; the fit lands in the set the machine
// shows, which then is no preset; a reset brings both presets back and keeps the PAL switch.
TEST(BridgeVerbs, PaletteFitsItsOwnColoursAndResetRestoresThePresets) {
    for (const bool pal : {false, true}) {
        QVHeadlessMachine::Config config;
        const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath("tests/roms/bridgekernel.rom"));
        config.mpKernel = rom.data();
        config.mKernelSize = rom.size();
        config.mVideoStandard = pal ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC;
        QVHeadlessMachine m(config);
        QVSimulator& sim = m.Sim();
        QVGTIAEmulator& gtia = sim.GetGTIA();
        ASSERT_EQ(gtia.IsPALMode(), pal);
        ASSERT_TRUE(gtia.GetColorSettings().mbUsePALParams);

        const Reply palette(Call(CmdPalette, sim, "PALETTE"));
        EXPECT_EQ(palette.Int("entries"), 256);
        EXPECT_EQ(palette.Text("format"), "rgb24");
        const std::vector<uint8> rgb = Unhex(palette.Text("data"));
        ASSERT_EQ(rgb.size(), 768u);
        uint32 colours[256];
        gtia.GetPalette(colours);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ((uint32)rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2], colours[i] & 0xFFFFFF) << i;

        const std::string act = Base64Encode(rgb.data(), rgb.size());
        const Reply fit(Call(CmdPaletteLoadAct, sim, "PALETTE_LOAD_ACT " + act));
        ASSERT_TRUE(fit.Ok()) << fit.Line();
        EXPECT_EQ(fit.Text("mode"), pal ? "PAL" : "NTSC");
        EXPECT_TRUE(fit["rms_error"].IsNumber()) << fit.Line();
        EXPECT_LT(fit["rms_error"].ConvertToReal(), 1.0) << fit.Line();
        const QVColorSettings fitted = gtia.GetColorSettings();
        EXPECT_TRUE((pal ? fitted.mPALParams : fitted.mNTSCParams).mPresetTag.empty());
        EXPECT_EQ((pal ? fitted.mNTSCParams : fitted.mPALParams).mPresetTag, pal ? "default_ntsc" : "default_pal");

        // Without a separate PAL set the NTSC set is the one fitted, whatever the standard.
        QVColorSettings shared = fitted;
        shared.mbUsePALParams = false;
        gtia.SetColorSettings(shared);
        EXPECT_EQ(Reply(Call(CmdPaletteLoadAct, sim, "PALETTE_LOAD_ACT " + act)).Text("mode"), "NTSC");

        EXPECT_EQ(Call(CmdPaletteReset, sim, "PALETTE_RESET"), "{\"ok\":true}\n");
        const QVColorSettings reset = gtia.GetColorSettings();
        EXPECT_FALSE(reset.mbUsePALParams);
        EXPECT_TRUE(reset.mNTSCParams.IsSimilar(QVGetColorPresetByIndex(QVGetColorPresetIndexByTag("default_ntsc"))));
        EXPECT_TRUE(reset.mPALParams.IsSimilar(QVGetColorPresetByIndex(QVGetColorPresetIndexByTag("default_pal"))));
        EXPECT_EQ(reset.mNTSCParams.mPresetTag, "default_ntsc");
        EXPECT_EQ(reset.mPALParams.mPresetTag, "default_pal");
        if (!pal) {
            EXPECT_EQ(Unhex(Reply(Call(CmdPalette, sim, "PALETTE")).Text("data")), rgb);
        }
    }
}

}  // namespace bridgeverbs_test
