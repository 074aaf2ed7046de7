#include <core/imagefile.h>

#include <base/exception.h>
#include <pixmap/pixmap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imagefile_test {

// Writes PNG (RGB, RGBA, palette) and BMP files with the pixel formula px(x, y), and decodes
// ours.png to ours.rgb (width, height, then RGB rows) with its own inflate-and-unfilter.
constexpr const char* kPythonScript = R"PY(
import os, struct, sys, zlib
d = sys.argv[1]
def px(x, y): return ((x * 50 + 7) & 255, (y * 90 + 11) & 255, (x * 13 + y * 31) & 255)
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
def png(name, w, h, ctype, rows, plte=None):
    s = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, ctype, 0, 0, 0))
    if plte: s += chunk(b'PLTE', plte)
    s += chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows), 9)) + chunk(b'IEND', b'')
    open(os.path.join(d, name), 'wb').write(s)
W, H = 5, 3
png('rgb.png', W, H, 2, [bytes(c for x in range(W) for c in px(x, y)) for y in range(H)])
png('rgba.png', W, H, 6, [bytes(c for x in range(W) for c in px(x, y) + ((x * 60 + y) & 255,)) for y in range(H)])
png('pal.png', W, H, 3, [bytes((x + y * W) % 16 for x in range(W)) for y in range(H)],
    b''.join(bytes(px(i, i)) for i in range(16)))
pad = b'\0' * ((4 - W * 3 % 4) % 4)
pix = b''.join(bytes(c for x in range(W) for c in px(x, y)[::-1]) + pad for y in reversed(range(H)))
open(os.path.join(d, 'rgb.bmp'), 'wb').write(struct.pack('<2sIHHI', b'BM', 54 + len(pix), 0, 0, 54) +
    struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(pix), 2835, 2835, 0, 0) + pix)

s = open(os.path.join(d, 'ours.png'), 'rb').read()
assert s[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(s):
    n, t = struct.unpack('>I4s', s[pos:pos + 8])
    body = s[pos + 8:pos + 8 + n]
    assert zlib.crc32(t + body) & 0xffffffff == struct.unpack('>I', s[pos + 8 + n:pos + 12 + n])[0]
    if t == b'IHDR': w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    pos += 12 + n
assert depth == 8 and ctype == 2 and interlace == 0
raw, stride, prev, out = zlib.decompress(idat), w * 3, bytearray(w * 3), bytearray()
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line
    prev = line
open(os.path.join(d, 'ours.rgb'), 'wb').write(struct.pack('<II', w, h) + bytes(out))
print('ok')
)PY";

struct RGB {
    uint8 r, g, b;
    bool operator==(const RGB&) const = default;
};

RGB OutsidePixel(int x, int y) {
    return {(uint8)(x * 50 + 7), (uint8)(y * 90 + 11), (uint8)(x * 13 + y * 31)};
}

// A pattern that differs in every channel, row and column.
RGB Pattern(int x, int y) {
    return {(uint8)(x * 7 + y), (uint8)(y * 11 + 3), (uint8)(x * y + 5)};
}

void FillPattern(KQPixmapBuffer& px, int w, int h, int format) {
    px.init(w, h, format);
    const int bpp = format == kKQPixmapFormat_RGB888 ? 3 : 4;
    for (int y = 0; y < h; ++y) {
        uint8* row = (uint8*)px.data + y * px.pitch;
        for (int x = 0; x < w; ++x) {
            const RGB c = Pattern(x, y);
            uint8* p = row + x * bpp;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            if (bpp == 4)
                p[3] = 0x5A;
        }
    }
}

RGB PixelAt(const KQPixmap& px, int x, int y) {
    const uint8* p = (const uint8*)px.data + y * px.pitch + x * 4;
    return {p[2], p[1], p[0]};
}

uint8 AlphaAt(const KQPixmap& px, int x, int y) {
    return ((const uint8*)px.data + y * px.pitch + x * 4)[3];
}

std::vector<uint8> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class ImageFile : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = testing::TempDir() + "imagefile_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl + "/";
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

template<class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "no exception";
}

TEST_F(ImageFile, SaveAndLoadBack) {
    for (int format : {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_RGB888}) {
        KQPixmapBuffer src;
        FillPattern(src, 37, 23, format);

        // A name outside ASCII checks the path's way to the file system.
        const std::string u8 = dir + "saved_\xC3\xA9.png";
        const std::wstring w = Wide(dir) + L"saved_\u00E9.png";
        QVSaveFrame(src, w.c_str());

        KQPixmapBuffer fromFile, fromMemory;
        QVLoadFrame(fromFile, w.c_str());
        const std::vector<uint8> bytes = ReadFile(u8);
        QVLoadFrameFromMemory(fromMemory, bytes.data(), bytes.size());

        for (const KQPixmapBuffer* px : {&fromFile, &fromMemory}) {
            ASSERT_EQ(px->format, kKQPixmapFormat_XRGB8888);
            ASSERT_EQ(px->width, 37);
            ASSERT_EQ(px->height, 23);
            for (int y = 0; y < 23; ++y) {
                for (int x = 0; x < 37; ++x) {
                    ASSERT_EQ(PixelAt(*px, x, y), Pattern(x, y)) << format << " " << x << "," << y;
                    ASSERT_EQ(AlphaAt(*px, x, y), 0xFF);
                }
            }
        }
    }
}

