// A cartridge test bench: a memory manager with patterned RAM under every page, the cartridge
// port, a scheduler, recorded indicators and a 6502 on the same bus. Images carry a tag on every
// 256-byte page ('Q' 'C' and the page's image offset / 256, 24-bit little-endian), so that a read
// of $xx00-$xx04 names the image page a window shows; RAM pages read 'R' 'M' instead.
#pragma once

#include <base/types.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <devices/cartridge/cartridgeemulator.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/memorymanager.h>
#include <media/cart/cartridgeimage.h>
#include <support/fakeindicators.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace cartbench {

// The byte at offset o of a tagged image.
inline uint8 TaggedByte(uint32 o) {
    const uint32 page = o >> 8;
    switch (o & 0xFF) {
        case 0: return 'Q';
        case 1: return 'C';
        case 2: return (uint8)page;
        case 3: return (uint8)(page >> 8);
        case 4: return (uint8)(page >> 16);
        default: return (uint8)(page ^ o);
    }
}

inline uint8 RamByte(uint32 a) {
    switch (a & 0xFF) {
        case 0: return 'R';
        case 1: return 'M';
        default: return (uint8)((a >> 8) ^ a ^ 0x55);
    }
}

// A blank image of the mode with every byte a save writes tagged.
inline kqrefptr<IQVCartridgeImage> MakeTaggedImage(QVCartridgeMode mode) {
    IQVCartridgeImage* raw = nullptr;
    QVCreateCartridgeImage(mode, &raw);
    kqrefptr<IQVCartridgeImage> image(raw);
    raw->Release();
    const uint32 at = mode == 69 ? 0x1800 : mode == 70 || mode == 71 ? 0x1000 : 0;
    for (uint32 o = 0; o < image->GetImageSize(); ++o)
        image->GetBuffer()[at + o] = TaggedByte(o);
    return image;
}

class Bench final : public QVCPUEmulatorCallbacks {
public:
    Bench() {
        mMemory.Init();
        mMemory.mbFloatingDataBus = true;
        mRAM.resize(0x10000);
        for (uint32 a = 0; a < 0x10000; ++a)
            mRAM[a] = RamByte(a);
        mpRAMLayer = mMemory.CreateLayer(0, mRAM.data(), 0, 256, false);
        mMemory.EnableLayer(mpRAMLayer, true);
        mPort.SetLeftMapChangedHandler([this](bool active) { mSense.push_back(active); });
        mCPU.Init(&mMemory, nullptr, this);
        mCPU.ColdReset();
    }
    ~Bench() { mMemory.DeleteLayer(mpRAMLayer); }

    kqrefptr<QVCartridgeEmulator> NewSlot(int base = 24, QVCartridgePriority priority = 1) {
        kqrefptr<QVCartridgeEmulator> slot(new QVCartridgeEmulator(base, priority, false));
        slot->InitCartridge(&mPort);
        slot->InitServices(&mMemory, &mScheduler, &mIndicators);
        return slot;
    }
    kqrefptr<QVCartridgeEmulator> Load(QVCartridgeMode mode) {
        kqrefptr<QVCartridgeEmulator> slot = NewSlot();
        slot->Load(MakeTaggedImage(mode).get());
        return slot;
    }

