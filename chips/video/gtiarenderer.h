// GTIA's scanline renderer: turns one line of per-colour-clock layer bytes into 456 palette
// indices (two per colour clock, one per hires pixel), applying the colour and PRIOR writes of
// the line at the colour clock where each happened. It produces the normal lores and hires
// pixels, the three GTIA modes of PRIOR bits 6-7 (9: 16 lumas, 10: 9 colours, 11: 16 hues)
// with the pixel sequences that appear when PRIOR switches between normal and GTIA modes
// inside a line, two emulated GTIA defects, the CTIA variant and SECAM luma handling.
//
// Per line GTIA calls BeginScanline, any number of AddRegisterChange and RenderScanline (with
// non-decreasing end positions) and EndScanline.
#pragma once

#include <base/aligned.h>
#include <base/cpufeatures.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/video/gtiapriority.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class IQVObjectState;
class QVSaveStateGtiaRenderer;
class QVSaveStateReader;

// Colour table order of the analysis view: the layers in fixed colours.
extern const uint8 kQVAnalysisColorTable[24];

class QVGTIARenderer : public KQAlignedObject<16> {
public:
    struct RegisterChange {
        uint8 mX;  // colour clock
        uint8 mReg;
        uint8 mValue;
    };

    QVGTIARenderer();

    // Zeroes the colours.
    void ColdReset();
    // Empties the change list; hires, PRIOR and the render position go to 0.
    void ResetState();

    void SetAnalysisMode(bool enable);
    void SetVBlank(bool vblank) { mbVBlank = vblank; }
    // The CTIA has no GTIA modes: PRIOR loses bits 6-7, pending PRIOR changes included.
    void SetCTIAMode();
    void SetDefectMode(QVGTIADefectMode mode) { mDefectMode = mode; }
    void SetSECAMMode(bool secam) { mbSECAM = secam; }