// Images made by an outside writer load as written, and it reads the PNG we write.
TEST_F(ImageFile, ExchangesWithOutsideTool) {
    KQPixmapBuffer src;
    FillPattern(src, 19, 7, kKQPixmapFormat_XRGB8888);
    QVSaveFrame(src, Wide(dir + "ours.png").c_str());

    const std::string script = dir + "make_images.py";
    std::ofstream(script) << kPythonScript;
    const std::string cmd = "python3 '" + script + "' '" + dir + "' > /dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "python3 not available";

    const std::vector<uint8> ours = ReadFile(dir + "ours.rgb");
    ASSERT_EQ(ours.size(), 8u + 19 * 7 * 3);
    EXPECT_EQ(ours[0], 19);
    EXPECT_EQ(ours[4], 7);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 19; ++x) {
            const uint8* p = &ours[8 + (y * 19 + x) * 3];
            ASSERT_EQ((RGB{p[0], p[1], p[2]}), Pattern(x, y)) << x << "," << y;
        }
    }

    for (const char* name : {"rgb.png", "rgba.png", "pal.png", "rgb.bmp"}) {
        KQPixmapBuffer px;
        QVLoadFrame(px, Wide(dir + name).c_str());
        ASSERT_EQ(px.width, 5) << name;
        ASSERT_EQ(px.height, 3) << name;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool pal = !strcmp(name, "pal.png");
                const int i = (x + y * 5) % 16;
                EXPECT_EQ(PixelAt(px, x, y), pal ? OutsidePixel(i, i) : OutsidePixel(x, y)) << name << " " << x << "," << y;
                const uint8 alpha = !strcmp(name, "rgba.png") ? (uint8)(x * 60 + y) : 0xFF;
                EXPECT_EQ(AlphaAt(px, x, y), alpha) << name << " " << x << "," << y;
            }
        }
    }
}

TEST_F(ImageFile, Errors) {
    KQPixmapBuffer px;
    const uint8 junk[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    std::ofstream(dir + "junk.png").write((const char*)junk, sizeof junk);

    EXPECT_EQ(ErrorOf([&] { QVLoadFrameFromMemory(px, nullptr, 10); }), "Invalid image data.");
    EXPECT_EQ(ErrorOf([&] { QVLoadFrameFromMemory(px, junk, 0); }), "Invalid image data.");
    EXPECT_EQ(ErrorOf([&] { QVLoadFrameFromMemory(px, junk, (size_t)INT32_MAX + 1); }), "Invalid image data.");
    EXPECT_EQ(ErrorOf([&] { QVLoadFrameFromMemory(px, junk, sizeof junk); }).rfind("Unable to decode image: ", 0), 0u);

    EXPECT_EQ(ErrorOf([&] { QVLoadFrame(px, nullptr); }), "No filename.");
    const std::string missing = dir + "missing.png";
    EXPECT_EQ(ErrorOf([&] { QVLoadFrame(px, Wide(missing).c_str()); }).rfind("Cannot open " + missing + ": ", 0), 0u);
    const std::string junkPath = dir + "junk.png";
    EXPECT_EQ(ErrorOf([&] { QVLoadFrame(px, Wide(junkPath).c_str()); }).rfind("Unable to decode " + junkPath + ": ", 0), 0u);

    KQPixmapBuffer src;
    FillPattern(src, 4, 4, kKQPixmapFormat_XRGB8888);
    EXPECT_EQ(ErrorOf([&] { QVSaveFrame(src, nullptr); }), "No filename.");
    const std::string badDir = dir + "no/such/dir.png";
    EXPECT_EQ(ErrorOf([&] { QVSaveFrame(src, Wide(badDir).c_str()); }).rfind("Failed to save PNG " + badDir + ": ", 0), 0u);

    // A source the converter has no route from (ARGB8888) is refused instead of writing
    // undefined pixels.
    KQPixmapBuffer argb;
    argb.init(4, 4, kKQPixmapFormat_ARGB8888);
    const std::string argbPath = dir + "argb.png";
    EXPECT_EQ(ErrorOf([&] { QVSaveFrame(argb, Wide(argbPath).c_str()); }).rfind("Failed to save PNG " + argbPath + ": ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(argbPath));
}

TEST(ImageResources, AbsentResourcesDoNotDecode) {
    KQPixmapBuffer px;
    for (uint32 id : {143u, 110u, 225u, 999u})
        EXPECT_FALSE(QVLoadImageResource(id, px)) << id;
    EXPECT_EQ(px.format, kKQPixmapFormat_Null);
}

}  // namespace imagefile_test
