// The bridge's memory-map and chip inspection verbs: port B's banking bits read out, the regions
// of the 64 KB address space they select, the first cartridge slot, GTIA's player/missile and
// colour registers with its collisions, and POKEY's sound channels.
#include <frontend/automation/bridgeverbs.h>

#include <machine/simservices.h>
#include <machine/simulator.h>
#include <media/cart/cartridgeimage.h>

namespace QVBridge {

namespace {

// Port B as the PIA drives it (pins programmed as inputs read 1).
uint8 InspectPortB(QVSimulator& sim) { return (uint8)(sim.GetPIA().GetOutputState() >> 8); }

// The first cartridge slot's banking mode, 0 without a slot.
uint32 InspectCartMode(QVSimulator& sim) {
    const IQVCartridgeSlot* slot = sim.GetCartridgeSlot(0);
    return slot ? slot->GetMode() : 0;
}

// Four registers in order as a JSON array of bytes.
std::string InspectByteArray(const uint8* regs) {
    std::string out = "[";
    for (int i = 0; i < 4; ++i) {
        if (i)
            out += ',';
        out += Hex8(regs[i]);
    }
    return out + "]";
}

void InspectRegion(std::string& regions, const char* name, uint32 lo, uint32 hi, const char* kind,
                   const std::string& note = std::string()) {
    std::string region;
    AddString(region, "name", name);
    AddField(region, "lo", Hex16(lo));
    AddField(region, "hi", Hex16(hi));
    AddString(region, "kind", kind);
    if (!note.empty())
        AddString(region, "note", note);
    if (regions.size() > 1)
        regions += ',';
    regions += WrapObject(region);
}

const char* InspectChannelClock(uint8 audctl, int channel) {
    const char* base = audctl & 0x01 ? "15kHz" : "64kHz";
    if (channel == 0 && (audctl & 0x40))
        return "1.79MHz";
    if (channel == 2 && (audctl & 0x20))
        return "1.79MHz";
    return base;
}

}  // namespace

std::string CmdBankInfo(QVSimulator& sim, const Tokens&) {
    const uint8 portb = InspectPortB(sim);
    std::string body;
    AddField(body, "portb", Hex8(portb));
    AddFlag(body, "os_rom", (portb & 0x01) != 0);
    AddFlag(body, "basic_enabled", (portb & 0x02) == 0);
    AddFlag(body, "selftest_rom", (portb & 0x80) == 0);
    AddFlag(body, "cpu_bank_at_window", (portb & 0x10) == 0);
    AddFlag(body, "antic_bank_at_window", (portb & 0x20) == 0);
    AddU32(body, "xe_bank", (portb >> 2) & 3u);
    return JsonOk(body);
}

// The XL/XE banking bits as they stand, the same for every model and memory size.
std::string CmdMemMap(QVSimulator& sim, const Tokens&) {
    const uint8 portb = InspectPortB(sim);
    const uint32 mode = InspectCartMode(sim);
    std::string regions = "[";
    InspectRegion(regions, "low RAM", 0x0000, 0x3FFF, "ram");
    InspectRegion(regions, "bank RAM", 0x4000, 0x7FFF, "ram", "130XE bank window (see BANK_INFO)");
    if (mode != 0)
        InspectRegion(regions, "cartridge", 0x8000, 0xBFFF, "rom", "mode=" + std::to_string((sint32)mode));
    else if (portb & 0x02)
        InspectRegion(regions, "high RAM", 0x8000, 0xBFFF, "ram");
    else
        InspectRegion(regions, "BASIC", 0xA000, 0xBFFF, "rom", "PORTB bit1=0");
    if (!(portb & 0x80))
        InspectRegion(regions, "self-test", 0x5000, 0x57FF, "rom", "PORTB bit7=0");
    InspectRegion(regions, "hardware", 0xD000, 0xD7FF, "io", "GTIA/POKEY/PIA/ANTIC");
    if (portb & 0x01)
        InspectRegion(regions, "OS area", 0xD800, 0xFFFF, "rom", "OS ROM (PORTB bit0=1)");
    else
        InspectRegion(regions, "OS area", 0xD800, 0xFFFF, "ram", "RAM (PORTB bit0=0)");
    regions += ']';
    std::string body;
    AddField(body, "portb", Hex8(portb));
    AddField(body, "regions", regions);
    return JsonOk(body);
}

std::string CmdCartInfo(QVSimulator& sim, const Tokens&) {
    const IQVCartridgeSlot* slot = sim.GetCartridgeSlot(0);
    std::string body;
    if (!slot) {
        AddFlag(body, "present", false);
        AddU32(body, "mode", 0);
        return JsonOk(body);
    }
    const uint32 mode = slot->GetMode();
    AddFlag(body, "present", mode != 0);
    AddU32(body, "mode", mode);
    AddU32(body, "size", QVGetImageSizeForCartridgeType((QVCartridgeMode)mode));
    AddS32(body, "bank", slot->GetBank());
    return JsonOk(body);
}

std::string CmdPmg(QVSimulator& sim, const Tokens&) {
    QVGTIAEmulator& gtia = sim.GetGTIA();
    QVGTIARegisterState regs;
    gtia.GetRegisterState(regs);
    // Reading a collision register first brings GTIA's rendering up to the current cycle.
    uint8 collisions[16];
    for (uint8 i = 0; i < 16; ++i)
        collisions[i] = gtia.ReadByte(i);
    const uint8* r = regs.mReg;
    std::string body;
    AddField(body, "hposp", InspectByteArray(r + 0));
    AddField(body, "hposm", InspectByteArray(r + 4));
    AddField(body, "sizep", InspectByteArray(r + 8));
    AddField(body, "sizem", Hex8(r[12]));
    AddField(body, "grafp", InspectByteArray(r + 13));
    AddField(body, "grafm", Hex8(r[17]));
    AddField(body, "colpm", InspectByteArray(r + 18));
    AddField(body, "colpf", InspectByteArray(r + 22));
    AddField(body, "colbk", Hex8(r[26]));
    AddField(body, "prior", Hex8(r[27]));
    AddField(body, "vdelay", Hex8(r[28]));
    AddField(body, "gractl", Hex8(r[29]));
    AddField(body, "coll_mpf", InspectByteArray(collisions + 0));
    AddField(body, "coll_ppf", InspectByteArray(collisions + 4));
    AddField(body, "coll_mpl", InspectByteArray(collisions + 8));
    AddField(body, "coll_ppl", InspectByteArray(collisions + 12));
    return JsonOk(body);
}

std::string CmdAudioState(QVSimulator& sim, const Tokens&) {
    QVPokeyRegisterState regs;
    sim.GetPokey().GetRegisterState(regs);
    const uint8 audctl = regs.mReg[8];
    std::string channels = "[";
    for (int i = 0; i < 4; ++i) {
        const uint8 audf = regs.mReg[2 * i];
        const uint8 audc = regs.mReg[2 * i + 1];
        std::string channel;
        AddU32(channel, "channel", (uint32)i + 1);
        AddField(channel, "audf", Hex8(audf));
        AddField(channel, "audc", Hex8(audc));
        AddU32(channel, "volume", audc & 15u);
        AddFlag(channel, "volume_only", (audc & 0x10) != 0);
        AddU32(channel, "distortion", (uint32)audc >> 5);
        AddString(channel, "clock", InspectChannelClock(audctl, i));
        if (i)
            channels += ',';
        channels += WrapObject(channel);
    }
    channels += ']';
    std::string body;
    AddField(body, "audctl", Hex8(audctl));
    AddFlag(body, "nine_bit_poly", (audctl & 0x80) != 0);
    AddFlag(body, "join_1_2", (audctl & 0x10) != 0);
    AddFlag(body, "join_3_4", (audctl & 0x08) != 0);
    AddFlag(body, "highpass_1_3", (audctl & 0x04) != 0);
    AddFlag(body, "highpass_2_4", (audctl & 0x02) != 0);
    AddFlag(body, "base_15khz", (audctl & 0x01) != 0);
    AddField(body, "channels", channels);
    return JsonOk(body);
}

}  // namespace QVBridge
