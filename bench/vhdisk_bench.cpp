// The protected disk formats and the hard disks made from host folders: loading typical DCM,
// ATX and PRO files (written once by our own savers), building a FAT32 volume over 10,000
// files, reading one large file through the volume sequentially, and reading an image through
// the disk image adapter.
#include <base/cpufeatures.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>
#include <core/propertyset.h>
#include <devices/storage/hdvirtfat.h>
#include <media/disk/diskimagestore.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// Holds a temporary directory for as long as the object lives. The benchmarks declare it before
// the device that reads from it, so the device is destroyed first and the files go last.
class VHDiskBenchFolder {
public:
    VHDiskBenchFolder() {
        std::string tmpl = "/tmp/qvvhdbenchXXXXXX";
        // mkdtemp fills in the six X characters in place, so it needs the writable string; mPath
        // stays empty if it fails.
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~VHDiskBenchFolder() {
        std::error_code ec;
        // The error_code overload reports a failure through ec; a throw from a destructor would
        // end the program.
        std::filesystem::remove_all(mPath, ec);
    }

    void Write(const std::string& name, size_t size, uint32 seed) {
        std::vector<char> data(size);
        // i * 7 alone repeats every 256 bytes, so i >> 10 shifts the pattern by one per kilobyte:
        // with seed 1, byte 0 is 31 and byte 1024 is 32.
        for (size_t i = 0; i < size; ++i)
            data[i] = (char)(seed * 31 + i * 7 + (i >> 10));
        // The stream is a temporary, closed at the end of this statement, so the data is written
        // out before a device opens the folder.
        std::ofstream(mPath + "/" + name, std::ios::binary).write(data.data(), (std::streamsize)size);
    }

    const std::string& Path() const { return mPath; }
    KQStringW Wide() const { return KQTextU8ToW(mPath.c_str(), (int)mPath.size()); }

private:
    std::string mPath;
};

// A 720-sector single-density disk of varied sectors, saved in the format.
std::vector<uint8> VHDiskBenchFile(QVDiskImageFormat format, const VHDiskBenchFolder& folder) {
    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(720, 3, 128, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    // Drops the reference the create call handed over; the kqrefptr holds its own and frees the
    // image on return.
    raw->Release();
    uint8 data[128];
    for (uint32 v = 0; v < 720; ++v) {
        // Three kinds of sector, tested in this order: sector 15 is all zeros although 3 divides
        // it too, sector 3 holds runs of sixteen equal bytes from 0 to 7, and sector 1 starts 13,
        // 20, 27.
        for (uint32 i = 0; i < 128; ++i)
            data[i] = (uint8)(v % 5 == 0 ? 0 : v % 3 == 0 ? i / 16 : v * 13 + i * 7);
        image->WriteVirtualSector(v, data, 128);
    }
    const std::string path = folder.Path() + "/disk.img";
    const KQStringW wide = KQTextU8ToW(path.c_str(), -1);
    image->Save(wide.c_str(), format);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

// With the processor extensions the program enables at start-up (the file checksums use them).
void BM_ProtectedFormatLoad(benchmark::State& state) {
    const QVDiskImageFormat format = (QVDiskImageFormat)state.range(0);
    // Comes before the file is made, so saving runs with the extensions as well as loading.
    CPUEnableExtensions(CPUCheckForExtensions());
    VHDiskBenchFolder folder;
    const std::vector<uint8> file = VHDiskBenchFile(format, folder);
    for (auto _ : state) {
        // A new stream for each pass, so that every load starts at the first byte.
        KQMemoryStream stream(file.data(), (uint32)file.size());
        IQVDiskImage* image = nullptr;
        QVLoadDiskImage(nullptr, nullptr, stream, &image);
        benchmark::DoNotOptimize(image);
        // Freed inside the loop to keep images from piling up; the time measured therefore
        // includes destroying one.
        image->Release();
    }
    CPUEnableExtensions(0);
    state.SetLabel(format == kQVDiskImageFormat_DCM ? "DCM" : format == kQVDiskImageFormat_ATX ? "ATX" : "P3");
}
BENCHMARK(BM_ProtectedFormatLoad)
    ->Arg(kQVDiskImageFormat_DCM)
    ->Arg(kQVDiskImageFormat_ATX)
    ->Arg(kQVDiskImageFormat_P3)
    ->Unit(benchmark::kMicrosecond);

// Returns the device with its path set but not initialised: callers run Init themselves, before
// they use GetVolume or ReadSectors.
kqrefptr<QVBlockDeviceVFAT32> VHDiskBenchDevice(const VHDiskBenchFolder& folder) {
    QVPropertySet settings;
    const KQStringW path = folder.Wide();
    settings.SetString("path", path.c_str());
    IQVDevice* raw = nullptr;
    QVCreateDeviceBlockDevVFAT32(settings, &raw);
    kqrefptr<QVBlockDeviceVFAT32> dev(static_cast<QVBlockDeviceVFAT32*>(raw));
    raw->Release();
    return dev;
}

void BM_VirtualFATInit10000Files(benchmark::State& state) {
    VHDiskBenchFolder folder;
    for (uint32 i = 0; i < 10000; ++i)
        folder.Write("file number " + std::to_string(i) + ".dat", i % 7 ? 100 : 0, i);
    kqrefptr<QVBlockDeviceVFAT32> dev = VHDiskBenchDevice(folder);
    for (auto _ : state)
        dev->Init();
    state.counters["files"] = (double)dev->GetVolume().mFiles.size();
}
BENCHMARK(BM_VirtualFATInit10000Files)->Unit(benchmark::kMillisecond);

void BM_VirtualFATSequentialRead(benchmark::State& state) {
    VHDiskBenchFolder folder;
    folder.Write("large.bin", 64 << 20, 1);
    kqrefptr<QVBlockDeviceVFAT32> dev = VHDiskBenchDevice(folder);
    dev->Init();
    // Cluster 2 is the first data sector: after the MBR gap, 16 reserved sectors and two FATs.
    const uint32 first = 8 + 16 + 2 * dev->GetVolume().mSectorsPerFAT;
    // 131,072 sectors, a multiple of 64, so the loop makes 2,048 full reads and stops exactly at
    // the end of the count.
    const uint32 count = (64 << 20) / 512;
    std::vector<uint8> buf(64 * 512);
    for (auto _ : state) {
        for (uint32 s = 0; s < count; s += 64)
            dev->ReadSectors(buf.data(), first + s, 64);
        benchmark::DoNotOptimize(buf.data());
    }
    // The cast comes first because the product would overflow an int from 32 passes on.
    state.SetBytesProcessed((int64_t)state.iterations() * (64 << 20));
}
BENCHMARK(BM_VirtualFATSequentialRead)->Unit(benchmark::kMillisecond);

void BM_VirtualFATReadFATSectors(benchmark::State& state) {
    VHDiskBenchFolder folder;
    for (uint32 i = 0; i < 2000; ++i)
        folder.Write("f" + std::to_string(i), 5000 + i, i);
    kqrefptr<QVBlockDeviceVFAT32> dev = VHDiskBenchDevice(folder);
    dev->Init();
    const uint32 fat = dev->GetVolume().mSectorsPerFAT;
    std::vector<uint8> buf(512);
    for (auto _ : state) {
        // Covers the first FAT only, one sector per call, from sector 24 to 24 + fat - 1.
        for (uint32 s = 0; s < fat; ++s)
            dev->ReadSectors(buf.data(), 8 + 16 + s, 1);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["sectors"] = benchmark::Counter((double)fat, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VirtualFATReadFATSectors)->Unit(benchmark::kMicrosecond);

}  // namespace
