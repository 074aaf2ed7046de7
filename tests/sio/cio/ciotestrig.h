// The CIO hook on a bench: the main CPU over a memory manager holding 64 KB of RAM, a stand-in
// for the PIA at $D300, the small test OS (its own CIO, handler tables and HATABS set-up) at
// $D800-$FFFF, and host devices that record their calls and answer from a script.
#pragma once

#include <support/testpaths.h>
#include "cpu/cputestsystem.h"

#include <cpu/cpuhookmanager.h>
#include <machine/memorymanager.h>
#include <sio/cio/ciohook.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Scripted answers are taken from the front of mScript while it lasts; after that every call
// answers 1.
class RecordingCIODevice final : public IQVDeviceCIO {
public:
    void InitCIO(IQVDeviceCIOManager* manager) override { mpManager = manager; }
    // The list comes from mLetters as it stands at the moment of the call, so letters must be in
    // place before the device is asked for them.
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override {
        for (const auto& [letter, mask] : mLetters)
            list.AddDevice(letter, mask);
    }
    sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) override {
        // The name is logged as a C string and must end in NUL: IOCB 1, unit 1, aux 4 and 0 with
        // "H:IN" gives "open 1 1 4 0 H:IN".
        mLog.push_back("open " + std::to_string(iocb) + " " + std::to_string(unit) + " " + std::to_string(aux1) +
                       " " + std::to_string(aux2) + " " + (const char*)name);
        return Next();
    }
    sint32 OnCIOClose(int iocb, uint8 unit) override {
        mLog.push_back("close " + std::to_string(iocb) + " " + std::to_string(unit));
        return Next();
    }
    sint32 OnCIOGetBytes(int, uint8, void* buf, uint32 len, uint32& actual) override {
        // The requested length is recorded even when the scripted answer then fails the call.
        mGetRequests.push_back(len);
        const sint32 r = Next();
        actual = 0;
        if (r < 0)
            return r;
        while (actual < len && mReadPos < mSource.size())
            static_cast<uint8*>(buf)[actual++] = mSource[mReadPos++];
        // A non-empty request that finds the source exhausted turns a plain 1 into 136, CIO's
        // end-of-file status. With 10 source bytes and len 256, the first call delivers 10 and
        // returns 1, the second delivers 0 and returns 136.
        return r == 1 && !actual && len ? 136 : r;
    }
    sint32 OnCIOPutBytes(int, uint8, const void* buf, uint32 len, uint32& actual) override {
        mPutRequests.push_back(len);
        const sint32 r = Next();
        actual = 0;
        // Only negative answers refuse the data; a scripted positive error code still takes the
        // whole buffer into mSink.
        if (r < 0)
            return r;
        const uint8* p = static_cast<const uint8*>(buf);
        mSink.insert(mSink.end(), p, p + len);
        actual = len;
        return r;
    }
    sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) override {
        // Each status byte is changed relative to what came in, so the result shows both the
        // values passed in and that they were written back; 0xF8 wraps to 0x08.
        mLog.push_back("status " + std::to_string(iocb) + " " + std::to_string(unit));
        for (int i = 0; i < 4; ++i)
            status[i] = (uint8)(status[i] + 0x10);
        return Next();
    }
    sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 address, uint16 length, uint8 aux[6]) override {
        char text[64];
        snprintf(text, sizeof text, "special %d %d %d $%04X %d", iocb, unit, command, address, length);
        mLog.push_back(text);
        // Flipping the aux bytes in place makes the device's write-back visible to the caller:
        // 0x01 becomes 0xFE.
        for (int i = 0; i < 6; ++i)
            aux[i] = (uint8)(aux[i] ^ 0xFF);
        return Next();
    }
    void OnCIOAbortAsync() override { ++mAborts; }

    sint32 Next() {
        if (mScript.empty())
            return 1;
        const sint32 r = mScript.front();
        mScript.pop_front();
        return r;
    }

    std::vector<std::pair<uint8, uint32>> mLetters;
    std::deque<sint32> mScript;
    std::vector<std::string> mLog;
    std::vector<uint8> mSource;
    // Opening or closing does not rewind this, so a later open goes on reading where the last one
    // stopped.
    size_t mReadPos = 0;
    std::vector<uint8> mSink;
    std::vector<uint32> mGetRequests;
    std::vector<uint32> mPutRequests;
    int mAborts = 0;
    IQVDeviceCIOManager* mpManager = nullptr;
};

