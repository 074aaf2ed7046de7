// Side-effect-free access to the machine's memories through global debug addresses, debug
// writes into the RAM spaces, and the kernel ROM fingerprints of save states.
#include <machine/simulator.h>

#include <base/crc.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/simulatorprivate.h>

namespace {

// These values are the top four bits of a global debug address. Bits 24 to 27 are ignored, and the
// low 24 bits are the address within the space.
enum SimDebugSpace : uint32 {
    kSpaceCPU = 0,
    kSpaceAntic = 1,
    kSpaceVBXE = 2,
    kSpaceExtendedRAM = 3,
    kSpaceMainRAM = 4,
    kSpaceROM = 5,
    kSpaceCartridgeLinear = 6,
    kSpaceExtendedBank = 7,
    kSpaceCartridgeBanked = 8,
};

// Bounds how many 16-bit words are summed between folds so that sum2 stays within 32 bits.
// Starting from zero, 359 words of 0xFFFF give 359 * 360 / 2 * 65535 = 4234871700, which leaves
// room for the folded sums carried in.
constexpr uint32 kFletcherFoldInterval = 359;

uint32 SimFold(uint32 sum) { return (sum & 0xFFFF) + (sum >> 16); }

}  // namespace

uint8 QVSimulator::DebugReadByte(uint16 address) const { return mpMemoryManager->CPUDebugReadByte(address); }

uint16 QVSimulator::DebugReadWord(uint16 address) const {
    // Low byte first. The cast wraps the second address, so a word at 0xFFFF takes its high byte
    // from 0x0000.
    return (uint16)(DebugReadByte(address) | DebugReadByte((uint16)(address + 1)) << 8);
}

uint32 QVSimulator::DebugRead24(uint16 address) const {
    return DebugReadWord(address) | (uint32)DebugReadByte((uint16)(address + 2)) << 16;
}

uint8 QVSimulator::DebugExtReadByte(uint32 address) const {
    return mpMemoryManager->CPUDebugExtReadByte((uint16)address, (uint8)(address >> 16));
}

uint8 QVSimulator::DebugAnticReadByte(uint16 address) const { return mpMemoryManager->DebugAnticReadByte(address); }

uint8 QVSimulator::DebugGlobalReadByte(uint32 address) const {
    const PrivateData& p = *mpPrivate;
    const uint32 a = address & 0xFFFFFF;
    switch (address >> 28) {
        case kSpaceCPU:
            return DebugExtReadByte(a);
        case kSpaceAntic:
            return DebugAnticReadByte((uint16)a);
        case kSpaceExtendedRAM:
            // Extended RAM follows the 64K of main RAM in the same array. The mask limits the
            // offset to 1 MB, so the last index is 0x10FFFF, the end of 1088K.
            return p.mMemory[0x10000 + (a & 0xFFFFF)];
        case kSpaceMainRAM:
            return p.mMemory[a & 0xFFFF];
        case kSpaceROM: {
            // Reads the ROM images at their usual addresses whether or not they are mapped in at
            // the moment. Addresses with no image give 0.
            const uint32 r = a & 0xFFFF;
            if (r >= 0x5000 && r < 0x5800)
                return mpKernelSelfTest ? mpKernelSelfTest[r - 0x5000] : 0;
            if (r >= 0xA000 && r < 0xC000)
                return p.mLayers.mpBasicROM ? p.mBasicImage[r - 0xA000] : 0;
            if (r >= 0xC000 && r < 0xD000)
                return mpKernelLower ? mpKernelLower[r - 0xC000] : 0;
            if (r >= 0xD800 && mpKernelUpper)
                return mpKernelUpper[r - 0xD800];
            // The 2K 5200 kernel repeats across the top 4K: 0xF000 and 0xF800 both read its first
            // byte.
            if (r >= 0xF000 && mpKernel5200)
                return mpKernel5200[r & 0x7FF];
            return 0;
        }
        case kSpaceExtendedBank: {
            const uint32 r = a & 0xFFFF;
            if (r < 0x4000 || r >= 0x8000)
                return 0;
            // Bits 16 to 23 choose the bank and the low 16 bits must lie in the 0x4000 to 0x7FFF
            // window. For 0x70034010 that is bank 3, offset 0x10.
            return p.mMemory[mpMMU->ExtBankToMemoryOffset((uint8)(a >> 16)) + r - 0x4000];
        }
        default:  // no VBXE board and no cartridges on this machine
            return 0;
    }
}