    // dst: 456 bytes; layers and hires: one byte per colour clock, readable from index -2 to
    // 229 (mode 10 pairs and the defect pairings look one or two clocks outside the line);
    // hires bytes are 0-3.
    // skipLeftBorder (GTIA's display lines): clocks 0-33, left of the display window, show the
    // background filled in here while their layer and hires bytes are 0 and no change reaches
    // them (in a normal mode layer 0 is the background under every priority), so rendering
    // starts at clock 34 until RenderLeftBorder says otherwise; not when changes are already
    // waiting (written before the line start).
    void BeginScanline(uint8* dst, const uint8* layers, const uint8* hires, bool hires320, bool skipLeftBorder = false) {
        SetLineBuffers(layers, hires);
        BeginRow(dst, hires320, mbVBlank, skipLeftBorder);
    }
    // The layer and hires rows of every BeginLine (GTIA's line buffers, set once).
    void SetLineBuffers(const uint8* layers, const uint8* hires) {
        mpLayers = layers;
        mpHires = hires;
    }
    // GTIA's line start: SetVBlank(vblank), then BeginScanline(dst, the rows of SetLineBuffers,
    // hires320, true).
    __attribute__((always_inline)) void BeginLine(uint8* dst, bool hires320, bool vblank) {
        mbVBlank = vblank;
        BeginRow(dst, hires320, vblank, true);
    }
    // Clocks 0-33 may show something else after all (a layer or hires byte there, a change
    // before clock 34, colours set at once): rendering starts at 0 again. Nothing has been
    // rendered yet then: the playfield reaches those clocks and changes land there before the
    // beam passes them.
    void RenderLeftBorder() {
        if (mbLeftBorderSkipped) {
            mbLeftBorderSkipped = false;
            if (mX == 34)
                mX = 0;
        }
    }
    // Off: GTIA's lines render clocks 0-33 as any other (the plain path, for the tests).
    void SetLeftBorderSkipEnabled(bool enable) {
        RenderLeftBorder();
        mbLeftBorderSkip = enable;
    }
    // Changes at one colour clock apply in call order.
    void AddRegisterChange(uint8 x, uint8 reg, uint8 value);
    void SetRegisterImmediate(uint8 reg, uint8 value);
    // Renders up to colour clock xEnd. anySprites: a player or missile pixel is on the line;
    // converted: GTIA had to convert the line's playfield between its lores and hires forms.
    // Either sends the GTIA modes (converted: 10 and 11 only) down the general paths. blank:
    // every layer and hires byte is 0 (GTIA's blank lines), so a normal mode shows layer 0's
    // colour everywhere and the one span is a fill.
    __attribute__((always_inline)) void RenderScanline(int xEnd, bool /*pfActive*/, bool anySprites, bool converted,
                                                       bool blank = false) {
        if (!mpDst)
            return;
        const int x2 = xEnd < 228 ? xEnd : 228;
        // The common line: a normal mode, no transition and no change left to apply, so the
        // rest is one span of lores or hires pixels.
        // (One branch for the common line, whose three tests hold line after line.)
        if (mbInTransition | (mPRIOR >= 0x40) | !mChanges.empty()) {
            if (mbInTransition || (mPRIOR & 0xC0) || mChangeIndex != (uint32)mChanges.size())
                return RenderSpans(x2, anySprites, converted);
        }
        const int x1 = mX;
        if (x1 >= x2)
            return;
        mX = x2;
        constexpr long kWideSet = kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
        if (blank)
            return RenderBlank(x1, x2);
        if ((g_lCPUExtensionsEnabled & kWideSet) == kWideSet) {
            if (mbHires) {
#if defined(__x86_64__) || defined(__i386__)
                // The display window, the common span of GTIA's lines, without the span's
                // set-up.
                if (x1 == 34 && x2 == 222)
                    return RenderHiresWindowOf(mpDst, anySprites);
#endif
                return anySprites ? RenderHiresWide<true>(x1, x2) : RenderHiresWide<false>(x1, x2);
            }
            return anySprites ? RenderLoresWide<true>(x1, x2) : RenderLoresWide<false>(x1, x2);
        }
        RenderNarrow(x1, x2, anySprites);
    }
    void EndScanline() {
        if (mpDst) {
            FillBackground(mpDst + 444, 12);
            mpDst = nullptr;
        }
        // The index is 0 whenever the list is empty.
        if (!mChanges.empty())
            EndChanges();
    }
    // RenderScanline(222, ...) and EndScanline() in one, for GTIA's line end. On the common line
    // (a normal mode, no transition, no change, the rest of the window to render as a fill or
    // as the display window's hires form) the right border comes first, right of every clock
    // rendered, so that the render is the last step (a tail call).
    __attribute__((always_inline)) void FinishScanline(bool anySprites, bool converted, bool blank) {
        uint8* const dst = mpDst;
        constexpr long kWideSet = kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
        if (dst && !(mbInTransition | (mPRIOR >= 0x40) | !mChanges.empty()) && mX < 222 &&
            (g_lCPUExtensionsEnabled & kWideSet) == kWideSet) {
            const int x1 = mX;
            // The right border, and the row taken off the renderer, before the last step.
            const auto finishRow = [&]() __attribute__((always_inline)) {
                FillBackground(dst + 444, 12);
                mpDst = nullptr;
                mX = 222;
            };
            if (blank & !mbLayerColorsStale) {
                // (The colour taken first: the row's stores could alias the table.)
                const uint8 color = mLayerColors[0];
                finishRow();
                return FillRowOf(dst, x1, 222, color);
            }
#if defined(__x86_64__) || defined(__i386__)
            if (mbHires && x1 == 34) {
                finishRow();
                return RenderHiresWindowOf(dst, anySprites);
            }
#endif
        }
        FinishScanlineGeneral(anySprites, converted, blank);
    }
    // The same in the plain order.
    void FinishScanlineGeneral(bool anySprites, bool converted, bool blank);
    // Whether FinishScanline would render the rest of a begun row (mpDst set) as the display
    // window's hires form without objects (and the 32-clock forms are on).
    __attribute__((always_inline)) bool TakesHeldWindow(bool anySprites) const {
#if defined(__x86_64__) || defined(__i386__)
        constexpr long kWideSet = kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
        return !(mbInTransition | (mPRIOR >= 0x40) | !mChanges.empty() | anySprites) & (mX == 34) & mbHires &
               ((g_lCPUExtensionsEnabled & kWideSet) == kWideSet);
#else
        (void)anySprites;
        return false;
#endif
    }
    // FinishScanline on such a line whose layer and hires bytes are 0 but for an undecoded
    // hires hand-off of 80 bytes from colour clock 48 (packed: bits 3-2 and 1-0 of each byte the
    // hires bytes of its two clocks, the layer bytes PF2): the same pixels.
#if defined(__x86_64__) || defined(__i386__)
    void FinishScanlineHeld(const uint8* packed) {
        uint8* const dst = mpDst;
        FillBackground(dst + 444, 12);
        mpDst = nullptr;
        mX = 222;
        return RenderHeldWindow(dst, packed);
    }
#else
    void FinishScanlineHeld(const uint8*) {}
#endif
    // On: the 32-clock forms on lines with objects reuse the colours of groups of clocks whose
    // layer bytes are those the last such line had there. Off: the plain path, for the tests.
    void SetLineReuseEnabled(bool enable) { mbLineReuse = enable; }

