/*
 * Lets the user mark text on the emulated screen with the mouse and copy it in several forms.
 * Mouse positions become beam positions, which are matched against ANTIC's display list history to
 * give one span of whole characters per text row. Spans are kept in beam coordinates, so the
 * highlight can be recomputed wherever the image is drawn. Copying reads screen memory at that
 * moment through the spans, converts it to ATASCII and formats each row. Mouse handling, drawing
 * and copying share one selection, and the screen source and clock can be replaced.
 */
#include <frontend/ui/menus/uitextselect.h>

#include <chips/video/gtia.h>
#include <frontend/platform/uiplatform.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace uitextselect {

// Maps one 7-bit ATASCII code to Unicode, for the standard set (0) or the international set (1).
// Codes outside the cases below equal ASCII.
constexpr uint16 MakeAtasciiEntry(int set, int c) {
    constexpr uint16 kStd0[32] = {0x2665, 0x251C, 0x2595, 0x2518, 0x2524, 0x2510, 0x2571, 0x2572,
                                  0x25E2, 0x2597, 0x25E3, 0x259D, 0x2598, 0x2594, 0x2582, 0x2596,
                                  0x2663, 0x250C, 0x2500, 0x253C, 0x2022, 0x2584, 0x258E, 0x252C,
                                  0x2534, 0x258C, 0x2514, 0x241B, 0x2191, 0x2193, 0x2190, 0x2192};
    constexpr uint16 kIntl0[27] = {0x00E1, 0x00F9, 0x00D1, 0x00C9, 0x00E7, 0x00F4, 0x00F2, 0x00EC, 0x00A3,
                                   0x00EF, 0x00FC, 0x00E4, 0x00D6, 0x00FA, 0x00F3, 0x00F6, 0x00DC, 0x00E2,
                                   0x00FB, 0x00EE, 0x00E9, 0x00E8, 0x00F1, 0x00EA, 0x00E5, 0x00E0, 0x00C5};
    // The international set replaces only codes 0 to 26; escape and the four arrows at 27 to 31
    // are common to both sets.
    if (c < 0x20)
        return (set == 1 && c < 27) ? kIntl0[c] : kStd0[c];
    switch (c) {
        case 0x60: return set ? 0x00A1 : 0x2666;
        case 0x7B: return set ? 0x00C4 : 0x2660;
        case 0x7D: return 0x21B0;
        case 0x7E: return 0x25C0;
        case 0x7F: return 0x25B6;
        default: return (uint16)c;
    }
}

}  // namespace uitextselect

// Indexed by set, then by the code without its inverse bit. The macros spell out 16 rows of 8
// calls, so the compiler can compute the whole table.
const uint16 kQVATASCIIUnicode[2][128] = {
#define QV_ATASCII_ROW(set, r)                                                                      \
    uitextselect::MakeAtasciiEntry(set, r + 0), uitextselect::MakeAtasciiEntry(set, r + 1),        \
        uitextselect::MakeAtasciiEntry(set, r + 2), uitextselect::MakeAtasciiEntry(set, r + 3),    \
        uitextselect::MakeAtasciiEntry(set, r + 4), uitextselect::MakeAtasciiEntry(set, r + 5),    \
        uitextselect::MakeAtasciiEntry(set, r + 6), uitextselect::MakeAtasciiEntry(set, r + 7)
#define QV_ATASCII_SET(set)                                                                           \
    {QV_ATASCII_ROW(set, 0x00),  QV_ATASCII_ROW(set, 0x08), QV_ATASCII_ROW(set, 0x10),                \
     QV_ATASCII_ROW(set, 0x18),  QV_ATASCII_ROW(set, 0x20), QV_ATASCII_ROW(set, 0x28),                \
     QV_ATASCII_ROW(set, 0x30),  QV_ATASCII_ROW(set, 0x38), QV_ATASCII_ROW(set, 0x40),                \
     QV_ATASCII_ROW(set, 0x48),  QV_ATASCII_ROW(set, 0x50), QV_ATASCII_ROW(set, 0x58),                \
     QV_ATASCII_ROW(set, 0x60),  QV_ATASCII_ROW(set, 0x68), QV_ATASCII_ROW(set, 0x70),                \
     QV_ATASCII_ROW(set, 0x78)}
    QV_ATASCII_SET(0),
    QV_ATASCII_SET(1),
#undef QV_ATASCII_SET
#undef QV_ATASCII_ROW
};

