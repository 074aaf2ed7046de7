// The bridge's PNG writer against an independent reader (pngmodel.py: Python's zlib for the
// checksums and the inflate, the stored blocks walked one by one) and pngcheck, on frames whose
// raw image fills one stored block exactly, one whose raw image is one byte longer, and one a
// pixel wider.
#include <frontend/automation/bridgepng.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace bridgepng_test {

using namespace QVBridge;

std::vector<uint32> Pattern(uint32 width, uint32 height) {
    std::vector<uint32> pixels((size_t)width * height);
    uint32 state = width * 7919u + height;
    for (uint32& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = state;  // the top byte is noise the writer must ignore
    }
    return pixels;
}

// Runs the reader on the file; its stdout ("WxH BLOCKS") or the failure it printed.
std::string ReadBack(const QVTestTempDir& dir, const std::vector<uint8>& png, std::vector<uint8>& rgb) {
    const std::string path = dir / "f.png", out = dir / "f.rgb";
    std::ofstream(path, std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
    std::string text;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/pngmodel.py " + path + " " + out + " 2>&1",
                                        &text);
    EXPECT_EQ(status, 0) << text;
    rgb = QVTestReadFile(out);
    std::string check;
    EXPECT_EQ(QVTestRunCommand("pngcheck -q " + path + " 2>&1", &check), 0) << check;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(BridgePng, StoredBlocksDecodeToThePixels) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        uint32 mWidth, mHeight;
        const char* mpRead;  // the reader's summary: size and stored blocks
    };
    const Case cases[] = {
        {1456, 15, "1456x15 1"},    // raw image 15 x 4369 = 65,535 bytes: one final block
        {28, 771, "28x771 1"},      // 771 x 85 = 65,535
        {1457, 15, "1457x15 2"},    // a pixel wider: 65,580 bytes
        {1, 16384, "1x16384 2"},    // 65,536 bytes: the second block holds one byte
        {3, 1, "3x1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mWidth << "x" << c.mHeight);
        const std::vector<uint32> pixels = Pattern(c.mWidth, c.mHeight);
        std::vector<uint8> png;
        EncodePng(pixels.data(), c.mWidth, c.mHeight, png);
        const size_t raw = (size_t)c.mHeight * (1 + 3 * c.mWidth);
        const size_t zlib = 2 + raw + 5 * ((raw + 65534) / 65535) + 4;
        EXPECT_EQ(png.size(), 8 + 25 + (12 + zlib) + 12);
        EXPECT_EQ(PngFileSize(c.mWidth, c.mHeight), png.size());
        // Reserved exactly once: the vector never grew past the file.
        EXPECT_EQ(png.capacity(), png.size());
        std::vector<uint8> rgb;
        EXPECT_EQ(ReadBack(dir, png, rgb), c.mpRead);
        ASSERT_EQ(rgb.size(), pixels.size() * 3);
        size_t wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            wrong += rgb[3 * i] != (uint8)(pixels[i] >> 16) || rgb[3 * i + 1] != (uint8)(pixels[i] >> 8) ||
                     rgb[3 * i + 2] != (uint8)pixels[i];
        EXPECT_EQ(wrong, 0u);
    }
}

// The chunk writer and the checksum against known values: CRC-32 of "123456789" is cbf43926, and
// IEND's chunk is the same in every PNG file.
TEST(BridgePng, ChunksAndChecksums) {
    EXPECT_EQ(PngCrc32((const uint8*)"123456789", 9), 0xCBF43926u);
    EXPECT_EQ(PngCrc32((const uint8*)"56789", 5, PngCrc32((const uint8*)"1234", 4)), 0xCBF43926u);
    std::vector<uint8> out = {0xAA};
    PngWriteChunk(out, "IEND", nullptr, 0);
    EXPECT_EQ(out, (std::vector<uint8>{0xAA, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    out.clear();
    PngWriteBE32(out, 0x01020304);
    EXPECT_EQ(out, (std::vector<uint8>{1, 2, 3, 4}));
}

}  // namespace bridgepng_test
