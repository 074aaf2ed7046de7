// libFuzzer target for the floppy disk controller: random register writes and reads, index
// pulses, head steps, motor, side, density, speed and disk changes over the disk fixtures of the
// media tests, with the controller's scheduler running in between.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over devices/drives/chips/fdc.cpp, against the clang-built disk slot, media, machine and lower
// libraries) into build-fuzz/fdc_fuzz and writes the fixtures (disk_fixtures.py and
// protected_formats.py's ATX disks) into build-fuzz/fdc_images/, which the target loads at
// start. No disk slot is given: the controller runs on its write-protect override or none.
// Run:
//   build-fuzz/fdc_fuzz -max_total_time=600 -max_len=2048 -timeout=20 build-fuzz/fdc_corpus
//
// Input: one byte choosing the image (low 4 bits), the family member (bit 4) and the timing
// mode (bit 5), then pairs of bytes (operation, value). Every image is a fresh copy wrapped in
// a checker that aborts on any physical or virtual sector index outside the image and on any
// read or write longer than the copy; AddressSanitizer catches the controller's own buffers.
#include <devices/drives/chips/fdc.h>

#include <base/exception.h>
#include <base/stream.h>
#include <core/scheduler.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

// Forwards to the loaded image and checks every index and length the controller passes.
class CheckedImage final : public IQVEditableDiskImage {
public:
    explicit CheckedImage(IQVDiskImage* inner)
        : mpInner(inner), mpEdit((IQVEditableDiskImage*)inner->AsInterface(IQVEditableDiskImage::kTypeID)) {}

