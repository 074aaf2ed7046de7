/*
 * Turns a debugger's system state into a plain-text register listing and shows it in an ImGui
 * pane. The formatter chooses a layout by the target's disassembly mode, handing the longer ones
 * to helpers that append to the same string. The pane rebuilds its text on each state update and
 * keeps it in mText, so drawing a frame only prints the stored string.
 */
#include <frontend/debugger/registerspane.h>

#include <cpu/debugtarget.h>

#include <imgui.h>

namespace registerspane {

// A clear bit gives a dash, so every letter keeps its column: P = 0x83 in the six-flag form reads
// N---ZC.
char Flag(uint8 value, uint8 bit, char letter) { return (value & bit) ? letter : '-'; }

void Format65C816(const QVDebuggerSystemState& state, KQStringA& text) {
    const QVCPUExecState& s = state.mExecState;
    const bool e = s.mbEmulationFlag;
    // In native mode a set bit 5 or 4 of P makes the accumulator or the index registers 8 bits
    // wide: P = 0x20 gives M8 X16. Emulation mode is 8-bit whatever these bits hold, hence the
    // tests of e below.
    const bool m8 = (s.mP & 0x20) != 0, x8 = (s.mP & 0x10) != 0;
    if (e)
        text.append("Mode: Emulation\n");
    else
        text.append_sprintf("Mode: Native (M%d X%d)\n", m8 ? 8 : 16, x8 ? 8 : 16);
    text.append_sprintf("PC = %02X:%04X (%04X)\n", s.mK, s.mPC, state.mInsnPC);
    // The accumulator's high byte survives in 8-bit mode, so it gets a line of its own. The index
    // registers' high bytes are zero when 8-bit, so leaving them out below loses nothing.
    if (e || m8)
        text.append_sprintf("A  = %02X\nB  = %02X\n", s.mA, s.mAH);
    else
        text.append_sprintf("A  = %02X%02X\n", s.mAH, s.mA);
    if (e || x8)
        text.append_sprintf("X  = %02X\nY  = %02X\n", s.mX, s.mY);
    else
        text.append_sprintf("X  = %02X%02X\nY  = %02X%02X\n", s.mXH, s.mX, s.mYH, s.mY);
    // The stack's high byte is fixed at 01 in emulation mode; only the low byte can vary.
    if (e)
        text.append_sprintf("S  = %02X\n", s.mS);
    else
        text.append_sprintf("S  = %02X%02X\n", s.mSH, s.mS);
    text.append_sprintf("P  = %02X\n", s.mP);
    const uint8 p = s.mP;
    // Bits 5 and 4 select no widths in emulation mode, so M and X are left out.
    if (e)
        text.append_sprintf("     %c%c%c%c%c%c\n", Flag(p, 0x80, 'N'), Flag(p, 0x40, 'V'), Flag(p, 0x08, 'D'),
                            Flag(p, 0x04, 'I'), Flag(p, 0x02, 'Z'), Flag(p, 0x01, 'C'));
    else
        text.append_sprintf("     %c%c%c%c%c%c%c%c\n", Flag(p, 0x80, 'N'), Flag(p, 0x40, 'V'), Flag(p, 0x20, 'M'),
                            Flag(p, 0x10, 'X'), Flag(p, 0x08, 'D'), Flag(p, 0x04, 'I'), Flag(p, 0x02, 'Z'),
                            Flag(p, 0x01, 'C'));
    text.append_sprintf("E  = %d\nD  = %04X\nB  = %02X\n", e ? 1 : 0, s.mD, s.mB);
}

void FormatZ80(const QVCPUExecState& s, KQStringA& text) {
    // Bits 5 and 3 of F get no letter but still show in the hex value.
    const uint8 f = s.mZ80_F;
    text.append_sprintf("PC = %04X\nSP = %04X\n\n", s.mPC, s.mZ80_SP);
    text.append_sprintf("A  = %02X\n", s.mA);
    text.append_sprintf("F  = %02X (%c%c%c%c%c%c)\n", f, Flag(f, 0x80, 'S'), Flag(f, 0x40, 'Z'), Flag(f, 0x10, 'H'),
                        Flag(f, 0x04, 'P'), Flag(f, 0x02, 'N'), Flag(f, 0x01, 'C'));
    text.append_sprintf("BC = %02X%02X\nDE = %02X%02X\nHL = %02X%02X\n", s.mZ80_B, s.mZ80_C, s.mZ80_D, s.mZ80_E,
                        s.mZ80_H, s.mZ80_L);
    text.append_sprintf("IX = %04X\nIY = %04X\n\n", s.mZ80_IX, s.mZ80_IY);
    text.append_sprintf("AF'= %02X%02X\nBC'= %02X%02X\nDE'= %02X%02X\nHL'= %02X%02X\n\n", s.mZ80_A2, s.mZ80_F2,
                        s.mZ80_B2, s.mZ80_C2, s.mZ80_D2, s.mZ80_E2, s.mZ80_H2, s.mZ80_L2);
    text.append_sprintf("I  = %02X\nR  = %02X\n", s.mZ80_I, s.mZ80_R);
}

void Format6809(const QVCPUExecState& s, KQStringA& text) {
    // All eight bits have a letter, from the top down: 0x50 reads -F-I----.
    const uint8 cc = s.m6809_CC;
    text.append_sprintf("PC = %04X\nA  = %02X\nB  = %02X\n", s.mPC, s.m6809_A, s.m6809_B);
    text.append_sprintf("X  = %02X\nY  = %02X\nU  = %02X\nS  = %02X\n", s.m6809_X, s.m6809_Y, s.m6809_U, s.m6809_S);
    text.append_sprintf("CC = %02X (%c%c%c%c%c%c%c%c)\n", cc, Flag(cc, 0x80, 'E'), Flag(cc, 0x40, 'F'),
                        Flag(cc, 0x20, 'H'), Flag(cc, 0x10, 'I'), Flag(cc, 0x08, 'N'), Flag(cc, 0x04, 'Z'),
                        Flag(cc, 0x02, 'V'), Flag(cc, 0x01, 'C'));
}

}  // namespace registerspane

