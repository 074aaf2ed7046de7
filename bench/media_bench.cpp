// Disk image costs. Loads of ATR and XFD files of 720 and 65,535 sectors, plain and gzipped,
// against the floor of one read of the same file with its CRC-32 and SHA-256
// (BM_ReadFileCRCSHA_*: a load should cost at most 1.5 times that); reinterleaving and shrinking 65,535 sectors; and
// allocating and freeing sector data on an image fragmented into 32,768 holes.
#include <media/disk/diskimagestore.h>
#include <media/imageload.h>

#include <base/crc.h>
#include <base/file.h>
#include <base/sha256.h>
#include <base/text.h>
#include <base/vector.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Sector files written once into a folder of their own: ATR and XFD files of 720 and 65,535
// sectors of 128 bytes (XFD: 256 bytes at 65,535, as XFD holds no larger 128-byte disks by
// content), and gzipped copies.
const std::string& Folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/qvmediabenchXXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "");
    }();
    return dir;
}

std::string FilePath(const char* kind, uint32 sectors, bool gz) {
    const std::string path =
        Folder() + "/disk" + std::to_string(sectors) + "." + kind + (gz ? ".gz" : "");
    if (access(path.c_str(), R_OK) == 0)
        return path;

    const bool atr = kind[0] == 'a';
    const uint32 size = atr || sectors < 1000 ? 128 : 256;
    std::vector<uint8> data(atr ? 16 : 0);
    if (atr) {
        const uint32 paragraphs = sectors * size / 16;
        const uint8 header[16] = {0x96, 0x02, (uint8)paragraphs, (uint8)(paragraphs >> 8), (uint8)size, 0,
                                  (uint8)(paragraphs >> 16)};
        data.assign(header, header + 16);
    }
    uint32 x = 12345;
    for (uint64 i = 0; i < (uint64)sectors * size; ++i) {
        x = x * 1103515245u + 12345u;
        data.push_back((uint8)(x >> 16));
    }
    const std::string plain = Folder() + "/disk" + std::to_string(sectors) + "." + kind;
    if (FILE* f = fopen(plain.c_str(), "wb")) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    if (gz) {
        const std::string cmd = "gzip -kf " + plain;
        if (std::system(cmd.c_str()) != 0)
            return "";
    }
    return path;
}

KQStringW Wide(const std::string& s) {
    return KQTextU8ToW(s.c_str(), -1);
}

// The floor of a load: one read of the file, its CRC-32 and SHA-256.
void ReadFileCRCSHA(benchmark::State& state, const char* kind) {
    const KQStringW path = Wide(FilePath(kind, (uint32)state.range(0), false));
    int64 bytes = 0;
    for (auto _ : state) {
        KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        kqfastvector<uint8> data((size_t)file.size());
        file.read(data.data(), (int)data.size());
        KQCRCChecker crc(KQCRCTable::CRC32);
        crc.Init();
        crc.Process(data.data(), (int)data.size());
        benchmark::DoNotOptimize(crc.CRC());
        benchmark::DoNotOptimize(QVComputeChecksumSHA256(data.data(), data.size()));
        bytes += (int64)data.size();
    }
    state.SetBytesProcessed(bytes);
}

void BM_ReadFileCRCSHA_ATR(benchmark::State& state) {
    ReadFileCRCSHA(state, "atr");
}
BENCHMARK(BM_ReadFileCRCSHA_ATR)->Arg(720)->Arg(65535);

void BM_ReadFileCRCSHA_XFD(benchmark::State& state) {
    ReadFileCRCSHA(state, "dsk");
}
BENCHMARK(BM_ReadFileCRCSHA_XFD)->Arg(720)->Arg(65535);

void LoadDisk(benchmark::State& state, const char* kind) {
    const KQStringW path = Wide(FilePath(kind, (uint32)state.range(0), false));
    for (auto _ : state) {
        kqrefptr<QVDiskImage> image(new QVDiskImage);
        image->Load(path.c_str());
        benchmark::DoNotOptimize(image->GetVirtualSectorCount());
    }
}

void BM_LoadATR(benchmark::State& state) {
    LoadDisk(state, "atr");
}
BENCHMARK(BM_LoadATR)->Arg(720)->Arg(65535);

// An XFD file taken by its content (no .xfd name): header read, then the rest.
void BM_LoadXFD(benchmark::State& state) {
    LoadDisk(state, "dsk");
}
BENCHMARK(BM_LoadXFD)->Arg(720)->Arg(65535);

void BM_LoadGZippedATR(benchmark::State& state) {
    const KQStringW path = Wide(FilePath("atr", (uint32)state.range(0), true));
    for (auto _ : state) {
        IQVImage* image = QVImageLoadFromFile(path.c_str(), nullptr);
        benchmark::DoNotOptimize(image);
        image->Release();
    }
}
BENCHMARK(BM_LoadGZippedATR)->Arg(720)->Arg(65535);

kqrefptr<QVDiskImage> Blank65535() {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Init(65535, 3, 128);
    return image;
}

void BM_Reinterleave65535(benchmark::State& state) {
    kqrefptr<QVDiskImage> image = Blank65535();
    for (auto _ : state)
        image->Reinterleave(kQVDiskInterleave_SD_2_1);
}
BENCHMARK(BM_Reinterleave65535);

// Shrinking to half after every third sector was enlarged elsewhere in the buffer: the removal
// of 32,768 sectors and one compaction of what is left.
void BM_Shrink65535(benchmark::State& state) {
    const std::vector<uint8> sector(128, 0x5A);
    for (auto _ : state) {
        state.PauseTiming();
        kqrefptr<QVDiskImage> image = Blank65535();
        for (uint32 v = 0; v < 65535; v += 3) {
            QVDiskPhysicalSectorInfo info;
            image->GetPhysicalSectorInfo(v, info);
            info.mImageSize = 100;
            image->UpdatePhysicalSector(v, info);
        }
        state.ResumeTiming();
        image->Resize(32767);
        benchmark::DoNotOptimize(image->GetDataSize());
    }
}
BENCHMARK(BM_Shrink65535)->Unit(benchmark::kMillisecond);

// Every other sector removed: 32,768 holes of 128 bytes. A copy of 64 bytes takes the first
// hole; one of 256 bytes fits none and scans them all before growing the buffer.
void BM_AllocateFreeFragmented(benchmark::State& state) {
    kqrefptr<QVDiskImage> image = Blank65535();
    for (uint32 v = 1; v < 65535; v += 2)
        image->RemovePhysicalSector(v);
    QVDiskPhysicalSectorInfo info{};
    info.mImageSize = (uint16)state.range(0);
    info.mPhysicalSize = info.mImageSize;
    info.mFDCStatus = 0xFF;
    info.mWeakDataOffset = -1;
    for (auto _ : state) {
        const uint32 slot = image->AddPhysicalSector(1000, info, true, nullptr, 0);
        image->RemovePhysicalSector(slot);
    }
}
BENCHMARK(BM_AllocateFreeFragmented)->Arg(64)->Arg(256);

}  // namespace
