#include <pixmap/pixmapgen.h>

#include <base/cpufeatures.h>

#include <cstdint>
#include <cstring>

void KQPixmapGenWindowBased::AddWindowRequest(int minDY, int maxDY) {
    if (mWindowMinDY > minDY)
        mWindowMinDY = minDY;
    if (mWindowMaxDY < maxDY)
        mWindowMaxDY = maxDY;
}

void KQPixmapGenWindowBased::StartWindow(size_t rowBytes, int rowsPerEntry) {
    const sint64 span = (sint64)mWindowMaxDY - mWindowMinDY + 1;
    if (span > INT32_MAX)
        kqallocator_base::throw_oom();
    mWindowSize = span < 1 ? 1 : (sint32)span;  // one row when started without any request

    if (rowBytes > SIZE_MAX - 15)
        kqallocator_base::throw_oom();
    mWindowPitch = (ptrdiff_t)((rowBytes + 15) & ~(size_t)15);

    const size_t entryBytes = (size_t)mWindowPitch * (size_t)rowsPerEntry;
    const size_t size = (size_t)mWindowSize;
    if (entryBytes && size > SIZE_MAX / entryBytes)
        kqallocator_base::throw_oom();
    if (mWindow.size() < entryBytes * size)
        mWindow.resize(entryBytes * size);
    if (mWindowRows.size() < 2 * size)
        mWindowRows.resize(2 * size);

    for (size_t i = 0; i < size; ++i)
        mWindowRows[i] = mWindowRows[i + size] = mWindow.data() + i * entryBytes;

    mWindowIndex = 0;
    mWindowLastY = kNoRowCached;
    mWindowFirstY = kNoRowCached;
}

uint8* KQPixmapGenWindowBased::GetEntry(sint32 y) {
    sint32 d = y - mWindowLastY;
    if (d >= mWindowSize || y < mWindowFirstY) {
        mWindowLastY = y - 1;
        mWindowFirstY = y;
        d = 1;
    }
    if (d > 0) {
        while (d-- > 0) {
            ++mWindowLastY;
            Compute(mWindowRows[(size_t)mWindowIndex], mWindowLastY);
            if (++mWindowIndex >= mWindowSize)
                mWindowIndex = 0;
        }
        if (mWindowFirstY < mWindowLastY - mWindowSize + 1)
            mWindowFirstY = mWindowLastY - mWindowSize + 1;
    }
    return mWindowRows[(size_t)(mWindowSize + mWindowIndex - 1 + (y - mWindowLastY))];
}

const void* KQPixmapGenWindowBased::GetRow(sint32 y, uint32) { return GetEntry(y); }

void KQPixmapGenWindowBased::ProcessRow(void* dst, sint32 y) { Compute(dst, y); }

void KQPixmapGenWindowBasedOneSource::AddWindowRequest(int minDY, int maxDY) {
    KQPixmapGenWindowBased::AddWindowRequest(minDY, maxDY);
    mpSource->AddWindowRequest(minDY, maxDY);
}

void KQPixmapGenWindowBasedOneSource::InitSource(IKQPixmapGen* src, uint32 index, uint32 w, uint32 h) {
    mpSource = src;
    mSourceIndex = index;
    mSourceWidth = src->GetWidth((int)index);
    mSourceHeight = src->GetHeight((int)index);
    mWidth = w;
    mHeight = h;
}

void KQPixmapGenWindowBasedOneSourceSimple::Init(IKQPixmapGen* src, uint32 index) {
    InitSource(src, index, (uint32)src->GetWidth((int)index), (uint32)src->GetHeight((int)index));
    src->AddWindowRequest(0, 0);
}

void KQPixmapGenerate(void* dst, ptrdiff_t pitch, int rowBytes, int rows, IKQPixmapGen* gen, int index) {
    for (int y = 0; y < rows; ++y)
        memcpy((uint8*)dst + pitch * y, gen->GetRow(y, (uint32)index), (size_t)rowBytes);
    KQCPUCleanupExtensions();
}

void KQPixmapGenerateFast(void* dst, ptrdiff_t pitch, int rows, IKQPixmapGen* gen) {
    for (int y = 0; y < rows; ++y)
        gen->ProcessRow((uint8*)dst + pitch * y, y);
    KQCPUCleanupExtensions();
}