void QVUIDebuggerFormatRegisters(const QVDebuggerSystemState& state, KQStringA& text) {
    using namespace registerspane;
    // Cleared before the target test, so a null target leaves an empty string, which Render shows
    // as no state.
    text.clear();
    IQVDebugTarget* target = state.mpDebugTarget;
    if (!target)
        return;
    text.append_sprintf("Target: %s\n", target->GetName());
    const QVCPUExecState& s = state.mExecState;
    switch (target->GetDisasmMode()) {
        case QVDebugDisasmMode::k65C816: Format65C816(state, text); break;
        case QVDebugDisasmMode::kZ80: FormatZ80(s, text); break;
        case QVDebugDisasmMode::k8048: text.append_sprintf("PC  = %04X\nPSW = %02X\nA   = %02X\n", s.mPC, s.mP, s.mA); break;
        case QVDebugDisasmMode::k6809: Format6809(s, text); break;
        // Any mode without a case of its own gets this 8-bit layout, whose flag string skips bits
        // 5 and 4.
        default: {
            const uint8 p = s.mP;
            text.append_sprintf("PC = %04X (%04X)\n", state.mPC, s.mPC);
            text.append_sprintf("A  = %02X\nX  = %02X\nY  = %02X\nS  = %02X\nP  = %02X\n", s.mA, s.mX, s.mY, s.mS, p);
            text.append_sprintf("     %c%c%c%c%c%c\n", Flag(p, 0x80, 'N'), Flag(p, 0x40, 'V'), Flag(p, 0x08, 'D'),
                                Flag(p, 0x04, 'I'), Flag(p, 0x02, 'Z'), Flag(p, 0x01, 'C'));
            break;
        }
    }
}

QVImGuiRegistersPane::QVImGuiRegistersPane() : QVImGuiDebuggerPane(kQVPaneId_Registers, "Registers") {}

void QVImGuiRegistersPane::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    QVUIDebuggerFormatRegisters(state, mText);
}

bool QVImGuiRegistersPane::Render() {
    bool open = true;
    if (BeginPane(open, 0, 200, 300)) {
        // Passing the end pointer saves a length scan, and the text is not treated as a format
        // string, so a percent sign in a target name prints as it is.
        if (mbStateValid && !mText.empty())
            ImGui::TextUnformatted(mText.c_str(), mText.c_str() + mText.size());
        else
            ImGui::TextDisabled("(no state)");
        HandleEscapeToConsole();
    }
    // Reached even when BeginPane returns false, so the two calls stay paired.
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateRegistersPane() { return new QVImGuiRegistersPane; }
