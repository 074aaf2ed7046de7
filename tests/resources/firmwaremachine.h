// A lean machine for running the built-in operating system in tests: the main CPU over 64 KiB
// holding the OS ROM, RAM of a chosen size (reads of unconnected addresses return the last
// value on the bus), cartridges, and small stand-ins for the chip registers the OS touches:
// ANTIC's line counter, NMIs and WSYNC; GTIA's triggers and console switches; POKEY's
// interrupts, keyboard, pots and serial port; the PIA with the XL's banking on port B; the XL's
// parallel-bus select. A scripted serial device answers command frames byte by byte at the
// port's bit rate.
#pragma once

#include <cpu/cpu.h>
#include <cpu/cpudebug.h>
#include <cpu/cpuhookmanager.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class FirmwareMachine final : public QVCPUEmulatorMemory,
                              public QVCPUEmulatorCallbacks,
                              public IQVBreakpointManager,
                              public IQVKernelROMMapping,
                              public IQVPBIROMOverlay {
public:
    static constexpr uint32 kCyclesPerLine = 114;
    static constexpr uint32 kLinesPerFrame = 262;
    static constexpr uint32 kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;  // 29,868
    static constexpr uint32 kVBILine = 248;

    enum class Model { k800, kXL };

    // ramTop: end of the RAM from $0000 (at most $C000 on the 400/800). On the XL a ramTop of
    // $10000 gives 64 KB: RAM also under the OS ROM and the self-test.
    FirmwareMachine(Model model, uint32 ramTop);
    ~FirmwareMachine();

    FirmwareMachine(const FirmwareMachine&) = delete;
    FirmwareMachine& operator=(const FirmwareMachine&) = delete;

    // Fills RAM with a fixed non-zero pattern and resets the CPU and the chips.
    void PowerOn();
    // The RESET key: the RESET NMI on the 400/800; a CPU and PIA reset on the XL.
    void PressReset();

    // Runs machine cycles until done() holds at an instruction boundary (checked at every one),
    // or the budget is used up. Returns whether done() held.
    bool RunUntil(const std::function<bool()>& done, uint64 maxCycles);
    // Runs until an instruction at pc is about to execute (a breakpoint: no cost per instruction).
    bool RunToPC(uint16 pc, uint64 maxCycles);
    void RunCycles(uint64 cycles);
    // Machine cycles since PowerOn.
    uint64 Cycle() const { return mCycle; }

    QVCPUEmulator& CPU() { return *mpCPU; }
    // PC hooks on the CPU (none unless a test adds them); kernel hooks are enabled.
    QVCPUHookManager& Hooks() { return mHooks; }
    uint16 PC() const;

    // Memory as the CPU sees it now, without side effects.
    uint8 Peek(uint16 address) const;
    uint16 PeekWord(uint16 address) const;
    void Poke(uint16 address, uint8 value);  // RAM only
    void Load(uint16 address, const std::vector<uint8>& bytes);

    // ---- inputs -----------------------------------------------------------------------------
    void PressKey(uint8 code);  // POKEY keyboard interrupt with this code, key held
    void ReleaseKey();
    void PressBreak();
    void RaisePokeyIRQ(uint8 bit);  // a latched POKEY interrupt (IRQST bit), when enabled
    void RaisePIA(bool portB);      // PIA CA1 (proceed) or CB1 (interrupt) edge
    void RaiseDLI();                // ANTIC display-list interrupt, when enabled
    void WriteIO(uint16 address, uint8 value) { IOWrite(address, value); }  // a chip register

    uint8 mConsoleHeld = 0;         // bit 0 START, 1 SELECT, 2 OPTION
    uint8 mTrig[4] = {1, 1, 1, 1};
    uint8 mPot[8] = {228, 228, 228, 228, 228, 228, 228, 228};
    uint8 mPortAInput = 0xFF;
    uint8 mPortBInput = 0xFF;       // 400/800 controller ports 3 and 4
    bool mPAL = false;

    // ---- slots ------------------------------------------------------------------------------
    std::vector<uint8> mOS;         // 10 KB ($D800-) or 16 KB ($C000-)
    std::vector<uint8> mLeftCart;   // 8 KB at $A000 when not empty
    std::vector<uint8> mRightCart;  // 8 KB at $8000 (400/800)
    std::vector<uint8> mBasic;      // XL: 8 KB at $A000 while port B bit 1 is low
    std::vector<uint8> mGame;       // XEGS: 8 KB at $A000 while port B bit 6 is low

    // ---- parallel bus (XL) ------------------------------------------------------------------
    struct PBIDevice {
        std::array<uint8, 2048> mROM{};                   // $D800-$DFFF while selected
        std::function<void(uint16 address, uint8 value)> mOnWrite;  // writes to $D800-$DFFF
        bool mIRQ = false;                               // interrupt request
    };
    void AttachPBI(uint8 bit, PBIDevice* device);
    void PBIInterruptChanged() { UpdateIRQ(); }  // after a device's mIRQ changed
    uint8 mPBISelect = 0;

    // ---- serial bus -------------------------------------------------------------------------
    struct SioStep {
        bool mReceive;   // wait for mCount bytes from the computer, else send mByte
        uint8 mByte;
        uint32 mDelay;   // cycles before the byte starts
        uint32 mCount;
    };
    using SioReply = std::vector<SioStep>;
    static SioStep Send(uint8 byte, uint32 delay = 0) { return {false, byte, delay, 0}; }
    static SioStep Receive(uint32 count) { return {true, 0, 0, count}; }
    // ACK after the device's usual delay, Complete or Error after a short one.
    static SioStep Ack() { return Send('A', 1000); }
    static SioStep Nak() { return Send('N', 1000); }
    static SioStep Complete() { return Send('C', 450); }
    static SioStep Error() { return Send('E', 450); }
    // Appends a data frame: the bytes and their checksum (spoiled when badChecksum).
    static void AppendData(SioReply& reply, const std::vector<uint8>& data, bool badChecksum = false);
    static uint8 Checksum(const uint8* data, size_t len);

    // Called for every command frame with a good checksum at the release of the command line;
    // returns the device's reply (empty: nobody answers).
    std::function<SioReply(const std::array<uint8, 4>& frame)> mOnCommand;
    std::vector<std::array<uint8, 4>> mFrames;  // every good command frame, in order
    std::vector<uint8> mDataIn;                 // bytes sent outside command frames
    uint32 mBadFrames = 0;                      // frames with a wrong checksum or length
    bool mSerialFramingError = false;           // the next received byte has a framing error

    // ---- cassette ----------------------------------------------------------------------------
    // A tape: while the motor runs (PIA CA2 low) and POKEY receives at a cassette rate, each
    // block's bytes reach the serial input at the port's bit rate after mGap cycles. What the
    // computer writes arrives in mDataIn like any other byte it sends.
    struct TapeBlock {
        uint32 mGap;
        std::vector<uint8> mBytes;
    };
    std::vector<TapeBlock> mTape;
    size_t mTapeBlock = 0;       // the next block to play
    bool MotorOn() const { return (mPACTL & 0x38) == 0x30; }

    // ---- chip state for inspection ------------------------------------------------------------
    uint8 mGTIA[32] = {};
    uint8 mPokey[16] = {};
    uint8 mIRQEN = 0;
    uint8 mIRQLatch = 0xFF;  // latched POKEY interrupts, a 0 bit pending
    uint8 mSKCTL = 0;
    uint8 mNMIEN = 0;
    uint8 mNMIST = 0;
    uint8 mDMACTL = 0;
    uint16 mDList = 0;
    uint8 mCHBASE = 0;
    uint8 mORA = 0, mDDRA = 0, mPACTL = 0, mORB = 0, mDDRB = 0, mPBCTL = 0;
    uint32 mWSYNCCount = 0;
    uint64 mLastPOTGO = 0;
    uint64 mFirstDMACycle = 0;     // cycle of the first write turning playfield DMA on
    uint64 mConsolReadsBeforeDMA = 0;

    // The XL's port B output (all ones on the 400/800).
    uint8 PortB() const;
    bool CommandAsserted() const { return (mPBCTL & 0x38) == 0x30; }

    // ---- QVCPUEmulatorMemory / QVCPUEmulatorCallbacks ------------------------------------------
    uint8 CPUReadByte(uint32 address) override;
    uint8 CPUExtReadByte(uint16 address, uint8 bank) override;
    sint32 CPUExtReadByteAccel(uint16 address, uint8 bank, bool firstSubCycle) override;
    uint8 CPUDebugReadByte(uint16 address) const override;
    uint8 CPUDebugExtReadByte(uint16 address, uint8 bank) const override;
    void CPUWriteByte(uint16 address, uint8 value) override;
    void CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) override;
    sint32 CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool firstSubCycle) override;

    bool IsKernelROMMapped() const override { return mModel != Model::kXL || (PortB() & 0x01); }
    bool IsROMOverlayActive() const override;

    uint32 CPUGetCycle() override { return (uint32)mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return (uint32)mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return (uint32)mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const override;

    const kqfastvector<uint32>* FindPCBreakpoints(uint32 target, uint16 pc) const override;
    bool HasInsnStepBreakpoints(uint32) const override { return false; }
    uint32 CheckPCBreakpoints(uint32, uint32, const kqfastvector<uint32>*) override;

    const Model mModel;
    const uint32 mRamTop;
    uint8 mRAM[65536];
    int32 mStuckAddress = -1;       // a RAM byte that ignores writes

private:
    void MapPages();
    const uint8* ReadPage(uint32 page) const;  // null: not a plain memory page
    uint8 IORead(uint16 address);
    uint8 IODebugRead(uint16 address) const;
    void IOWrite(uint16 address, uint8 value);
    void PokeyWrite(uint8 reg, uint8 value);
    void PIAWrite(uint8 reg, uint8 value);
    void UpdateIRQ();
    void ProcessEvents();
    void ScheduleNext();
    void FeedTape();
    uint32 BitCycles() const;
    bool CanTransmit() const;
    bool CanReceive() const;
    void StartShift(uint8 byte);
    void ByteSent(uint8 byte);
    void OnCommandLine(bool asserted);
    void RunReply();
    uint8 PotCount() const;
    bool Run(uint64 maxCycles, const std::function<bool()>* done);

    std::unique_ptr<QVCPUEmulator> mpCPU;
    QVCPUHookManager mHooks;  // after the CPU: its hooks go first
    QVCPUStepCondition mStep;
    kqfastvector<uint32> mBreakpointList;
    uint64 mCycle = 0;
    uint64 mStallUntil = 0;
    uint64 mNextVBI = 0;
    uint64 mNextEvent = 0;
    bool mIRQLine = false;
    bool mKeyDown = false;
    uint8 mKBCode = 0xFF;
    uint8 mSERIN = 0;
    bool mSerialOverrun = false;
    bool mSerialFraming = false;

    // serial output: the byte shifting out and the one waiting in SEROUT
    bool mShifting = false;
    uint8 mShiftByte = 0;
    uint64 mShiftDone = 0;
    bool mOutFull = false;
    uint8 mOutByte = 0;

    // serial device
    bool mCmdLine = false;
    std::array<uint8, 5> mFrame{};
    uint32 mFrameLen = 0;
    SioReply mReply;
    size_t mReplyPos = 0;
    uint32 mWaitCount = 0;         // bytes still expected by a Receive step
    uint64 mReplyCursor = 0;       // when the last scheduled byte ends
    std::vector<std::pair<uint64, uint8>> mArrivals;  // bytes on their way to SERIN
    uint64 mTapeBusyUntil = 0;     // the block playing ends then

    PBIDevice* mPBI[8] = {};

    uint32 mAddressOffsets[256] = {};
};