namespace uitextselect {

// Looks the simulator up on each call rather than keeping a pointer. Without one it reports no
// history, an empty area and zero bytes, which the callers take as nothing to select or copy.
class SimulatorTextScreen final : public IQVUITextScreen {
public:
    const QVAnticEmulator::DLHistoryEntry* GetDLHistory() override {
        QVSimulator* sim = QVSettingsGetSimulator();
        return sim ? sim->GetAntic().GetDLHistory() : nullptr;
    }
    KQRect<sint32> GetFrameScanArea() override {
        QVSimulator* sim = QVSettingsGetSimulator();
        return sim ? sim->GetGTIA().GetFrameScanArea() : KQRect<sint32>();
    }
    uint8 DebugAnticReadByte(uint16 address) override {
        QVSimulator* sim = QVSettingsGetSimulator();
        return sim ? sim->DebugAnticReadByte(address) : 0;
    }
    // The input manager's mouse routing joins here when it lands.
    bool IsMouseCaptured() override { return false; }
};

SimulatorTextScreen g_simulatorScreen;
IQVUITextScreen* g_pScreen = nullptr;
QVUITextSelection g_selection;

uint32 SDLClock() { return SDL_GetTicks(); }
// Milliseconds, used only to tell a short click from a long press.
uint32 (*g_pClock)() = SDLClock;

IQVUITextScreen& Screen() { return g_pScreen ? *g_pScreen : g_simulatorScreen; }

// Bound for the scanline indices that copying accepts: 0 to 261.
constexpr int kHistoryLines = 262;

bool IsTextModeLine(const QVAnticEmulator::DLHistoryEntry& e) {
    // Bit 7 of mFlags marks the first scanline of a mode line. Modes 2 and 3 have narrow
    // characters, 6 and 7 double-width ones; the multicolour character modes 4 and 5 are not
    // treated as text.
    const uint8 mode = e.mControl & 0x0F;
    return (e.mFlags & 0x80) && (mode == 2 || mode == 3 || mode == 6 || mode == 7);
}

// Playfield width 0-3 in ANTIC's DMACTL terms, one wider with horizontal scrolling.
int PlayfieldWidth(const QVAnticEmulator::DLHistoryEntry& e) {
    // With scrolling ANTIC fetches the next wider playfield, so narrow (1) counts as normal (2)
    // and normal as wide (3). Wide stays wide, and 0 means no playfield.
    int w = e.mDMACTL & 3;
    if ((w == 1 || w == 2) && (e.mControl & 0x10))
        ++w;
    return w;
}

// The first scanline of the mode line that holds scanline y (at most 15 lines up).
sint32 ModeLineStart(const QVAnticEmulator::DLHistoryEntry* history, sint32 y) {
    // If a mode line starts at 40, scanline 45 gives 40. With no start in reach, y itself comes
    // back.
    for (sint32 up = y; up > y - 16 && up >= 0; --up) {
        if (history[up].mFlags & 0x80)
            return up;
    }
    return y;
}

// The anchor and press time stay as they are; they are read only during a drag, and the press that
// starts one sets them.
void ClearSelection() {
    g_selection.mSpans.clear();
    g_selection.mRects.clear();
    g_selection.mbDragging = false;
    g_selection.mbPressPending = false;
    g_selection.mbRectsValid = false;
}

// Maps a mouse position to beam coordinates. Clamping puts a drag beyond the image on its nearest
// edge. The image size must not be zero, which the mouse handler checks first.
void BeamPoint(const ImVec2& mouse, const ImVec2& imagePos, const ImVec2& imageSize, sint32& x, sint32& y) {
    const KQRect<sint32> area = Screen().GetFrameScanArea();
    const float nx = std::clamp((mouse.x - imagePos.x) / imageSize.x, 0.0f, 1.0f);
    const float ny = std::clamp((mouse.y - imagePos.y) / imageSize.y, 0.0f, 1.0f);
    // Adding 0.5 before the truncation rounds to the nearest unit: in an area from 34 to 222, the
    // middle of the image gives 128.
    x = (sint32)((float)area.left + (float)(area.right - area.left) * nx + 0.5f);
    y = (sint32)((float)area.top + (float)(area.bottom - area.top) * ny + 0.5f);
}

// The reverse mapping of BeamPoint, from spans to display rectangles. An empty scan area leaves no
// rectangles and avoids a division by zero.
void UpdateHighlightRects(const ImVec2& imagePos, const ImVec2& imageSize) {
    const KQRect<sint32> area = Screen().GetFrameScanArea();
    const float sw = (float)(area.right - area.left);
    const float sh = (float)(area.bottom - area.top);
    g_selection.mRects.clear();
    if (sw <= 0 || sh <= 0)
        return;
    for (const QVTextSpan& span : g_selection.mSpans) {
        if (span.mWidth <= 0 || span.mHeight <= 0)
            continue;
        const float x0 = imagePos.x + (float)(span.mX - area.left) / sw * imageSize.x;
        const float y0 = imagePos.y + (float)(span.mY - area.top) / sh * imageSize.y;
        const float x1 = imagePos.x + (float)(span.mX + span.mWidth - area.left) / sw * imageSize.x;
        const float y1 = imagePos.y + (float)(span.mY + span.mHeight - area.top) / sh * imageSize.y;
        g_selection.mRects.push_back({x0, y0, x1, y1});
    }
}

// Internal screen code to ATASCII, keeping bit 7 (inverse video).
uint8 ScreenToAtascii(uint8 v, bool wideChars, uint8 chbaseHalf, bool& international) {
    static constexpr uint8 kXor[4] = {0x20, 0x60, 0x40, 0x00};
    uint8 c;
    if (wideChars) {
        // In modes 6 and 7 the top two bits select a colour, so only six bits name the character
        // and the font half supplies bit 6. 0xE1 becomes 0x21, or 0x61 with the upper half.
        c = (uint8)((v & 0x3F) ^ ((chbaseHalf & 0x01) ? 0x40 : 0x00));  // CHBASE bit 1
        international = false;
    } else {
        c = v;
        // chbaseHalf is CHBASE shifted right once, so 0x66 stands for a CHBASE of 0xCC.
        international = chbaseHalf == 0x66;
    }
    // Bits 5 and 6 pick the block to swap: 0x21 lies in block 1 and gives 0x21 ^ 0x60 = 0x41, "A".
    // No constant has bit 7 set, so 0xA1 gives 0xC1, an inverse "A".
    return (uint8)(c ^ kXor[(c >> 5) & 3]);
}

// Writes a row with brace names for what has no Latin-1 character. kOff and kOn hold the names for
// codes 0x1B to 0x1F without and with the inverse bit, as bit 7 makes them different control
// codes.
void AppendEscaped(std::wstring& out, const uint8* chars, const bool* intl, size_t n) {
    static const char* const kOff[] = {"{esc}{esc}", "{esc}{up}", "{esc}{down}", "{esc}{left}", "{esc}{right}"};
    static const char* const kOn[] = {"{esc}{esc}", "{esc}{+delete}", "{esc}{+insert}", "{esc}{^tab}", "{esc}{+tab}"};
    const size_t rowStart = out.size();
    bool inverse = false;
    size_t i = 0;
    // Skips plain spaces only; an inverse space (0xA0) is visible and ends the skipping.
    while (i < n && chars[i] == 0x20)
        ++i;
    for (; i < n; ++i) {
        const bool inv = (chars[i] & 0x80) != 0;
        // The marker is a toggle, written only where the state changes.
        if (inv != inverse) {
            out += L"{inv}";
            inverse = inv;
        }
        const uint8 c = chars[i] & 0x7F;
        const uint16 u = kQVATASCIIUnicode[intl[i] ? 1 : 0][c];
        // Such characters are written as they are, including the international letters, which all
        // lie below 256.
        if (u < 256) {
            out += (wchar_t)u;
            continue;
        }
        const char* text = nullptr;
        char ctrl[5] = "{^}?";
        if (c == 0x00 || c == 0x60 || c == 0x7B) {
            ctrl[3] = c == 0x00 ? ',' : c == 0x60 ? '.' : ';';
            text = ctrl;
        } else if (c <= 0x1A) {
            // Codes 0x01 to 0x1A map to lower-case letters: 0x01 + 0x60 is "a".
            ctrl[3] = (char)(c + 0x60);
            text = ctrl;
        } else if (c <= 0x1F) {
            text = (inverse ? kOn : kOff)[c - 0x1B];
        } else if (c == 0x7D) {
            text = inverse ? "{esc}{^}2" : "{esc}{clear}";
        } else if (c == 0x7E) {
            text = inverse ? "{esc}{del}" : "{esc}{back}";
        } else {
            // Only 0x7F gets here; the other codes without a Latin-1 character were taken by the
            // branches above.
            text = inverse ? "{esc}{ins}" : "{esc}{tab}";
        }
        while (*text)
            out += (wchar_t)*text++;
    }
    while (out.size() > rowStart && out.back() == L' ')
        out.pop_back();
    // Comes after the trimming, which a closing brace would stop. Each row thus ends with inverse
    // off and the next can start from that state.
    if (inverse)
        out += L"{inv}";
}

// Appends one row in the chosen form, followed by a line break even when the row is blank, so that
// rows keep their vertical positions.
void AppendRow(std::wstring& out, QVTextCopyMode mode, const uint8* chars, const bool* intl, size_t n) {
    size_t first = 0, last = n;
    switch (mode) {
        case kQVTextCopyMode_Text: {
            const size_t rowStart = out.size();
            for (size_t i = 0; i < n; ++i) {
                const uint16 u = kQVATASCIIUnicode[intl[i] ? 1 : 0][chars[i] & 0x7F];
                out += u < 256 ? (wchar_t)u : L' ';
            }
            size_t lead = rowStart;
            // Trims the output rather than the codes, so graphics characters that became spaces
            // are trimmed at the ends as well.
            while (lead < out.size() && out[lead] == L' ')
                ++lead;
            out.erase(rowStart, lead - rowStart);
            while (out.size() > rowStart && out.back() == L' ')
                out.pop_back();
            break;
        }
        case kQVTextCopyMode_Unicode:
            // Trims by code, so inverse spaces at the ends are kept, unlike in the plain text
            // form.
            while (first < last && chars[first] == 0x20)
                ++first;
            while (last > first && chars[last - 1] == 0x20)
                --last;
            for (size_t i = first; i < last; ++i)
                out += (wchar_t)kQVATASCIIUnicode[intl[i] ? 1 : 0][chars[i] & 0x7F];
            break;
        case kQVTextCopyMode_Hex:
            // Untrimmed ATASCII bytes with the inverse bit kept: an inverse "A" is written as C1.
            for (size_t i = 0; i < n; ++i) {
                static constexpr char kHexDigits[] = "0123456789ABCDEF";
                out += (wchar_t)kHexDigits[chars[i] >> 4];
                out += (wchar_t)kHexDigits[chars[i] & 15];
                if (i + 1 < n)
                    out += L' ';
            }
            break;
        case kQVTextCopyMode_Escaped:
            AppendEscaped(out, chars, intl, n);
            break;
    }
    out += L"\r\n";
}

}  // namespace uitextselect