    // Light response of hires pixels first..last - 1 of the rendered line.
    sint32 SenseScanline(int first, int last, const uint8* weights) const;

    // The pending changes of the line, PRIOR, hires and the render position.
    void SaveState(IQVObjectState** out) const;
    // Null only empties the change list; another type throws QVSerializationCastException.
    void LoadState(const IQVObjectState* state);
    // Reads the older chunked form's part into a record (the changes not yet applied);
    // QVInvalidSaveStateException when its next change index lies beyond its count.
    static void ReadOldState(QVSaveStateReader& reader, QVSaveStateGtiaRenderer& out);

    uint8 GetActivePRIOR() const { return mPRIOR; }
    const uint8* GetColorTable() const { return mColorTable; }

private:
    enum : uint8 {
        kColorP0 = 0,
        kColorPF0 = 4,
        kColorPF1 = 5,
        kColorPF2 = 6,
        kColorBAK = 8,
        kColorBlack = 9,
    };

    // n bytes of the background colour; n is 8k or 8k + 4, at least 8. The borders left and right of the
    // window (68 or 12 bytes) are written from mBackgroundBytes (a memset of a byte that is not
    // a constant is a call).
    void FillBackground(uint8* dst, uint32 n) const {
#if defined(__SSE2__)
        const __m128i v = _mm_load_si128((const __m128i*)mBackgroundBytes);
        uint32 i = 0;
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128((__m128i*)(dst + i), v);
        if (i + 8 <= n) {
            _mm_storel_epi64((__m128i*)(dst + i), v);
            i += 8;
        }
        // (The last 8 bytes, over the store before: the stores stay in the order of the row.)
        if (i < n)
            _mm_storel_epi64((__m128i*)(dst + n - 8), v);
#else
        uint64 v;
        memcpy(&v, mBackgroundBytes, 8);
        uint32 i = 0;
        for (; i + 8 <= n; i += 8)
            memcpy(dst + i, &v, 8);
        if (i < n)
            memcpy(dst + n - 4, &v, 4);
#endif
    }
    // mBackgroundBytes made again from the table (after every write of its background entry or
    // switch of the table).
    void UpdateBackgroundBytes() { memset(mBackgroundBytes, mpColorTable[kColorBAK], sizeof mBackgroundBytes); }
    // BeginScanline's work after the rows (vblank: mbVBlank).
    __attribute__((always_inline)) void BeginRow(uint8* dst, bool hires320, bool vblank, bool skipLeftBorder) {
        mpDst = dst;
        const bool skip = skipLeftBorder & !vblank & (mPRIOR < 0x40) & mChanges.empty() & mbLeftBorderSkip;
        mX = 34 * (int)(vblank | skip);
        mbLeftBorderSkipped = skip;
        mbInTransition = false;
        mbDefectType2Armed = false;
        mbHires = hires320;
        mbPrevHires = hires320;
        FillBackground(dst, 68);
    }
    // The line's changes not applied yet, applied at its end; the list emptied.
    void EndChanges();
    void RenderSpans(int x2, bool anySprites, bool converted);
    // Clocks x1..x2 - 1 in layer 0's colour (what every normal-mode form makes of layer and
    // hires bytes that are all 0).
    void RenderBlank(int x1, int x2) { RenderBlankOf(mpDst, x1, x2); }
    void RenderBlankOf(uint8* row, int x1, int x2) { FillRowOf(row, x1, x2, LayerColors()[0]); }
    // Clocks x1..x2 - 1 of the row in one colour.
    static void FillRowOf(uint8* row, int x1, int x2, uint8 color) {
        uint8* const dst = row + 2 * x1;
        const size_t n = 2 * (size_t)(x2 - x1);
#if defined(__x86_64__) || defined(__i386__)
        constexpr long kWideSet = kKQCPUExtAVX | kKQCPUExtAVX2;
        if (n >= 32 && (g_lCPUExtensionsEnabled & kWideSet) == kWideSet)
            return FillWide(dst, n, color);
#endif
        memset(dst, color, n);
    }
#if defined(__x86_64__) || defined(__i386__)
    // n >= 32 bytes of one value, 32 bytes a store.
    __attribute__((target("avx2"))) static void FillWide(uint8* dst, size_t n, uint8 value);
#endif
    // A line's one span without the 32-clock forms.
    void RenderNarrow(int x1, int x2, bool anySprites);
    void UpdateRegister(const RegisterChange& rc);
    void SetColor(uint32 index, uint8 value);
    void SelectPriorityTable() {
        mpPriorityTable = mPriorityTables[QVGetGTIAPriorityTableIndex(mPRIOR)];
        mbLayerColorsStale = true;
    }
    // The colour of every layer byte under the current colours and priority table (its first
    // 16 entries serve the lines without objects); rebuilt on first use after a change.
    const uint8* LayerColors() {
        if (mbLayerColorsStale)
            RebuildLayerColors();
        return mLayerColors;
    }
    void RebuildLayerColors();
    void RebuildLayerColorsShuffle();

