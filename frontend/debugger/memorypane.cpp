/*
 * Shows part of the debug target's memory as rows of values, with characters or pictures beside
 * them, and lets the user edit it in place. On each frame Render settles the row count, has
 * RebuildView copy the bytes on view into mData when mbDirty is set, and RenderHexDump then draws
 * from that copy. Scrolling, navigation and mode changes alter the view's settings and set
 * mbDirty, which brings about the next read. An edit goes from SelectLocked through typed digits
 * held in mEditValue to CommitEdit, which patches mData and writes to the target. The free
 * functions at the top do the conversions and need no pane.
 */
#include <frontend/debugger/memorypane.h>

#include <base/exception.h>
#include <base/registry.h>
#include <core/addressspace.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <frontend/debugger/watchpane.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace memorypane {

// Each base is the entry's index shifted left by 28. LoadSettings and NavigateToAddress depend on
// this when they get the index back with address >> 28, so entries can't be reordered on their
// own.
const struct {
    const char* mpLabel;
    uint32 mBase;
} kAddressSpaces[kQVMemoryAddressSpaceCount] = {
    {"CPU", 0x00000000},  {"ANTIC", 0x10000000}, {"VBXE", 0x20000000}, {"Ext RAM", 0x30000000},
    {"RAM", 0x40000000},  {"ROM", 0x50000000},   {"Cart", 0x60000000}, {"PORTB", 0x70000000},
};

// These are offers only: SetColumns rounds the choice, so picking 1 in a word mode gives 2.
const uint32 kStdColumnCounts[] = {1, 2, 4, 8, 16, 24, 32, 40, 48, 64, 80, 128, 256};

// The order must follow the value mode numbers, because the combo box hands back the index and it
// is used as the mode.
const char* const kValueLabels[] = {"Hex Bytes", "Hex Words", "Dec Bytes", "Dec Words"};
// Indexed by interpret mode, like the menu labels below; both lists must keep the same order and
// length.
const char* const kInterpretLabels[] = {"None",       "ATASCII",   "Internal",  "1-bpp Font", "2-bpp Font",
                                        "1-bpp Gfx",  "2-bpp Gfx", "4-bpp Gfx", "8-bpp Gfx"};
const char* const kInterpretMenuLabels[] = {"None",
                                            "ATASCII",
                                            "INTERNAL",
                                            "1-bpp Font",
                                            "2-bpp Font",
                                            "1-bpp Graphics",
                                            "2-bpp Graphics (Wide)",
                                            "4-bpp Graphics (Wide)",
                                            "8-bpp Graphics"};

// The palettes are greys with full alpha in the top byte, so red and blue may change places
// without any visible effect.
const uint32 kPal1Bpp[2] = {0xFF101010, 0xFFF0F0F0};
const uint32 kPal2Bpp[4] = {0xFF101010, 0xFF5B5B5B, 0xFFA5A5A5, 0xFFF0F0F0};
const uint8 kPal4Levels[16] = {0x10, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                               0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};

// Room for a row's plain values: 128 pairs of cells of up to 5 characters and a space.
constexpr size_t kMaxRowText = 128 * 11 + 16;
constexpr uint32 kChangedColour = IM_COL32(255, 128, 128, 255);
constexpr uint32 kTypingColour = IM_COL32(255, 255, 0, 255);
// The two fills differ only in alpha. The strong one marks the column that takes the typing, the
// weak one the same byte in the other column.
constexpr uint32 kStrongFill = 0xB4B45A3C;
constexpr uint32 kWeakFill = 0x50B45A3C;

}  // namespace memorypane

// An index past the table gives an empty label, and the base function below gives 0, so callers
// need no range check.
const char* QVMemoryAddressSpaceLabel(uint32 space) {
    return space < kQVMemoryAddressSpaceCount ? memorypane::kAddressSpaces[space].mpLabel : "";
}

uint32 QVMemoryAddressSpaceBase(uint32 space) {
    return space < kQVMemoryAddressSpaceCount ? memorypane::kAddressSpaces[space].mBase : 0;
}

// Rounds a column count up to what the modes need: an even number for words, a multiple of 8 for
// fonts, whose glyphs take 8 bytes each. For example 5 becomes 6 in a word mode and 8 in a font
// mode. The clamp to 256 comes first and both roundings keep 256, so the row buffers sized for 256
// columns hold.
uint32 QVMemoryNormaliseColumns(uint32 n, uint8 valueMode, uint8 interpretMode) {
    n = std::clamp<uint32>(n, 1, 256);
    if (QVMemoryIsWordMode(valueMode))
        n = (n + 1) & 0x3FE;
    if (QVMemoryIsFontMode(interpretMode))
        n = (n + 7) & 0x7F8;
    return std::max<uint32>(n, 1);
}

char QVMemoryDisplayChar(uint8 byte, bool internal) {
    if (internal) {
        // Bits 5 and 6 choose the mask, which moves each block of 32 codes to its ASCII place:
        // 0x21 is in block 1, and 0x21 ^ 0x60 = 0x41, 'A'. Bit 7 is left as it is, so codes from
        // 0x80 up end as a dot.
        static const uint8 kXor[4] = {0x20, 0x60, 0x40, 0x00};
        byte ^= kXor[(byte >> 5) & 3];
    }
    return byte >= 32 && byte <= 126 ? (char)byte : '.';
}

// The inverse of QVMemoryDisplayChar for printable characters. 'A' (0x41) becomes 0x21 and '0'
// (0x30) becomes 0x10, while 'a' (0x61) stays, so a typed character is shown as itself when the
// row is read back.
uint8 QVMemoryTypedByte(uint8 c, bool internal) {
    if (!internal)
        return c;
    if ((c & 0x60) == 0x40)
        return c ^ 0x60;
    if ((c & 0x60) == 0x20)
        return c ^ 0x20;
    return c;
}

// Gives the size in pixels of the picture for one dump row: w across and r down. With 40 columns,
// Font1 is 40 x 8 (five glyphs) and Gfx1 is 320 x 1. False means that the mode has no picture or
// the row is too narrow for one.
bool QVMemoryBitmapGeometry(uint8 mode, uint32 columns, uint32& w, uint32& r) {
    switch (mode) {
        case kQVMemoryInterpret_Font1: w = columns, r = 8; break;
        case kQVMemoryInterpret_Font2: w = columns / 2, r = 8; break;
        case kQVMemoryInterpret_Gfx1: w = columns * 8, r = 1; break;
        case kQVMemoryInterpret_Gfx2: w = columns * 4, r = 1; break;
        case kQVMemoryInterpret_Gfx4: w = columns * 2, r = 1; break;
        case kQVMemoryInterpret_Gfx8: w = columns, r = 1; break;
        default: return false;
    }
    // Two-bit font pixels take half a pixel of width per byte, so a single column would give a
    // width of 0.
    return columns >= (mode == kQVMemoryInterpret_Font2 ? 2u : 1u) && w > 0;
}