    int AddRef() override { return 1; }
    int Release() override { return 1; }
    void* AsInterface(uint32 id) override {
        if (id == IQVDiskImage::kTypeID || id == IQVEditableDiskImage::kTypeID)
            return id == IQVDiskImage::kTypeID ? (void*)(IQVDiskImage*)this : (void*)(IQVEditableDiskImage*)this;
        return nullptr;
    }
    QVImageType GetImageType() const override { return mpInner->GetImageType(); }
    std::optional<uint32> GetImageFileCRC() const override { return mpInner->GetImageFileCRC(); }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return mpInner->GetImageFileSHA256(); }

    QVDiskTimingMode GetTimingMode() const override { return mpInner->GetTimingMode(); }
    bool IsDirty() const override { return mpInner->IsDirty(); }
    bool IsUpdatable() const override { return false; }
    bool IsDynamic() const override { return false; }
    QVDiskImageFormat GetImageFormat() const override { return mpInner->GetImageFormat(); }
    void Flush() override { abort(); }
    void SetPath(const wchar_t*, QVDiskImageFormat) override { abort(); }
    void Save(const wchar_t*, QVDiskImageFormat) override { abort(); }
    QVDiskGeometryInfo GetGeometry() const override { return mpInner->GetGeometry(); }
    uint32 GetSectorSize() const override { return mpInner->GetSectorSize(); }
    uint32 GetSectorSize(uint32 v) const override {
        Check(v < mpInner->GetVirtualSectorCount());
        return mpInner->GetSectorSize(v);
    }
    uint32 GetBootSectorCount() const override { return mpInner->GetBootSectorCount(); }
    uint32 GetPhysicalSectorCount() const override { return mpInner->GetPhysicalSectorCount(); }
    bool IsValidPhysicalSector(uint32 p) const override { return mpInner->IsValidPhysicalSector(p); }
    void GetPhysicalSectorInfo(uint32 p, QVDiskPhysicalSectorInfo& info) const override {
        Check(mpInner->IsValidPhysicalSector(p));
        mpInner->GetPhysicalSectorInfo(p, info);
    }
    uint32 GetNextPhysicalSector(uint32 p) const override {
        Check(mpInner->IsValidPhysicalSector(p));
        return mpInner->GetNextPhysicalSector(p);
    }
    void ReadPhysicalSector(uint32 p, void* dst, uint32 len) override {
        CheckCopy(p, len);
        mpInner->ReadPhysicalSector(p, dst, len);
    }
    void WritePhysicalSector(uint32 p, const void* src, uint32 len, uint8 status) override {
        CheckCopy(p, len);
        mpInner->WritePhysicalSector(p, src, len, status);
    }
    uint32 GetVirtualSectorCount() const override { return mpInner->GetVirtualSectorCount(); }
    void GetVirtualSectorInfo(uint32 v, QVDiskVirtualSectorInfo& info) const override {
        Check(v < mpInner->GetVirtualSectorCount());
        mpInner->GetVirtualSectorInfo(v, info);
    }
    uint32 ReadVirtualSector(uint32, void*, uint32) override { abort(); }
    bool WriteVirtualSector(uint32, const void*, uint32) override { abort(); }
    bool IsSafeToReinterleave() const override { return false; }
    void Reinterleave(QVDiskInterleave) override { abort(); }

    uint32 AddPhysicalSector(uint32, const QVDiskPhysicalSectorInfo&, bool, const void*, size_t) override { abort(); }
    void RemovePhysicalSector(uint32) override { abort(); }
    void RemoveAllPhysicalSectorsForVirtualSector(uint32) override { abort(); }
    void UpdatePhysicalSector(uint32, const QVDiskPhysicalSectorInfo&) override { abort(); }
    void Resize(uint32) override { abort(); }
    void FormatTrack(uint32 first, uint32 count, const QVDiskVirtualSectorInfo* virt, uint32 physCount,
                     const QVDiskPhysicalSectorInfo* phys, const uint8* data) override {
        Check(mpEdit != nullptr);
        Check((uint64)first + count <= mpInner->GetVirtualSectorCount());
        size_t end = 0;
        for (uint32 k = 0; k < count; ++k) {
            Check((uint64)virt[k].mStartPhysSector + virt[k].mNumPhysSectors <= physCount);
            for (uint32 j = 0; j < virt[k].mNumPhysSectors; ++j) {
                const QVDiskPhysicalSectorInfo& p = phys[virt[k].mStartPhysSector + j];
                Check(p.mImageSize <= p.mPhysicalSize);
                end = std::max<size_t>(end, (size_t)p.mOffset + p.mImageSize);
            }
        }
        // Read the last byte the image will copy, so that a short buffer shows.
        if (end) {
            volatile uint8 last = data[end - 1];
            (void)last;
        }
        mpEdit->FormatTrack(first, count, virt, physCount, phys, data);
    }
    void AddDiskEditHandler(const QVDiskEditHandler*) override { abort(); }
    void RemoveDiskEditHandler(const QVDiskEditHandler*) override { abort(); }

private:
    void CheckCopy(uint32 p, uint32 len) const {
        Check(mpInner->IsValidPhysicalSector(p));
        QVDiskPhysicalSectorInfo info;
        mpInner->GetPhysicalSectorInfo(p, info);
        Check(len <= info.mPhysicalSize);
    }

    IQVDiskImage* mpInner;
    IQVEditableDiskImage* mpEdit;
};

struct Fixture {
    std::string mName;
    std::vector<uint8> mBytes;
};

std::vector<Fixture> g_fixtures;

