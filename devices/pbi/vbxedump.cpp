// The board's debugger-console dumps: the register and display state, the extended display list
// walked from its base, the display list each scanline of the last frame had, and the blit
// lists in their one-line and detailed forms (also the blit log's).
#include <devices/pbi/vbxe.h>

#include <base/string.h>
#include <core/consoleoutput.h>
#include <cpu/cpuconsole.h>

#include <algorithm>

namespace {

constexpr const char* kVBXEBankModes[4] = {"Disabled", "Antic only", "CPU only", "CPU and Antic"};
constexpr const char* kVBXEOverlayModeNames[5] = {"off", "lr", "sr", "hr", "text"};
constexpr const char* kVBXEStatusModeNames[5] = {"Disabled", "Low resolution", "Standard resolution",
                                                 "High resolution", "80-column text"};
constexpr const char* kVBXEStatusWidthNames[3] = {"Narrow", "Normal", "Wide"};
// Indexed by a two-bit field, so there are four entries and value 3 needs a name too.
constexpr const char* kVBXEXDLWidthNames[4] = {"narrow", "normal", "wide", "wide"};
constexpr const char* kVBXEHistoryWidthNames[4] = {"Nrw", "Nor", "Wid", "Nrw"};
constexpr const char* kVBXEHistoryModeNames[4] = {"LR", "SR", "HR", "Tx"};

constexpr uint32 kVBXEBCBSize = 21;
// Bounds the walk in DumpBlitList, since a list in memory need not contain an end.
constexpr uint32 kVBXEBlitListLimit = 256;
constexpr uint32 kVBXEXDLDumpLines = 240;

uint8 DumpSwapNibbles(uint8 v) {
    // For example $1F becomes $F1.
    return (uint8)((v << 4) | (v >> 4));
}

// The overlay mode an entry's control word selects (bits 0-1 of C0 non-zero, bit 2 clear).
uint8 DumpEntryMode(uint8 c0, uint8 c1) {
    // C0 value 1 is text, while value 2 leaves the choice to bits 4-5 of C1: C0 $02 with C1 $10
    // gives index 1, high resolution. Value 3 falls through to off, as does 0.
    switch (c0 & 3) {
        case 1:
            return QVVBXEEmulator::kOvMode_Text;
        case 2: {
            constexpr uint8 kGraphics[4] = {QVVBXEEmulator::kOvMode_SR, QVVBXEEmulator::kOvMode_HR,
                                            QVVBXEEmulator::kOvMode_LR, QVVBXEEmulator::kOvMode_Off};
            return kGraphics[(c1 >> 4) & 3];
        }
        default:
            return QVVBXEEmulator::kOvMode_Off;
    }
}

}  // namespace

// ---- status --------------------------------------------------------------------------------

QVVBXEEmulator::BlitterStatus QVVBXEEmulator::GetBlitterStatus() const {
    BlitterStatus s;
    s.mState = mBlitterState;
    s.mRowsLeft = mBlitRowsLeft;
    s.mBudget = mBlitCycleBudget;
    // The delay is filled in only while a stop event is pending; otherwise the field keeps the
    // value the struct starts with.
    if (mpBlitStopEvent && mpScheduler)
        s.mStopDelay = (sint32)mpScheduler->GetTicksToEvent(mpBlitStopEvent);
    return s;
}

void QVVBXEEmulator::DumpBlitterStatus(const BlitterStatus& s) {
    // State 3 counts as active only while its stop delay is above zero. Once the delay has run out
    // it prints "disabled", like the states not tested here.
    if (s.mState == 2)
        QVConsolePrintfImpl("Blitter status:    active (%u rows left) (%d cycle delta)\n", s.mRowsLeft, s.mBudget);
    else if (s.mState == 3 && s.mStopDelay > 0)
        QVConsolePrintfImpl("Blitter status:    active (%u rows left) (stopping in %d cycles)\n", s.mRowsLeft,
                            s.mStopDelay);
    else
        QVConsolePrintfImpl("Blitter status:    %s\n", s.mState == 1 ? "reloading" : "disabled");
}

