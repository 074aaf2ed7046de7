// The board's overlay over the rendered playfield, its collisions with GTIA's layers, and the
// light pen's and gun's view of the finished scanline.
#include <devices/pbi/vbxe.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Turns local memory into overlay pixels and lays them over the playfield pixels already in
// mpOutput. For a span, ComposeOverlay has DecodeOverlay fill mOverlayPixels, four bytes per
// colour clock, then merges them by the priority, collision and attribute records. Those records
// must already be written for the span, so composing follows playfield rendering. Collisions
// accumulate in mColDetect even without an output bitmap. SenseScanline only reads finished pixels
// and returns a weighted sum of squared brightness, or 0 without a bitmap.
sint32 QVVBXEEmulator::SenseScanline(int h0, int h1, const uint8* weights) const {
    if (!mpOutput)
        return 0;
    // Clipping does not shift the weights, which stay indexed from h0: with h0 = 60 the first
    // weight read is weights[8].
    const int from = std::max(h0, 68);
    const int to = std::min(h1, 444);
    // A wide mask of bright pixels passes 32 bits (376 x 255 x 255^2).
    uint64 sum = 0;
    for (int h = from; h < to; ++h) {
        // The top byte of each pixel serves as its brightness; the pair's average rounds up, so 10
        // and 11 give 11.
        const uint32 luma = ((mpOutput[2 * h] >> 24) + (mpOutput[2 * h + 1] >> 24) + 1) / 2;
        sum += (uint64)weights[h - h0] * luma * luma;
    }
    return (sint32)std::min<uint64>(sum, INT32_MAX);
}

// Decodes colour clocks [c0, c1). Each address is computed from the distance to the overlay's
// first clock, so a span can begin anywhere in the line without state from the one before.
void QVVBXEEmulator::DecodeOverlay(uint32 c0, uint32 c1) {
    const uint32 start = kOverlayBounds[mOverlayWidth][0];
    const uint32 a = mOverlayAddr;
    // The graphics modes a colour clock at a time from local memory, four pixels in one store.
    if (const uint8* const mem = mpMemory; mem && mOverlayMode != kOvMode_Text) {
        uint8* const out = mOverlayPixels;
        // The mask wraps each address, so a line running past the end of local memory continues at
        // its start.
        const auto at = [mem](uint32 address) { return (uint32)mem[address & kLocalAddressMask]; };
        const auto put = [out](uint32 c, uint32 v) { memcpy(out + 4 * c, &v, 4); };
        switch (mOverlayMode) {
            case kOvMode_LR:
                for (uint32 c = c0; c < c1; ++c)
                    put(c, at(a + c - start) * 0x01010101u);
                return;
            case kOvMode_SR:
                for (uint32 c = c0; c < c1; ++c) {
                    const uint32 k = 2 * (c - start);
                    // The lowest byte is the leftmost pixel on a little-endian host: bytes 0x12
                    // and 0x34 make 0x34341212, stored as 12 12 34 34.
                    put(c, at(a + k) * 0x0101u | at(a + k + 1) * 0x01010000u);
                }
                return;
            case kOvMode_HR:
                for (uint32 c = c0; c < c1; ++c) {
                    const uint32 k = 2 * (c - start);
                    const uint32 b0 = at(a + k), b1 = at(a + k + 1);
                    // High nibble first: 0xA5 and 0x3C become the pixels 0A 05 03 0C.
                    put(c, (b0 >> 4) | (b0 & 15) << 8 | (b1 >> 4) << 16 | (b1 & 15) << 24);
                }
                return;
            default:
                break;
        }
    }
    // Text, and graphics without a direct memory pointer, go through LocalByte here.
    for (uint32 c = c0; c < c1; ++c) {
        const uint32 k = c - start;
        uint8* const px = mOverlayPixels + 4 * c;
        switch (mOverlayMode) {
            case kOvMode_LR:
                std::fill(px, px + 4, LocalByte(a + k));
                break;
            case kOvMode_SR: {
                const uint8 b0 = LocalByte(a + 2 * k);
                const uint8 b1 = LocalByte(a + 2 * k + 1);
                px[0] = px[1] = b0;
                px[2] = px[3] = b1;
                break;
            }
            case kOvMode_HR: {
                const uint8 b0 = LocalByte(a + 2 * k);
                const uint8 b1 = LocalByte(a + 2 * k + 1);
                px[0] = b0 >> 4;
                px[1] = b0 & 15;
                px[2] = b1 >> 4;
                px[3] = b1 & 15;
                break;
            }
            default: {
                // A character covers two colour clocks: the font byte's high nibble, then its low.
                const uint32 cell = a + 2 * (k >> 1);
                const uint8 code = LocalByte(cell);
                const uint8 attr = LocalByte(cell + 1);
                // Eight font bytes per character: code 65 in text row 3 reads mCharBase + 523.
                const uint8 font = LocalByte(mCharBase + mTextRow + 8u * code);
                const uint8 bits = k & 1 ? font & 15 : font >> 4;
                const uint8 fg = attr & 0x7F;
                // Attribute bit 7 gives an opaque background 0x80 above the foreground: 0x85 means
                // foreground 0x05 on 0x85. Otherwise the background is 0x80 and marked invisible
                // below.
                const uint8 bg = attr & 0x80 ? (uint8)(fg + 0x80) : (uint8)0x80;
                uint8* const visible = mOverlayVisible + 4 * c;
                for (uint32 i = 0; i < 4; ++i) {
                    const bool lit = (bits >> (3 - i)) & 1;
                    px[i] = lit ? fg : bg;
                    // Visibility is kept apart from the colour because a lit pixel may have colour
                    // 0 and must still be drawn.
                    visible[i] = lit || (attr & 0x80);
                }
                break;
            }
        }
    }
}

