#include <pixmap/pixmap.h>

#include <base/exception.h>

#include <cstdlib>

// name, chunky, blockWidth, blockHeight, blockHeightShift, bytesPerBlock, chromaPlanes,
// chromaWidthShift, chromaHeightShift, bytesPerChromaSample, paletteEntries
const KQPixmapFormatInfo g_kqPixmapFormats[kKQPixmapFormatCount] = {
    {"null", false, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {"Pal1", true, 8, 1, 0, 1, 0, 0, 0, 0, 2},
    {"Pal2", true, 4, 1, 0, 1, 0, 0, 0, 0, 4},
    {"Pal4", true, 2, 1, 0, 1, 0, 0, 0, 0, 16},
    {"Pal8", false, 1, 1, 0, 1, 0, 0, 0, 0, 256},
    {"XRGB1555", false, 1, 1, 0, 2, 0, 0, 0, 0, 0},
    {"RGB565", false, 1, 1, 0, 2, 0, 0, 0, 0, 0},
    {"RGB888", false, 1, 1, 0, 3, 0, 0, 0, 0, 0},
    {"XRGB8888", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
    {"Y8", false, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {"UYVY", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"XVYU", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"YUV422C", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420C", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"YUV422_16F", false, 1, 1, 0, 2, 2, 1, 0, 2, 0},
    {"UYVY-709", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"NV12", false, 1, 1, 0, 1, 1, 1, 1, 2, 0},
    {"I8", false, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {"YUYV-709", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-709", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-709", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-709", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"UYVY-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-FR", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-FR", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-FR", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"UYVY-709-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUYV-709-FR", true, 2, 1, 0, 4, 0, 0, 0, 0, 0},
    {"YUV444-709-FR", false, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {"YUV422-709-FR", false, 1, 1, 0, 1, 2, 1, 0, 1, 0},
    {"YUV420-709-FR", false, 1, 1, 0, 1, 2, 1, 1, 1, 0},
    {"ARGB8888", false, 1, 1, 0, 4, 0, 0, 0, 0, 0},
};

const KQPixmapFormatInfo& KQPixmapGetInfo(sint32 format) {
    return g_kqPixmapFormats[(uint32)format < (uint32)kKQPixmapFormatCount ? format : 0];
}

KQPixmapBuffer::KQPixmapBuffer() : KQPixmap{} {}

KQPixmapBuffer::~KQPixmapBuffer() { FreeStorage(); }

void KQPixmapBuffer::FreeStorage() {
    free(mpStorage);
    mpStorage = nullptr;
    mStorageSize = 0;
}

void KQPixmapBuffer::init(int w, int h, int fmt) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(fmt);

    const sint64 blocksPerRow = ((sint64)w + info.blockWidth - 1) / info.blockWidth;
    const sint64 rowPitch = (blocksPerRow * info.bytesPerBlock + 15) & ~(sint64)15;
    // Rounded up, also for odd sizes: the negation of the negated size shifted right.
    const sint64 chromaW = -(-(sint64)w >> info.chromaWidthShift);
    const sint64 chromaH = -(-(sint64)h >> info.chromaHeightShift);
    const sint64 chromaPitch = (chromaW * info.bytesPerChromaSample + 15) & ~(sint64)15;

    const sint64 plane1 = rowPitch * h;
    const sint64 chromaPlane = info.chromaPlanes ? chromaPitch * chromaH : 0;
    const sint64 total = plane1 + info.chromaPlanes * chromaPlane + info.paletteEntries * 4;

    // Storage sizes are 32-bit quantities; negative sizes come from negative dimensions.
    if (w < 0 || h < 0 || total < 0 || total >= 0x100000000ll)
        throw KQAllocationFailedException();

    if ((size_t)total != mStorageSize || !mpStorage) {
        FreeStorage();
        format = kKQPixmapFormat_Null;
        data = nullptr;
        mpStorage = (uint8*)malloc((size_t)total + 15);
        if (!mpStorage)
            throw KQAllocationFailedException((size_t)total + 15);
        mStorageSize = (size_t)total;
    }

    uint8* base = (uint8*)(((uintptr_t)mpStorage + 15) & ~(uintptr_t)15);
    data = base;
    pitch = (ptrdiff_t)rowPitch;
    palette = nullptr;
    data2 = nullptr;
    pitch2 = 0;
    data3 = nullptr;
    pitch3 = 0;
    width = w;
    height = h;
    format = fmt;

    uint8* next = base + plane1;
    if (info.chromaPlanes >= 1) {
        data2 = next;
        pitch2 = (ptrdiff_t)chromaPitch;
        next += chromaPlane;
    }
    if (info.chromaPlanes >= 2) {
        data3 = next;
        pitch3 = (ptrdiff_t)chromaPitch;
        next += chromaPlane;
    }
    if (info.paletteEntries)
        palette = (const uint32*)next;
}
