/*
 * Checks the PNG decoder from outside: whole files go in, and the error code, alpha flag and frame
 * buffer that come out are compared with known answers. Those answers come from Python scripts,
 * from tables in the tests, or from the picture handed to the encoder in a round trip. Several
 * tests feed many files to one decoder, so a result or flag left over from an earlier file shows
 * up as a failure. Tests that run a script skip themselves when Python is absent.
 */
#include <pixmap/pixmap.h>
#include <pixmap/pngdecoder.h>
#include <pixmap/pngencoder.h>

#include <base/crc.h>

#include "pixmaptest.h"
#include "support/digesttool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pngdecoder_test {

// An unreadable or empty file is recorded as a failure, yet the caller still gets the empty
// vector. The fatal ASSERT form cannot be used here, since it returns without a value.
std::vector<uint8> Fixture(const std::string& name) {
    std::vector<uint8> data = QVTestReadFile(QVTestPixmapData("png/" + name));
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

PNGDecodeError Decode(IKQImageDecoderPNG& dec, const std::vector<uint8>& file) {
    return dec.Decode(file.data(), (uint32)file.size());
}

// RGB bytes (red, green, blue) and alpha bytes of a decoded image, in hex.
std::string RGBHex(const KQPixmap& px) {
    std::vector<uint8> v;
    // Any format other than XRGB8888 is read as three bytes a pixel, so check the format before
    // trusting the hex.
    const int bytes = px.format == kKQPixmapFormat_XRGB8888 ? 4 : 3;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint8* p = QVTestRow(px, y) + x * bytes;
            // Pixels lie in memory as blue, green, red. Stored bytes 1e 14 0a therefore print as
            // "0a141e", the order the expected strings use.
            v.insert(v.end(), {p[2], p[1], p[0]});
        }
    return QVTestHex(v.data(), v.size());
}

// Assumes four-byte pixels with alpha last; on an RGB888 image the step of 4 would run past the
// row, so call it only once alpha is known to be present.
std::string AlphaHex(const KQPixmap& px) {
    std::vector<uint8> v;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            v.push_back(QVTestRow(px, y)[4 * x + 3]);
    return QVTestHex(v.data(), v.size());
}

TEST(PNGDecoder, FixturesDecodeAsPILReadsThem) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    // pypng's files in every colour type and depth, PIL's own, and one with an unknown
    // ancillary chunk. tRNS is not applied: the palette file decodes opaque.
    const char* names[] = {"grey1.png",   "grey2.png",   "grey4.png",   "grey8.png",        "grey16.png",
                           "palette1.png", "palette2.png", "palette4.png", "palette8.png",     "rgb8.png",
                           "rgb16.png",   "rgba8.png",   "rgba16.png",  "la8.png",          "la16.png",
                           "pil_rgb.png", "pil_grey.png", "pil_rgba.png", "pil_palette_trns.png", "ancillary_chunk.png"};
    std::string args;
    for (const char* n : names)
        args += " '" + QVTestPixmapData(std::string("png/") + n) + "'";
    std::string out;
    ASSERT_EQ(QVTestRunPython("pil_pixels.py", args, &out), 0) << out;
    std::istringstream lines(out);

    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    for (const char* n : names) {
        SCOPED_TRACE(n);
        std::string rgb, alpha;
        // The script's output is read as two words for each file, in the order of names, with "-"
        // standing for no alpha.
        lines >> rgb >> alpha;
        ASSERT_EQ(Decode(*dec, Fixture(n)), kPNGErrNone);
        const KQPixmap& px = dec->GetFrameBuffer();
        const bool hasAlpha = alpha != "-";
        EXPECT_EQ(dec->IsAlphaPresent(), hasAlpha);
        EXPECT_EQ(px.format, hasAlpha ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_RGB888);
        EXPECT_EQ(RGBHex(px), rgb);
        if (hasAlpha) {
            EXPECT_EQ(AlphaHex(px), alpha);
        }
    }
}