void Advance(QVScheduler& sch, uint32 ticks) {
    while (ticks) {
        const uint32 step = std::min(ticks, sch.GetTicksToNextEvent());
        sch.mCountdown += (sint32)step;
        ticks -= step;
        if (sch.mCountdown == 0)
            sch.ProcessNextEvent();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::string dir = (*argc > 0) ? (*argv)[0] : "";
    dir = dir.substr(0, dir.find_last_of('/') + 1) + "fdc_images/";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            Fixture f{e->d_name, {}};
            if (FILE* fp = fopen((dir + e->d_name).c_str(), "rb")) {
                uint8 buf[65536];
                for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;)
                    f.mBytes.insert(f.mBytes.end(), buf, buf + n);
                fclose(fp);
            }
            if (!f.mBytes.empty() && f.mBytes.size() <= 400000)
                g_fixtures.push_back(std::move(f));
        }
        closedir(d);
    }
    std::sort(g_fixtures.begin(), g_fixtures.end(),
              [](const Fixture& a, const Fixture& b) { return a.mName < b.mName; });
    if (g_fixtures.empty())
        fprintf(stderr, "fdc_fuzz: no images in %s; blank disks only\n", dir.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;

    // The image: a fixture, or one of three blank disks.
    kqrefptr<IQVDiskImage> inner;
    const uint32 choice = data[0] & 15;
    try {
        IQVDiskImage* p = nullptr;
        if (choice < g_fixtures.size()) {
            const Fixture& f = g_fixtures[choice];
            KQMemoryStream stream(f.mBytes.data(), (uint32)f.mBytes.size());
            const std::wstring name(f.mName.begin(), f.mName.end());
            QVLoadDiskImage(nullptr, name.c_str(), stream, &p);
        } else {
            static const uint32 kSizes[3] = {128, 256, 128};
            QVCreateDiskImage(choice % 3 == 2 ? 1040 : 720, 3, kSizes[choice % 3], &p);
        }
        inner = p;
        p->Release();
    } catch (const KQException&) {
        return 0;
    }
    CheckedImage image(inner);

    QVScheduler sch;
    sch.SetRate(1789773, 1);
    QVFDCEmulator fdc;
    uint32 head = 0;
    fdc.SetOnStep([&](bool in) {
        if (in && head < 90)
            ++head;
        else if (!in && head)
            --head;
        fdc.SetCurrentTrack(2 * head, head == 0);
    });
    fdc.SetOnMotorChange([&](bool on) { fdc.SetMotorRunning(on); });
    fdc.Init(&sch, 288.0f, 1.0f, data[0] & 0x10 ? kQVFDCType_1772 : kQVFDCType_2793);
    fdc.SetAccurateTimingEnabled(!(data[0] & 0x20));
    fdc.SetAutoIndexPulse(true);
    fdc.SetDiskImage(&image, true);
    fdc.SetMotorRunning(true);
    fdc.SetCurrentTrack(0, true);

    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8 op = data[i];
        const uint8 v = data[i + 1];
        switch (op & 7) {
            case 0:
                fdc.WriteByte(op >> 3, v);
                break;
            case 1:
                fdc.ReadByte(op >> 3);
                break;
            case 2:
                Advance(sch, (uint32)v * 97 * ((op >> 3) + 1));
                break;
            case 3:
                fdc.OnIndexPulse(v & 1);
                if (v & 2)
                    fdc.SetAutoIndexPulse(v & 4, v & 8);
                break;
            case 4:
                fdc.SetCurrentTrack(v, v == 0);
                break;
            case 5:
                fdc.SetMotorRunning(v & 1);
                fdc.SetSide(v & 2);
                fdc.SetDensity(v & 4);
                fdc.SetDDBootSectorMode((QVFDCBootSectorMode)((v >> 3) & 1));
                fdc.SetSideMapping((QVFDCSideMapping)((v >> 4) & 3), 35 + (v >> 6) * 5);
                break;
            case 6:
                fdc.SetSpeeds(200.0f + v, 0.5f + (op >> 3) / 16.0f, v & 1);
                break;
            default:
                fdc.SetDiskImage(v & 1 ? &image : nullptr, v & 2);
                if (v & 4)
                    fdc.SetWriteProtectOverride((v & 8) != 0);
                else
                    fdc.SetWriteProtectOverride(std::nullopt);
                break;
        }
        // Serve the data requests like a busy firmware would, sometimes.
        if ((op & 0x80) && fdc.GetReadDrqStatus())
            fdc.ReadByte(3);
        if ((op & 0x80) && fdc.GetWriteDrqStatus())
            fdc.WriteByte(3, v);
    }
    // Finish what is running, serving every request.
    for (int k = 0; k < 20000 && (fdc.DebugReadByte(0) & 1); ++k) {
        Advance(sch, 64);
        if (fdc.GetReadDrqStatus())
            fdc.ReadByte(3);
        if (fdc.GetWriteDrqStatus())
            fdc.WriteByte(3, (uint8)k);
    }
    fdc.Shutdown();
    return 0;
}
