// The SIDE 3's DMA engine (RAM to RAM, SD card to RAM, RAM to SD card), which runs lazily from
// the elapsed machine cycles and wakes at least every 128 cycles while it runs; the save state
// and the status dump.
#include <devices/cartridge/side3.h>

#include <core/consoleoutput.h>
#include <core/logchannel.h>
#include <core/serializer.h>

#include <algorithm>
#include <cstring>

QVLogChannel g_QVLCSIDE3DMA(false, 0, "SIDE3DMA", "SIDE3 DMA requests");

namespace side3dma_impl {

constexpr uint32 kAddressMask = 0x1FFFFF;
constexpr uint32 kMaxDMAWake = 128;
constexpr uint32 kMaxRestored = 65536;

char Side3StepSign(sint32 step) { return step < 0 ? '-' : '+'; }
uint32 Side3StepMagnitude(sint32 step) { return (uint32)(step < 0 ? -step : step); }

}  // namespace side3dma_impl

template<class T>
void QVSaveStateSIDE3::Exchange(T& rw) {
    rw.Transfer("arch_primary", mPrimary, 12);
    rw.Transfer("arch_dma", mDMA, 12);
    rw.Transfer("arch_emu", mEmu, 12);
    rw.Transfer("arch_common", mCommon, 4);
    rw.Transfer("arch_flash_bank_latch", &mFlashBankLatch);
    rw.Transfer("arch_ram", &mpRAM);
    rw.Transfer("int_dma_cycles_pending", &mDMACyclesPending);
    rw.Transfer("int_dma_src_addr", &mDMASource);
    rw.Transfer("int_dma_dst_addr", &mDMADestination);
    rw.Transfer("int_dma_length_left", &mDMALengthLeft);
    rw.Transfer("int_dma_state", &mDMAState);
    rw.Transfer("int_sd_spi_mode", &mbSDSPIMode);
    rw.Transfer("int_sd_crc_enabled", &mbSDCRCEnabled);
    rw.Transfer("int_sd_app_command", &mbSDAppCommand);
}

template void QVSaveStateSIDE3::Exchange(QVSerializer&);
template void QVSaveStateSIDE3::Exchange(QVDeserializer&);

// ---- registers ---------------------------------------------------------------------------------

uint8 QVSIDE3Emulator::ReadDMA(uint32 index) const {
    switch (index) {
        case 0: return (uint8)((mbDMARunning ? 0x80 : 0) | mDMAMode << 5 | (mDMASource >> 16 & 0x1F));
        case 1: return (uint8)(mDMASource >> 8);
        case 2: return (uint8)mDMASource;
        case 3: return (uint8)(mDMASDStatus << 5 | (mDMADestination >> 16 & 0x1F));
        case 4: return (uint8)(mDMADestination >> 8);
        case 5: return (uint8)mDMADestination;
        case 6: return (uint8)(mDMALength >> 8);
        case 7: return (uint8)mDMALength;
        case 8: return (uint8)mDMASourceStep;
        case 9: return (uint8)mDMADestinationStep;
        case 10: return mDMAAnd;
        default: return mDMAXor;
    }
}

void QVSIDE3Emulator::WriteDMA(uint32 index, uint8 value) {
    DMAAdvance();
    switch (index) {
        case 0:
            mDMASource = (mDMASource & 0xFFFF) | (uint32)(value & 0x1F) << 16;
            mDMAMode = value >> 5 & 3;
            if (!mbVersion31 && mDMAMode == 2)
                mDMAMode = 3;
            if (!(value & 0x80))
                mbDMARunning = false;
            else if (!mbDMARunning)
                DMAStart();
            break;
        case 1: mDMASource = (mDMASource & 0x1F00FF) | (uint32)value << 8; break;
        case 2: mDMASource = (mDMASource & 0x1FFF00) | value; break;
        case 3: mDMADestination = (mDMADestination & 0xFFFF) | (uint32)(value & 0x1F) << 16; break;
        case 4: mDMADestination = (mDMADestination & 0x1F00FF) | (uint32)value << 8; break;
        case 5: mDMADestination = (mDMADestination & 0x1FFF00) | value; break;
        case 6: mDMALength = (uint16)((mDMALength & 0xFF) | value << 8); break;
        case 7: mDMALength = (uint16)((mDMALength & 0xFF00) | value); break;
        case 8: mDMASourceStep = (sint8)value; break;
        case 9: mDMADestinationStep = (sint8)value; break;
        case 10: mDMAAnd = value; break;
        default: mDMAXor = value; break;
    }
    DMAReschedule();
}

