// The PNG and PDF writers of rendered pages: the PNG's exact bytes for one white pixel, its
// stored-block split (tests/frontend/automation/pngmodel.py walks the blocks), pngcheck and
// python3-png decoding a rendered page back to the frame buffer; the PDF's objects and cross
// references, checked by qpdf, pdfinfo and pdftotext and rendered by pdftocairo against the 300 DPI
// PNG export; and writes that fail (a folder that does not exist, a file size limit) returning
// false without leaving a partial file.
#include <frontend/debugger/printout/printoutexport.h>
#include <frontend/debugger/printout/printoutrender.h>

#include "printoutfixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace printoutexport_test {

using namespace printout_fixture;

std::string Text(const std::vector<uint8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool HaveTool(const char* name) { return QVTestRunCommand(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

// The model reader's summary ("WxH BLOCKS") and the pixels it decoded.
std::string ReadPng(const QVTestTempDir& dir, const std::string& path, std::vector<uint8>& rgb) {
    std::string text;
    const std::string out = dir / "model.rgb";
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/../../automation/pngmodel.py " + path + " " + out + " 2>&1",
                               &text),
              0)
        << text;
    rgb = QVTestReadFile(out);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(PrinterExportPng, OneWhitePixel) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const uint32 white = 0x00FFFFFF;  // the alpha byte is not written
    const std::string path = dir / "white.png";
    ASSERT_TRUE(SaveFramebufferAsPNG(&white, 1, 1, path.c_str()));
    const std::vector<uint8> file = QVTestReadFile(path);
    ASSERT_EQ(file.size(), 8u + 25 + 12 + 15 + 12);
    const uint8 head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                          0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,  0};
    EXPECT_EQ(memcmp(file.data(), head, sizeof head), 0);
    const uint8 idat[] = {0,    0,    0,    15,   'I',  'D',  'A',  'T',  0x78, 0x01, 0x01, 0x04,
                          0x00, 0xFB, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x05, 0xFE, 0x02, 0xFE};
    EXPECT_EQ(memcmp(file.data() + 33, idat, sizeof idat), 0);
    const uint8 iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(memcmp(file.data() + file.size() - 12, iend, sizeof iend), 0);
    std::vector<uint8> rgb;
    EXPECT_EQ(ReadPng(dir, path, rgb), "1x1 1");  // the checksums, by python's zlib
}

TEST(PrinterExportPng, StoredBlocksAndRenderedPage) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        int mWidth, mHeight;
        const char* mpRead;
    };
    const Case cases[] = {
        {1456, 15, "1456x15 1"},  // 15 x 4369 = 65,535 raw bytes: one final block
        {1365, 16, "1365x16 2"},  // 16 x 4096 = 65,536: 65,535 and then 1
    };
    for (const Case& c : cases) {
        std::vector<uint32> pixels((size_t)c.mWidth * c.mHeight);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (uint32)(i * 2654435761u);
        const std::string path = dir / "blocks.png";
        ASSERT_TRUE(SaveFramebufferAsPNG(pixels.data(), c.mWidth, c.mHeight, path.c_str()));
        std::vector<uint8> rgb;
        EXPECT_EQ(ReadPng(dir, path, rgb), c.mpRead);
        ASSERT_EQ(rgb.size(), pixels.size() * 3);
        EXPECT_EQ(rgb[3 * 1000], (uint8)(pixels[1000] >> 16));
        EXPECT_EQ(rgb.back(), (uint8)pixels.back());
    }

    // A rendered page, read by pngcheck and by python3-png.
    Printout printout(MixedScene());
    std::vector<uint32> page;
    int w = 0, h = 0;
    RenderPrinterPage(printout.Output(), 96.0f, 0.28f, 215.9f, page, w, h);
    ASSERT_GT(w * h, 0);
    const std::string path = dir / "page.png", rgbPath = dir / "page.rgb";
    ASSERT_TRUE(SaveFramebufferAsPNG(page.data(), w, h, path.c_str()));
    std::string check;
    EXPECT_EQ(QVTestRunCommand("pngcheck -v " + path + " 2>&1", &check), 0) << check;
    EXPECT_NE(check.find("chunk IDAT"), std::string::npos) << check;
    std::string text;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import png,sys; w,h,rows,info=png.Reader(filename='" +
                                   path + "').asRGB8(); open('" + rgbPath +
                                   "','wb').write(b''.join(bytes(r) for r in rows)); print(w,h)\" 2>&1",
                               &text),
              0)
        << text;
    EXPECT_EQ(text, std::to_string(w) + " " + std::to_string(h) + "\n");
    const std::vector<uint8> rgb = QVTestReadFile(rgbPath);
    ASSERT_EQ(rgb.size(), page.size() * 3);
    size_t wrong = 0;
    for (size_t i = 0; i < page.size(); ++i)
        wrong += rgb[3 * i] != (uint8)(page[i] >> 16) || rgb[3 * i + 1] != (uint8)(page[i] >> 8) ||
                 rgb[3 * i + 2] != (uint8)page[i];
    EXPECT_EQ(wrong, 0u);
}