// Draws one dump row at pixels. The pitch counts pixels, not bytes, and matters only to the font
// modes, which write eight lines; the caller must provide the w x r area that
// QVMemoryBitmapGeometry reports.
void QVMemoryGenerateBitmapRow(uint8 mode, uint32* pixels, int pitch, const uint8* data, uint32 len) {
    using namespace memorypane;
    switch (mode) {
        case kQVMemoryInterpret_Font1:
        case kQVMemoryInterpret_Font2: {
            const bool two = mode == kQVMemoryInterpret_Font2;
            const uint32 glyphs = len / 8, gw = two ? 4 : 8;
            // Eight consecutive bytes form one glyph from top to bottom, and glyphs follow each
            // other to the right. Bytes left over after the last whole glyph are not drawn.
            for (uint32 g = 0; g < glyphs; ++g) {
                for (uint32 y = 0; y < 8; ++y) {
                    const uint8 v = data[8 * g + y];
                    uint32* p = pixels + (size_t)y * (size_t)pitch + g * gw;
                    for (uint32 x = 0; x < gw; ++x)
                        p[x] = two ? kPal2Bpp[(v >> (6 - 2 * x)) & 3] : kPal1Bpp[(v >> (7 - x)) & 1];
                }
            }
            break;
        }
        case kQVMemoryInterpret_Gfx1: {
            // Eight pixels per byte value, made once.
            static const struct Table {
                uint32 mPixels[256][8];
                Table() {
                    for (int v = 0; v < 256; ++v)
                        for (int x = 0; x < 8; ++x)
                            mPixels[v][x] = kPal1Bpp[(v >> (7 - x)) & 1];
                }
            } table;
            for (uint32 i = 0; i < len; ++i)
                memcpy(pixels + 8 * i, table.mPixels[data[i]], sizeof table.mPixels[0]);
            break;
        }
        // The leftmost pixel is in the top two bits: 0x1B is 00 01 10 11 and gives the palette
        // entries 0, 1, 2, 3.
        case kQVMemoryInterpret_Gfx2:
            for (uint32 i = 0; i < len; ++i)
                for (uint32 x = 0; x < 4; ++x)
                    pixels[4 * i + x] = kPal2Bpp[(data[i] >> (6 - 2 * x)) & 3];
            break;
        // The high nibble is the left pixel. Multiplying the level by 0x010101 copies it into all
        // three colour channels, which makes a grey.
        case kQVMemoryInterpret_Gfx4:
            for (uint32 i = 0; i < len; ++i) {
                pixels[2 * i] = 0xFF000000 + kPal4Levels[data[i] >> 4] * 0x010101u;
                pixels[2 * i + 1] = 0xFF000000 + kPal4Levels[data[i] & 15] * 0x010101u;
            }
            break;
        case kQVMemoryInterpret_Gfx8:
            for (uint32 i = 0; i < len; ++i)
                pixels[i] = 0xFF000000 + data[i] * 0x010101u;
            break;
        default: break;
    }
}

// A picture that is too wide gives no rows at all, while one that is too tall loses its last rows:
// with 8 lines per row and a limit of 256, at most 32 rows fit.
uint32 QVMemoryBitmapRowsThatFit(uint32 rows, uint32 w, uint32 r, uint32 maxSize) {
    if (!r || w > maxSize)
        return 0;
    return std::min(rows, maxSize / r);
}

// Overwrites one hex digit of value, from the left, and returns true once the last one is in.
// Typing C over 0x5A gives 0xCA with digits at 1, then 3 gives 0xC3 and true. The caller must
// reset digits before the next value, since a count at or past the total would make the shift
// negative.
bool QVMemoryTypeHexDigit(int32& value, int32& digits, uint32 digit, bool word) {
    const int32 total = word ? 4 : 2;
    const int shift = 4 * (total - 1 - digits);
    value = (int32)(((uint32)std::max(value, 0) & ~(0xFu << shift)) | ((digit & 15) << shift));
    ++digits;
    return digits >= total;
}

// Appends a decimal digit and ignores one that would take the value out of range: after 25, a 7
// would make 257, so a byte stays at 25. A negative value means nothing typed yet and counts as 0.
void QVMemoryTypeDecDigit(int32& value, uint32 digit, bool word) {
    const int32 next = std::max(value, 0) * 10 + (int32)digit;
    if (next <= (word ? 65535 : 255))
        value = next;
}

// Shows the value being typed with an underscore at the next digit. For a hex byte of 0xCA that is
// "_A" before the first digit and "C_" after it, so the digit still to be replaced is not shown
// twice.
std::string QVMemoryEditText(uint8 valueMode, int32 value, int32 digits) {
    char buf[16];
    switch (valueMode) {
        case kQVMemoryValue_HexBytes:
            if (digits == 0)
                snprintf(buf, sizeof buf, "_%X", (unsigned)value & 15);
            else
                snprintf(buf, sizeof buf, "%X_", ((unsigned)value >> 4) & 15);
            break;
        case kQVMemoryValue_HexWords:
            snprintf(buf, sizeof buf, "%04X", (unsigned)value & 0xFFFF);
            if (digits >= 0 && digits < 4)
                buf[digits] = '_';
            break;
        case kQVMemoryValue_DecBytes: snprintf(buf, sizeof buf, "%3d_", value & 0xFF); break;
        default: snprintf(buf, sizeof buf, "%5d_", value & 0xFFFF); break;
    }
    return buf;
}

// Writes the digits by hand instead of through snprintf, as it runs for each drawn cell. The
// buffer needs room for 6 characters: 5 places and the terminator.
void QVMemoryFormatCell(char* out, uint8 valueMode, uint32 v) {
    static const char kHex[] = "0123456789ABCDEF";
    switch (valueMode) {
        case kQVMemoryValue_HexBytes:
            out[0] = kHex[(v >> 4) & 15], out[1] = kHex[v & 15], out[2] = 0;
            break;
        case kQVMemoryValue_HexWords:
            for (int i = 0; i < 4; ++i)
                out[i] = kHex[(v >> (12 - 4 * i)) & 15];
            out[4] = 0;
            break;
        default: {
            // Right-aligned in 3 or 5 places, as %3u and %5u.
            const int places = valueMode == kQVMemoryValue_DecBytes ? 3 : 5;
            v &= valueMode == kQVMemoryValue_DecBytes ? 0xFF : 0xFFFF;
            int i = places;
            out[i] = 0;
            // The do loop runs at least once, so zero gives a "0" and not a blank cell.
            do {
                out[--i] = (char)('0' + v % 10);
                v /= 10;
            } while (v && i > 0);
            while (i > 0)
                out[--i] = ' ';
            break;
        }
    }
}

std::string QVMemoryWatchExpression(uint32 address, bool word) {
    char expr[16];
    snprintf(expr, sizeof expr, word ? "dw $%04X" : "db $%04X", address & 0xFFFF);
    return expr;
}

