// libFuzzer target for the Corvus controller: random command bytes over an in-memory block
// device.
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over devices/port/corvusemulator.cpp and
// core/logchannel.cpp) into build-fuzz/corvus_fuzz.
// Run:
//   build-fuzz/corvus_fuzz -max_total_time=600 -max_len=4096 build-fuzz/corvus_corpus
//
// Input: a disk size byte (sectors = 16 x (byte + 1), so most addresses fall outside the
// device), then pairs of (action, byte): action bit 0 set reads a reply byte, bit 1 set stalls
// 7,000,001 cycles first, else the byte goes in as a command byte. Every access stays inside
// the device (a read or write past its end aborts) and inside the controller's buffers
// (AddressSanitizer).
#include <devices/port/corvusemulator.h>

#include <base/exception.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class MemDisk final : public IQVBlockDevice {
public:
    explicit MemDisk(uint32 sectors) : mData(sectors * 512, 0xE5) {}
    int AddRef() override { return ++mRefs; }
    int Release() override { return --mRefs; }
    void* AsInterface(uint32 id) override { return id == kTypeID ? this : nullptr; }
    bool IsReadOnly() const override { return false; }
    uint32 GetSectorCount() const override { return (uint32)(mData.size() / 512); }
    QVBlockDeviceGeometry GetGeometry() const override { return {}; }
    uint32 GetSerialNumber() const override { return 0; }
    void Flush() override {}
    void ReadSectors(void* dst, uint32 lba, uint32 count) override {
        if (count != 1)
            abort();
        if ((uint64)lba * 512 + 512 > mData.size())
            throw KQException("past the end");
        memcpy(dst, mData.data() + (size_t)lba * 512, 512);
    }
    void WriteSectors(const void* src, uint32 lba, uint32 count) override {
        if (count != 1)
            abort();
        if ((uint64)lba * 512 + 512 > mData.size())
            throw KQException("past the end");
        memcpy(mData.data() + (size_t)lba * 512, src, 512);
    }

    std::vector<uint8> mData;
    int mRefs = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    MemDisk disk(16u * (data[0] + 1u));
    {
        QVCorvusEmulator corvus;
        corvus.SetDisk(&disk);
        uint64 now = 0;
        for (size_t i = 1; i + 1 < size; i += 2) {
            const uint8 action = data[i];
            now += (action & 2) ? 7000001 : 50;
            if (action & 1)
                corvus.ReadByte();
            else
                corvus.WriteByte(data[i + 1], now);
        }
    }
    if (disk.mRefs != 1)
        abort();
    return 0;
}