    void RenderTransitionPixel(int x);
    void RenderLores(int x1, int x2);
    void RenderLoresFast(int x1, int x2);
    void RenderHires(int x1, int x2);
    void RenderHiresFast(int x1, int x2);
    // SSSE3 shuffle forms; kMixed: the line has objects, groups with object bits take the
    // general rule.
    template<bool kMixed>
    void RenderLoresShuffle(int x1, int x2);
    template<bool kMixed>
    void RenderHiresShuffle(int x1, int x2);
    // 32-clock forms of the shuffle paths (AVX2).
#if defined(__x86_64__) || defined(__i386__)
    template<bool kMixed>
    __attribute__((target("avx2"))) void RenderLoresWide(int x1, int x2);
    template<bool kMixed>
    __attribute__((target("avx2"))) void RenderHiresWide(int x1, int x2);
    // Its form for clocks 34-221, GTIA's display window.
    template<bool kMixed, bool kReuse>
    __attribute__((target("avx2"))) void RenderHiresWindow(uint8* dst);
    template<bool kMixed, bool kReuse>
    void RenderHiresWindowRebuilt(uint8* dst);
    // RenderHiresWindow<false, false> of a line held packed (FinishScanlineHeld).
    __attribute__((target("avx2"))) void RenderHeldWindow(uint8* dst, const uint8* packed);
    void RenderHeldWindowRebuilt(uint8* dst, const uint8* packed);
    // The form for the line: with objects, reusing the last such line's colours when on.
    void RenderHiresWindowOf(uint8* dst, bool anySprites) {
        if (!anySprites)
            return RenderHiresWindow<false, false>(dst);
        return mbLineReuse ? RenderHiresWindow<true, true>(dst) : RenderHiresWindow<true, false>(dst);
    }
#else
    template<bool kMixed>
    void RenderLoresWide(int x1, int x2);
    template<bool kMixed>
    void RenderHiresWide(int x1, int x2);
#endif
    void RenderMode9(int x1, int x2);
    void RenderMode10(int x1, int x2);
    void RenderMode11(int x1, int x2);
    void RenderMode9Fast(int x1, int x2);
    void RenderMode10Fast(int x1, int x2);
    void RenderMode11Fast(int x1, int x2);
    uint8 Mode9Or11Value(int x) const;
    uint8 Mode10Pixel(int x) const;