// Ten notches double or halve the zoom, as each one multiplies it by 2^0.1, about 1.072. A result
// within 0.05 of 1 snaps to exactly 1, which clears rounding drift and lets the tests for mZoom !=
// 1 work; one whole notch away from 1 is outside that band.
float QVMemoryZoomAfterWheel(float zoom, float wheel) {
    // True only for NaN, which would otherwise pass through the clamps and stay in the zoom.
    if (!(wheel == wheel))
        return zoom;
    float z = zoom * std::exp2(0.1f * std::clamp(wheel, -1000.0f, 1000.0f));
    z = std::clamp(z, 0.1f, 10.0f);
    if (std::fabs(z - 1.0f) < 0.05f)
        z = 1.0f;
    return z;
}

QVImGuiMemoryPaneImpl::QVImGuiMemoryPaneImpl(uint32 id, int index) : QVImGuiDebuggerPane(id, "Memory"), mIndex(index) {
    char title[32];
    snprintf(title, sizeof title, "Memory %d", index + 1);
    mTitle = title;
    LoadSettings();
}

// The settings are written only here, so what the pane shows when it is destroyed is what the next
// one starts with.
QVImGuiMemoryPaneImpl::~QVImGuiMemoryPaneImpl() {
    SaveSettings();
    mTexture.Destroy();
}

// Stored values replace the defaults only when they are in range. The modes are read before the
// columns are normalised, because the rounding depends on them.
void QVImGuiMemoryPaneImpl::LoadSettings() {
    char path[32];
    snprintf(path, sizeof path, "Debugger\\Memory %d", mIndex);
    KQRegistryAppKey key(path, false, false);
    mViewStart = (uint32)key.getInt("ViewStart", (int)mViewStart);
    mColumns = (uint32)key.getInt("Columns", (int)mColumns);
    const int value = key.getInt("ValueMode", mValueMode);
    if (value >= 0 && value <= 3)
        mValueMode = (uint8)value;
    const int interpret = key.getInt("InterpretMode", mInterpretMode);
    if (interpret >= 0 && interpret <= 8)
        mInterpretMode = (uint8)interpret;
    const int space = key.getInt("AddrSpace", (int)mAddressSpace);
    if (space >= 0 && space < (int)kQVMemoryAddressSpaceCount)
        mAddressSpace = (uint32)space;
    // With the sign bit clear, the top four bits are an index from 0 to 7, and the address decides
    // the space over the stored AddrSpace. Otherwise the stored index stays.
    if ((sint32)mViewStart >= 0)
        mAddressSpace = mViewStart >> 28;
    mColumns = QVMemoryNormaliseColumns(mColumns, mValueMode, mInterpretMode);
    mbDirty = true;
}

void QVImGuiMemoryPaneImpl::SaveSettings() {
    char path[32];
    snprintf(path, sizeof path, "Debugger\\Memory %d", mIndex);
    KQRegistryAppKey key(path, true, false);
    key.setInt("ViewStart", (int)mViewStart);
    key.setInt("Columns", (int)mColumns);
    key.setInt("ValueMode", mValueMode);
    key.setInt("InterpretMode", mInterpretMode);
    key.setInt("AddrSpace", (int)mAddressSpace);
}

void QVImGuiMemoryPaneImpl::SetColumns(uint32 n) {
    mColumns = QVMemoryNormaliseColumns(n, mValueMode, mInterpretMode);
    mbDirty = true;
}

// Word modes need an even column count, so the columns are normalised again. The edit is dropped
// because a half-typed value and its digit count belong to the old format.
void QVImGuiMemoryPaneImpl::SetValueMode(uint8 mode) {
    mValueMode = mode & 3;
    SetColumns(mColumns);
    CancelEdit();
}

void QVImGuiMemoryPaneImpl::SetInterpretMode(uint8 mode) {
    mInterpretMode = std::min<uint8>(mode, kQVMemoryInterpret_Gfx8);
    SetColumns(mColumns);
}

// Keeps the bytes last shown as the reference for change marks, but only when the cycle has moved.
// A repeated update for the same stop would otherwise compare the memory with itself and wipe the
// marks.
void QVImGuiMemoryPaneImpl::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    if (state.mCycle != mLastCycle) {
        mPrevData = mData;
        mPrevViewStart = mViewStart;
        mLastCycle = state.mCycle;
    }
    // While the target runs RebuildView reads nothing, so the reread waits for the stop.
    if (!state.mbRunning)
        mbDirty = true;
}

void QVImGuiMemoryPaneImpl::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_MemoryChanged)
        mbDirty = true;
}

// Null until a system state has arrived, so callers must test it.
IQVDebugTarget* QVImGuiMemoryPaneImpl::Target() const { return mbStateValid ? mLastState.mpDebugTarget : nullptr; }

// At least 1, because the result is used as a divisor for wrapping offsets.
uint32 QVImGuiMemoryPaneImpl::SpaceSize() const { return std::max<uint32>(QVAddressGetSpaceSize(mViewStart), 1); }

// Copies the visible bytes into mData and works out which differ from the previous stop. The flag
// is cleared first, so a call without a target or during a run gives up and leaves the old bytes
// until something sets it again.
void QVImGuiMemoryPaneImpl::RebuildView() {
    mbDirty = false;
    fprintf(stderr, "[Debugger] visRows=%u cols=%u dataSize=%zu\n", mVisibleRows, mColumns, mData.size());
    IQVDebugTarget* target = Target();
    if (!target || mLastState.mbRunning)
        return;
    const uint32 size = SpaceSize();
    const uint32 space = mViewStart & 0xF0000000;
    const uint32 offset = mViewStart & 0xFFFFFF;
    // Capped at the size of the space, so a small space is not shown twice over; the product is
    // 64-bit to avoid overflow.
    const uint32 len = (uint32)std::min<uint64>((uint64)mVisibleRows * mColumns, size);
    mData.assign(len, 0);
    mChanged.assign(len, false);
    const uint32 start = offset % size;
    // The view may run past the end of the space and go on at its start. With a size of 0x10000,
    // offset 0xFFF0 and 0x40 bytes, the first read takes 0x10 bytes and the second takes 0x30 from
    // offset 0.
    const uint32 first = std::min(size - start, len);
    target->DebugReadMemory(start | space, mData.data(), first);
    if (first < len)
        target->DebugReadMemory(space, mData.data() + first, len - first);
    // Bytes from another address space are not comparable, so after a change of space nothing is
    // marked.
    if (!mPrevData.empty() && (mPrevViewStart & 0xF0000000) == space) {
        const uint32 prevOffset = (mPrevViewStart & 0xFFFFFF) % size;
        for (uint32 i = 0; i < len; ++i) {
            // Finds the byte's place in the old copy, so marks survive scrolling. If the old view
            // began at 0x100 and the new one at 0x110, byte 0 is compared with old byte 0x10.
            // Adding size before subtracting keeps the sum from going below zero; a byte before
            // the old view wraps to a large place and usually falls outside the old copy.
            const uint32 p = (uint32)(((uint64)(offset + i) % size + size - prevOffset) % size);
            if (p < mPrevData.size())
                mChanged[i] = mData[i] != mPrevData[p];
        }
    }
}