// The byte offsets the cross-reference table lists, and the trailer's startxref.
TEST(PrinterExportPdf, ObjectsAndCrossReferences) {
    const uint32 pixels[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    std::string pdf;
    EncodePrinterPagePdf(pixels, 3, 2, 10.0f, 20.0f, pdf);
    ASSERT_EQ(pdf.compare(0, 15, "%PDF-1.4\n%\x80\x80\x80\x80\n"), 0);
    EXPECT_NE(pdf.find("/MediaBox [0 0 28.35 56.69]"), std::string::npos);
    const std::string content = "q 28.35 0 0 56.69 0 0 cm /Im0 Do Q";
    EXPECT_NE(pdf.find("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"),
              std::string::npos);
    const std::string image = "/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 18 >>\nstream\n";
    const size_t at = pdf.find(image);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(pdf.compare(at + image.size(), 18, std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF\0\0\0\x80\x80\x80", 18)), 0);
    const size_t xref = pdf.find("xref\n0 6\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    for (int i = 1; i <= 5; ++i) {
        const size_t entry = xref + 29 + 20 * (i - 1);
        const long offset = std::stol(pdf.substr(entry, 10));
        EXPECT_EQ(pdf.substr(entry + 10, 10), " 00000 n \n");
        EXPECT_EQ(pdf.compare((size_t)offset, 8, std::to_string(i) + " 0 obj\n"), 0) << i;
        EXPECT_EQ(offset == 15 || pdf[(size_t)offset - 1] == '\n', true);
    }
    const std::string tail = "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(pdf.substr(pdf.size() - tail.size()), tail);
}

TEST(PrinterExportPdf, RealToolsReadThePage) {
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo") || !HaveTool("pdftocairo") || !HaveTool("pdftotext"))
        GTEST_SKIP() << "qpdf or poppler-utils missing (scripts/setup.sh installs them)";
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    // One inch by one inch, so that 300 DPI is 300 x 300 pixels both ways: the lowest pin of the
    // line is 25.4 - 8 (margin) - 0.28 (radius) mm down.
    Scene s{{25.4f, 8.0f, 0.28f, 0.44704f, true, 7}, {}, {}};
    s.mLines = {{17.12f - 6 * 0.44704f, {{2.0f, 0x7F}, {2.3f, 0x49}, {20.0f, 0x7F}}}};
    s.mStrokes = {{0x400000, 3.0f, 3.0f, 22.0f, 12.0f}, {0x000040, 22.0f, 3.0f, 3.0f, 12.0f}};
    Printout printout(s);
    const KQRect<float> page = PrinterPageRect(printout.Output());
    std::vector<uint32> pixels;
    int w = 0, h = 0;
    RenderPrinterPage(printout.Output(), 300.0f, 0.28f, 25.4f, pixels, w, h);
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 300);
    const std::string pdf = dir / "page.pdf", png = dir / "page.png";
    ASSERT_TRUE(SaveFramebufferAsPDF(pixels.data(), w, h, page.width(), page.height(), pdf.c_str()));
    ASSERT_TRUE(SaveFramebufferAsPNG(pixels.data(), w, h, png.c_str()));

    std::string out;
    EXPECT_EQ(QVTestRunCommand("qpdf --check " + pdf + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;  // qpdf warns when it repairs offsets
    out.clear();
    EXPECT_EQ(QVTestRunCommand("pdfinfo " + pdf + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Pages:           1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Page size:       72 x 72 pts"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(QVTestRunCommand("pdftotext " + pdf + " - 2>&1", &out), 0);
    EXPECT_EQ(out.find_first_not_of("\f\n "), std::string::npos) << out;

    // Poppler's Cairo back end draws the image pixel for pixel at 300 DPI; its Splash back end
    // (pdftoppm) smooths images even at their own size.
    ASSERT_EQ(QVTestRunCommand("pdftocairo -r 300 -png -singlefile " + pdf + " " + (dir / "poppler") + " 2>&1", &out), 0)
        << out;
    out.clear();
    const std::string compare =
        std::string(QV_PYTHON3) +
        " -c \"import numpy as np; from PIL import Image; a=np.asarray(Image.open('" + (dir / "poppler.png") +
        "').convert('RGB'),dtype=int); b=np.asarray(Image.open('" + png +
        "').convert('RGB'),dtype=int); print(a.shape==b.shape and int(abs(a-b).max()), int((b<128).sum()))\"";
    ASSERT_EQ(QVTestRunCommand(compare + " 2>&1", &out), 0) << out;
    int worst = -1, dark = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%d %d", &worst, &dark), 2) << out;
    EXPECT_GE(worst, 0) << "sizes differ";
    EXPECT_LE(worst, 1);
    EXPECT_GT(dark, 1000);  // the page has ink to compare
}

TEST(PrinterExportFailure, NothingHalfWritten) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<uint32> pixels(400 * 300, 0xFFFFFFFF);
    EXPECT_FALSE(SaveFramebufferAsPNG(pixels.data(), 400, 300, (dir / "missing/page.png").c_str()));
    EXPECT_FALSE(SaveFramebufferAsPDF(pixels.data(), 400, 300, 10, 10, (dir / "missing/page.pdf").c_str()));

    // A full disk: the file size limit makes the write fail part way.
    const std::string png = dir / "page.png", pdf = dir / "page.pdf";
    for (const std::string& path : {png, pdf}) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("earlier", f);
        fclose(f);
    }
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool pngSaved = SaveFramebufferAsPNG(pixels.data(), 400, 300, png.c_str());
    const bool pdfSaved = SaveFramebufferAsPDF(pixels.data(), 400, 300, 10, 10, pdf.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(pngSaved);
    EXPECT_FALSE(pdfSaved);
    EXPECT_EQ(Text(QVTestReadFile(png)), "earlier");
    EXPECT_EQ(Text(QVTestReadFile(pdf)), "earlier");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / ""))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary file left behind

    // With room again the same saves succeed.
    EXPECT_TRUE(SaveFramebufferAsPNG(pixels.data(), 400, 300, png.c_str()));
    EXPECT_EQ(QVTestReadFile(png).size(), 8u + 25 + 12 + 2 + 300 * 1201 + 5 * 6 + 4 + 12);
}

}  // namespace printoutexport_test