void QVVBXEEmulator::DumpStatus() const {
    QVConsolePrintfImpl("XDL enabled:       %s\n", mbXDLEnabled ? "Yes" : "No");
    QVConsolePrintfImpl("XDL active:        %s\n", mbXDLActive ? "Yes" : "No");
    QVConsolePrintfImpl("XDL base address:  $%05X\n", mXDLBaseAddr);
    QVConsolePrintfImpl("XDL fetch address: $%05X\n", mXDLAddr);
    // The clamp keeps an out-of-range value inside the name table by showing it as the last entry.
    QVConsolePrintfImpl("Overlay width:     %s\n", kVBXEStatusWidthNames[std::min<uint32>(mOverlayWidth, 2)]);
    QVConsolePrintfImpl("Overlay mode:      %s\n", kVBXEStatusModeNames[std::min<uint32>(mOverlayMode, 4)]);
    QVConsolePrintfImpl("Overlay address:   $%05X\n", mOverlayAddr);
    QVConsolePrintfImpl("Overlay step:      $%03X\n", mOverlayStep);
    uint8 written[4];
    // Undoes the stored form, which is inverted with its nibbles swapped, to show the register
    // value: a stored $F1 swaps to $1F and prints as $E0.
    for (uint32 i = 0; i < 4; ++i)
        written[i] = (uint8)~DumpSwapNibbles(mPriority[i]);
    QVConsolePrintfImpl("Overlay priority:  $%02X | %02X %02X %02X %02X\n", mOverlayPriorityByte, written[0],
                        written[1], written[2], written[3]);

    if (mb5200Mode) {
        // In this mode window A is at a fixed place and there is no window B line; only the low
        // seven bits of the bank select count, in 4K steps.
        QVConsolePrintfImpl("MEMAC Window A:    $%02X | $D800-$E7FF -> $%05X\n", mMemacBankSel,
                            (mMemacBankSel & 0x7Fu) * 4096u);
    } else {
        // Larger windows ignore low bank bits, so the local address is aligned to the window size.
        // With control $4A and bank select $87, size 2 means 16K at $4000-$7FFF, and $87 & $7C = 4
        // gives $04000.
        constexpr uint8 kBankMask[4] = {0x7F, 0x7E, 0x7C, 0x78};
        const uint32 size = mMemacControl & 3;
        const uint32 start = (mMemacControl & 0xF0u) * 256u;
        // A window that would run past the top of the address space is cut at $FFFF: 32K from
        // $F000 shows as $F000-$FFFF.
        const uint32 end = std::min<uint32>(start + (4096u << size), 0x10000) - 1;
        // Bit 7 of the bank select is the master enable; when it is clear the window shows as
        // disabled whatever the access bits say.
        const uint32 access = mMemacBankSel & 0x80 ? (mMemacControl >> 2) & 3 : 0;
        QVConsolePrintfImpl("MEMAC Window A:    $%02X | $%04X-$%04X -> $%05X - %s\n", mMemacBankSel, start, end,
                            (mMemacBankSel & kBankMask[size]) * 4096u, kVBXEBankModes[access]);
        // The top two bits pick the access and the low five a 16K bank: $C3 is $0C000, CPU and
        // Antic.
        QVConsolePrintfImpl("MEMAC Window B:    $%02X | $%05X - %s\n", mMemacBControl,
                            (mMemacBControl & 0x1Fu) * 16384u, kVBXEBankModes[mMemacBControl >> 6]);
    }

    QVConsolePrintfImpl("Blitter IRQ:       %s, %s\n", mbIRQEnabled ? "enabled" : "disabled",
                        mbIRQStatus ? "asserted" : "negated");
    DumpBlitterStatus(GetBlitterStatus());
    QVConsolePrintfImpl("Blitter list addr: $%05X\n", mBlitListAddr);
    QVConsolePrintfImpl("Blitter list cur.: $%05X\n", mBlitListFetchAddr);
}

// ---- extended display list -----------------------------------------------------------------

