#include <pixmap/pngencoder.h>

#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <base/crc.h>
#include <base/deflate.h>
#include <base/vector.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

class KQImageEncoderPNG final : public IKQImageEncoderPNG {
public:
    void Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) override;

private:
    void Append(const void* p, size_t n) {
        const size_t at = mOutput.size();
        mOutput.resize(at + n);
        if (n)
            memcpy(mOutput.data() + at, p, n);
    }

    void Append32(uint32 v) {
        const uint8 b[4] = {(uint8)(v >> 24), (uint8)(v >> 16), (uint8)(v >> 8), (uint8)v};
        Append(b, 4);
    }

    // Length, type, data and the CRC-32 of type and data.
    void AppendChunk(const char* type, const void* p, size_t n) {
        Append32((uint32)n);
        Append(type, 4);
        Append(p, n);
        uint32 crc = KQCRCTable::CRC32.Process(0xFFFFFFFF, type, 4);
        crc = KQCRCTable::CRC32.Process(crc, p, n);
        Append32(~crc);
    }

    kqfastvector<uint8> mOutput;
};

// The PNG standard's predictor: the neighbour nearest to left + up - upper-left, preferring
// left, then up.
inline uint8 Paeth(uint8 a, uint8 b, uint8 c) {
    const int p = (int)a + (int)b - (int)c;
    const int pa = abs(p - (int)a);
    const int pb = abs(p - (int)b);
    const int pc = abs(p - (int)c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

inline uint32 Score(const uint8* p, size_t n) {
    uint32 sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += (uint32)abs((int)(sint8)p[i]);
    return sum;
}

}  // namespace

void KQImageEncoderPNG::Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) {
    const uint32 w = px.width > 0 ? (uint32)px.width : 0;
    const uint32 h = px.height > 0 ? (uint32)px.height : 0;

    mOutput.clear();
    Append(kSignature, sizeof kSignature);

    uint8 ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = (uint8)(w >> (24 - 8 * i));
        ihdr[4 + i] = (uint8)(h >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bits per sample
    ihdr[9] = 2;   // truecolour
    ihdr[10] = 0;  // Deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // not interlaced
    AppendChunk("IHDR", ihdr, sizeof ihdr);

    KQPixmapBuffer rgb;
    rgb.init((int)w, (int)h, kKQPixmapFormat_RGB888);
    // A source without a route to RGB888 gives a black image rather than stale memory.
    if (!KQPixmapBlt(rgb, px))
        memset(rgb.data, 0, rgb.size());

    kqfastvector<uint8> compressed;
    compressed.push_back(0x78);
    compressed.push_back(0xDA);
    KQAdler32Checker adler;

    std::unique_ptr<KQDeflateEncoder> deflate(new KQDeflateEncoder);
    deflate->Init(
        quick ? kKQDeflateLevel_Quick : kKQDeflateLevel_Best,
        [&adler](const void* p, uint32 n) { adler.Process(p, n); },
        [&compressed](const void* p, uint32 n) {
            const size_t at = compressed.size();
            compressed.resize(at + n);
            memcpy(compressed.data() + at, p, n);
        });

    const size_t rowBytes = (size_t)w * 3;
    // Five candidate rows, each led by its filter-type byte.
    kqfastvector<uint8> scratch((rowBytes + 1) * 5);
    kqfastvector<uint8> zeroRow(rowBytes);
    if (rowBytes)
        memset(zeroRow.data(), 0, rowBytes);

    for (uint32 y = 0; y < h; ++y) {
        uint8* row = (uint8*)rgb.data + rgb.pitch * (ptrdiff_t)y;
        for (size_t x = 0; x < rowBytes; x += 3) {
            const uint8 t = row[x];
            row[x] = row[x + 2];
            row[x + 2] = t;
        }
        const uint8* prior = y ? (const uint8*)rgb.data + rgb.pitch * (ptrdiff_t)(y - 1) : zeroRow.data();

        uint8* cand[5];
        for (int f = 0; f < 5; ++f) {
            cand[f] = scratch.data() + (rowBytes + 1) * (size_t)f;
            cand[f][0] = (uint8)f;
        }
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8 a = i >= 3 ? row[i - 3] : 0;
            const uint8 b = prior[i];
            const uint8 c = i >= 3 ? prior[i - 3] : 0;
            cand[0][i + 1] = row[i];
            cand[1][i + 1] = (uint8)(row[i] - a);
            cand[2][i + 1] = (uint8)(row[i] - b);
            cand[3][i + 1] = (uint8)(row[i] - (uint8)(((uint32)a + b) >> 1));
            cand[4][i + 1] = (uint8)(row[i] - Paeth(a, b, c));
        }

        int best = 0;
        uint32 bestScore = Score(cand[0] + 1, rowBytes);
        for (int f = 1; f < 5; ++f) {
            const uint32 s = Score(cand[f] + 1, rowBytes);
            if (s < bestScore) {
                bestScore = s;
                best = f;
            }
        }
        deflate->Write(cand[best], rowBytes + 1);
    }
    deflate->Finish();
    deflate.reset();

    const uint32 check = adler.Adler32();
    for (int i = 0; i < 4; ++i)
        compressed.push_back((uint8)(check >> (24 - 8 * i)));

    AppendChunk("IDAT", compressed.data(), compressed.size());
    AppendChunk("IEND", nullptr, 0);

    data = mOutput.data();
    size = (uint32)mOutput.size();
}

IKQImageEncoderPNG* KQCreateImageEncoderPNG() { return new KQImageEncoderPNG; }
