// What ANTIC and GTIA need of the machine around them. The simulator implements both
// interfaces; the chips call nothing else of it. Operations are listed in slot order.
#pragma once

#include <base/types.h>

// ANTIC's view of the machine.
class QVAnticEmulatorConnections {
public:
    // ANTIC's own DMA read (display list, players and missiles) through the memory manager's
    // ANTIC view.
    virtual uint8 AnticReadByte(uint32 address) = 0;
    virtual void AnticAssertNMI_DLI() = 0;
    // Also tells the simulator's listeners that vertical blank began (simulator event 23).
    virtual void AnticAssertNMI_VBI() = 0;
    virtual void AnticAssertNMI_RES() = 0;
    // Start and end of a WSYNC halt of the CPU.
    virtual void AnticAssertRDY() = 0;
    virtual void AnticNegateRDY() = 0;
    // The beam entered line 248.
    virtual void AnticEndFrame() = 0;
    // After every end of line, once ANTIC has moved to the next line.
    virtual void AnticEndScanline() = 0;
    // Whether the CPU's next bus cycle writes: a WSYNC halt can only begin on a read cycle.
    virtual bool AnticIsNextCPUCycleWrite() = 0;
    // The byte the CPU keeps on the bus while it is halted.
    virtual uint8 AnticGetCPUHeldCycleValue() = 0;
    // An accelerated CPU must take its next cycle at machine speed.
    virtual void AnticForceNextCPUCycleSlow() = 0;
    // Cycle 8 of line 248, whatever NMIEN holds.
    virtual void AnticOnVBlank() = 0;

protected:
    ~QVAnticEmulatorConnections() = default;
};

// GTIA's view of the machine.
class IQVGTIAEmulatorConnections {
public:
    // Twice ANTIC's cycle within the line (0-226).
    virtual uint32 GTIAGetXClock() = 0;
    virtual uint32 GTIAGetTimestamp() = 0;
    virtual uint64 GTIAGetTimestamp64() = 0;
    virtual void GTIASetSpeaker(bool level) = 0;
    // 5200 controller multiplexing: which port's keypad and pots are read.
    virtual void GTIASelectController(uint8 index, bool potsEnabled) = 0;
    // ANTIC hands GTIA its decoded playfield up to the current cycle plus offset.
    virtual void GTIARequestAnticSync(int offset) = 0;
    // The timestamp of the current line's start, plus 114 once the beam is at or past cycle.
    virtual uint32 GTIAGetLineEdgeTimingId(uint32 cycle) = 0;

protected:
    ~IQVGTIAEmulatorConnections() = default;
};