// ---- the engine --------------------------------------------------------------------------------

void QVSIDE3Emulator::DMAStart() {
    mbDMARunning = true;
    mDMATimeBase = mpScheduler ? mpScheduler->GetTick() : 0;
    mDMASDCounter = 0;
    mDMACurrentSource = mDMASource;
    mDMACurrentDestination = mDMADestination;
    mDMARemaining = (uint32)mDMALength + 1;
    DMALogStart();
}

void QVSIDE3Emulator::DMALogStart() const {
    using namespace side3dma_impl;
    if (!g_QVLCSIDE3DMA.mbEnabled)
        return;
    if (mDMAMode == 1)
        g_QVLCSIDE3DMA("$%06X [%c$%02X] <- $%06X [%c$%02X] Len=$%05X And=$%02X Xor=$%02X\n", mDMADestination,
                       Side3StepSign(mDMADestinationStep), Side3StepMagnitude(mDMADestinationStep), mDMASource,
                       Side3StepSign(mDMASourceStep), Side3StepMagnitude(mDMASourceStep), (uint32)mDMALength + 1,
                       mDMAAnd, mDMAXor);
    else
        g_QVLCSIDE3DMA("$%06X [%c$%02X] %s SD Len=$%05X | LBA %06X\n", mDMADestination,
                       Side3StepSign(mDMADestinationStep), Side3StepMagnitude(mDMADestinationStep),
                       mDMAMode == 2 ? " -W->" : "<-r- ", (uint32)mDMALength + 1, mCurrentBlock - 1);
}

void QVSIDE3Emulator::DMAAdvance() {
    using namespace side3dma_impl;
    if (!mbDMARunning || !mpScheduler)
        return;
    if (!mDMARemaining) {
        mbDMARunning = false;
        return;
    }
    const uint32 now = mpScheduler->GetTick();
    const uint32 elapsed = now - mDMATimeBase;
    if (!elapsed)
        return;
    if (mDMAMode == 3) {
        // Nothing moves; the clock only keeps the wake-ups at their longest interval.
        mDMATimeBase = now;
        return;
    }
    if (mDMAMode == 1) {
        const uint32 n = std::min(mDMARemaining, elapsed / 2);
        uint8* ram = mRAM.get();
        uint32 src = mDMACurrentSource;
        uint32 dst = mDMACurrentDestination;
        for (uint32 i = 0; i < n; ++i) {
            ram[dst] = (uint8)((ram[src] & mDMAAnd) ^ mDMAXor);
            src = (src + (uint32)mDMASourceStep) & kAddressMask;
            dst = (dst + (uint32)mDMADestinationStep) & kAddressMask;
        }
        mDMACurrentSource = src;
        mDMACurrentDestination = dst;
        mDMATimeBase += 2 * n;
        mDMARemaining -= n;
    } else {
        StartActivity();
        const uint32 cost = mbHalfSpeed ? 2 : 1;
        const uint32 steps = elapsed / cost;
        uint32 done = 0;
        while (done < steps && mDMARemaining) {
            if (mDMAMode == 0)
                DMAStepSDToRAM();
            else
                DMAStepRAMToSD();
            ++done;
        }
        mDMATimeBase += done * cost;
    }
    if (!mDMARemaining)
        mbDMARunning = false;
}

void QVSIDE3Emulator::DMAStepSDToRAM() {
    const uint8 b = mSPIData;
    SPITransfer(0xFF, false);
    if (mDMASDCounter >= 0x202) {
        if (b == 0xFE)
            mDMASDCounter = 0;
        return;
    }
    if (mDMASDCounter++ < 0x200) {
        mRAM[mDMACurrentDestination] = b;
        mDMACurrentDestination = (mDMACurrentDestination + (uint32)mDMADestinationStep) & side3dma_impl::kAddressMask;
        --mDMARemaining;
    }
}

