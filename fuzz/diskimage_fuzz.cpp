// libFuzzer target for disk image loading (QVLoadDiskImage over a memory stream).
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built core and base libraries into build-fuzz/diskimage_fuzz, seeded with the disk
// fixtures of the tests in build-fuzz/diskimage_corpus. Run:
//   build-fuzz/diskimage_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=200000 build-fuzz/diskimage_corpus
//
// The first input byte picks the name the bytes came from (bits 0-1: none, "x.atr", "x.xfd",
// "x.arc") and whether the image has a path (bit 2); the rest is the file. A loaded image is
// read sector by sector, its chains walked, and then edited (a phantom copy, a larger sector,
// a shrink and a growth, a new interleave), checking the store's invariants after each step.
// Any input must load or throw KQException without a fault, a leak or a huge allocation.
#include <media/disk/diskimagestore.h>

#include <base/exception.h>
#include <base/stream.h>

#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

void CheckChains(QVDiskImage& image) {
    Check(image.GetFreeList().Validate(image.GetData()));
    const uint32 count = image.GetVirtualSectorCount();
    std::vector<uint8> buffer(65536);
    for (uint32 v = 0; v < count; ++v) {
        QVDiskVirtualSectorInfo vs;
        image.GetVirtualSectorInfo(v, vs);
        uint32 n = 0;
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v)) {
            Check(image.IsValidPhysicalSector(e.mPhysicalSector));
            Check(e.mInfo.mOffset + (uint64)e.mInfo.mImageSize <= image.GetDataSize());
            image.ReadPhysicalSector(e.mPhysicalSector, buffer.data(), e.mInfo.mPhysicalSize);
            ++n;
        }
        Check(n == vs.mNumPhysSectors);
        Check(image.ReadVirtualSector(v, buffer.data(), (uint32)buffer.size()) <= 65535);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const wchar_t* const kNames[4] = {nullptr, L"x.atr", L"x.xfd", L"x.arc"};
    const wchar_t* name = kNames[data[0] & 3];
    const wchar_t* path = data[0] & 4 ? L"/fuzz/x.atr" : nullptr;

    KQMemoryStream stream(data + 1, (uint32)(size - 1));
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    try {
        image->Load(path, name, stream);
    } catch (const KQException&) {
        return 0;
    }

    CheckChains(*image);
    Check(!image->IsDirty());
    const uint32 count = image->GetVirtualSectorCount();
    if (!count)
        return 0;

    // Protected formats may leave sectors without copies: edit the first that has one.
    QVDiskVirtualSectorInfo vs{0, 0};
    for (uint32 v = 0; v < count && !vs.mNumPhysSectors; ++v)
        image->GetVirtualSectorInfo(v, vs);
    if (!vs.mNumPhysSectors)
        return 0;

    try {
        QVDiskPhysicalSectorInfo info;
        image->GetPhysicalSectorInfo(vs.mStartPhysSector, info);
        image->AddPhysicalSector(count - 1, info, true, data, size);
        std::vector<uint8> sector(info.mPhysicalSize, 0xA5);
        image->WritePhysicalSector(vs.mStartPhysSector, sector.data(), (uint32)sector.size(), 0xFF);
        CheckChains(*image);
        image->Resize(count / 2);
        CheckChains(*image);
        image->Resize(count / 2 + 3);
        image->Reinterleave(kQVDiskInterleave_Default);
        CheckChains(*image);
    } catch (const KQException&) {
    }
    return 0;
}
