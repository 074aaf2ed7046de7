// The bridge's machine-state verbs (CPU registers, memory reads, the chips' registers, ANTIC's
// display list as it was fetched) and its palette verbs (read, fit to an ACT palette, reset).
#include <frontend/automation/bridgeverbs.h>

#include <chips/video/colorparams.h>
#include <chips/video/palettesolver.h>
#include <machine/simulator.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace QVBridge {

namespace {

// Counted in memory bytes; the reply carries two digits for each, so up to 32768 characters of
// data.
constexpr uint32 kMaxPeekLength = 16384;
// Two matching passes are made, so one PALETTE_LOAD_ACT runs at most 4000 solver steps before it
// replies.
constexpr int kSolverStepsPerPass = 2000;

// A "hex bytes" value: the digits need no escaping, so they go straight into the quotes.
template <class ReadByte>
std::string HexBytes(uint32 count, ReadByte read) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The string starts as quotes throughout and the digits overwrite all but the first and the
    // last. Two bytes 0x0a and 0xff give six characters: a quote, 0aff, and a quote. A count of
    // zero leaves just the two quotes.
    std::string out(count * 2 + 2, '"');
    char* p = out.data() + 1;
    for (uint32 i = 0; i < count; ++i, p += 2) {
        const uint8 value = read(i);
        p[0] = kHex[value >> 4];
        p[1] = kHex[value & 15];
    }
    return out;
}

const char* CpuModeName(QVCPUMode mode) {
    switch (mode) {
        case QVCPUMode::k6502: return "6502";
        case QVCPUMode::k65C02: return "65C02";
        case QVCPUMode::k65C816: return "65C816";
    }
    // Reached only by a value outside the three listed. With no default in the switch, a compiler
    // can warn when a new mode is not handled.
    return "unknown";
}

// Describes one recorded display list instruction. The low four bits of the control byte select
// the form: 0 is blank lines, 1 is a jump, and 2 to 15 are graphics modes. The fields after kind
// depend on that form.
std::string DisplayListEntry(QVSimulator& sim, const QVAnticEmulator::DLHistoryEntry& e) {
    const uint8 ctl = e.mControl;
    const uint8 mode = ctl & 15;
    std::string entry;
    AddField(entry, "addr", Hex16(e.mDLAddress));
    AddField(entry, "ctl", Hex8(ctl));
    AddU32(entry, "mode", mode);
    AddFlag(entry, "dli", (ctl & 0x80) != 0);
    if (mode == 0) {
        AddString(entry, "kind", "blank");
        // Bits 4 to 6 hold the number of blank lines less one, so $70 gives 8 and $00 gives 1.
        AddU32(entry, "blank_lines", ((ctl >> 4) & 7) + 1u);
    } else if (mode == 1) {
        // Bit 6 separates the two jumps: $01 is a plain jump, $41 jumps and waits for the vertical
        // blank.
        const bool jvb = (ctl & 0x40) != 0;
        AddString(entry, "kind", jvb ? "jvb" : "jmp");
        AddFlag(entry, "jvb", jvb);
        // The history entry does not supply the target, so it is read from memory as it is now,
        // low byte first. If the program has changed those bytes since the fetch, the new target
        // is shown.
        const uint8 lo = sim.DebugReadByte((uint16)(e.mDLAddress + 1));
        const uint8 hi = sim.DebugReadByte((uint16)(e.mDLAddress + 2));
        AddField(entry, "target", Hex16(lo | hi << 8));
    } else {
        AddString(entry, "kind", "graphics");
        AddFlag(entry, "lms", (ctl & 0x40) != 0);
        AddFlag(entry, "hscrol", (ctl & 0x10) != 0);
        AddFlag(entry, "vscrol", (ctl & 0x20) != 0);
        AddField(entry, "pf", Hex16(e.mPFAddress));
        AddField(entry, "dmactl", Hex8(e.mDMACTL));
        // The low seven bits only: bit 7 of the same field is the marker that CmdDlist tests.
        AddU32(entry, "chbase", e.mFlags & 0x7Fu);
    }
    return WrapObject(entry);
}

}  // namespace