uint16 QVSimulator::DebugGlobalReadWord(uint32 address) const {
    // Only the low 24 bits advance, so the carry cannot reach the space number: after 0x0FFFFFFF
    // comes 0x0F000000, still in CPU space, not 0x10000000 in ANTIC space.
    const uint32 next = (address & 0xFF000000) | ((address + 1) & 0xFFFFFF);
    return (uint16)(DebugGlobalReadByte(address) | DebugGlobalReadByte(next) << 8);
}

uint32 QVSimulator::DebugGlobalRead24(uint32 address) const {
    const uint32 next = (address & 0xFF000000) | ((address + 2) & 0xFFFFFF);
    return DebugGlobalReadWord(address) | (uint32)DebugGlobalReadByte(next) << 16;
}

void QVSimulator::DebugGlobalWriteByte(uint32 address, uint8 value) {
    PrivateData& p = *mpPrivate;
    const uint32 a = address & 0xFFFFFF;
    switch (address >> 28) {
        case kSpaceCPU:
            // CPU space uses the memory manager's ordinary write call, not a debug variant as the
            // reads do. ANTIC, ROM and the remaining spaces drop the write.
            mpMemoryManager->CPUExtWriteByte((uint16)a, (uint8)(a >> 16), value);
            break;
        case kSpaceExtendedRAM:
            p.mMemory[0x10000 + (a & 0xFFFFF)] = value;
            break;
        case kSpaceMainRAM:
            p.mMemory[a & 0xFFFF] = value;
            break;
        case kSpaceExtendedBank: {
            const uint32 r = a & 0xFFFF;
            if (r >= 0x4000 && r < 0x8000)
                p.mMemory[mpMMU->ExtBankToMemoryOffset((uint8)(a >> 16)) + r - 0x4000] = value;
            break;
        }
        default:
            break;
    }
}

bool QVSimulator::IsKernelROMLocation(uint16 address) const {
    const bool xl = (kQVHardwareModeTraits[mHardwareMode] & kQVHardwareTrait_XLOS) != 0;
    const uint8 portB = GetBankRegister();
    if (address >= 0x5000 && address < 0x5800)
        return xl && (portB & 0x81) == 0x01;
    if (address >= 0xC000 && address < 0xD000)
        return xl && (portB & 0x01);
    if (address >= 0xD800)
        return mHardwareMode == kQVHardwareMode_800 || (portB & 0x01);
    return false;
}

// The segment order is part of the result, and absent segments are skipped. Lower, self-test and
// upper together make 0x4000 bytes.
uint32 QVSimulator::ComputeKernelCRC32() const {
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    if (mpKernel5200)
        crc.Process(mpKernel5200, 0x800);
    if (mpKernelLower)
        crc.Process(mpKernelLower, 0x1000);
    if (mpKernelSelfTest)
        crc.Process(mpKernelSelfTest, 0x800);
    if (mpKernelUpper)
        crc.Process(mpKernelUpper, 0x2800);
    return crc.CRC();
}

uint32 QVSimulator::ComputeBasicCRC32() const {
    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    // Hashes the whole stored image, regardless of whether BASIC is enabled.
    crc.Process(mpPrivate->mBasicImage, kBasicImageSize);
    return crc.CRC();
}

uint32 QVSimulator::ComputeKernelChecksum() const {
    uint32 sum1 = 0;
    uint32 sum2 = 0;
    const struct {
        const uint8* mpData;
        uint32 mSize;
    } segments[] = {{mpKernel5200, 0x800}, {mpKernelLower, 0x1000}, {mpKernelSelfTest, 0x800}, {mpKernelUpper, 0x2800}};
    for (const auto& seg : segments) {
        if (!seg.mpData)
            continue;
        const uint32 words = seg.mSize / 2;
        for (uint32 i = 0; i < words; ++i) {
            sum1 += seg.mpData[2 * i] | (uint32)seg.mpData[2 * i + 1] << 8;
            sum2 += sum1;
            // The word count restarts with each segment, so the sums are also folded at a
            // segment's end. A 0x800-byte segment has 1024 words and folds after 359, 718 and
            // 1024.
            if ((i + 1) % kFletcherFoldInterval == 0 || i + 1 == words) {
                sum1 = SimFold(sum1);
                sum2 = SimFold(sum2);
            }
        }
    }
    // One fold can still leave a carry above 16 bits; this second one removes it, so sum1 cannot
    // spill into the half that holds sum2.
    sum1 = SimFold(sum1);
    sum2 = SimFold(sum2);
    return (sum2 & 0xFFFF) << 16 | sum1;
}