// Evaluates the text as a debugger expression and moves the view there. An expression that fails
// to evaluate leaves the view, the edit and the history as they were.
void QVImGuiMemoryPaneImpl::NavigateToAddress(const char* text) {
    if (!QVGetDebugger())
        return;
    sint32 result = 0;
    try {
        result = QVGetDebuggerObject().EvaluateThrow(text);
    } catch (const KQException&) {
        return;
    }
    mViewStart = (uint32)result;
    mbDirty = true;
    CancelEdit();
    if (result >= 0)
        mAddressSpace = (uint32)result >> 28;
    // The entry moves to the front: an equal one is removed first, so the list has no duplicates
    // and its oldest entry drops off at the limit. The text must not point into mHistory, as the
    // erase would pull it away.
    const std::string entry = text;
    std::erase_if(mHistory, [&](const KQStringA& h) { return entry == h.c_str(); });
    mHistory.insert(mHistory.begin(), KQStringA(text));
    if (mHistory.size() > kQVMemoryHistoryLimit)
        mHistory.pop_back();
}

// An mEditValue of -1 means that nothing is being typed, which leaves 0 free as a real value.
void QVImGuiMemoryPaneImpl::CancelEdit() {
    mEditValue = -1;
    mDigitsTyped = 0;
    mbSelectionOn = false;
    mbLocked = false;
}

// Fixes the selection on a byte so that the mouse no longer moves it and the keys act on it. A
// value typed but not yet committed at the old place is given up.
void QVImGuiMemoryPaneImpl::SelectLocked(uint32 address, bool textColumn) {
    mSelection = address;
    mbSelectionOn = true;
    mbTextColumn = textColumn;
    mbLocked = true;
    mEditValue = -1;
    mDigitsTyped = 0;
}

// Loads the current value before the first hex digit, so that a digit replaces only its own place.
// Words are low byte first: bytes 34 12 give 0x1234. Without a target mEditValue stays negative,
// which the caller checks.
void QVImGuiMemoryPaneImpl::BeginEdit() {
    IQVDebugTarget* target = Target();
    if (!mbSelectionOn || !target)
        return;
    if (QVMemoryIsWordMode(mValueMode) && !mbTextColumn) {
        uint8 w[2] = {};
        target->DebugReadMemory(mSelection, w, 2);
        mEditValue = w[0] | w[1] << 8;
    } else {
        mEditValue = target->DebugReadByte(mSelection);
    }
    mDigitsTyped = 0;
}

// The place of an address in mData, or -1 when it is not on view. It follows the same wrap as
// RebuildView: with a size of 0x10000 and a view at 0xFFF0, offset 0x0008 is at place 0x18.
long QVImGuiMemoryPaneImpl::DataPosition(uint32 address) const {
    if ((address & 0xF0000000) != (mViewStart & 0xF0000000))
        return -1;
    const uint32 size = SpaceSize();
    const uint32 s = (address & 0xFFFFFF) % size, v = (mViewStart & 0xFFFFFF) % size;
    const uint64 p = s >= v ? s - v : (uint64)s + size - v;
    return p < mData.size() ? (long)p : -1;
}

// Writes the typed value to the target. With nothing typed it returns at once, so the movement
// keys can call it without asking first.
void QVImGuiMemoryPaneImpl::CommitEdit() {
    if (mEditValue < 0 || !mbSelectionOn)
        return;
    IQVDebugTarget* target = Target();
    if (!target) {
        mEditValue = -1;
        return;
    }
    const bool word = QVMemoryIsWordMode(mValueMode) && !mbTextColumn;
    const long p = DataPosition(mSelection);
    // The copy is patched here, so the new value shows and is marked as changed without a full
    // reread. A selection scrolled out of view has no place in the copy but is still written.
    if (p >= 0) {
        mData[(size_t)p] = (uint8)mEditValue;
        if (word && (size_t)p + 1 < mData.size())
            mData[(size_t)p + 1] = (uint8)(mEditValue >> 8);
        mChanged[(size_t)p] = true;
    }
    if (word) {
        const uint8 w[2] = {(uint8)mEditValue, (uint8)(mEditValue >> 8)};
        target->WriteMemory(mSelection, w, 2);
    } else {
        target->WriteByte(mSelection, (uint8)mEditValue);
    }
    const uint8 wrote = (uint8)mEditValue;
    const uint8 readback = target->DebugReadByte(mSelection);
    fprintf(stderr, "[Debugger] addr=%08X wrote=%02X readback=%02X %s\n", mSelection, wrote, readback,
            wrote == readback ? "OK" : "MISMATCH!");
    mEditValue = -1;
    mDigitsTyped = 0;
    // Tells RenderHexDump to keep the typed bytes in mData instead of putting the old ones back at
    // the end of the frame.
    mbCommitted = true;
}

// Scrolls by as little as brings the selected row into view. With 16 columns, 4 rows and a view at
// 0x1000, offset 0x1045 lies below the end; its row 0x1040 becomes the last one, so the view moves
// to 0x1040 - 3 * 16 = 0x1010.
void QVImGuiMemoryPaneImpl::EnsureHighlightVisible() {
    if (!mbSelectionOn)
        return;
    const uint32 s = mSelection & 0xFFFFFF, v = mViewStart & 0xFFFFFF, c = mColumns, r = mVisibleRows;
    uint32 nv = v;
    if (s < v) {
        nv = s - s % c;
    } else if ((uint64)s >= (uint64)v + (uint64)c * r) {
        // Signed, because near the start of the space the last-row position would be negative; the
        // view then begins at 0.
        const sint64 n = (sint64)(s - s % c) - (sint64)c * ((sint64)r - 1);
        nv = n < 0 ? 0 : (uint32)n;
    }
    if (nv != v) {
        mViewStart = (mViewStart & 0xFF000000) | nv;
        mbDirty = true;
    }
}