TEST(PNGDecoder, ErrorCodesOfDamagedAndUnsupportedFiles) {
    struct Case {
        const char* name;
        PNGDecodeError code;
        // The flag expected after the failed decode, which shows whether the header was understood
        // before the error.
        bool alpha;
    };
    const Case cases[] = {
        {"interlaced.png", kPNGErrUnsupportedInterlace, false},
        {"palette_missing.png", kPNGErrBadPalette, false},
        {"colourtype5.png", kPNGErrUnsupportedMode, false},
        {"rgb_depth4.png", kPNGErrUnsupportedMode, false},
        {"critical_chunk.png", kPNGErrUnsupportedCriticalChunk, false},
        {"filter5.png", kPNGErrUnknownFilterType, false},
        {"zero_width.png", kPNGErrBadHeader, false},
        // A row of 2^31 bytes: refused at the header, before anything is allocated.
        {"huge_row.png", kPNGErrBadHeader, true},
        // 1.2 GB of image from 30 bytes of data: refused before allocating.
        {"bomb_claim.png", kPNGErrDecompression, false},
        {"extra_data.png", kPNGErrDecompression, false},
    };
    // Sharing the decoder matters to the order of the cases: huge_row.png leaves the alpha flag
    // set, and bomb_claim.png right after it must clear it.
    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(*dec, Fixture(c.name)), c.code) << c.name;
        EXPECT_EQ(dec->IsAlphaPresent(), c.alpha) << c.name;
    }

    const std::vector<uint8> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Seven bytes cannot hold the signature, so the file is not a PNG; all eight with nothing
    // after them count as a PNG lacking its header.
    EXPECT_EQ(dec->Decode(sig.data(), 7), kPNGErrNotPNG);
    EXPECT_EQ(Decode(*dec, sig), kPNGErrBadHeader);
    std::vector<uint8> notPNG = sig;
    notPNG[1] = 'p';
    EXPECT_EQ(Decode(*dec, notPNG), kPNGErrNotPNG);
    // A length near 2^32 runs past the end without wrapping around.
    for (uint32 len : {0xFFFFFFFFu, 0xFFFFFFF4u, 0xFFFFFFF0u, 13u}) {
        // Only 12 bytes follow the signature. A chunk takes its length plus 12, and in 32 bits
        // 0xFFFFFFF4 + 12 wraps to 0 and 0xFFFFFFFF + 12 to 11, which would seem to fit.
        // 0xFFFFFFF0 wraps once the offset 8 is added too, giving 4. The plain 13 needs 25 bytes
        // and is simply cut short.
        std::vector<uint8> f = sig;
        f.insert(f.end(), {(uint8)(len >> 24), (uint8)(len >> 16), (uint8)(len >> 8), (uint8)len, 'I', 'H', 'D', 'R', 0, 0, 0, 0});
        EXPECT_EQ(Decode(*dec, f), kPNGErrDamagedChunk) << len;
    }
}

TEST(PNGDecoder, PaletteIndicesWithoutAnEntryAreBlack) {
    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    ASSERT_EQ(Decode(*dec, Fixture("palette_short.png")), kPNGErrNone);
    // Four pixels: (10, 20, 30), (40, 50, 60), then two whose index has no palette entry. These
    // come out black and the decode still succeeds.
    EXPECT_EQ(RGBHex(dec->GetFrameBuffer()), "0a141e28323c000000000000");
}

TEST(PNGDecoder, BitFlipsAndTruncations) {
    if (!QVTestHavePython())
        GTEST_SKIP() << QV_PYTHON3 << " is not available";
    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    for (const char* name : {"rgba8.png", "palette2.png"}) {
        SCOPED_TRACE(name);
        QVTestTempDir dir("qvpngmut");
        ASSERT_TRUE(dir.ok());
        std::string out;
        ASSERT_EQ(QVTestRunPython("png_mutations.py", "'" + QVTestPixmapData(std::string("png/") + name) + "' '" + (dir / "") + "'",
                                  &out),
                  0)
            << out;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
            const std::string file = entry.path().filename().string();
            // The script puts the expected error code after the last underscore of each file name;
            // stoi stops at the first character that is not a digit.
            const int code = std::stoi(file.substr(file.rfind('_') + 1));
            const std::vector<uint8> data = QVTestReadFile(entry.path().string());
            EXPECT_EQ((int)dec->Decode(data.data(), (uint32)data.size()), code) << file;
            ++files;
        }
        // Without this, a script that wrote nothing would let the loop pass unnoticed.
        EXPECT_GT(files, 100);
    }
}

