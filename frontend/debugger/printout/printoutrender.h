// The software rasteriser of graphical print-outs: a white page on a grey surround, printed dots
// as anti-aliased discs and pen strokes as anti-aliased bands with round ends, into 32-bit
// 0xAARRGGBB pixels. It reads the print-out through its culling queries and never changes it;
// it needs nothing of the UI.
#pragma once

#include <base/rect.h>
#include <base/types.h>

#include <vector>

class QVPrinterGraphicalOutput;

// Which page point lies at the top left of pixel (0, 0), and the scale. Column c covers page x
// from originX + c * mmPerPixel to originX + (c + 1) * mmPerPixel; rows likewise.
struct PrinterViewTransform {
    float mOriginX = 0;
    float mOriginY = 0;
    float mPixelsPerMM = 1;
    float mMMPerPixel = 1;
};

constexpr uint32 kPrinterSurroundColour = 0xFF808080;
constexpr uint32 kPrinterPaperColour = 0xFFFFFFFF;
// The pixel count above which a whole-page render is scaled down (256 MiB of pixels).
constexpr double kPrinterPageMaxPixels = 67108864.0;
constexpr float kPrinterInchesPerMM = 0.03937008f;

// A print-out colour (linear light, 0..64 per channel) as an opaque sRGB screen colour.
uint32 PrinterScreenColour(uint32 linear);

// Renders the view into width x height pixels, every one of them written. The paper is
// pageWidth mm wide from x = 0, starts at y = 0 and has no lower edge.
void RenderPrinterOutput(const QVPrinterGraphicalOutput& output, const PrinterViewTransform& t, uint32* pixels,
                         uint32 width, uint32 height, float dotRadius, float pageWidth);

// The document's bounds in mm; a side shorter than 1 mm becomes 10 mm (a blank page is 10 x 10).
KQRect<float> PrinterPageRect(const QVPrinterGraphicalOutput& output);

// The size in pixels of the whole document at dpi (PrinterPageRect; at most 2^26 pixels,
// keeping the aspect); 0 x 0 when the page bounds give no pixel.
void PrinterPageSize(const QVPrinterGraphicalOutput& output, float dpi, int& width, int& height);

// Renders the whole document at dpi into pixels (resized to width x height). Nothing is
// rendered when the size is 0 x 0.
void RenderPrinterPage(const QVPrinterGraphicalOutput& output, float dpi, float dotRadius, float pageWidth,
                       std::vector<uint32>& pixels, int& width, int& height);