void QVImGuiMemoryPaneImpl::RenderAddressBar() {
    using namespace memorypane;
    ImGui::SetNextItemWidth(80);
    if (ImGui::BeginCombo("##space", QVMemoryAddressSpaceLabel(mAddressSpace))) {
        for (uint32 i = 0; i < kQVMemoryAddressSpaceCount; ++i) {
            if (ImGui::Selectable(kAddressSpaces[i].mpLabel, i == mAddressSpace)) {
                // Choosing a space goes to its start and drops the edit, whose address belongs to
                // the space being left.
                mAddressSpace = i;
                mViewStart = kAddressSpaces[i].mBase;
                mbDirty = true;
                CancelEdit();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    if (ImGui::InputText("##addr", mAddressText, sizeof mAddressText, ImGuiInputTextFlags_EnterReturnsTrue))
        NavigateToAddress(mAddressText);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(20);
    if (ImGui::BeginCombo("##addrhist", "", ImGuiComboFlags_NoPreview)) {
        for (size_t i = 0; i < mHistory.size(); ++i) {
            ImGui::PushID((int)i);
            if (ImGui::Selectable(mHistory[i].c_str())) {
                // Copied first, because NavigateToAddress erases and inserts in mHistory while it
                // still reads its argument.
                const KQStringA chosen = mHistory[i];
                snprintf(mAddressText, sizeof mAddressText, "%s", chosen.c_str());
                NavigateToAddress(chosen.c_str());
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::Spacing();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    char preview[16];
    // Built from mColumns and not from the list, since rounding or the stored settings can give a
    // count the list lacks.
    snprintf(preview, sizeof preview, "%u", mColumns);
    if (ImGui::BeginCombo("##cols", preview)) {
        for (uint32 n : kStdColumnCounts) {
            char label[16];
            snprintf(label, sizeof label, "%u", n);
            if (ImGui::Selectable(label, n == mColumns))
                SetColumns(n);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("cols");
    ImGui::SameLine();
    ImGui::Spacing();
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    int value = mValueMode;
    if (ImGui::Combo("##vmode", &value, kValueLabels, 4) && value != mValueMode)
        SetValueMode((uint8)value);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    int interpret = mInterpretMode;
    if (ImGui::Combo("##imode", &interpret, kInterpretLabels, 9) && interpret != mInterpretMode)
        SetInterpretMode((uint8)interpret);
}

// Makes one picture for all rows, from which RenderHexDump cuts a strip per row. mBitmapRows
// starts at 0 and is set only after a successful upload, so a failure shows no picture instead of
// an old one.
void QVImGuiMemoryPaneImpl::UpdateBitmapTexture(int rows) {
    mBitmapRows = 0;
    uint32 w = 0, r = 0;
    if (mData.empty() || rows <= 0 || !QVMemoryBitmapGeometry(mInterpretMode, mColumns, w, r))
        return;
    // Never larger than the back end takes: the rows that fit get their picture.
    const uint32 fit = QVMemoryBitmapRowsThatFit((uint32)rows, w, r, QVPaneTexture::GetMaxSize());
    if (!fit)
        return;
    const uint32 h = fit * r;
    mBitmapW = w;
    mBitmap.assign((size_t)w * h, 0);
    // Stops at the last whole row of data; rows without data stay zero, which is transparent.
    for (uint32 i = 0; i < fit && (size_t)(i + 1) * mColumns <= mData.size(); ++i)
        QVMemoryGenerateBitmapRow(mInterpretMode, mBitmap.data() + (size_t)i * r * w, (int)w,
                                  mData.data() + (size_t)i * mColumns, mColumns);

    // Grown, never shrunk, and at least 256 x 64 so that small changes keep it.
    const uint32 max = QVPaneTexture::GetMaxSize();
    if (mTexture.Upload(mBitmap.data(), (int)w, (int)h, (int)std::min(std::max<uint32>(w, 256), max),
                        (int)std::min(std::max<uint32>(h, 64), max), false, false))
        mBitmapRows = fit;
}

// Handles the keyboard for a locked selection; RenderHexDump calls it only while the dump has the
// focus. Hex digits are written when the last place is filled, decimal ones wait for Enter, Tab or
// an arrow, and characters are written one by one.
void QVImGuiMemoryPaneImpl::HandleDumpKeys() {
    ImGuiIO& io = ImGui::GetIO();
    const uint32 size = SpaceSize();
    const uint32 space = mViewStart & 0xF0000000;
    const uint32 d = mSelection, s = d & 0xFFFFFF;
    const bool word = QVMemoryIsWordMode(mValueMode);
    // The text column moves by single bytes even in word modes.
    const uint32 step = word && !mbTextColumn ? 2 : 1;
    auto pressed = [](int key) { return ImGui::IsKeyPressed(key, true); };
    auto moveTo = [&](uint32 address) {
        mSelection = address;
        mbSelectionOn = true;
        EnsureHighlightVisible();
        // Rereads at once if the view scrolled, so that later keys in the same frame find the
        // selection in mData.
        if (mbDirty)
            RebuildView();
    };
    // The selection advances after a write, but never past the last byte of the space.
    auto advance = [&](uint32 by) { moveTo(space | std::min<uint32>(s + by, size - 1)); };

    // Digits and characters come from the typed-character queue, which follows the keyboard's
    // layout and the keypad; the queue is emptied so that no other widget takes them.
    const bool hex = mValueMode == kQVMemoryValue_HexBytes || mValueMode == kQVMemoryValue_HexWords;
    if (!mbTextColumn) {
        for (ImWchar c : io.InputQueueCharacters) {
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0)
                continue;
            // A decimal number has no fixed length, so it isn't committed here. It also starts
            // from zero, where hex typing starts from the value in memory.
            if (!hex) {
                QVMemoryTypeDecDigit(mEditValue, (uint32)digit, word);
                continue;
            }
            if (mEditValue < 0)
                BeginEdit();
            if (mEditValue >= 0 && QVMemoryTypeHexDigit(mEditValue, mDigitsTyped, (uint32)digit, word)) {
                CommitEdit();
                advance(word ? 2 : 1);
            }
        }
        // Emptied only in the branches that take typing, so the text column of a picture mode
        // leaves the characters alone.
        io.InputQueueCharacters.resize(0);
    } else if (mInterpretMode == kQVMemoryInterpret_Atascii || mInterpretMode == kQVMemoryInterpret_Internal) {
        IQVDebugTarget* target = Target();
        for (ImWchar c : io.InputQueueCharacters) {
            if (c < 32 || c > 126 || !target)
                continue;
            target->WriteByte(mSelection, QVMemoryTypedByte((uint8)c, mInterpretMode == kQVMemoryInterpret_Internal));
            // The byte goes straight to the target, so mData is out of date; with the flag set,
            // moveTo rereads it.
            mbDirty = true;
            moveTo(space | std::min<uint32>((mSelection & 0xFFFFFF) + 1, size - 1));
        }
        io.InputQueueCharacters.resize(0);
    }

    if (pressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) || pressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter))) {
        CommitEdit();
        advance(step);
    }
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_Tab))) {
        // Commit comes before the switch, because CommitEdit looks at mbTextColumn to choose
        // between writing a byte and a word.
        CommitEdit();
        mbTextColumn = !mbTextColumn;
    }
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        // The first Escape drops only the typed value and the next one the selection. Either way
        // the key counts as handled, or the same press would also send the focus to the console.
        if (mEditValue >= 0) {
            mEditValue = -1;
            mDigitsTyped = 0;
        } else {
            CancelEdit();
        }
        mbEscapeHandled = true;
    }
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow))) {
        CommitEdit();
        if (s >= step)
            moveTo(space | (s - step));
    }
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow))) {
        // Each arrow commits first and then moves only if the target stays inside the space; at an
        // edge the selection stays put, unlike the wrapping display.
        CommitEdit();
        if ((uint64)s + step <= size - 1)
            moveTo(space | (s + step));
    }
    const uint32 v = mViewStart & 0xFFFFFF;
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))) {
        // With Ctrl the view scrolls by one row and the selection and any typed value stay as they
        // are.
        if (io.KeyCtrl) {
            if (v >= mColumns) {
                mViewStart = (mViewStart & 0xFF000000) | (v - mColumns);
                mbDirty = true;
            }
        } else {
            CommitEdit();
            if (s >= mColumns)
                moveTo(space | (s - mColumns));
        }
    }
    if (pressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) {
        if (io.KeyCtrl) {
            if ((uint64)v + mColumns <= size - 1) {
                mViewStart = (mViewStart & 0xFF000000) | (v + mColumns);
                mbDirty = true;
            }
        } else {
            CommitEdit();
            if ((uint64)s + mColumns <= size - 1)
                moveTo(space | (s + mColumns));
        }
    }
}