// Works on hires positions [h0, h1), two overlay pixels each. With a scroll, decoding starts two
// clocks into the span and relies on the span to the left having read those, so a line's spans
// must be composed left to right.
void QVVBXEEmulator::ComposeOverlay(uint32 h0, uint32 h1) {
    const uint32 start = kOverlayBounds[mOverlayWidth][0];
    const uint32 end = kOverlayBounds[mOverlayWidth][1];
    const bool text = mOverlayMode == kOvMode_Text;
    const uint32 scroll = text ? mOverlayHScroll : 0;

    // The colour clocks the span touches; a scrolled text line reads two more ahead.
    const uint32 c0 = h0 >> 1;
    // Rounded up so that an odd end still gets its last clock: h1 = 7 gives 4, covering clock 3.
    const uint32 c1 = (h1 + 1) >> 1;
    if (scroll)
        DecodeOverlay(std::max(c0 + 2, start), std::min(c1 + 2, end + 2));
    else
        DecodeOverlay(std::max(c0, start), std::min(c1, end));

    const uint8 colMask = mColMask;
    // Each mask bit stands for 32 colours: 0x47 >> 5 is 2, so colour 0x47 tests bit 2.
    auto enabled = [colMask](uint8 o) { return (colMask >> (o >> 5)) & 1; };
    const uint32 from = std::max(h0, 2 * start);
    const uint32 to = std::min(h1, 2 * end);

    // The common case: a graphics mode with transparency, no trans15 and no collisions; only
    // the priority byte and colour 0 keep a pixel from being drawn.
    if (mbTransparency && !text && !mbTrans15 && !colMask && mpOutput) {
        uint32* const out = mpOutput;
        const uint8* const px = mOverlayPixels;
        const uint8 (*const priority)[2] = mPriorityBytes;
        const AttrRecord* const attr = mAttr;
        const uint32 (*const palettes)[256] = mCorrectedPalettes;
        for (uint32 h = from; h < to; ++h) {
            const uint8 o0 = px[2 * h];
            const uint8 o1 = px[2 * h + 1];
            if (priority[h][0] || !(o0 | o1))
                continue;
            // Control bits 4 and 5 choose the overlay's palette; bits 6 and 7 choose the
            // playfield's.
            const uint32* const palette = palettes[(attr[h].mControl >> 4) & 3];
            if (o0)
                out[2 * h] = palette[o0];
            if (o1)
                out[2 * h + 1] = palette[o1];
        }
        return;
    }

    for (uint32 h = from; h < to; ++h) {
        const uint8 priority = mPriorityBytes[h][0];
        const uint8 collision = mPriorityBytes[h][1];
        // The scroll counts single overlay pixels, half a hires position each, and moves the text
        // left.
        const uint32 n = 2 * h + scroll;
        const uint8 o0 = mOverlayPixels[n];
        const uint8 o1 = mOverlayPixels[n + 1];
        const uint32* const palette = mCorrectedPalettes[(mAttr[h].mControl >> 4) & 3];

        if (!mbTransparency) {
            // Collides under the playfield too.
            if (colMask && (enabled(o0) || enabled(o1)))
                mColDetect |= collision;
            if (priority || !mpOutput)
                continue;
            mpOutput[2 * h] = palette[o0];
            mpOutput[2 * h + 1] = palette[o1];
            continue;
        }

        // Unlike the opaque case above, a pixel hidden by priority does not collide here.
        if (priority)
            continue;
        for (uint32 i = 0; i < 2; ++i) {
            const uint8 o = i ? o1 : o0;
            bool drawn = text ? mOverlayVisible[n + i] != 0 : o != 0;
            // Any colour whose low nibble is 15 is transparent, such as 0x0F or 0x3F, and then
            // does not collide either.
            if (mbTrans15 && (o & 15) == 15)
                drawn = false;
            if (!drawn)
                continue;
            if (mpOutput)
                mpOutput[2 * h + i] = palette[o];
            if (colMask && enabled(o))
                mColDetect |= collision;
        }
    }
}