void QVUISetTextScreen(IQVUITextScreen* screen) {
    uitextselect::g_pScreen = screen;
}

void QVUISetTextSelectionClock(uint32 (*clock)()) {
    uitextselect::g_pClock = clock ? clock : uitextselect::SDLClock;
}

const QVUITextSelection& QVUIGetTextSelection() {
    return uitextselect::g_selection;
}

bool QVUIIsTextSelected() {
    return !uitextselect::g_selection.mSpans.empty();
}

void QVUITextSelectAll() {
    // The full range that the clamping in QVUITextSelectByBeamPosition allows.
    QVUITextSelectByBeamPosition(0, 8, 228, 248);
}

void QVUITextDeselect() {
    uitextselect::ClearSelection();
}

void QVUITextSelectByBeamPosition(sint32 x1, sint32 y1, sint32 x2, sint32 y2) {
    using namespace uitextselect;
    x1 = std::clamp(x1, 0, 228);
    x2 = std::clamp(x2, 0, 228);
    y1 = std::clamp(y1, 8, 248);
    y2 = std::clamp(y2, 8, 248);
    // Puts the points in reading order, so that the first is the upper one, or the left one on the
    // same scanline.
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clears only the spans, because this also runs in the middle of a drag and must not end it.
    g_selection.mSpans.clear();
    IQVUITextScreen& screen = Screen();
    const QVAnticEmulator::DLHistoryEntry* history = screen.GetDLHistory();
    if (!history)
        return;
    const KQRect<sint32> area = screen.GetFrameScanArea();
    // The points may lie below the first scanline of their mode lines; the rows they touch
    // are the ones that hold them.
    const sint32 firstRow = ModeLineStart(history, y1);
    const sint32 lastRow = ModeLineStart(history, y2);
    // Points on different scanlines of one row can still run right to left: from (150, 42) to
    // (100, 45) in a row starting at 40, the order by y is right but x must be swapped.
    if (firstRow == lastRow && x2 < x1)
        std::swap(x1, x2);
    for (sint32 y = firstRow; y <= y2; ++y) {
        const QVAnticEmulator::DLHistoryEntry& e = history[y];
        if (!IsTextModeLine(e))
            continue;
        const int w = PlayfieldWidth(e);
        if (w == 0)
            continue;
        // Playfields are centred on colour clock 128: width 1 spans 64 to 192, width 2 spans 48 to
        // 208 and width 3 spans 32 to 224.
        const sint32 pfLeft = 80 - 16 * w;
        const sint32 pfRight = 176 + 16 * w;
        // As in running text, the first row starts at x1, the last ends at x2 and rows between are
        // taken in full, each cut to its playfield.
        const sint32 left = std::max(y == firstRow ? x1 : area.left, pfLeft);
        const sint32 right = std::min(y == lastRow ? x2 : area.right, pfRight);
        const uint8 mode = e.mControl & 0x0F;
        sint32 x, end, index, count;
        if (mode >= 6) {
            // Characters are 8 colour clocks wide here, and the ends round to the nearest cell
            // edge. With pfLeft at 48, a left of 99 gives x = 96 and index 6.
            x = (left + 4) & ~7;
            end = (right + 4) & ~7;
            if (end <= x)
                continue;
            index = (left + 4 - pfLeft) >> 3;
            count = (end - x) / 8;
        } else {
            // Characters are 4 colour clocks wide here. From 101 to 150 in a normal playfield, x
            // is 100 and end is 152, which gives index 13 and count 13.
            x = (left + 2) & ~3;
            end = (right + 2) & ~3;
            if (end <= x)
                continue;
            index = (x - pfLeft) >> 2;
            count = (end - x) / 4;
        }
        sint32 height = 1;
        // The row extends to the next mode line's first scanline, at most 16 scanlines and not
        // past 247.
        for (sint32 next = y + 1; next <= 247 && height < 16 && !(history[next].mFlags & 0x80); ++next)
            ++height;
        g_selection.mSpans.push_back({x, end - x, y, height, index, count});
    }
}