void QVVBXEEmulator::DumpXDL() const {
    // Starts at the list's base rather than the current fetch address, so the dump covers the
    // whole list wherever the display has got to.
    uint32 addr = mXDLBaseAddr & kLocalAddressMask;
    uint32 lines = 0;
    const auto next = [&] { return LocalByte(addr++); };
    for (;;) {
        const uint32 entry = addr & kLocalAddressMask;
        // Two control bytes open each entry, and their bits say which operands follow. The blocks
        // below must consume those operands in exactly this order: one byte too many or too few
        // would shift every later entry.
        const uint8 c0 = next();
        const uint8 c1 = next();
        QVConsolePrintfImpl("%05X: %02X %02X      ", entry, c0, c1);
        // Bit 2 wins over the mode bits. With all three clear the entry keeps the mode already in
        // effect.
        if (c0 & 0x04)
            QVConsoleWrite("; mode off\n");
        else if (c0 & 0x03)
            QVConsolePrintfImpl("; mode %s\n", kVBXEOverlayModeNames[DumpEntryMode(c0, c1)]);
        else
            QVConsoleWrite("; mode same\n");
        if (c0 & 0x10)
            QVConsoleWrite("                  ; map_off\n");
        else if (c0 & 0x08)
            QVConsoleWrite("                  ; map_on\n");

        uint32 repeat = 1;
        if (c0 & 0x20) {
            const uint8 b = next();
            // The byte holds the count less one, so $07 covers 8 scanlines. Without it the entry
            // covers one.
            repeat = b + 1u;
            QVConsolePrintfImpl("  %02X              ; repeat      %u\n", b, repeat);
        }
        const auto addressAndStep = [&](const char* name) {
            uint8 b[5];
            // Three address bytes, low first, then a 12-bit step whose upper four bits are the low
            // nibble of the last byte: 00 10 02 40 01 reads as $21000, $140.
            for (uint8& v : b)
                v = next();
            QVConsolePrintfImpl("  %02X %02X %02X %02X %02X  ; %s$%05X, $%03X\n", b[0], b[1], b[2], b[3], b[4], name,
                                b[0] + b[1] * 256u + b[2] * 65536u, b[3] + (b[4] & 0x0Fu) * 256u);
        };
        if (c0 & 0x40)
            addressAndStep("load_ovl    ");
        if (c0 & 0x80) {
            const uint8 h = next();
            const uint8 v = next();
            QVConsolePrintfImpl("  %02X %02X           ; ovscroll %d, %d\n", h, v, h & 7, v & 7);
        }
        if (c1 & 0x01) {
            const uint8 b = next();
            // The character base counts in 2K units: $10 is $08000.
            QVConsolePrintfImpl("  %02X              ; load_chbase $%05X\n", b, b * 2048u);
        }
        if (c1 & 0x02)
            addressAndStep("load_map    ");
        if (c1 & 0x04) {
            uint8 b[4];
            for (uint8& v : b)
                v = next();
            // The first two values are scroll offsets, printed as stored; the last two are field
            // sizes stored less one, so $07 prints as 8.
            QVConsolePrintfImpl("  %02X %02X %02X %02X     ; map_attr    %d, %d, %dx%d\n", b[0], b[1], b[2], b[3],
                                b[0] & 0x1F, b[1] & 0x1F, (b[2] & 0x1F) + 1, (b[3] & 0x1F) + 1);
        }
        if (c1 & 0x08) {
            const uint8 attr = next();
            const uint8 pri = next();
            // For example attr $61 is normal width, overlay palette 2 and playfield palette 1.
            QVConsolePrintfImpl("  %02X %02X           ; ovatt ovwidth=%s, ovpal=%d, pfpal=%d, pri=$%02X\n", attr, pri,
                                kVBXEXDLWidthNames[attr & 3], (attr >> 4) & 3, attr >> 6, pri);
        }

        // Tested after the operands, because the last entry can carry them as well.
        if (c1 & 0x80) {
            QVConsoleWrite("; end\n");
            return;
        }
        // Each entry adds at least one line, so a list without an end bit stops after at most 240
        // entries.
        lines += repeat;
        if (lines >= kVBXEXDLDumpLines) {
            QVConsoleWrite("Aborting dump - XDL too long (exceeded 240 scanlines).\n");
            return;
        }
    }
}

