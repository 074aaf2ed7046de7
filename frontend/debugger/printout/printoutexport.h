// Writers of rendered print-out pages: PNG (uncompressed Deflate blocks) and PDF (one page, the
// picture embedded uncompressed). Pixels are width x height 0xAARRGGBB values from the top row;
// the alpha byte is ignored. The file is replaced whole: a failed write (a full disk, a path that
// cannot be opened) returns false and leaves no partial file and any earlier file as it was.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

bool SaveFramebufferAsPNG(const uint32* pixels, int width, int height, const char* path);
// The page is pageWidthMM x pageHeightMM; the picture fills it.
bool SaveFramebufferAsPDF(const uint32* pixels, int width, int height, float pageWidthMM, float pageHeightMM,
                          const char* path);

// The PDF file's bytes.
void EncodePrinterPagePdf(const uint32* pixels, int width, int height, float pageWidthMM, float pageHeightMM,
                          std::string& out);

// Appends printf-style text (at most 511 bytes).
[[gnu::format(printf, 2, 3)]] void PrinterAppendFormat(std::string& out, const char* fmt, ...);

// Puts bytes in place of the file at path (UTF-8); false, with the file as it was, on failure.
bool WritePrinterExportFile(const char* path, const void* data, size_t length);