void QVSIDE3Emulator::DMAStepRAMToSD() {
    uint8 b = 0xFF;
    if (mDMASDCounter < 0x200) {
        b = mRAM[mDMACurrentSource];
        mDMACurrentSource = (mDMACurrentSource + (uint32)mDMASourceStep) & side3dma_impl::kAddressMask;
        ++mDMASDCounter;
        --mDMARemaining;
    } else if (mDMASDCounter < 0x202) {
        ++mDMASDCounter;
    } else if (mDMASDCounter == 0x202) {
        if (mSPIData != 0xFF) {
            mDMASDStatus = mSPIData >> 1 & 7;
            if ((mSPIData & 0x1F) != 0x05)
                mDMARemaining = 0;
            else
                mDMASDCounter = 0x203;
        }
    } else if (mSPIData != 0x00) {
        mDMASDCounter = 0;
        b = 0xFC;
    }
    SPITransfer(b, false);
}

void QVSIDE3Emulator::DMAReschedule() {
    using namespace side3dma_impl;
    if (!mpScheduler)
        return;
    if (!mbDMARunning) {
        mpScheduler->UnsetEvent(mpDMAEvent);
        return;
    }
    const sint64 k = mDMAMode == 1 || mbHalfSpeed ? 2 : 1;
    // A run that moves nothing (mode 3) only needs the longest interval.
    const sint64 d = mDMAMode == 3 ? kMaxDMAWake
                                   : (sint64)mDMARemaining * k + (sint32)(mDMATimeBase - mpScheduler->GetTick());
    const uint32 delay = (uint32)std::clamp<sint64>(d, 1, kMaxDMAWake);
    mpScheduler->SetEvent(delay, this, kEventDMA, mpDMAEvent);
}

// ---- save state --------------------------------------------------------------------------------

kqrefptr<IQVObjectState> QVSIDE3Emulator::SaveState(QVSnapshotContext&) const {
    auto* self = const_cast<QVSIDE3Emulator*>(this);
    kqrefptr<QVSaveStateSIDE3> s(new QVSaveStateSIDE3);
    for (uint32 i = 0; i < 12; ++i) {
        if (i == 1)
            s->mPrimary[i] = mbVersion31 && mbHalfSpeed ? 0x80 : 0x00;
        else if (i == 2)
            s->mPrimary[i] = mbVersion31 ? 0x14 : 0x00;
        else
            s->mPrimary[i] = self->ReadPrimary(i, true);
        s->mDMA[i] = ReadDMA(i);
        s->mEmu[i] = mEmu[i];
    }
    s->mCommon[0] = ReadCommon();
    s->mCommon[1] = mbD500RAM ? 0x40 : 0x00;
    s->mFlashBankLatch = (uint8)((mFlashOffsetA >> 21 & 3) << 4 | (mFlashOffsetB >> 21 & 3) << 6);
    s->mpRAM = new QVSaveStateMemoryBuffer;
    s->mpRAM->mpDirectPackagingPath = L"side3ram.bin";
    s->mpRAM->GetWriteBuffer().assign(mRAM.get(), mbVersion31 ? kRAMSize : 0x200000);
    if (mbDMARunning && mDMARemaining) {
        s->mDMACyclesPending = mpScheduler ? mpScheduler->GetTick() - mDMATimeBase : 0;
        s->mDMASource = mDMACurrentSource;
        s->mDMADestination = mDMACurrentDestination;
        s->mDMALengthLeft = mDMARemaining;
        s->mDMAState = mDMASDCounter;
    }
    s->mbSDSPIMode = mbSPIMode;
    s->mbSDCRCEnabled = mbCRCCheck;
    s->mbSDAppCommand = mbAppCommand;
    return kqrefptr<IQVObjectState>(s.get());
}

