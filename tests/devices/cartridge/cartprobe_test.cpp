// One table of probes, a row per mode group, with the results worked out by hand from the
// modes' layouts and register decodings. Each row runs twice: as direct calls on the memory
// bus (with ANTIC's reads of every tag compared with the CPU's), and as a list run by the probe
// program (roms/probe.s, assembled by ca65) on the 6502 core, which must read the same bytes.
//
// Probe steps: W:a=v writes (STA abs), R:a=v reads (LDA abs; "ram" expects the RAM byte
// beneath), X:a=v stores through STA abs,X with X = 0 (whose dummy read hits the same address),
// T:a=tag reads five bytes at a, B=n checks bank register 1 (direct run only).
#include "cartbench.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

namespace cartprobe_test {

using cartbench::Bench;

// One cartridge mode with the script that exercises it. The same script serves the direct run and
// the 6502 run, so a step has to mean the same in both.
struct ProbeRow {
    QVCartridgeMode mode;
    // Steps run from left to right on one freshly loaded cartridge, so a bank chosen by one step
    // still holds for those after it. Reordering them changes the expected tags.
    const char* steps;
};

// A tag @N is the image page, in hex, that the address shows, and RAM means no cartridge window
// covers it. In the XEGS 64K row $A000 shows the last 8K, page $E0. Writing 3 puts 8K bank 3 at
// $8000, page 3 * $20 = $60. Writing $0B gives bank 3 again, because just the low three bits
// count, and $87 gives bank 7, page $E0. Its closing read of $D500 finds the RAM byte, as that
// register decodes writes alone.
const ProbeRow kRows[] = {
    {kQVCartridgeMode_8K, "T:A000=@0 T:B000=@10 T:BF00=@1F T:8000=RAM"},
    {kQVCartridgeMode_16K, "T:8000=@0 T:BF00=@3F T:C000=RAM"},
    {kQVCartridgeMode_2K, "T:A000=@0 T:A700=@7 T:A800=@0 T:BF00=@7 T:8000=RAM"},
    {kQVCartridgeMode_4K, "T:A000=@0 T:AF00=@F T:B000=@0"},
    {kQVCartridgeMode_RightSlot_8K, "T:8000=@0 T:9F00=@1F T:A000=RAM"},
    {kQVCartridgeMode_RightSlot_4K, "T:8000=@0 T:9000=@0 T:8F00=@F T:A000=RAM"},
    {kQVCartridgeMode_5200_32K, "T:4000=@0 T:BF00=@7F T:3F00=RAM"},
    {kQVCartridgeMode_5200_16K_TwoChip, "T:4000=@0 T:6000=@0 T:5F00=@1F T:8000=@20 T:A000=@20 T:BF00=@3F"},
    {kQVCartridgeMode_5200_16K_OneChip, "T:4000=@0 T:7F00=@3F T:8000=@0 T:BF00=@3F"},
    {kQVCartridgeMode_5200_8K, "T:4000=@0 T:6000=@0 T:A000=@0 T:BF00=@1F"},
    {kQVCartridgeMode_5200_4K, "T:4000=@0 T:5000=@0 T:BF00=@F"},
    {kQVCartridgeMode_XEGS_64K,
     "T:A000=@E0 T:8000=@0 W:D500=03 T:8000=@60 B=3 W:D5FF=0B B=3 W:D580=87 T:8000=@E0 R:D500=ram"},
    {kQVCartridgeMode_XEGS_128K, "W:D50F=0F T:8000=@1E0"},
    {kQVCartridgeMode_XEGS_1M, "W:D500=7F T:8000=@FE0 T:A000=@FE0"},
    {kQVCartridgeMode_Switchable_XEGS_64K,
     "T:8000=@0 T:A000=@E0 W:D500=80 B=-1 T:8000=RAM T:A000=RAM W:D500=02 T:8000=@40 T:A000=@E0"},
    {kQVCartridgeMode_XEGS_64K_Alt, "T:8000=@0 W:D500=00 B=-1 T:8000=8080808080 T:A000=@E0 W:D500=0D B=5 T:8000=@A0"},
    {kQVCartridgeMode_MegaCart_64K,
     "T:8000=@0 T:A000=@20 W:D500=02 T:8000=@80 T:BF00=@BF W:D500=80 T:8000=RAM T:A000=RAM"},
    {kQVCartridgeMode_Megacart_1M_2, "W:D500=05 T:A000=@A0 T:8000=RAM W:D500=80 T:A000=RAM"},
    {kQVCartridgeMode_Atrax_128K, "W:D500=05 T:A000=@A0 W:D500=8F T:A000=RAM"},
    {kQVCartridgeMode_DB_32K, "T:8000=@0 T:A000=@60 W:D503=00 T:8000=@60 W:D501=00 T:8000=@20"},
    {kQVCartridgeMode_Williams_64K, "T:A000=@0 R:D502=FF T:A000=@40 R:D508=FF T:A000=RAM W:D507=00 T:A000=@E0"},
    {kQVCartridgeMode_JAtariCart_32K, "R:D501=FF T:A000=@20 R:D580=FF T:A000=RAM W:D503=00 T:A000=@60"},
    {kQVCartridgeMode_JAtariCart_512K, "W:D540=00 B=64 R:D540=FF B=0 T:A000=@0 W:D57F=00 B=127 R:D5BF=FF B=-1"},
    {kQVCartridgeMode_MegaMax_2M, "W:D505=00 T:8000=@140 T:A000=@160 R:D580=FF T:8000=RAM"},
    {kQVCartridgeMode_SpartaDosX_64K,
     "T:A000=@0 W:D5E0=00 T:A000=@E0 W:D5D0=00 B=7 W:D5E8=00 B=8 T:A000=RAM W:D5EC=00 B=-1 T:A000=RAM "
     "W:D5E1=00 T:A000=@C0 R:D5D0=00"},
    {kQVCartridgeMode_Atrax_SDX_64K, "W:D5E8=00 B=-1 W:D5E3=00 T:A000=@80"},
    {kQVCartridgeMode_Diamond_64K, "W:D5D0=00 T:A000=@E0 W:D5E0=00 B=7 W:D5D5=00 B=2"},
    {kQVCartridgeMode_Express_64K, "W:D570=00 B=7 W:D57E=00 B=-1"},
    {kQVCartridgeMode_SpartaDosX_128K,
     "W:D5E0=00 T:A000=@1E0 W:D5F7=00 T:A000=@0 W:D5F0=00 T:A000=@E0 W:D5E8=00 B=16 T:A000=RAM W:D5FC=00 B=-1"},
    {kQVCartridgeMode_Atrax_SDX_128K, "W:D5E8=00 B=-1 W:D5E7=00 B=8"},
    {kQVCartridgeMode_Turbosoft_64K, "R:D503=FF T:A000=@60 R:D510=FF T:A000=RAM"},
    {kQVCartridgeMode_Turbosoft_128K, "W:D50F=00 T:A000=@1E0"},
    {kQVCartridgeMode_JRC6_64K, "T:A000=@E0 W:D500=10 T:A000=@60 R:D500=10 W:D500=80 T:A000=RAM W:D500=00 B=-1"},
    {kQVCartridgeMode_Phoenix_8K, "T:A000=@0 R:D500=ram T:A000=RAM"},
    {kQVCartridgeMode_Blizzard_4K, "T:A000=@0 T:B000=@0 W:D500=00 T:A000=RAM"},
    {kQVCartridgeMode_Blizzard_16K, "T:8000=@0 T:BF00=@3F W:D5FF=00 T:8000=RAM"},
    {kQVCartridgeMode_Blizzard_32K,
     "T:A000=@0 R:D500=D5 T:A000=@20 X:D500=00 T:A000=@60 W:D500=00 B=-1 T:A000=RAM W:D500=00 B=-1"},
    {kQVCartridgeMode_aDawliah_32K, "X:D500=00 T:A000=@40 R:D500=D5 T:A000=@60 W:D500=00 T:A000=@0"},
    {kQVCartridgeMode_MicroCalc,
     "T:A000=@0 R:D500=FF T:A000=@20 W:D500=00 W:D500=00 T:A000=@60 W:D500=00 T:A000=RAM W:D500=00 T:A000=@0"},
    {kQVCartridgeMode_XEMulticart_64K,
     "W:D502=02 T:A000=@40 T:8000=RAM W:D500=81 T:A000=@20 T:8000=@0 R:D500=D5 T:A000=@A0 T:8000=@80"},
    {kQVCartridgeMode_OSS_034M,
     "T:A000=@20 T:B000=@30 R:D503=ram T:A000=@10 W:D508=00 T:A000=RAM T:B000=RAM W:D500=00 T:A000=@0 T:B000=@30"},
    {kQVCartridgeMode_OSS_043M, "W:D503=00 T:A000=@20 W:D504=00 T:A000=@10"},
    {kQVCartridgeMode_OSS_M091,
     "T:A000=@30 T:B000=@0 W:D509=00 T:A000=@20 W:D500=00 T:A000=@10 W:D508=00 T:A000=RAM T:B000=RAM "
     "W:D501=00 T:B000=@0"},
    {kQVCartridgeMode_OSS_8K, "T:A000=@10 T:B000=@0 W:D509=00 T:A000=@0 W:D508=00 T:B000=RAM"},
    {kQVCartridgeMode_MDDOS,
     "T:A000=@D0 T:B000=@C0 W:D530=00 T:A000=@10 T:B000=@0 W:D531=00 T:A000=@30 R:D510=ram T:A000=@90 "
     "T:B000=@80 W:D538=00 T:A000=RAM T:B000=RAM W:D539=00 T:A000=@20"},
    {kQVCartridgeMode_AST_32K, "T:A000=@0 T:A100=@0 T:D500=@0 W:D500=00 T:A000=RAM T:D500=@1 W:D5FF=00 T:D500=@2"},
    {kQVCartridgeMode_BountyBob800,
     "T:A000=@80 T:8000=@0 T:9000=@40 R:8FF7=F8 T:8000=@10 R:9FF9=B6 T:9000=@70 W:8FF6=00 T:8000=@0 "
     "W:8F10=00 T:8F00=@F"},
    {kQVCartridgeMode_BountyBob5200, "T:8000=@80 T:A000=@80 T:4000=@0 T:5000=@40 R:4FF8=F7 T:4000=@20 R:5FF6=B9"},
    {kQVCartridgeMode_BountyBob5200Alt, "T:8000=@0 T:4000=@20 T:5000=@60 W:4FF9=00 T:4000=@50"},
    {kQVCartridgeMode_5200_64K_32KBanks, "T:4000=@0 R:BFC4=BB T:4000=@0 R:BFD4=2B T:4000=@80 R:BFE0=1F"},
    {kQVCartridgeMode_SC3D,
     "W:D500=07 W:D501=00 W:D502=C8 W:D503=01 R:D502=1C R:D501=04 R:D503=00 W:D500=03 W:D501=05 W:D503=01 "
     "R:D503=01 W:D500=10 W:D502=20 W:D503=02 R:D501=02 R:D502=00 R:D503=00 W:D503=07 R:D503=01"},
    {kQVCartridgeMode_Telelink2, "T:A000=@0 T:8000=FFFFFFFFFF T:9F00=FFFFFFFFFF"},
    // The 4-bit RAM keeps the upper nibble high.
    {kQVCartridgeMode_Pronto, "T:8000=@0 T:8F00=FFFFFFFFFF W:8F01=42 R:8F01=F2 R:8F02=FF R:9F05=1A"},
    // The writable modes' registers and windows.
    {kQVCartridgeMode_MaxFlash_128K,
     "T:A000=@0 R:D503=FF T:A000=@60 W:D510=00 B=-1 T:A000=RAM R:D520=ram W:D50F=00 T:A000=@1E0"},
    {kQVCartridgeMode_MaxFlash_128K_MyIDE, "R:D503=ram W:D523=00 T:A000=@60 W:D530=00 B=-1 W:D52F=00 T:A000=@1E0"},
    {kQVCartridgeMode_MaxFlash_1024K, "T:A000=@FE0 R:D540=FF T:A000=@800 W:D580=00 B=-1 T:A000=RAM"},
    {kQVCartridgeMode_SIC_512K,
     "T:A000=@20 T:8000=RAM W:D500=21 T:8000=@40 T:A000=@60 R:D51F=21 W:D500=61 T:A000=RAM R:D520=ram W:D520=00 "
     "R:D500=61"},
    {kQVCartridgeMode_SICPlus, "W:D500=80 T:A000=@820 T:8000=RAM W:D500=A0 T:8000=@800 R:D53F=A0 R:D540=ram"},
    {kQVCartridgeMode_MegaCart_512K_3,
     "T:8000=@0 W:D500=05 T:8000=@140 T:A000=@160 R:D5FF=05 W:D500=80 B=-1 T:8000=RAM R:D500=FF"},
    {kQVCartridgeMode_MegaCart_4M_3, "T:8000=@3F80 W:D500=FF B=-1 W:D500=10 T:A000=@420"},
    {kQVCartridgeMode_DCart, "T:A000=@0 W:D503=00 T:A000=@60 R:D502=75 W:D580=00 B=128 T:A000=RAM R:D502=15"},
    {kQVCartridgeMode_Corina_1M_EEPROM,
     "T:8000=@0 W:D500=03 T:8000=@C0 W:D501=00 W:D500=45 B=64 T:8000=@1000 T:A000=@1000 W:8005=42 R:A005=42 "
     "W:D500=60 B=-1 T:8000=RAM"},
    {kQVCartridgeMode_JRC_RAMBOX,
     "T:A000=@0 W:D505=20 T:A000=@40 W:D580=5A R:D580=5A W:D505=21 R:D580=00 W:D505=20 R:D580=5A R:D500=ram "
     "W:D500=80 B=-1 T:A000=RAM"},
};

using cartbench::Hex;
using cartbench::Parse;
using cartbench::Step;

std::vector<std::string> RunDirect(QVCartridgeMode mode, const std::vector<Step>& steps) {
    // A new bench for each run keeps banks, cartridge RAM and main memory of one row from reaching
    // the next.
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(mode);
    return cartbench::RunSteps(b, *slot, steps);
}

// The steps as a list for the probe program (roms/probe.s), which runs from $0600 and leaves
// its results from $1000 on.
std::vector<std::string> RunOnCPU(QVCartridgeMode mode, const std::vector<Step>& steps) {
    // The program is read from disk once, on the first call, and shared by the later rows. The
    // build has to have assembled it before this test runs.
    static const std::vector<uint8> probe = QVTestReadFile(QVTestBuildPath("tests/roms/cartprobe.rom"));
    EXPECT_FALSE(probe.empty());
    Bench b;
    kqrefptr<QVCartridgeEmulator> slot = b.Load(mode);
    // The code is copied to $0600 while its results start at $1000, so it has to fit in $A00
    // bytes, or it would overwrite itself as it runs.
    memcpy(&b.mRAM[0x0600], probe.data(), probe.size());
    // The step list starts at $2000, above the results and below $4000, the lowest address at
    // which a row maps a window. A list growing past $4000 would be hidden from the CPU by the
    // 5200 cartridges.
    uint32 at = 0x2000;
    for (const Step& s : steps) {
        // These codes are the contract with the probe program. B steps get 0 and are left out of
        // the list, since the program has no view of the bank register.
        const uint8 kind = s.op == 'W' ? 1 : s.op == 'R' ? 2 : s.op == 'T' ? 3 : s.op == 'X' ? 4 : 0;
        if (!kind)
            continue;
        // Each record is four bytes: kind, address low, address high, value. W:D500=03 becomes 01
        // 00 D5 03.
        for (uint8 v : {kind, (uint8)s.address, (uint8)(s.address >> 8), s.value})
            b.mRAM[at++] = v;
    }
    // Kind 0 ends the list, which is why no step that is sent may use that code.
    b.mRAM[at] = 0;
    // The program ends in a jump to itself, its last three bytes.
    b.RunCPU(0x0600, (uint16)(0x0600 + probe.size() - 3), 1000000);

    std::vector<std::string> out;
    at = 0x1000;
    // The results carry no markers, so this walk has to follow the order of the list: one byte for
    // each R, five for each T and nothing for W or X. A wrong advance would shift every later
    // result.
    for (const Step& s : steps) {
        if (s.op == 'R') {
            const uint8 v = b.mRAM[at++];
            // The program stores a bare byte and can't tell RAM from ROM. The word "ram" is
            // therefore put out here when the row expects it and the byte equals the bench's RAM
            // pattern for that address. Otherwise the hex value is put out, so a mismatch shows
            // what was read.
            out.push_back(s.expect == "ram" && v == cartbench::RamByte(s.address) ? "ram" : Hex(v));
        } else if (s.op == 'T') {
            // The five bytes copied by the program go through the same describer as a direct tag
            // read, so both runs give comparable strings.
            out.push_back(Bench::Describe(&b.mRAM[at]));
            at += 5;
        }
    }
    return out;
}

// A failed comparison does not stop the loop, so one run reports every row that is off, each under
// its mode number.
TEST(CartridgeProbe, EveryModeGroupDirectlyAndOnThe6502) {
    for (const ProbeRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)row.mode);
        const std::vector<Step> steps = Parse(row.steps);
        // The script is parsed once. R and T steps yield one expected string each, in script
        // order, while W, X and B add none.
        std::vector<std::string> expected;
        for (const Step& s : steps)
            if (s.op == 'R' || s.op == 'T')
                expected.push_back(s.expect);
        // The direct run goes first and also checks the B steps. If it passes and the CPU run
        // below fails, the difference lies in the bus accesses the 6502 makes or in the probe
        // program, not in the row.
        EXPECT_EQ(RunDirect(row.mode, steps), expected);
        EXPECT_EQ(RunOnCPU(row.mode, steps), expected);
    }
}

}  // namespace cartprobe_test