TEST(PNGDecoder, TheAlphaFlagComesFromTheHeaderBeforeDecompression) {
    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    std::vector<uint8> f = Fixture("rgba8.png");
    // Break the Adler-32 at the end of the image data, fixing the chunk's CRC.
    const size_t idat = 8 + 25;
    const uint32 len = (uint32)f[idat] << 24 | f[idat + 1] << 16 | f[idat + 2] << 8 | f[idat + 3];
    ASSERT_EQ(std::string((const char*)&f[idat + 4], 4), "IDAT");
    // The last data byte belongs to the Adler-32 only if this one IDAT chunk holds the whole zlib
    // stream, so the fixture must not split it.
    f[idat + 8 + len - 1] ^= 1;
    // A chunk's CRC covers its type and data but not its length, hence len + 4 bytes from the type
    // on. With it corrected, the error must come from the decompressed data.
    const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, &f[idat + 4], len + 4);
    for (int i = 0; i < 4; ++i)
        f[idat + 8 + len + i] = (uint8)(crc >> (24 - 8 * i));
    EXPECT_EQ(Decode(*dec, f), kPNGErrChecksum);
    EXPECT_TRUE(dec->IsAlphaPresent());
    EXPECT_EQ(Decode(*dec, Fixture("rgb8.png")), kPNGErrNone);
    EXPECT_FALSE(dec->IsAlphaPresent());
}

TEST(PNGDecoder, HeaderProbe) {
    const std::vector<uint8> rgba = Fixture("rgba8.png");
    int w = 0, h = 0;
    bool alpha = false;
    // The probe needs 29 bytes: signature 8, length 4, type 4 and header data 13. One byte less is
    // refused.
    EXPECT_FALSE(KQDecodePNGHeader(rgba.data(), 28, w, h, alpha));
    std::vector<uint8> head(rgba.begin(), rgba.begin() + 29);
    head[28] ^= 0xFF;  // inside the CRC, which the probe does not check
    ASSERT_TRUE(KQDecodePNGHeader(head.data(), 29, w, h, alpha));
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 7);
    EXPECT_TRUE(alpha);
    const std::vector<uint8> la = Fixture("la8.png"), grey = Fixture("grey8.png");
    ASSERT_TRUE(KQDecodePNGHeader(la.data(), 29, w, h, alpha));
    EXPECT_TRUE(alpha);
    // alpha is still true from the previous call, so the check below also proves that the probe
    // writes false.
    ASSERT_TRUE(KQDecodePNGHeader(grey.data(), (uint32)grey.size(), w, h, alpha));
    EXPECT_FALSE(alpha);
    head[12] = 'X';  // not IHDR first
    EXPECT_FALSE(KQDecodePNGHeader(head.data(), 29, w, h, alpha));
}

TEST(PNGDecoder, ErrorMessages) {
    EXPECT_STREQ(PNGGetErrorString(kPNGErrNone), "No error.");
    EXPECT_STREQ(PNGGetErrorString(kPNGErrChecksum), "A chunk in the PNG file is corrupted (bad checksum).");
    EXPECT_STREQ(PNGGetErrorString(kPNGErrUnsupportedMode),
                 "The PNG file appears to be valid, but uses an encoding mode that is not supported.");
    EXPECT_STREQ(PNGGetErrorString((PNGDecodeError)11), "?");
    EXPECT_STREQ(PNGGetErrorString((PNGDecodeError)14), "?");
}

TEST(PNGDecoder, ReadsWhatTheEncoderWrites) {
    std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());
    std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    for (int size : {1, 17, 336}) {
        KQPixmapBuffer px;
        // Heights come out as 1, 13 and 241, so the smallest picture is a single pixel.
        px.init(size, size * 5 / 7 + 1, kKQPixmapFormat_RGB888);
        // Sized by pitch rather than width, because the fill below indexes it with y * pitch + x.
        const std::vector<uint8> noise = QVTestMakeBytes((size_t)px.pitch * px.height, (uint32)size);
        // x counts bytes, not pixels: roughly the left third of each row is a smooth gradient and
        // the rest noise, giving the encoder both kinds of data in one row.
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < 3 * px.width; ++x)
                QVTestRow(px, y)[x] = x > size ? noise[y * px.pitch + x] : (uint8)(x / 3 + y);
        for (bool quick : {false, true}) {
            const void* data;
            uint32 n;
            enc->Encode(px, data, n, quick);
            ASSERT_EQ(dec->Decode(data, n), kPNGErrNone);
            const KQPixmap& out = dec->GetFrameBuffer();
            // Format and size are fatal checks because the row comparison would read outside a
            // smaller image.
            ASSERT_EQ(out.format, kKQPixmapFormat_RGB888);
            ASSERT_EQ(out.width, px.width);
            ASSERT_EQ(out.height, px.height);
            // Only the 3 * width pixel bytes are compared; padding up to the pitch is not part of
            // the picture.
            for (int y = 0; y < px.height; ++y)
                ASSERT_EQ(memcmp(QVTestRow(out, y), QVTestRow(px, y), 3 * px.width), 0) << y;
        }
    }
}

}  // namespace pngdecoder_test
