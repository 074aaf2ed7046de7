// What POKEY needs of the parties around it: the machine (IRQ line, key pacing), the serial
// bus manager, the cassette deck and an IRQ trace. Each party implements its interface; POKEY
// holds them without owning them.
#pragma once

#include <base/function.h>
#include <base/types.h>

class QVPokeyEmulator;

// The machine's side of POKEY, implemented by the simulator.
class IQVPokeyEmulatorConnections {
public:
    // cpuBased: the change is the direct result of a CPU write (IRQEN, SKCTL); false for
    // causes inside the chip (timers, keyboard, serial port).
    virtual void PokeyAssertIRQ(bool cpuBased) = 0;
    virtual void PokeyNegateIRQ(bool cpuBased) = 0;
    virtual void PokeyBreak() = 0;
    virtual bool PokeyIsInInterrupt() const = 0;
    // Whether the running program is ready for the next typed key; with force the machine
    // accepts without asking the program.
    virtual bool PokeyIsKeyPushOK(uint8 code, bool force) const = 0;

protected:
    ~IQVPokeyEmulatorConnections() = default;
};

// A party on the serial bus (in the machine, the serial bus manager).
class IQVPokeySIODevice {
public:
    virtual void PokeyAttachDevice(QVPokeyEmulator* pokey) = 0;
    // A byte starts shifting out.
    virtual void PokeyBeginWriteSIO(uint8 value, bool command, uint32 cyclesPerBit) = 0;
    // The byte has shifted out. True: the device took it, and POKEY sends the next byte at once.
    virtual bool PokeyWriteSIO(uint8 value, bool command, uint32 cyclesPerBit, uint64 startTime, bool framingError,
                               bool truncated) = 0;
    virtual void PokeyBeginCommand() = 0;
    virtual void PokeyEndCommand() = 0;
    // The program is ready for the next received byte.
    virtual void PokeySerInReady() = 0;
    virtual void PokeySetBreak(bool enabled) = 0;

protected:
    ~IQVPokeySIODevice() = default;
};

// POKEY's serial port as the serial bus manager drives it. The machine hands the bus POKEY
// through this face, so the bus can also run against a stand-in.
class IQVPokeySerialPort {
public:
    virtual void AddSIODevice(IQVPokeySIODevice* device) = 0;
    virtual void RemoveSIODevice(IQVPokeySIODevice* device) = 0;
    // A byte arrives in SERIN as if shifted in at the bit period (0: no serial noise).
    virtual void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                                bool framingError) = 0;
    // Reads before changeTick see level, reads from it on the opposite level.
    virtual void SetDataLine(bool level, uint64 changeTick) = 0;
    // Period 0 stops the external clock.
    virtual void SetExternalSerialClock(uint32 baseTick, uint32 period) = 0;
    virtual uint32 GetSerialCyclesPerBitRecv() const = 0;
    virtual uint32 GetSerialCyclesPerBitSend() const = 0;
    // 0 outside the bidirectional clock mode.
    virtual uint32 GetSerialBidirectionalClockPeriod() const = 0;
    // Counts resets of the serial input.
    virtual uint32 GetSerialRecvResetCounter() const = 0;
    virtual void SetNotifyOnBiClockChange(kqfunction<void()> fn) = 0;
    virtual bool IsSerialForceBreakEnabled() const = 0;

protected:
    ~IQVPokeySerialPort() = default;
};

// POKEY's side of the cassette deck.
class IQVPokeyCassetteDevice {
public:
    // Half the receive bit period in cycles.
    virtual void PokeyChangeSerialRate(uint32 halfBitCycles) = 0;
    // Initialisation-mode transitions.
    virtual void PokeyResetSerialInput() = 0;
    virtual void PokeyBeginCassetteData(uint8 skctl) = 0;
    virtual void PokeyWriteCassetteData(uint8 value, uint32 cyclesPerBit) = 0;
    virtual void PokeyChangeForceBreak(bool enabled) = 0;

protected:
    ~IQVPokeyCassetteDevice() = default;
};

class IQVPokeyTraceOutput {
public:
    // One interval [start, end] of 64-bit cycles during which the IRQ line was asserted.
    virtual void AddIRQ(uint64 start, uint64 end) = 0;

protected:
    ~IQVPokeyTraceOutput() = default;
};

// The last values written to the primary's sixteen registers, then those written through the
// secondary's window ($D210-$D21F).
struct QVPokeyRegisterState {
    uint8 mReg[32];
};