// Opens the menu when a right click has asked for it and draws it while it is open. It acts on
// mContextAddress, saved at the click, so moving the mouse or the selection afterwards doesn't
// redirect it.
void QVImGuiMemoryPaneImpl::RenderContextMenu() {
    using namespace memorypane;
    if (mbContextRequested) {
        mbContextRequested = false;
        ImGui::OpenPopup("MemCtx");
    }
    if (!QVGetDebugger() || !ImGui::BeginPopup("MemCtx"))
        return;
    QVDebugger& debugger = QVGetDebuggerObject();
    ImGui::TextDisabled("%s", debugger.GetAddressText(mContextAddress, true, true).c_str());
    ImGui::Separator();
    if (ImGui::BeginMenu("Show Values As")) {
        // Listed bytes first, then words, which is not the order of the mode numbers; mMode
        // therefore carries the number.
        static const struct {
            const char* mpLabel;
            uint8 mMode;
        } kModes[] = {{"Bytes (Hex)", 0}, {"Bytes (Dec)", 2}, {"Words (Hex)", 1}, {"Words (Dec)", 3}};
        for (const auto& m : kModes)
            if (ImGui::MenuItem(m.mpLabel, nullptr, mValueMode == m.mMode))
                SetValueMode(m.mMode);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Interpret As")) {
        for (uint8 i = 0; i < 9; ++i)
            if (ImGui::MenuItem(kInterpretMenuLabels[i], nullptr, mInterpretMode == i))
                SetInterpretMode(i);
        ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Reset Zoom", nullptr, false, mZoom != 1.0f))
        mZoom = 1.0f;
    ImGui::Separator();
    if (ImGui::MenuItem("Toggle Read Breakpoint"))
        debugger.ToggleAccessBreakpoint(mContextAddress, false);
    if (ImGui::MenuItem("Toggle Write Breakpoint"))
        debugger.ToggleAccessBreakpoint(mContextAddress, true);
    ImGui::Separator();
    const bool word = QVMemoryIsWordMode(mValueMode);
    // The watch window takes expressions once it is part of the program.
    if (ImGui::MenuItem("Add to Watch Window"))
        QVUIDebuggerAddToWatch(QVMemoryWatchExpression(mContextAddress, word).c_str());
    if (ImGui::MenuItem("Track On-Screen"))
        debugger.AddWatch(mContextAddress, word ? 2 : 1);
    ImGui::EndPopup();
}

// Draws the rows from mData, finds the byte under the mouse, then handles keys and the wheel.
// Input comes after the rows because it can move the view or replace mData, which the loop is
// still reading.
void QVImGuiMemoryPaneImpl::RenderHexDump() {
    using namespace memorypane;
    mRowsFormatted = 0;
    if (mData.empty() || !QVGetDebugger())
        return;
    QVDebugger& debugger = QVGetDebuggerObject();
    const uint32 size = SpaceSize();
    const uint32 space = mViewStart & 0xF0000000;
    const uint32 offset = mViewStart & 0xFFFFFF;
    const bool word = QVMemoryIsWordMode(mValueMode);
    const uint32 dataSize = (uint32)mData.size();

    // The value being typed shows in the character and bitmap columns until it is written.
    long previewPos = -1;
    uint8 saved[2] = {};
    const bool previewWord = word && !mbTextColumn;
    // previewPos is set only while a value is being typed on view. Otherwise it stays -1, which
    // tells the end of the method that there is nothing to put back.
    if (mbLocked && mEditValue >= 0 && (previewPos = DataPosition(mSelection)) >= 0) {
        saved[0] = mData[(size_t)previewPos];
        mData[(size_t)previewPos] = (uint8)mEditValue;
        if (previewWord && (size_t)previewPos + 1 < mData.size()) {
            saved[1] = mData[(size_t)previewPos + 1];
            mData[(size_t)previewPos + 1] = (uint8)(mEditValue >> 8);
        }
    }

    const uint32 rows = std::max<uint32>(dataSize / mColumns, 1);
    if (QVMemoryIsBitmapMode(mInterpretMode))
        UpdateBitmapTexture((int)rows);
    // Without a lock a selection lasts for one frame, and the hover code in the loop sets it anew.
    if (!mbLocked)
        mbSelectionOn = false;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::BeginChild("MemoryHex", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    // Must come before the measuring below, as the character width and line height are taken from
    // the scaled font.
    if (mZoom != 1.0f)
        ImGui::SetWindowFontScale(mZoom);
    // The advance of "0" as the font draws it (CalcTextSize rounds up): rows of values and
    // characters are laid out and hit-tested in it.
    ImFont* font = ImGui::GetFont();
    const float w0 = font->GetCharAdvance('0') * (ImGui::GetFontSize() / font->FontSize);
    const float lineH = ImGui::GetTextLineHeight();
    const long selPos = mbSelectionOn ? DataPosition(mSelection) : -1;
    const uint32 cellStep = word ? 2 : 1;
    const uint32 cellChars = mValueMode == kQVMemoryValue_HexBytes   ? 2
                             : mValueMode == kQVMemoryValue_HexWords ? 4
                             : mValueMode == kQVMemoryValue_DecBytes ? 3
                                                                     : 5;
    const float cellW = (float)cellChars * w0;
    // Cells are half a character apart, so two cells take a whole number of characters. The
    // two-text drawing further down depends on this.
    const float pitch = cellW + 0.5f * w0;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const uint32 textColour = ImGui::GetColorU32(ImGuiCol_Text);
    const float clipLeft = drawList->GetClipRectMin().x, clipRight = drawList->GetClipRectMax().x;
    bool rightClicked = false;
    uint32 rightAddress = 0;
    const ImGuiIO& io = ImGui::GetIO();
    const bool charMode = mInterpretMode == kQVMemoryInterpret_Atascii || mInterpretMode == kQVMemoryInterpret_Internal;

    // Shared by the characters and the pictures. A left click locks the byte in the text column,
    // hovering moves only an unlocked selection, and a right click is noted for the menu after the
    // loop.
    auto pickByte = [&](uint32 address) {
        if (ImGui::IsMouseClicked(0)) {
            SelectLocked(address, true);
        } else if (!mbLocked) {
            mSelection = address;
            mbSelectionOn = true;
            mbTextColumn = true;
        }
        if (ImGui::IsMouseClicked(1)) {
            rightClicked = true;
            rightAddress = address;
        }
    };

    // Only rows that are scrolled into sight are formatted.
    ImGuiListClipper clipper;
    clipper.Begin((int)rows);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const uint32 p = (uint32)r * mColumns;
            if (p >= dataSize)
                break;
            ++mRowsFormatted;
            ImGui::TextUnformatted(debugger.GetAddressText(space | ((offset + p) % size), true, false).c_str());
            const uint32 n = std::min(mColumns, dataSize - p);
            // In word modes the mark goes to the first byte of the word, counted from the row's
            // start: with the row at 32 and the selection at 37, the result is 36.
            const long highlighted = selPos >= (long)p && selPos < (long)(p + n)
                                         ? (word ? (long)p + ((selPos - (long)p) & ~1L) : selPos)
                                         : -1;
            // The values: the plain ones as two texts (the even cells and the odd ones, each
            // a whole number of character widths apart in the monospaced font), the marked, typed
            // and highlighted ones one by one; the mouse is placed by arithmetic.
            const uint32 cells = word ? n / 2 : n;
            ImGui::SameLine(0, 0.5f * w0);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            // The values go directly to the draw list, which takes no layout space. This item
            // reserves their width and serves as the hover test for the row.
            ImGui::Dummy(ImVec2(cells ? (float)cells * pitch - 0.5f * w0 : 0.0f, lineH));
            const bool rowHovered = ImGui::IsItemHovered();
            char plain[2][kMaxRowText];
            // For hex bytes a pair takes 5 characters and the pitch is 2.5: cells 0 and 2 are 5
            // characters apart in the first text, cells 1 and 3 likewise in the second, which
            // starts half a pair later.
            const uint32 pairChars = 2 * cellChars + 1;
            const uint32 plainLen = ((cells + 1) / 2) * pairChars;
            // Filled with spaces, so cells drawn one by one leave a gap in the plain text.
            memset(plain[0], ' ', plainLen);
            memset(plain[1], ' ', plainLen);
            for (uint32 c = 0; c < cells; ++c) {
                const uint32 pos = p + c * cellStep;
                const bool changed = mChanged[pos] || (word && mChanged[pos + 1]);
                const bool isHighlighted = (long)pos == highlighted;
                const ImVec2 at(start.x + (float)c * pitch, start.y);
                if (isHighlighted && mbLocked && !mbTextColumn && mEditValue >= 0) {
                    const std::string typed = QVMemoryEditText(mValueMode, mEditValue, mDigitsTyped);
                    drawList->AddText(at, kTypingColour, typed.c_str());
                    continue;
                }
                const uint32 v = word ? mData[pos] | mData[pos + 1] << 8 : mData[pos];
                char cell[8];
                QVMemoryFormatCell(cell, mValueMode, v);
                if (isHighlighted)
                    drawList->AddRectFilled(at, ImVec2(at.x + cellW, at.y + lineH), mbTextColumn ? kWeakFill : kStrongFill);
                if (changed || isHighlighted)
                    drawList->AddText(at, changed ? kChangedColour : textColour, cell, cell + cellChars);
                else
                    memcpy(plain[c & 1] + (c / 2) * pairChars, cell, cellChars);
            }
            // Only the characters inside the clip rectangle go to the font (a wide row scrolls).
            for (int half = 0; half < 2; ++half) {
                const float x0 = start.x + (half ? pitch : 0.0f);
                // One spare character on the left and two on the right cover those cut by the
                // edge. A text wholly outside the clip gives first >= last and is skipped.
                const long first = std::max(0L, (long)((clipLeft - x0) / w0) - 1);
                const long last = std::min((long)plainLen, (long)((clipRight - x0) / w0) + 2);
                if (first < last)
                    drawList->AddText(ImVec2(x0 + (float)first * w0, start.y), textColour, plain[half] + first,
                                      plain[half] + last);
            }
            if (rowHovered && cells) {
                const float dx = io.MousePos.x - start.x;
                const uint32 c = (uint32)std::max(0.0f, dx / pitch);
                // A point in the gap between cells hits nothing. With a 16-pixel cell and a pitch
                // of 20, x = 45 is 5 into cell 2 and counts, while x = 58 is 18 into it and
                // doesn't.
                if (c < cells && dx - (float)c * pitch < cellW) {
                    const uint32 address = space | ((offset + p + c * cellStep) % size);
                    if (ImGui::IsMouseClicked(0))
                        SelectLocked(address, false);
                    if (ImGui::IsMouseClicked(1)) {
                        rightClicked = true;
                        rightAddress = address;
                    }
                    if (!mbLocked) {
                        mSelection = address;
                        mbSelectionOn = true;
                        mbTextColumn = false;
                    }
                }
            }

            if (charMode) {
                ImGui::SameLine(0, 2 * w0);
                ImGui::TextUnformatted("|");
                ImGui::SameLine(0, 0);
                // Room for the maximum of 256 columns and the terminator.
                char text[257];
                for (uint32 i = 0; i < n; ++i)
                    text[i] = QVMemoryDisplayChar(mData[p + i], mInterpretMode == kQVMemoryInterpret_Internal);
                text[n] = 0;
                const ImVec2 start = ImGui::GetCursorScreenPos();
                // The text is split in three so that the fill can be drawn after the characters on
                // the left but beneath the selected one.
                if (selPos >= (long)p && selPos < (long)(p + n)) {
                    const uint32 k = (uint32)(selPos - (long)p);
                    ImGui::TextUnformatted(text, text + k);
                    ImGui::SameLine(0, 0);
                    const ImVec2 at = ImGui::GetCursorScreenPos();
                    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w0, at.y + lineH),
                                                              mbLocked && mbTextColumn ? kStrongFill : kWeakFill);
                    ImGui::TextUnformatted(text + k, text + k + 1);
                    ImGui::SameLine(0, 0);
                    ImGui::TextUnformatted(text + k + 1, text + n);
                } else {
                    ImGui::TextUnformatted(text, text + n);
                }
                ImGui::SameLine(0, 0);
                ImGui::TextUnformatted("|");
                // Tested by position, because the row may consist of three text items and no
                // single one covers it.
                if (ImGui::IsWindowHovered() && io.MousePos.x >= start.x && io.MousePos.x < start.x + (float)n * w0 &&
                    io.MousePos.y >= start.y && io.MousePos.y < start.y + lineH) {
                    // The minimum guards against rounding at the right edge, which could give n.
                    const uint32 k = std::min<uint32>((uint32)((io.MousePos.x - start.x) / w0), n - 1);
                    pickByte(space | ((offset + p + k) % size));
                }
            } else if (QVMemoryIsBitmapMode(mInterpretMode) && mTexture.GetImTextureID() && mTexture.GetWidth() > 0 &&
                       (uint32)r < mBitmapRows) {
                uint32 bw = 0, br = 0;
                QVMemoryBitmapGeometry(mInterpretMode, mColumns, bw, br);
                ImGui::SameLine(0, 2 * w0);
                ImVec2 size2, uv0, uv1;
                const float aw = (float)mTexture.GetWidth(), ah = (float)mTexture.GetHeight();
                if (QVMemoryIsFontMode(mInterpretMode)) {
                    // A multiple of 8 pixels, so each glyph line covers a whole number of screen
                    // lines: at zoom 1.1, 26.4 becomes 32. Render works out its row height in the
                    // same way, and the two must agree for the row count to fit.
                    const float cell = std::ceil(std::max(24.0f * mZoom, lineH) / 8.0f) * 8.0f;
                    size2 = ImVec2((float)(mColumns / 8) * cell, cell);
                    // Divided by the texture's size and not the picture's, as the texture may be
                    // larger. In one 64 high, glyph row 2 runs from 16/64 to 24/64.
                    uv0 = ImVec2(0, 8.0f * (float)r / ah);
                    uv1 = ImVec2((float)bw / aw, 8.0f * (float)(r + 1) / ah);
                } else {
                    const float px = std::max(1.0f, lineH / 2);
                    // A byte takes 8 units across except in Gfx8, where it is one pixel. Gfx2 and
                    // Gfx4 have fewer pixels per byte, so theirs are stretched to 2 and 4 units.
                    size2 = ImVec2((float)mColumns * (mInterpretMode == kQVMemoryInterpret_Gfx8 ? 1.0f : 8.0f) * px, px);
                    uv0 = ImVec2(0, (float)r / ah);
                    uv1 = ImVec2((float)bw / aw, (float)(r + 1) / ah);
                    if (lineH > px)
                        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (lineH - px) / 2);
                }
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::Image((ImTextureID)mTexture.GetImTextureID(), size2, uv0, uv1);
                if (ImGui::IsItemHovered() && size2.x > 0) {
                    // The byte is found in proportion to the width: with 40 bytes over 320 pixels,
                    // x = 100 gives 12. The clamp keeps the edges inside the row.
                    const long k = (long)((float)n * (io.MousePos.x - at.x) / size2.x);
                    pickByte(space | ((offset + p + (uint32)std::clamp<long>(k, 0, (long)n - 1)) % size));
                }
            }
        }
    }
    clipper.End();

    const bool childFocused = ImGui::IsWindowFocused();
    if (mbLocked && mbSelectionOn && childFocused)
        HandleDumpKeys();
    // Runs after HandleDumpKeys, which may just have released the lock with the same key press;
    // mbEscapeHandled tells the two cases apart.
    if (!mbLocked && !mbEscapeHandled && childFocused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
        QVUIDebuggerFocusConsole();
    if (childFocused) {
        // A page is the whole visible area. Page Up stops at offset 0 and Page Down at the last
        // byte of the space.
        const uint32 page = mVisibleRows * mColumns;
        const uint32 v = mViewStart & 0xFFFFFF;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp))) {
            mViewStart = (mViewStart & 0xFF000000) | (v >= page ? v - page : 0);
            mbDirty = true;
        }
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown))) {
            mViewStart = (mViewStart & 0xFF000000) | (uint32)std::min<uint64>((uint64)v + page, size - 1);
            mbDirty = true;
        }
    }
    if (ImGui::IsWindowHovered() && io.MouseWheel != 0.0f) {
        if (io.KeyCtrl) {
            mZoom = QVMemoryZoomAfterWheel(mZoom, io.MouseWheel);
        } else {
            // Three rows per notch: with 16 columns one notch moves 48 bytes, upwards for a
            // positive wheel. The clamp comes before the conversion to an integer, which is
            // undefined for a float out of range.
            const float notches = std::clamp(io.MouseWheel * 3.0f, -1e6f, 1e6f);
            const sint64 by = (sint64)mColumns * (sint64)notches;
            const sint64 nv = std::clamp<sint64>((sint64)(mViewStart & 0xFFFFFF) - by, 0, (sint64)size - 1);
            mViewStart = (mViewStart & 0xFF000000) | (uint32)nv;
            mbDirty = true;
        }
    }
    if (rightClicked) {
        mContextAddress = rightAddress;
        mbContextRequested = true;
    }
    RenderContextMenu();
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // Puts back the bytes the preview covered, so mData again holds what was read from memory.
    // After a commit it already holds the written value and is left alone. The size is tested
    // again because a reread may have replaced the data.
    if (previewPos >= 0 && !mbCommitted && (size_t)previewPos < mData.size()) {
        mData[(size_t)previewPos] = saved[0];
        if (previewWord && (size_t)previewPos + 1 < mData.size())
            mData[(size_t)previewPos + 1] = saved[1];
    }
}