// Returns the fields without the enclosing braces, as the other Build functions here do. The same
// text can then go into JsonOk for a single verb or into WrapObject for HWSTATE.
std::string BuildCpuPayload(QVSimulator& sim) {
    const QVCPUEmulator& cpu = sim.GetCPU();
    const uint8 p = cpu.GetP();
    // Only a 65C816 out of emulation mode gives bits 5 and 4 of P their meaning as register
    // widths. Otherwise bit 4 is the break flag and bit 5 is shown as a dash.
    const bool native = cpu.GetCPUMode() == QVCPUMode::k65C816 && !cpu.GetEmulationFlag();
    // One character per bit from bit 7 down. P = $B1 reads N--B---C in 6502 terms and N-MX---C in
    // native mode.
    const char flags[] = {p & 0x80 ? 'N' : '-',
                          p & 0x40 ? 'V' : '-',
                          native && (p & 0x20) ? 'M' : '-',
                          p & 0x10 ? (native ? 'X' : 'B') : '-',
                          p & 0x08 ? 'D' : '-',
                          p & 0x04 ? 'I' : '-',
                          p & 0x02 ? 'Z' : '-',
                          p & 0x01 ? 'C' : '-',
                          0};
    std::string body;
    AddField(body, "PC", Hex16(cpu.GetPC()));
    AddField(body, "A", Hex8(cpu.GetA()));
    AddField(body, "X", Hex8(cpu.GetX()));
    AddField(body, "Y", Hex8(cpu.GetY()));
    AddField(body, "S", Hex8(cpu.GetS()));
    AddField(body, "P", Hex8(p));
    AddString(body, "flags", flags);
    AddU32(body, "cycles", sim.GetCpuCycleCounter());
    AddString(body, "mode", CpuModeName(cpu.GetCPUMode()));
    return body;
}

std::string BuildAnticPayload(QVSimulator& sim) {
    const QVAnticEmulator& antic = sim.GetAntic();
    QVAnticRegisterState regs;
    antic.GetRegisterState(regs);
    std::string body;
    AddField(body, "DMACTL", Hex8(regs.mDMACTL));
    AddField(body, "CHACTL", Hex8(regs.mCHACTL));
    AddField(body, "DLISTL", Hex8(regs.mDLIST & 0xFF));
    AddField(body, "DLISTH", Hex8(regs.mDLIST >> 8));
    AddField(body, "HSCROL", Hex8(regs.mHSCROL));
    AddField(body, "VSCROL", Hex8(regs.mVSCROL));
    AddField(body, "PMBASE", Hex8(regs.mPMBASE));
    AddField(body, "CHBASE", Hex8(regs.mCHBASE));
    AddField(body, "NMIEN", Hex8(regs.mNMIEN));
    // Taken from GetDLIST(), while DLISTL and DLISTH above are split from the register state, so
    // the reply shows two separate sources.
    AddField(body, "DLIST", Hex16(antic.GetDLIST()));
    AddU32(body, "beam_x", antic.GetBeamX());
    AddU32(body, "beam_y", antic.GetBeamY());
    return body;
}

std::string BuildGtiaPayload(QVSimulator& sim) {
    // The index is the register number, so the order must not change. These are the names of the
    // write registers, where number 31 is the CONSOL output.
    static constexpr const char* kNames[32] = {
        "HPOSP0", "HPOSP1", "HPOSP2", "HPOSP3", "HPOSM0", "HPOSM1", "HPOSM2", "HPOSM3",
        "SIZEP0", "SIZEP1", "SIZEP2", "SIZEP3", "SIZEM",  "GRAFP0", "GRAFP1", "GRAFP2",
        "GRAFP3", "GRAFM",  "COLPM0", "COLPM1", "COLPM2", "COLPM3", "COLPF0", "COLPF1",
        "COLPF2", "COLPF3", "COLBK",  "PRIOR",  "VDELAY", "GRACTL", "HITCLR", "CONSOL"};
    const QVGTIAEmulator& gtia = sim.GetGTIA();
    QVGTIARegisterState regs;
    gtia.GetRegisterState(regs);
    std::string body;
    for (int i = 0; i < 32; ++i)
        AddField(body, kNames[i], Hex8(regs.mReg[i]));
    // The console switches as inputs, which the written CONSOL value above does not tell.
    AddField(body, "consol_in", Hex8(gtia.ReadConsoleSwitchInputs()));
    return body;
}