bool QVUITextCopyToString(QVTextCopyMode mode, std::wstring& text) {
    using namespace uitextselect;
    text.clear();
    IQVUITextScreen& screen = Screen();
    const QVAnticEmulator::DLHistoryEntry* history = screen.GetDLHistory();
    if (g_selection.mSpans.empty() || !history)
        return false;
    // 48 is the longest possible row: 24 characters, doubled for the narrow modes, in a wide
    // playfield.
    uint8 chars[48];
    bool intl[48];
    for (const QVTextSpan& span : g_selection.mSpans) {
        if (span.mY < 0 || span.mY >= kHistoryLines)
            continue;
        const QVAnticEmulator::DLHistoryEntry& e = history[span.mY];
        const uint8 lineMode = e.mControl & 0x0F;
        // The history may have changed since the selection was made, so a span whose scanline no
        // longer starts a text row is passed over.
        if (!(e.mFlags & 0x80) || lineMode > 7 || !IsTextModeLine(e))
            continue;
        static constexpr int kPlain[4] = {0, 16, 20, 24};
        static constexpr int kScrolled[4] = {0, 20, 24, 24};
        // Characters fetched per row, by DMACTL width, before doubling for modes 2 and 3. A normal
        // row has 20 or 40, and 24 or 48 with scrolling.
        int perLine = ((e.mControl & 0x10) ? kScrolled : kPlain)[e.mDMACTL & 3];
        const bool wide = lineMode >= 6;
        if (!wide)
            perLine *= 2;
        const sint32 start = std::max(span.mCharStart, 0);
        // A negative start takes its overhang off the count: start -2 with count 10 leaves 8. The
        // row's end limits it too: start 38 with count 5 leaves 2 of 40.
        const sint32 count = std::min(span.mCharCount + std::min(span.mCharStart, 0), perLine - start);
        if (count <= 0)
            continue;
        // ANTIC's screen counter wraps inside its 4K block, and so does the copy.
        const uint16 base = e.mPFAddress;
        for (sint32 i = 0; i < count; ++i) {
            // With a base of 0x2FF8, character 10 is read from 0x2002, not 0x3002.
            const uint16 address = (uint16)((base & 0xF000) | ((base + start + i) & 0x0FFF));
            chars[i] = ScreenToAtascii(screen.DebugAnticReadByte(address), wide, e.mFlags & 0x7F, intl[i]);
        }
        AppendRow(text, mode, chars, intl, (size_t)count);
    }
    // Each row adds a line break of two characters, so this length means no rows or a single blank
    // one. In the latter case text still holds the break when false is returned.
    if (text.size() <= 2)
        return false;
    // Drops the last row's line break; breaks between rows remain.
    text.resize(text.size() - 2);
    return true;
}

