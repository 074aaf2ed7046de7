// Reference converters involving YCbCr: the packed formats UYVY, YUYV and XVYU and the luma
// format Y8, among themselves and against the four RGB formats; and the planar formats YUV444,
// YUV422, YUV420, YUV422C and YUV420C from and to the RGB and packed 4:2:2 formats, and among
// themselves and Y8.
//
// Arithmetic: Rec. 601, limited range (luma 16-235, chroma 16-240 around 128). YCbCr to RGB goes
// through lookup tables rounded to the nearest integer; RGB to YCbCr is unsigned 32-bit integer
// arithmetic on the source's own channel widths. In 4:2:2 and 4:2:0 the chroma sits on the even
// luma columns (co-sited) and, for 4:2:0, between two luma rows; the C formats centre it between
// two columns as well.
#pragma once

#include <pixmap/pixmap.h>

#include <cstddef>

// Packed converters: (dst, dstPitch, src, srcPitch, w, h), w and h at least 1.
//
// XVYU to 4:2:2 filters each chroma pair (1 2 1) / 4 around the even pixel; an odd width's
// last block takes its pixel unfiltered. 4:2:2 to RGB gives an odd pixel the average of the
// chroma terms of its block and the next. A packed source leaves the top byte of XRGB8888
// pixels as it was; Y8 writes it as 0.
void KQPixmapBlt_XVYU_to_UYVY_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XVYU_to_YUYV_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
// Both directions.
void KQPixmapBlt_UYVY_to_YUYV_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_UYVY_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_YUYV_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_UYVY_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_YUYV_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_UYVY_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_UYVY_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_UYVY_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_UYVY_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_YUYV_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_YUYV_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_YUYV_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_YUYV_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_Y8_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
// XVYU gets Cb, Y, Cr, 0.
void KQPixmapBlt_XRGB1555_to_XVYU_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB565_to_XVYU_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB888_to_XVYU_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB8888_to_XVYU_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB1555_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB565_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB888_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB8888_to_Y8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);

// Planar blit functions: the top-left w x h pixels of src into dst (both at least that large).
// Decode: a planar source into XRGB1555, RGB565, RGB888, XRGB8888, UYVY or YUYV. Encode: the
// reverse. Convert: among the planar formats and Y8. Scratch rows come from the heap; running
// out of memory throws KQAllocationFailedException.
void KQPixmapBlt_YUVPlanar_decode_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);
void KQPixmapBlt_YUVPlanar_encode_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);
void KQPixmapBlt_YUVPlanar_convert_reference(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);

// Span converters of the decoder: (dst, Y, Cb, Cr, width in pixels); chroma rows at full width
// for RGB, at ceil(width / 2) for the 4:2:2 packers (an odd width repeats the last luma).
void KQYCbCrToXRGB1555Span(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);
void KQYCbCrToRGB565Span(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);
void KQYCbCrToRGB888Span(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);
void KQYCbCrToXRGB8888Span(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);
void KQYCbCrToUYVYSpan(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);
void KQYCbCrToYUYVSpan(void* dst, const uint8* y, const uint8* cb, const uint8* cr, uint32 w);

// Row splitters of the encoder: (Y, Cb, Cr, source row, width in pixels); RGB sources give
// full-width chroma, the packed ones their ceil(width / 2) samples as they are.
void ConvertRGB15ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);
void ConvertRGB16ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);
void ConvertRGB24ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);
void ConvertRGB32ToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);
void ConvertUYVYToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);
void ConvertYUYVToYUVPlanar(uint8* y, uint8* cb, uint8* cr, const void* src, uint32 w);

// One chroma plane between two planar formats, by their chroma shifts alone (where the samples
// sit is not looked at); w and h are the luma size.
void uvplaneblt(uint8* dst, ptrdiff_t dstPitch, int dstFormat, const uint8* src, ptrdiff_t srcPitch, int srcFormat,
                uint32 w, uint32 h);