void QVVBXEEmulator::DumpXDLHistory(QVConsoleOutput& out) const {
    QVVBXEXDLHistoryEntry history[kHistoryLines];
    GetXDLHistory(history);

    out("                     Overlay                Text       Attribute map");
    out("VPos     XDL    PF   Addr      Wid Md Pl Pr Char  Sc   Addr      Field Scroll");
    KQStringA rule;
    rule.resize(76, '-');
    out("%s", rule.c_str());

    bool printed = false;
    uint32 lastEntry = 0;
    for (uint32 i = 0; i < kHistoryLines;) {
        const QVVBXEXDLHistoryEntry& h = history[i];
        uint32 n = 1;
        // Equal neighbouring scanlines fold into one row: if entries 10 to 17 match, n is 8 and
        // the scan resumes at 18.
        while (i + n < kHistoryLines && history[i + n] == h)
            ++n;
        const uint32 first = i + kHistoryFirstLine;
        // Advance before the test below, or a skipped run would be visited forever.
        i += n;
        // Bit 23 marks a line that has display list data; runs without it get no row.
        if (!(h.mEntryWord & (1u << 23)))
            continue;

        KQStringA line;
        if (n == 1)
            line.append_sprintf("%3u    ", first);
        else
            line.append_sprintf("%3u-%-3u", first, first + n - 1);

        const uint32 entry = h.mEntryWord & kLocalAddressMask;
        // A dash stands for the same list entry as the row above. The printed flag keeps the first
        // row from matching the initial 0 when its entry really is at $00000.
        if (printed && entry == lastEntry)
            line += "  -    ";
        else
            line.append_sprintf("  %05X", entry);
        printed = true;
        lastEntry = entry;

        line.append_sprintf("  P%u", (uint32)(h.mOverlayAttr >> 6));

        // The entry word also carries the mode in bits 19-21 and the attribute map flag in bit 22.
        // Values beyond text are treated as off, which keeps the mode name lookup below in range.
        const uint32 mode = (h.mEntryWord >> 19) & 7;
        if (mode == kOvMode_Off || mode > kOvMode_Text) {
            line += "   -         -   -  -  -  -     - ";
        } else {
            // The low half of the address word packs a 20-bit overlay address under a 12-bit step.
            // The name table has no "off" entry, hence mode - 1.
            line.append_sprintf("   %05X+%03X %s %s P%u %02X", (uint32)(h.mAddressWord & 0xFFFFF),
                    (uint32)((h.mAddressWord >> 20) & 0xFFF), kVBXEHistoryWidthNames[h.mOverlayAttr & 3],
                    kVBXEHistoryModeNames[mode - 1], (uint32)((h.mOverlayAttr >> 4) & 3), h.mOverlayPriority);
            if (mode == kOvMode_Text)
                line.append_sprintf(" %05X %u%u", (h.mMapWord & 0xFF) * 2048u, (uint32)h.mOverlayHScroll,
                        (uint32)h.mOverlayVScroll);
            else
                line += " -     - ";
        }

        // The map's address and step sit in the upper half of the address word, laid out like the
        // overlay's. In the map word, the two field sizes are five-bit values stored less one,
        // followed by two five-bit scroll values.
        if (h.mEntryWord & (1u << 22))
            line.append_sprintf("   %05X+%03X %2ux%-2u %2u,%-2u", (uint32)((h.mAddressWord >> 32) & 0xFFFFF),
                    (uint32)(h.mAddressWord >> 52), ((h.mMapWord >> 8) & 0x1F) + 1, ((h.mMapWord >> 13) & 0x1F) + 1,
                    (h.mMapWord >> 18) & 0x1F, (h.mMapWord >> 23) & 0x1F);
        else
            line += "   -     -    -     -";
        out("%s", line.c_str());
    }
}

// ---- blit lists ----------------------------------------------------------------------------

void QVVBXEEmulator::DumpBlitList(sint32 address, bool compact) const {
    // A negative address selects the current list address, because 0 is itself a valid place for a
    // list.
    uint32 addr = address < 0 ? mBlitListAddr : (uint32)address & kLocalAddressMask;
    for (uint32 i = 0; i < kVBXEBlitListLimit; ++i) {
        if (!compact)
            QVConsolePrintfImpl("$%05X:\n", addr);
        // A false result ends the walk; the limit message is reached only after 256 entries
        // without one.
        if (!DumpBlitListEntry(addr, compact, false))
            return;
        // Entries lie back to back, 21 bytes apart, and the address wraps at the end of local
        // memory.
        addr = (addr + kVBXEBCBSize) & kLocalAddressMask;
    }
    QVConsoleWrite("Blit list exceeds 256 entries -- ending dump.\n");
}