// The frame's steps in order: reread if needed, fit the row count to the window, reread if that
// changed the size, then draw. Each return goes through EndPane, also when BeginPane says there is
// nothing to draw.
bool QVImGuiMemoryPaneImpl::Render() {
    mbEscapeHandled = false;
    mbCommitted = false;
    bool open = true;
    if (!BeginPane(open, 0, 500, 350))
        return EndPane(open);
    if (mbDirty)
        RebuildView();
    if (!mbStateValid || mLastState.mbRunning || !mLastState.mpDebugTarget) {
        ImGui::TextDisabled(mbStateValid && mLastState.mbRunning ? "(running)" : "(no state)");
        return EndPane(open);
    }
    const float rowH = QVMemoryIsFontMode(mInterpretMode)
                           ? std::ceil(std::max(24.0f * mZoom, ImGui::GetTextLineHeight() * mZoom) / 8.0f) * 8.0f
                           : ImGui::GetTextLineHeightWithSpacing() * mZoom;
    if (rowH > 0) {
        // Two lines of widget height are kept back from the rows, and there are at least 4 rows
        // however small the window is.
        const float avail = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing();
        mVisibleRows = std::max<uint32>((uint32)std::max(0.0f, std::trunc(avail / rowH)), 4);
    }
    // The window or the zoom has changed the row count, so the copy no longer has the right length
    // and is read again before it is drawn.
    if (mData.size() != (size_t)mVisibleRows * mColumns)
        mbDirty = true;
    if (mbDirty)
        RebuildView();
    RenderAddressBar();
    ImGui::Separator();
    RenderHexDump();
    return EndPane(open);
}

// Indexes 0 to 3 give a pane made with new, others give null. The pane ids must be consecutive
// from kQVPaneId_Memory1, as the index is added to it.
QVImGuiDebuggerPane* QVUIDebuggerCreateMemoryPane(int index) {
    if (index < 0 || index > 3)
        return nullptr;
    return new QVImGuiMemoryPaneImpl(kQVPaneId_Memory1 + (uint32)index, index);
}