void QVSIDE3Emulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    using namespace side3dma_impl;
    const QVSaveStateSIDE3 defaults;
    const QVSaveStateSIDE3* s = state ? QVCastObjectState<QVSaveStateSIDE3>(state) : &defaults;

    SDResetProtocol();
    mClock.Reselect();
    OnRegisterWrite(0xD5FC, s->mCommon[0]);
    if (IsEmulationOn() && mbRegistersHidden)
        BankingAccess(0xD5FD, s->mCommon[1]);
    else
        mbD500RAM = (s->mCommon[1] & 0x40) != 0;
    mbMenuLatch = (s->mCommon[0] & 0x80) != 0;
    mbColdStart = (s->mCommon[0] & 0x10) != 0;
    for (uint32 i : {0u, 3u, 6u, 7u, 8u, 9u, 10u, 11u})
        WritePrimary(i, s->mPrimary[i]);
    mSPIData = s->mPrimary[4];
    mCRC7 = (uint8)(s->mPrimary[5] & 0xFE);
    WriteDMA(0, (uint8)(s->mDMA[0] & 0x7F));
    for (uint32 i = 1; i < 12; ++i)
        WriteDMA(i, s->mDMA[i]);
    mEmu[7] = (uint8)(s->mEmu[7] | 0x08);
    for (uint32 i = 0; i < 12; ++i)
        WriteEmulation(i, s->mEmu[i]);
    mFlashOffsetA = (mFlashOffsetA & 0x1FE000) | (uint32)(s->mFlashBankLatch >> 4 & 3) << 21;
    mFlashOffsetB = (mFlashOffsetB & 0x1FE000) | (uint32)(s->mFlashBankLatch >> 6 & 3) << 21;
    UpdateWindows();

    memset(mRAM.get(), 0, kRAMSize);
    if (s->mpRAM) {
        const kqfastvector<uint8>& bytes = s->mpRAM->GetReadBuffer();
        memcpy(mRAM.get(), bytes.data(), std::min<size_t>(bytes.size(), kRAMSize));
    }

    const uint32 now = mpScheduler ? mpScheduler->GetTick() : 0;
    mDMATimeBase = now - std::min(s->mDMACyclesPending, kMaxRestored);
    mDMACurrentSource = s->mDMASource & kAddressMask;
    mDMACurrentDestination = s->mDMADestination & kAddressMask;
    mDMARemaining = std::min(s->mDMALengthLeft, kMaxRestored);
    mbDMARunning = mDMARemaining != 0;
    mDMASDCounter = s->mDMAState;
    DMAReschedule();

    mbSPIMode = s->mbSDSPIMode;
    mbCRCCheck = s->mbSDCRCEnabled;
    mbAppCommand = s->mbSDAppCommand;
}

// ---- status ------------------------------------------------------------------------------------