// Serves as its own ROM-mapping and overlay answer for the hook manager, so hooks see the OS ROM
// as mapped with no overlay over it.
class CIOTestRig final : public IQVKernelROMMapping, public IQVPBIROMOverlay {
public:
    // Entry points of small caller routines in the test OS; each Done address is where Run stops.
    static constexpr uint16 kCallerCIOV = 0xF000;
    static constexpr uint16 kCallerCIOVDone = 0xF014;
    static constexpr uint16 kCallerCIOINV = 0xF017;
    static constexpr uint16 kCallerCIOINVDone = 0xF021;
    static constexpr uint16 kRecord = 0x0680;

    explicit CIOTestRig(uint8 page = 0xD6) : mSys(false), mCPU(mSys.mCPU) {
        mMemory.Init();
        mpRAMLayer = mMemory.CreateLayer(0, mRAM, 0, 256, false);
        mMemory.SetLayerModes(mpRAMLayer, kQVMemoryAccessMode_ARW);
        QVMemoryHandlerTable pia;
        pia.mpThis = this;
        pia.BindReadHandler<&CIOTestRig::ReadPIA>();
        pia.BindDebugReadHandler<&CIOTestRig::ReadPIA>();
        // Priority 20 puts this page above the RAM layer at 0. Only reads are enabled, so writes
        // to $D3xx fall through to RAM but don't change what is read back.
        mpPIALayer = mMemory.CreateLayer(20, pia, 0xD3, 1);
        mMemory.SetLayerModes(mpPIALayer, kQVMemoryAccessMode_AR);

        mCPU.Init(&mMemory, &mHooks, &mSys.mClock);
        mHooks.Init(&mCPU, this, this);
        mHooks.mbKernelHooksEnabled = true;
        mSys.DetachStep();
        mSys.AttachStep();

        FILE* f = fopen(QVTestBuildPath("tests/roms/ciominios.rom").c_str(), "rb");
        EXPECT_TRUE(f);
        if (f) {
            // $D800 + $2800 ends exactly at $10000, so the image fills the top of mRAM. It must be
            // loaded before Reset hands its address to the init hooks.
            EXPECT_EQ(fread(mRAM + 0xD800, 1, 0x2800, f), 0x2800u);
            fclose(f);
        }
        mRAM[0x11] = 0x80;  // BRKKEY: not pressed
        for (int i = 0; i < 8; ++i)
            mRAM[0x340 + 16 * i] = 0xFF;  // IOCBs closed
        mpHook.reset(QVCreateHLECIOHook(&mCPU, nullptr, &mMemory));
        mpHook->ReinitHooks(page);
        Reset();
    }
    ~CIOTestRig() {
        // The hook goes first, while the hook manager, CPU and memory manager it was created with
        // are still usable; the layers go before mMemory itself is destroyed.
        mpHook.reset();
        mHooks.Shutdown();
        mMemory.DeleteLayerPtr(&mpPIALayer);
        mMemory.DeleteLayerPtr(&mpRAMLayer);
    }

    bool IsKernelROMMapped() const override { return true; }
    bool IsROMOverlayActive() const override { return false; }

    QVHLECIOHook& Hook() { return *mpHook; }
    uint8* RAM() { return mRAM; }