    // What the CPU reads at $xx00-$xx04: "@<page>" for an image page, "RAM" for a RAM page,
    // otherwise the five bytes in hex. Reads of tags have no side effects in any window.
    std::string Tag(uint32 a) {
        uint8 b[5];
        for (uint32 i = 0; i < 5; ++i) {
            mMemory.mBusValue = (uint8)(a >> 8);
            b[i] = mMemory.CPUReadByte(a + i);
        }
        return Describe(b);
    }
    std::string AnticTag(uint32 a) {
        uint8 b[5];
        for (uint32 i = 0; i < 5; ++i) {
            mMemory.mBusValue = (uint8)(a >> 8);
            b[i] = mMemory.AnticReadByte(a + i);
        }
        return Describe(b);
    }
    static std::string Describe(const uint8* b) {
        char text[16];
        if (b[0] == 'Q' && b[1] == 'C')
            std::snprintf(text, sizeof text, "@%X", b[2] | b[3] << 8 | b[4] << 16);
        else if (b[0] == 'R' && b[1] == 'M')
            std::snprintf(text, sizeof text, "RAM");
        else
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4]);
        return text;
    }

    // As a CPU's LDA abs: the bus holds the operand's high byte before the read.
    uint8 Read(uint32 a) {
        mMemory.mBusValue = (uint8)(a >> 8);
        return mMemory.CPUReadByte(a);
    }
    void Write(uint32 a, uint8 v) {
        mMemory.mBusValue = v;
        mMemory.CPUWriteByte((uint16)a, v);
    }

    void RunScheduler(uint32 cycles) {
        while (cycles--) {
            ++mCycle;
            if (++mScheduler.mCountdown == 0)
                mScheduler.ProcessNextEvent();
        }
    }

    // Runs the program at pc until an instruction at stop begins. (The PC alone would pass
    // stop early: a JMP just before it shows that address once its operand has been fetched.)
    void RunCPU(uint16 pc, uint16 stop, uint32 maxCycles = 100000) {
        mCPU.SetPC(pc);
        uint32 n = 0;
        while (!(mCPU.GetInsnPC() == stop && mCPU.GetPC() != stop) && n < maxCycles) {
            mCPU.Advance();
            RunScheduler(1);
            ++n;
        }
        ASSERT_LT(n, maxCycles) << "the program did not reach its end";
        // The last store completes after the jump's fetch has moved the PC.
        for (uint32 i = 0; i < 8; ++i) {
            mCPU.Advance();
            RunScheduler(1);
        }
    }

    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    QVMemoryManager mMemory;
    std::vector<uint8> mRAM;
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVScheduler mScheduler;
    QVCartridgePort mPort;
    FakeIndicatorManager mIndicators;
    std::vector<bool> mSense;
    QVCPUEmulator mCPU;
    uint32 mCycle = 0;
};

// Probe steps: W:a=v writes, R:a=v reads ("ram": the RAM byte beneath), X:a=v stores through
// STA abs,X (a dummy read of the address, then the write), T:a=tag reads five bytes, B=n checks
// bank register 1.
struct Step {
    char op;
    uint32 address = 0;
    uint8 value = 0;
    sint32 bank = 0;
    std::string expect;
};

inline std::vector<Step> Parse(const char* text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        Step s;
        s.op = token[0];
        const size_t eq = token.find('=');
        if (s.op == 'B') {
            s.bank = std::stoi(token.substr(eq + 1));
        } else {
            s.address = (uint32)std::stoul(token.substr(2, eq - 2), nullptr, 16);
            s.expect = eq == std::string::npos ? "" : token.substr(eq + 1);
            if (s.op == 'W' || s.op == 'X')
                s.value = (uint8)std::stoul(s.expect, nullptr, 16);
        }
        steps.push_back(s);
    }
    return steps;
}

inline std::string Hex(uint8 v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v);
    return t;
}

// Runs the steps as bus calls: the results of the R and T steps in order, as their
// expectations are written (ANTIC's reads of every tag are compared with the CPU's).
inline std::vector<std::string> RunSteps(Bench& b, QVCartridgeEmulator& slot, const std::vector<Step>& steps) {
    std::vector<std::string> out;
    for (const Step& s : steps) {
        switch (s.op) {
            case 'W':
                b.Write(s.address, s.value);
                break;
            case 'X':
                b.Read(s.address);
                b.Write(s.address, s.value);
                break;
            case 'R': {
                const uint8 v = b.Read(s.address);
                out.push_back(s.expect == "ram" && v == RamByte(s.address) ? "ram" : Hex(v));
                break;
            }
            case 'T': {
                const std::string antic = b.AnticTag(s.address);
                out.push_back(b.Tag(s.address));
                EXPECT_EQ(antic, out.back()) << "ANTIC at " << std::hex << s.address;
                break;
            }
            case 'B':
                EXPECT_EQ(slot.GetCartBank(), s.bank) << "after " << out.size() << " results";
                break;
        }
    }
    return out;
}

}  // namespace cartbench