std::string BuildPokeyPayload(QVSimulator& sim) {
    // Register 12 (KBCODE when read) has no write register behind it.
    static constexpr const char* kNames[16] = {"AUDF1", "AUDC1", "AUDF2", "AUDC2", "AUDF3",  "AUDC3",
                                               "AUDF4", "AUDC4", "AUDCTL", "STIMER", "SKREST", "POTGO",
                                               nullptr, "SEROUT", "IRQEN", "SKCTL"};
    QVPokeyRegisterState regs;
    sim.GetPokey().GetRegisterState(regs);
    std::string body;
    // Skips the unnamed register, so the reply has 15 fields for 16 registers.
    for (int i = 0; i < 16; ++i)
        if (kNames[i])
            AddField(body, kNames[i], Hex8(regs.mReg[i]));
    return body;
}

std::string BuildPiaPayload(QVSimulator& sim) {
    const QVPIAEmulator& pia = sim.GetPIA();
    QVPIAState state;
    pia.GetState(state);
    // One value for both ports: port A in bits 0 to 7 and port B in bits 8 to 15, taken apart
    // below.
    const uint32 driven = pia.GetOutputState();
    std::string body;
    AddField(body, "ORA", Hex8(state.mORA));
    AddField(body, "DDRA", Hex8(state.mDDRA));
    AddField(body, "CRA", Hex8(state.mCRA));
    AddField(body, "ORB", Hex8(state.mORB));
    AddField(body, "DDRB", Hex8(state.mDDRB));
    AddField(body, "CRB", Hex8(state.mCRB));
    AddField(body, "PORTA_OUT", Hex8(driven & 0xFF));
    AddField(body, "PORTB_OUT", Hex8((driven >> 8) & 0xFF));
    // Read through the chip's own registers 0 and 1, unlike the _OUT fields, which come from the
    // output state alone.
    AddField(body, "PORTA", Hex8(pia.DebugReadByte(0)));
    AddField(body, "PORTB", Hex8(pia.DebugReadByte(1)));
    return body;
}

std::string CmdRegs(QVSimulator& sim, const Tokens&) { return JsonOk(BuildCpuPayload(sim)); }
std::string CmdAntic(QVSimulator& sim, const Tokens&) { return JsonOk(BuildAnticPayload(sim)); }
std::string CmdGtia(QVSimulator& sim, const Tokens&) { return JsonOk(BuildGtiaPayload(sim)); }
std::string CmdPokey(QVSimulator& sim, const Tokens&) { return JsonOk(BuildPokeyPayload(sim)); }
std::string CmdPia(QVSimulator& sim, const Tokens&) { return JsonOk(BuildPiaPayload(sim)); }

// Gathers the five payloads in one command, so no other command can come between them. The field
// names inside are those of the single verbs.
std::string CmdHwstate(QVSimulator& sim, const Tokens&) {
    std::string body;
    AddField(body, "cpu", WrapObject(BuildCpuPayload(sim)));
    AddField(body, "antic", WrapObject(BuildAnticPayload(sim)));
    AddField(body, "gtia", WrapObject(BuildGtiaPayload(sim)));
    AddField(body, "pokey", WrapObject(BuildPokeyPayload(sim)));
    AddField(body, "pia", WrapObject(BuildPiaPayload(sim)));
    return JsonOk(body);
}