    // The machine's reset: reset hooks, then the init hooks with the OS image.
    void Reset() {
        mHooks.CallResetHooks();
        mHooks.CallInitHooks(nullptr, mRAM + 0xD800);
    }

    void AddDevice(RecordingCIODevice& device, uint8 letter, uint32 mask = kQVCIOUnitMaskAll) {
        // The letter is added before registration so that the device can already report it. The
        // rig keeps no ownership: declare the device before the rig so that it outlives it.
        device.mLetters.push_back({letter, mask});
        device.InitCIO(mpHook.get());
        mpHook->AddCIODevice(&device);
    }

    // Runs from pc until done; the number of instructions.
    uint32 Run(uint16 pc, uint16 done, uint32 limit = 400000) {
        // Each run starts with an empty stack and with the interrupt-disable and decimal flags
        // clear, whatever the previous run left behind.
        mCPU.SetS(0xFF);
        mCPU.SetP(0x30);
        mCPU.SetPC(pc);
        uint32 n = 0;
        // The limit ends a run that never reaches done; the expectation below then fails, but the
        // caller still continues. Starting at done executes nothing and returns 0.
        while (mCPU.GetPC() != done && n < limit) {
            mSys.Step();
            ++n;
        }
        EXPECT_EQ(mCPU.GetPC(), done);
        return n;
    }

    void CIOINV() { Run(kCallerCIOINV, kCallerCIOINVDone); }

    // Sets IOCB iocb and calls CIOV with A; returns Y.
    uint8 CIO(uint8 iocb, uint8 command, uint16 buffer = 0, uint16 length = 0, uint8 aux1 = 0, uint8 aux2 = 0,
              uint8 a = 0) {
        // IOCBs are 16 bytes apart from $0340, so IOCB 2 is at $0360. Buffer address and length
        // are stored low byte first.
        uint8* cb = mRAM + 0x340 + iocb * 16;
        cb[2] = command;
        cb[4] = (uint8)buffer;
        cb[5] = (uint8)(buffer >> 8);
        cb[8] = (uint8)length;
        cb[9] = (uint8)(length >> 8);
        // Command 3 is open. For other commands aux1 and aux2 are ignored, leaving the IOCB's
        // bytes from the open in place.
        if (command == 3) {
            cb[10] = aux1;
            cb[11] = aux2;
        }
        mRAM[0x610] = (uint8)(iocb * 16);
        mRAM[0x611] = a;
        // Overwrites the previous call's status, so a stale result can't pass for a new one.
        mRAM[0x600] = 0xEE;
        Run(kCallerCIOV, kCallerCIOVDone);
        return mRAM[0x600];
    }
    // Like ResultA, valid only until the next CIO call overwrites it.
    uint8 ResultP() const { return mRAM[0x601]; }
    uint8 ResultA() const { return mRAM[0x602]; }

    // Writes the array directly, bypassing the layers; the address wraps from $FFFF to 0.
    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }
    // The terminating NUL is copied too. Unlike Load this doesn't wrap, so text and NUL must fit
    // below $10000.
    void SetString(uint16 address, const char* text) { memcpy(mRAM + address, text, strlen(text) + 1); }

    // The CPU's view of an address and ANTIC's.
    uint8 CPURead(uint16 address) { return mMemory.CPUDebugReadByte(address); }
    uint8 AnticRead(uint16 address) { return mMemory.DebugAnticReadByte(address); }

    // Must stay declared before mCPU, which is a reference into it.
    CPUTestSystem mSys;
    QVCPUEmulator& mCPU;
    QVCPUHookManager mHooks;
    QVMemoryManager mMemory;

private:
    sint32 ReadPIA(uint32) { return 0xA5; }

    // The RAM layer points straight at this array, so changes made through RAM() are seen by the
    // CPU without a reload.
    uint8 mRAM[65536] = {};
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVMemoryLayer* mpPIALayer = nullptr;
    std::unique_ptr<QVHLECIOHook> mpHook;
};