    uint8 H(int x) const { return mpHires[x]; }

    // The general lores and hires rules for one colour clock. The row pointers come in as
    // arguments: held in locals, they are not reloaded after every byte stored.
    struct Rows {
        uint8* mpDst;
        const uint8* mpLayers;
        const uint8* mpHires;
        const uint8* mpColors;
        const uint8* mpPriority;
    };
    Rows GetRows() const { return Rows{mpDst, mpLayers, mpHires, mpColorTable, mpPriorityTable}; }
    static void LoresPixel(const Rows& r, int x) {
        const uint8 v = r.mpColors[r.mpPriority[r.mpLayers[x]]];
        r.mpDst[2 * x] = v;
        r.mpDst[2 * x + 1] = v;
    }
    static void HiresPixel(const Rows& r, int x, uint8 lum) {
        const uint8 k = r.mpColors[r.mpPriority[r.mpLayers[x]]];
        const uint8 kl = (uint8)((k & 0xF0) | lum);
        const uint8 h = r.mpHires[x];
        r.mpDst[2 * x] = (h & 2) ? kl : k;
        r.mpDst[2 * x + 1] = (h & 1) ? kl : k;
    }

    uint8* mpDst = nullptr;
    const uint8* mpLayers = nullptr;
    const uint8* mpHires = nullptr;
    int mX = 0;

    kqfastvector<RegisterChange> mChanges;
    uint32 mChangeIndex = 0;

    QVGTIADefectMode mDefectMode = QVGTIADefectMode::kNone;
    bool mbHires = false;
    bool mbPrevHires = false;
    bool mbInTransition = false;
    uint8 mTransitionStep = 0;
    bool mbVBlank = true;
    bool mbSECAM = false;
    bool mbDefectType2Armed = false;
    uint8 mPRIOR = 0;
    bool mbLayerColorsStale = true;
    bool mbLeftBorderSkip = true;
    bool mbLeftBorderSkipped = false;  // this line's rendering starts at 34 (BeginScanline)

    const uint8* mpPriorityTable = nullptr;
    const uint8* mpColorTable = nullptr;
    uint8 mColorTable[24] = {};
    // 16 bytes of the background colour (mpColorTable[kColorBAK]), kept by its writers.
    alignas(16) uint8 mBackgroundBytes[16] = {};

    alignas(16) uint8 mLayerColors[256] = {};
    // By colour clock: the layer bytes and colours (under mLayerColors) of the groups the
    // reusing forms computed last, and from 256 on the colours of those clocks' lit hires
    // half-pixels (PF1's luma with the colour's hue); reset to layer 0 whenever the table is
    // rebuilt, so every pair agrees with the table.
    bool mbLineReuse = true;
    alignas(16) uint8 mSeenLayers[256] = {};
    alignas(16) uint8 mSeenColors[512] = {};
    alignas(16) uint8 mPriorityTables[32][256];
    // Made with the layer colour table, for RenderHeldWindow: layer 0's colour, and in each lane
    // PF2's at 0 and its lit colour (PF1's luma with PF2's hue) at 1-15.
    alignas(16) uint8 mHeldColors[2][32] = {};
};
