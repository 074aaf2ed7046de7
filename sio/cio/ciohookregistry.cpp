// The CIO hook's registration side: the host devices, the letters and units they serve, their
// entries in the OS handler table HATABS, and the memory services offered to the devices.
#include <sio/cio/ciohook.h>

#include <cpu/cpu.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr uint16 kCIORegistryHATABS = 0x031A;
constexpr uint32 kCIORegistryHATABSSize = 36;
constexpr uint32 kCIORegistryLastOffset = 33;
constexpr uint16 kCIORegistryPBIHandler = 0xE48F;
// The chain is indexed by 16 bits with 0 meaning "none".
constexpr size_t kCIORegistryMaxChain = 65535;

bool CIORegistryIsStandardLetter(uint8 letter) {
    return letter == 'E' || letter == 'S' || letter == 'K' || letter == 'P' || letter == 'C' || letter == 0;
}

bool CIORegistryContains(const std::vector<uint8>& sorted, uint8 letter) {
    return std::binary_search(sorted.begin(), sorted.end(), letter);
}

}  // namespace

class QVHLECIOHook::DeviceListBuilder final : public IQVDeviceCIODeviceList {
public:
    DeviceListBuilder(QVHLECIOHook& hook, uint16 deviceIndex) : mHook(hook), mDeviceIndex(deviceIndex) {}

    void AddDevice(uint8 letter, uint32 unitMask) override {
        if (mHook.mChain.size() >= kCIORegistryMaxChain)
            return;
        mHook.mWantedLetters.push_back(letter);
        mHook.mChain.push_back({mHook.mChainHeads[letter], mDeviceIndex, unitMask});
        mHook.mChainHeads[letter] = (uint16)mHook.mChain.size();
    }

private:
    QVHLECIOHook& mHook;
    uint16 mDeviceIndex;
};

IQVDeviceCIO* QVHLECIOHook::LookupDevice(uint8 letter, uint8 unit) const {
    const uint32 query = 0x80000000u | (unit >= 1 && unit <= 9 ? 1u << unit : 0);
    for (uint16 i = mChainHeads[letter]; i;) {
        const DeviceIdNode& node = mChain[i - 1];
        if (node.mUnitMask & query)
            return mDevices[node.mDeviceIndex];
        i = node.mNext;
    }
    return nullptr;
}

void QVHLECIOHook::AddCIODevice(IQVDeviceCIO* device) {
    const auto it = std::lower_bound(mDevices.begin(), mDevices.end(), device, std::less<IQVDeviceCIO*>());
    if (it != mDevices.end() && *it == device)
        return;
    mDevices.insert(it, device);
    RebuildCIODeviceList();
    ReinitHooks(mHookPage);
}

void QVHLECIOHook::RemoveCIODevice(IQVDeviceCIO* device) {
    if (!device)
        return;
    if (mPending.mpDevice == device && mPending.mContinuation != Continuation::None) {
        device->OnCIOAbortAsync();
        mPending.mpDevice = nullptr;
        mPending.mContinuation = Continuation::None;
    }
    const auto it = std::find(mDevices.begin(), mDevices.end(), device);
    if (it == mDevices.end())
        return;
    for (int i = 0; i < 8; ++i) {
        if (mIOCBs[i].mpDevice == device) {
            device->OnCIOClose(i, mIOCBs[i].mUnit);
            mIOCBs[i] = {};
        }
    }
    mDevices.erase(it);
    if (mPending.mpDevice == device)
        mPending.mpDevice = nullptr;
    RebuildCIODeviceList();
    ReinitHooks(mHookPage);
}

void QVHLECIOHook::NotifyCIODevicesChanged(IQVDeviceCIO*) { RebuildCIODeviceList(); }

void QVHLECIOHook::RebuildCIODeviceList() {
    mWantedLetters.clear();
    mChain.clear();
    std::fill(std::begin(mChainHeads), std::end(mChainHeads), (uint16)0);
    for (size_t i = 0; i < mDevices.size(); ++i) {
        DeviceListBuilder builder(*this, (uint16)i);
        mDevices[i]->GetCIODevices(builder);
    }
    std::sort(mWantedLetters.begin(), mWantedLetters.end());
    mWantedLetters.erase(std::unique(mWantedLetters.begin(), mWantedLetters.end()), mWantedLetters.end());
    if (mWantedLetters != mEnteredLetters)
        RegisterCIODevices();
}

