// The PNG bytes come from the bridge's encoder (signature, IHDR for 8-bit RGB, one IDAT of stored
// blocks, IEND), so both write the same layout. The PDF is text around one raw RGB image; each
// cross-reference offset is where an "N 0 obj" line begins.
#include <frontend/debugger/printout/printoutexport.h>

#include <base/filereplace.h>
#include <base/text.h>
#include <frontend/automation/bridgepng.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Points per millimetre, 72 / 25.4: a 210 mm page is 595.28 points wide.
constexpr float kPointsPerMM = 2.8346457f;

}  // namespace

void PrinterAppendFormat(std::string& out, const char* fmt, ...) {
    char buffer[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs, which can exceed the buffer, so the count
    // is capped at 511. A negative result, an error, appends nothing.
    if (n > 0)
        out.append(buffer, (size_t)std::min<int>(n, (int)sizeof buffer - 1));
}

bool WritePrinterExportFile(const char* path, const void* data, size_t length) {
    if (!path || !*path)
        return false;
    try {
        const KQStringW wide = KQTextU8ToW(path, (int)strlen(path));
        KQSafeReplaceFile(wide.c_str(), [&](KQFileStream& stream) {
            const uint8* p = (const uint8*)data;
            size_t left = length;
            while (left) {
                // Writes at most 16 MiB at a time because the stream takes a signed 32-bit count:
                // 40 MiB goes out as 16, 16 and 8.
                const size_t n = left < ((size_t)1 << 24) ? left : ((size_t)1 << 24);
                stream.Write(p, (sint32)n);
                p += n;
                left -= n;
            }
        });
    } catch (const std::exception&) {
        // Failures while opening or writing arrive as exceptions and become a plain false for the
        // caller.
        return false;
    }
    return true;
}

bool SaveFramebufferAsPNG(const uint32* pixels, int width, int height, const char* path) {
    // Checked before the casts below, which would turn a negative size into a huge one.
    if (width <= 0 || height <= 0)
        return false;
    std::vector<uint8> png;
    QVBridge::EncodePng(pixels, (uint32)width, (uint32)height, png);
    return WritePrinterExportFile(path, png.data(), png.size());
}

void EncodePrinterPagePdf(const uint32* pixels, int width, int height, float pageWidthMM, float pageHeightMM,
                          std::string& out) {
    const size_t count = (size_t)width * (size_t)height;
    const float W = pageWidthMM * kPointsPerMM, H = pageHeightMM * kPointsPerMM;
    // Byte positions of objects 1 to 5, each taken just before its object is appended. Text
    // inserted earlier in the file afterwards would make them wrong.
    long offsets[5];

    out.clear();
    out.reserve(count * 3 + 1024);
    // The comment line of bytes above 127 tells file tools that the PDF holds binary data.
    out += "%PDF-1.4\n%\x80\x80\x80\x80\n";
    offsets[0] = (long)out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets[1] = (long)out.size();
    out += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    offsets[2] = (long)out.size();
    PrinterAppendFormat(out,
                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.2f %.2f] /Contents 4 0 R /Resources << "
                 "/XObject << /Im0 5 0 R >> >> >>\nendobj\n",
                 W, H);
    // Built before object 4 because its length is written ahead of the stream. The matrix
    // stretches the image's unit square over the whole page.
    std::string content;
    PrinterAppendFormat(content, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", W, H);
    offsets[3] = (long)out.size();
    PrinterAppendFormat(out, "4 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n", (int)content.size(),
                 content.c_str());
    offsets[4] = (long)out.size();
    PrinterAppendFormat(out,
                 "5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /Length %zu >>\nstream\n",
                 width, height, count * 3);
    const size_t image = out.size();
    out.resize(image + count * 3);
    // Taken after the resize, which may move the string's storage.
    char* p = out.data() + image;
    for (size_t i = 0; i < count; ++i, p += 3) {
        const uint32 c = pixels[i];
        // Red, green, blue order: 0xFF112233 becomes the bytes 11 22 33, and alpha is dropped.
        p[0] = (char)(uint8)(c >> 16);
        p[1] = (char)(uint8)(c >> 8);
        p[2] = (char)(uint8)c;
    }
    out += "\nendstream\nendobj\n";
    const long xref = (long)out.size();
    PrinterAppendFormat(out, "xref\n0 %d\n", 6);
    // Entry 0 heads the list of free objects. Readers seek by entry number, so each entry must be
    // exactly 20 bytes, including the space before the newline.
    out += "0000000000 65535 f \n";
    for (long offset : offsets)
        PrinterAppendFormat(out, "%010ld 00000 n \n", offset);
    // The size is 6 because it counts entry 0 as well as the five objects; readers start from the
    // table offset at the end.
    PrinterAppendFormat(out, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", 6, xref);
}

bool SaveFramebufferAsPDF(const uint32* pixels, int width, int height, float pageWidthMM, float pageHeightMM,
                          const char* path) {
    if (width <= 0 || height <= 0)
        return false;
    std::string pdf;
    EncodePrinterPagePdf(pixels, width, height, pageWidthMM, pageHeightMM, pdf);
    return WritePrinterExportFile(path, pdf.data(), pdf.size());
}