std::string CmdPeek(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("PEEK: usage: PEEK addr [length]");
    uint32 addr = 0, length = 1;
    if (!ParseUint(tokens[1], addr))
        return JsonError("PEEK: bad address");
    if (addr > 0xFFFF)
        return JsonError("PEEK: address > $FFFF");
    if (tokens.size() >= 3 && !ParseUint(tokens[2], length))
        return JsonError("PEEK: bad length");
    if (length == 0)
        return JsonError("PEEK: length must be >= 1");
    if (length > kMaxPeekLength)
        return JsonError("PEEK: length too large (max 16384)");
    // The length is limited before this sum, so it cannot wrap around in 32 bits. Address $FFFF
    // with length 1 gives exactly $10000 and passes; length 2 is refused.
    if (addr + length > 0x10000)
        return JsonError("PEEK: range crosses end of 64K address space");
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddU32(body, "length", length);
    AddField(body, "data", HexBytes(length, [&](uint32 i) { return sim.DebugReadByte((uint16)(addr + i)); }));
    return JsonOk(body);
}

std::string CmdPeek16(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("PEEK16: usage: PEEK16 addr");
    uint32 addr = 0;
    if (!ParseUint(tokens[1], addr))
        return JsonError("PEEK16: bad address");
    // The high byte lies at addr + 1, so $FFFE is the last address whose pair still fits.
    if (addr > 0xFFFE)
        return JsonError("PEEK16: address > $FFFE");
    // Low byte first, as the 6502 stores words: $34 followed by $12 gives $1234.
    const uint32 value = sim.DebugReadByte((uint16)addr) | (uint32)sim.DebugReadByte((uint16)(addr + 1)) << 8;
    std::string body;
    AddField(body, "addr", Hex16(addr));
    AddField(body, "value", Hex16(value));
    return JsonOk(body);
}

std::string CmdDlist(QVSimulator& sim, const Tokens&) {
    const QVAnticEmulator& antic = sim.GetAntic();
    const QVAnticEmulator::DLHistoryEntry* history = antic.GetDLHistory();
    std::string entries;
    for (uint32 line = 0; line < QVAnticEmulator::kMaxScanlines; ++line) {
        // Bit 7 marks the scanlines that have a recorded instruction; the others are left out. The
        // entries therefore follow the order of the scanlines but do not tell their numbers.
        if (!(history[line].mFlags & 0x80))
            continue;
        if (!entries.empty())
            entries += ',';
        entries += DisplayListEntry(sim, history[line]);
    }
    std::string body;
    AddField(body, "dlist", Hex16(antic.GetDLIST()));
    AddField(body, "entries", "[" + entries + "]");
    return JsonOk(body);
}

std::string CmdPalette(QVSimulator& sim, const Tokens&) {
    uint32 palette[256];
    sim.GetGTIA().GetPalette(palette);
    std::string body;
    AddU32(body, "entries", 256);
    AddString(body, "format", "rgb24");
    // Byte i belongs to colour i / 3, and i % 3 picks red, green or blue with a shift of 16, 8 or
    // 0. Byte 4 is thus the green of colour 1. The cast drops the bits above.
    AddField(body, "data", HexBytes(768, [&](uint32 i) { return (uint8)(palette[i / 3] >> (16 - 8 * (i % 3))); }));
    return JsonOk(body);
}