void QVHLECIOHook::RegisterCIODevices() {
    if (!mbCIOReady || !mpCPU) {
        mEnteredLetters = mWantedLetters;
        return;
    }
    uint8 table[kCIORegistryHATABSSize];
    ReadMemory(table, kCIORegistryHATABS, kCIORegistryHATABSSize);
    uint8 ichid[8];
    for (int i = 0; i < 8; ++i)
        ichid[i] = ReadByte((uint16)(0x0340 + 16 * i));
    const auto inUse = [&](uint32 offset) { return std::find(ichid, ichid + 8, (uint8)offset) != ichid + 8; };

    // Take out what this hook entered and no device wants any more, unless an IOCB still uses it.
    for (uint32 offset = 0; offset <= kCIORegistryLastOffset && table[offset]; offset += 3) {
        const uint8 name = table[offset];
        if (!CIORegistryIsStandardLetter(name) && CIORegistryContains(mEnteredLetters, name) &&
            !CIORegistryContains(mWantedLetters, name) && !inUse(offset)) {
            table[offset] = table[offset + 1] = table[offset + 2] = 0;
        }
    }

    const uint16 handler = mbPBIHookEnabled ? kCIORegistryPBIHandler : (uint16)((mHookPage << 8) + 0x70);
    uint32 search = 0;
    for (const uint8 letter : mWantedLetters) {
        if (CIORegistryContains(mEnteredLetters, letter) || CIORegistryIsStandardLetter(letter))
            continue;
        while (search <= kCIORegistryLastOffset && table[search] && table[search] != letter)
            search += 3;
        if (search > kCIORegistryLastOffset)
            break;
        if (table[search] == letter)
            continue;
        table[search] = letter;
        table[search + 1] = (uint8)handler;
        table[search + 2] = (uint8)(handler >> 8);
        search += 3;
    }

    // Close the holes from the back, moving IOCBs along with their entries.
    for (uint32 hole = 0; hole <= kCIORegistryLastOffset; hole += 3) {
        if (table[hole])
            continue;
        uint32 last = kCIORegistryLastOffset + 3;
        for (uint32 offset = kCIORegistryLastOffset; offset > hole; offset -= 3) {
            if (table[offset]) {
                last = offset;
                break;
            }
        }
        if (last > kCIORegistryLastOffset)
            break;
        memcpy(table + hole, table + last, 3);
        memset(table + last, 0, 3);
        for (int i = 0; i < 8; ++i) {
            if (ichid[i] == last) {
                ichid[i] = (uint8)hole;
                WriteByte((uint16)(0x0340 + 16 * i), (uint8)hole);
            }
        }
    }

    WriteMemory(kCIORegistryHATABS, table, kCIORegistryHATABSSize);
    mEnteredLetters = mWantedLetters;
}

// ---- memory services ---------------------------------------------------------------------------

uint8 QVHLECIOHook::ReadByte(uint16 address) { return mpCPU->GetMemory()->CPUReadByte(address); }

void QVHLECIOHook::WriteByte(uint16 address, uint8 value) { mpCPU->GetMemory()->CPUWriteByte(address, value); }

uint16 QVHLECIOHook::ReadWord(uint16 address) {
    return (uint16)(ReadByte(address) | (ReadByte((uint16)(address + 1)) << 8));
}

void QVHLECIOHook::WriteWord(uint16 address, uint16 value) {
    WriteByte(address, (uint8)value);
    WriteByte((uint16)(address + 1), (uint8)(value >> 8));
}

void QVHLECIOHook::ReadMemory(void* dst, uint16 address, uint16 len) {
    uint8* p = static_cast<uint8*>(dst);
    for (uint32 i = 0; i < len; ++i)
        p[i] = ReadByte((uint16)(address + i));
}

void QVHLECIOHook::WriteMemory(uint16 address, const void* src, uint16 len) {
    const uint8* p = static_cast<const uint8*>(src);
    for (uint32 i = 0; i < len; ++i)
        WriteByte((uint16)(address + i), p[i]);
}

uint32 QVHLECIOHook::ReadFilename(uint8* buf, size_t len, uint16 address) {
    if (len < 2) {
        if (len)
            buf[0] = 0;
        return 0;
    }
    uint32 n = 0;
    while (n < len - 1) {
        const uint8 c = ReadByte((uint16)(address + n));
        if ((sint8)c < 0x20)
            break;
        buf[n++] = c;
    }
    buf[n] = 0;
    return n;
}

bool QVHLECIOHook::IsBreakActive() { return ReadByte(0x0011) == 0; }