void QVSIDE3Emulator::DumpStatus(QVConsoleOutput& out) {
    using namespace side3dma_impl;
    static const char* const kSetNames[] = {"Primary", "DMA", "Cartridge Emulation", "Reserved"};
    static const char* const kModeNames[] = {"standard", "Williams", "XEGS/BBSB", "?mode3",
                                             "MegaCart", "?mode5",   "?mode6",    "?mode7"};
    out("SIDE3 status:");
    out("  Active register set: %s", kSetNames[mRegisterSet & 3]);
    out("  $D500-D57F RAM:      %s", mbD500RAM ? "enabled" : "off");
    out("  Green LED:           %s", mbGreenControl ? "enabled (unless SD power on)" : "disabled (unless SD power on)");
    out("  Emu cart enable:     %s", !mbEmuForce    ? "disabled"
                                     : !mbSDXSwitch ? "enabled (no effect due to SDX being disabled)"
                                                    : "enabled");
    out.WriteLine("");
    out("Primary registers");
    out("  SD Control/Status    $%02X", ReadPrimary(3, true));
    out("  SD CRC7              $%02X", mCRC7 | 1);
    const uint8 wc = mWindowControl;
    const auto ramState = [&](uint8 ramBit, uint8 flashBit, uint8 protectBit) {
        if (!(wc & ramBit))
            return "off";
        if (wc & flashBit)
            return "hidden by flash";
        return (mWriteProtect & protectBit) ? "enabled read-only" : "enabled read/write";
    };
    const uint32 flashA = (uint32)(wc >> 4 & 3) << 8 | mFlashBankALow;
    const uint32 flashB = (uint32)(wc >> 6 & 3) << 8 | mFlashBankBLow;
    out("  Win A ($8000-9FFF)   Flash A bank: $%03X ($%06X) - %s", flashA, flashA << 13, wc & 4 ? "enabled" : "off");
    out("                       RAM A bank:   $%03X ($%06X) - %s", mRAMBankA, mRAMBankA << 13, ramState(1, 4, 1));
    out("  Win B ($A000-BFFF)   Flash B bank: $%03X ($%06X) - %s", flashB, flashB << 13, wc & 8 ? "enabled" : "off");
    out("                       RAM B bank:   $%03X ($%06X) - %s", mRAMBankB, mRAMBankB << 13, ramState(2, 8, 2));
    out("  Window control       $%02X", wc);
    out("  RAM write protect    $%02X", mWriteProtect);
    out("  Green LED brightness $%02X", mLEDBrightness);
    out.WriteLine("");
    out("DMA registers");
    if (mDMAMode == 1)
        out("  DMA: $%06X [%c$%02X] <- $%06X [%c$%02X] Len=$%05X And=$%02X Xor=$%02X", mDMADestination,
            Side3StepSign(mDMADestinationStep), Side3StepMagnitude(mDMADestinationStep), mDMASource,
            Side3StepSign(mDMASourceStep), Side3StepMagnitude(mDMASourceStep), (uint32)mDMALength + 1, mDMAAnd,
            mDMAXor);
    else
        out("  DMA: $%06X [%c$%02X] %s SD Len=$%05X And=$%02X Xor=$%02X (%s)", mDMADestination,
            Side3StepSign(mDMADestinationStep), Side3StepMagnitude(mDMADestinationStep), mDMAMode == 2 ? "->" : "<-",
            (uint32)mDMALength + 1, mDMAAnd, mDMAXor, mbDMARunning ? "running" : "idle");
    out.WriteLine("");
    const uint8 feature = mEmu[6];
    const uint8 control = mEmu[7];
    out("Cartridge emulation registers");
    out("  Cartridge emulation: %s", control & 0x80 ? "enabled" : "off");
    out("  SIDE 3 registers:    %s", mbRegistersHidden ? "disabled" : "enabled");
    out("  CCTL mask:           $%02X/$%02X (%s)", mEmu[0], mEmu[1], feature & 0x02 ? "enabled" : "off");
    out("  Address mask:        $%02X (%s)", mEmu[2], feature & 0x80 ? "enabled" : "off");
    out("  Data mask:           $%02X (%s)", mEmu[3], feature & 0x80 ? "off" : "enabled");
    out("  Win A disable state: %s", mbWindowADisabled ? "disabled" : "not disabled");
    out("  Win B disable state: %s", mbWindowBDisabled ? "disabled" : "not disabled");
    out("  Win A disable mask:  $%02X (%s)", mEmu[4], feature & 0x10 ? "enabled" : "off");
    out("  Win B disable mask:  $%02X (%s)", mEmu[5], feature & 0x08 ? "enabled" : "off");
    out("  Feature register:    $%02X (%s, %s, %s, %s, %s, %s)", feature, feature & 0x80 ? "CCTL address" : "CCTL data",
        feature & 0x10 ? "+disA" : "-disA", feature & 0x08 ? "+disB" : "-disB",
        feature & 0x04 ? "+disableByData" : "-disableByData", feature & 0x02 ? "+CCTLmask" : "-CCTLmask",
        feature & 0x01 ? "+BBSB" : "-BBSB");
    out("  Control register:    $%02X (%s, %s, %s, %s)", control, control & 0x80 ? "enabled" : "disabled",
        control & 0x40 ? "+!disA" : "-!disA", control & 0x20 ? "+!disB" : "-!disB", kModeNames[control & 7]);
    out("  Initial win A bank:  $%02X (initially %s)", mEmu[8], mEmu[10] & 1 ? "disabled" : "enabled");
    out("  Initial win B bank:  $%02X (initially %s)", mEmu[9], mEmu[10] & 2 ? "disabled" : "enabled");
    out("  Variable bank:       $%02X", mVariableBank);
    out("  Control 2 register:  $%02X", mEmu[10]);
    out("  Loader state:        $%02X", mEmu[11]);
    out.WriteLine("");
    mClock.DumpStatus(out);
}