std::string CmdPaletteLoadAct(QVSimulator& sim, const Tokens& tokens) {
    if (tokens.size() < 2)
        return JsonError("PALETTE_LOAD_ACT: usage: PALETTE_LOAD_ACT base64_of_768_bytes");
    std::vector<uint8> act;
    if (!Base64Decode(tokens[1], act))
        return JsonError("PALETTE_LOAD_ACT: bad base64 payload");
    // Exactly 768 bytes are needed, because the loop below reads three for each of the 256 colours
    // without a further check.
    if (act.size() != 768)
        return JsonError("PALETTE_LOAD_ACT: expected 768 bytes (256 x RGB), got different size");
    uint32 targets[256];
    // Red ends up in bits 16 to 23, the layout CmdPalette reads too: the bytes 12 34 56 become
    // 0x123456.
    for (int i = 0; i < 256; ++i)
        targets[i] = (uint32)act[i * 3] << 16 | (uint32)act[i * 3 + 1] << 8 | act[i * 3 + 2];

    QVGTIAEmulator& gtia = sim.GetGTIA();
    // Works on a copy. The GTIA sees nothing of the fit until SetColorSettings at the end.
    QVColorSettings settings = gtia.GetColorSettings();
    // The PAL set is fitted only when the settings use separate PAL parameters and the machine is
    // in PAL mode. In the other cases the NTSC set is fitted, and the mode field of the reply says
    // so.
    const bool pal = settings.mbUsePALParams && gtia.IsPALMode();
    QVNamedColorParams& target = pal ? settings.mPALParams : settings.mNTSCParams;
    QVColorParams params = target;

    std::unique_ptr<IQVColorPaletteSolver> solver(QVCreateColorPaletteSolver());
    solver->Init(params, targets, false, false);
    std::optional<uint32> error;
    // First without colour matching, then with sRGB matching from where that ended.
    for (QVColorMatchingMode matching : {QVColorMatchingMode::kNone, QVColorMatchingMode::kSRGB}) {
        params.color_correction = matching;
        solver->Reinit(params);
        // Stops when the solver reports 0 or when the steps are used up, so the command ends even
        // if the solver would go on.
        for (int step = 0; step < kSolverStepsPerPass && solver->Iterate() != 0; ++step) {
        }
        // Carries the result over: the next round changes only the matching mode in params and
        // restarts the solver from there.
        solver->GetCurrentSolution(params);
        // A pass without an error figure keeps the one from the pass before.
        if (const std::optional<uint32> passError = solver->GetCurrentError())
            error = passError;
    }
    // The cast limits the assignment to the plain colour parameters; the members that the named
    // type adds, such as the preset tag, are not touched by it.
    static_cast<QVColorParams&>(target) = params;
    // The fitted values are no preset: a stored tag would bring the preset back at the next start.
    target.mPresetTag.clear();
    gtia.SetColorSettings(settings);

    const float rms = std::sqrt((float)error.value_or(0)) / 719.0f;
    char figure[32];
    snprintf(figure, sizeof figure, "%.6g", rms);
    std::string body;
    // Goes in as a bare JSON number, so AddField is used and not AddString.
    AddField(body, "rms_error", figure);
    AddString(body, "mode", pal ? "PAL" : "NTSC");
    return JsonOk(body);
}

std::string CmdPaletteReset(QVSimulator& sim, const Tokens&) {
    const unsigned ntsc = QVGetColorPresetIndexByTag("default_ntsc");
    const unsigned pal = QVGetColorPresetIndexByTag("default_pal");
    // An index at or past the count means that the tag was not found. Both are checked before
    // anything is changed, so either both sets are reset or neither is.
    if (ntsc >= QVGetColorPresetCount() || pal >= QVGetColorPresetCount())
        return JsonError("PALETTE_RESET: default_ntsc / default_pal preset missing");
    QVGTIAEmulator& gtia = sim.GetGTIA();
    QVColorSettings settings = gtia.GetColorSettings();
    // Copies only the colour parameters, so the tag has to be set by hand on the next line. Both
    // standards are reset, whichever one the machine is using.
    static_cast<QVColorParams&>(settings.mNTSCParams) = QVGetColorPresetByIndex(ntsc);
    settings.mNTSCParams.mPresetTag = "default_ntsc";
    static_cast<QVColorParams&>(settings.mPALParams) = QVGetColorPresetByIndex(pal);
    settings.mPALParams.mPresetTag = "default_pal";
    gtia.SetColorSettings(settings);
    return JsonOk();
}

}  // namespace QVBridge
