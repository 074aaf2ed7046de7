// A tape bench: the deck on the serial bus bench (real scheduler and bus, the PIA's motor line),
// with a POKEY stand-in that logs what the deck delivers, a port manager stand-in and a flat
// 64K memory whose PACTL writes drive the motor line as the PIA's CA2 does.
#pragma once

#include "support/siobench.h"

#include <cpu/cpumemory.h>
#include <machine/portmanager.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

struct CassetteBenchByte {
    uint64 mCycle;
    uint8 mValue;
    bool mbFramingError;
};

class CassetteBenchPokey final : public IQVCassettePokey {
public:
    explicit CassetteBenchPokey(QVScheduler& s) : mScheduler(s) {}

    void ReceiveSIOByte(uint8 value, uint32, bool, bool, bool, bool framingError) override {
        mReceived.push_back({mScheduler.GetTick64(), value, framingError});
    }
    void SetDataLine(bool level, uint64 changeTick) override {
        mLevel = level;
        mChangeTick = changeTick;
        ++mDataLineCalls;
    }
    bool IsSerialForceBreakEnabled() const override { return mbForceBreak; }
    void SetSERIN(uint8 value) override { mSERIN = value; }

    // SKSTAT's data bit as POKEY reads it at a cycle.
    bool ReadLevel(uint64 tick) const { return tick >= mChangeTick ? !mLevel : mLevel; }

    QVScheduler& mScheduler;
    std::vector<CassetteBenchByte> mReceived;
    bool mLevel = true;
    uint64 mChangeTick = ~(uint64)0;
    uint32 mDataLineCalls = 0;
    bool mbForceBreak = false;
    uint8 mSERIN = 0;
};

class CassetteBenchPorts final : public IQVDevicePortManager {
public:
    void AllocControllerPort(int, IQVDeviceControllerPort** port) override { *port = nullptr; }
    int AllocInput() override {
        mInputs.push_back(~(uint32)0);
        return (int)mInputs.size() - 1;
    }
    void FreeInput(int index) override { mInputs[(size_t)index] = ~(uint32)0; }
    void SetInput(int index, uint32 value) override { mInputs[(size_t)index] = value; }
    uint32 GetOutputState() const override { return mOutput; }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32) override {
        mpFn = fn;
        mpData = data;
        return 0;
    }
    void ModifyOutputMask(int, uint32) override {}
    void FreeOutput(int) override { mpFn = nullptr; }

    // The computer drives PORTA's outputs.
    void Drive(uint32 value) {
        mOutput = value;
        if (mpFn)
            mpFn(mpData, value);
    }

    std::vector<uint32> mInputs;
    QVPIAOutputFn mpFn = nullptr;
    void* mpData = nullptr;
    uint32 mOutput = 0xFF;
};

class CassetteBenchMemory final : public QVCPUEmulatorMemory {
public:
    explicit CassetteBenchMemory(SIOBenchPIA& pia) : mPIA(pia) { mRAM.assign(65536, 0); mRAM[0xD302] = 0x3C; }

    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override {
        mRAM[address] = value;
        ++mWrites;
        // PACTL: with CA2 an output (bits 5 and 4 set), bit 3 is its level; low runs the motor.
        if (address == 0xD302 && (value & 0x30) == 0x30)
            mPIA.SetCA2Output((value & 0x08) != 0);
    }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { CPUWriteByte(address, value); }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        CPUWriteByte(address, value);
        return 0;
    }

    SIOBenchPIA& mPIA;
    std::vector<uint8> mRAM;
    uint32 mWrites = 0;
};

class CassetteBench : public SIOBench {
public:
    CassetteBench() : mDeckPokey(mScheduler), mMemory(mPIA) {
        mDeck.Init(&mDeckPokey, &mScheduler, nullptr, nullptr, &mEvents, &mBus, &mPorts);
    }
    ~CassetteBench() { mDeck.Shutdown(); }

    void Motor(bool on) { mPIA.SetCA2Output(!on); }

    QVDeferredEventManager mEvents;
    CassetteBenchPokey mDeckPokey;
    CassetteBenchPorts mPorts;
    CassetteBenchMemory mMemory;
    QVCassetteEmulator mDeck;
};

// A "data" chunk of a CAS file: baud rate, the gap before it in milliseconds and its bytes.
struct CassetteBenchCASChunk {
    uint32 mBaud;
    uint32 mGap;
    std::vector<uint8> mBytes;
};

// Saves the image as CAS in the folder and lists its data chunks as the CAS reader of
// cassette_tapes.py finds them.
inline std::vector<CassetteBenchCASChunk> CassetteBenchReadBack(const QVTestTempDir& dir, IQVCassetteImage* image) {
    const std::string path = dir / "rec.cas";
    const std::wstring wpath(path.begin(), path.end());
    QVSaveCassetteImageCAS(wpath.c_str(), image);
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/cassette_tapes.py read " +
                                   path,
                               &out),
              0)
        << out;
    std::vector<CassetteBenchCASChunk> chunks;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, hex;
        CassetteBenchCASChunk c;
        words >> kind >> c.mBaud >> c.mGap >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            c.mBytes.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
        chunks.push_back(c);
    }
    return chunks;
}
