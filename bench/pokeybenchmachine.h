// The machine around POKEY in the benchmarks: an IRQ line and key pacing that do nothing.
#pragma once

#include <chips/audio/pokeyinterfaces.h>

class PokeyBenchNullMachine final : public IQVPokeyEmulatorConnections {
public:
    void PokeyAssertIRQ(bool) override {}
    void PokeyNegateIRQ(bool) override {}
    void PokeyBreak() override {}
    bool PokeyIsInInterrupt() const override { return false; }
    bool PokeyIsKeyPushOK(uint8, bool) const override { return true; }
};