void QVUITextCopy(QVTextCopyMode mode) {
    std::wstring text;
    if (QVUITextCopyToString(mode, text))
        QVCopyTextToClipboard(nullptr, text.c_str());
}

// Runs the press, drag and release sequence, one step per frame, and returns true when the mouse
// event was used. A press must start inside the image, but the drag then continues outside it.
bool QVUITextSelectionHandleMouse(const ImVec2& imagePos, const ImVec2& imageSize) {
    using namespace uitextselect;
    if (imageSize.x <= 0 || imageSize.y <= 0)
        return false;
    const ImVec2 mouse = ImGui::GetMousePos();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && mouse.x >= imagePos.x && mouse.y >= imagePos.y &&
        mouse.x < imagePos.x + imageSize.x && mouse.y < imagePos.y + imageSize.y && !Screen().IsMouseCaptured()) {
        g_selection.mbDragging = true;
        g_selection.mbPressPending = true;
        BeamPoint(mouse, imagePos, imageSize, g_selection.mAnchorX, g_selection.mAnchorY);
        g_selection.mPressTime = g_pClock();
        return true;
    }
    if (!g_selection.mbDragging)
        return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    sint32 x, y;
    BeamPoint(mouse, imagePos, imageSize, x, y);
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // Until the pointer reaches another beam position the press may still be a click, so the
        // old selection stays untouched.
        if (g_selection.mbPressPending && x == g_selection.mAnchorX && y == g_selection.mAnchorY)
            return true;
        g_selection.mbPressPending = false;
        QVUITextSelectByBeamPosition(g_selection.mAnchorX, g_selection.mAnchorY, x, y);
        UpdateHighlightRects(imagePos, imageSize);
        g_selection.mbRectsValid = true;
        return true;
    }
    g_selection.mbDragging = false;
    if (g_selection.mbPressPending) {
        g_selection.mbPressPending = false;
        // A press released within 249 ms without movement clears the selection; a longer one keeps
        // it. Unsigned subtraction stays right when the clock wraps.
        if (g_pClock() - g_selection.mPressTime <= 249)
            ClearSelection();
        return true;
    }
    // Takes the release position into account, which may differ from the last one seen while the
    // button was down.
    QVUITextSelectByBeamPosition(g_selection.mAnchorX, g_selection.mAnchorY, x, y);
    if (g_selection.mSpans.empty())
        ClearSelection();
    return true;
}

void QVUITextSelectionDrawOverlay(const ImVec2& imagePos, const ImVec2& imageSize, ImDrawList* list) {
    using namespace uitextselect;
    // Rectangles computed by this frame's drag are used once. The flag is then cleared, so that
    // later frames follow an image that has moved or changed size.
    if (!g_selection.mbRectsValid)
        UpdateHighlightRects(imagePos, imageSize);
    g_selection.mbRectsValid = false;
    if (!list)
        list = ImGui::GetWindowDrawList();
    for (const auto& r : g_selection.mRects)
        list->AddRectFilled(ImVec2(r[0], r[1]), ImVec2(r[2], r[3]), IM_COL32(0, 160, 255, 128), 0.0f);
}
