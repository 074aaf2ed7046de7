// Replays the public per-instruction test files: every opcode of the NMOS 6502 and the 65C02
// from a given state, comparing the registers, the memory and every bus cycle (address, value,
// direction) in order. Every page is tagged, so the CPU makes exactly one memory call per cycle.
#include "cputestsystem.h"
#include "singlestep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace cpu_singlestep_test {

enum class Rule {
    kPlain,
    // The JAM opcodes: the run stops with the halt code right after the opcode fetch. (The files
    // list two more reads and PC back on the opcode, which is not how a halted part looks.)
    kJam,
    // 65C02 $5C: eight cycles on the WDC and Rockwell parts; the file lists four. Registers,
    // memory and the operand reads are compared.
    kC02Nop5C,
    // 65C02 ADC/SBC #imm in decimal mode: the extra cycle re-reads the effective-address
    // register, which an immediate operand leaves undefined; its address and value are not
    // compared, only that it is a read.
    kC02DecimalImm,
    // NMOS NOP abs ($0C) and NOP abs,X: they read their operand address like the loads they are
    // decoded as, so $0C takes 4 cycles and abs,X one more on a page crossing. The files omit
    // that read; it is added to the expectation.
    kNopAbs,
    // SHA/SHX/SHY/TAS from files that model page crossings wrongly: on a crossing the stored
    // value is the register AND (base high byte + 1) and also becomes the address high byte.
    kShx,
};

std::string Describe(const std::vector<CPUTestAccess>& log) {
    std::ostringstream s;
    for (const CPUTestAccess& a : log) {
        char buf[32];
        snprintf(buf, sizeof buf, " %04X:%02X%c", a.address, a.value, a.write ? 'w' : 'r');
        s << buf;
    }
    return s.str();
}

uint8 Reg(const SingleStepState& state, const char* name) {
    const uint32* v = SingleStepReg(state, name);
    return v ? (uint8)*v : 0;
}

// Runs one test; returns an empty string on success, else what differed. With untagged pages
// only the cycle count and the value of each cycle are compared (RunToStopLogged).
std::string RunTest(CPUTestSystem& sys, const SingleStepTest& t, Rule rule, bool tagged = true) {
    QVCPUEmulator& cpu = sys.mCPU;
    uint8* ram = sys.mMem.mRAM;

    for (const SingleStepRamByte& b : t.initial.ram)
        ram[b.address] = b.value;
    const uint16 pc = (uint16)*SingleStepReg(t.initial, "pc");
    cpu.SetA(Reg(t.initial, "a"));
    cpu.SetX(Reg(t.initial, "x"));
    cpu.SetY(Reg(t.initial, "y"));
    cpu.SetS(Reg(t.initial, "s"));
    cpu.SetP(Reg(t.initial, "p"));
    cpu.SetPC(pc);
    sys.mMem.mLog.clear();

    std::vector<CPUTestAccess> expected;
    for (const SingleStepCycle& c : t.cycles)
        expected.push_back({(uint16)c.address, (uint8)c.value, c.kind == 'w'});
    std::map<uint16, uint8> expectedRAM;
    for (const SingleStepRamByte& b : t.final.ram)
        expectedRAM[(uint16)b.address] = b.value;
    uint16 expectedPC = (uint16)*SingleStepReg(t.final, "pc");

    if (rule == Rule::kShx && expected.size() >= 2 && expected.back().write) {
        const uint8 opcode = ram[pc];
        const CPUTestAccess& fixup = expected[expected.size() - 2];
        const uint8 hi = fixup.address >> 8;  // the uncarried address: base high byte
        const uint8 a = Reg(t.initial, "a"), x = Reg(t.initial, "x"), y = Reg(t.initial, "y");
        const uint8 reg = opcode == 0x9C ? y : opcode == 0x9E ? x : (uint8)(a & x);
        const uint8 value = reg & (uint8)(hi + 1);
        const bool crossed = (expected.back().address >> 8) != hi;
        const uint16 address = (uint16)(((crossed ? value : hi) << 8) | (fixup.address & 0xFF));
        expected.back() = {address, value, true};
        expectedRAM.clear();
        for (const SingleStepRamByte& b : t.initial.ram)
            expectedRAM[(uint16)b.address] = b.value;
        expectedRAM[address] = value;
    }

    if (rule == Rule::kNopAbs && expected.size() >= 3) {
        const uint16 base = (uint16)(expected[1].value | (expected[2].value << 8));
        const uint16 address = ram[pc] == 0x0C ? base : (uint16)(base + Reg(t.initial, "x"));
        if (expected.size() == 3 || expected.back().address != address)
            expected.push_back({address, ram[address], false});
    }

    uint32 cycles = 0;
    std::vector<CPUTestAccess> log;
    const uint8 code = RunToStopLogged(sys, tagged, expected, log, cycles, 100);

    std::ostringstream err;
    if (rule == Rule::kJam) {
        if (code != kQVCPUStopHalt)
            err << " stop code " << (int)code << " instead of halt;";
        expected.resize(1);
        expectedPC = pc + 1;
    } else if (code != kQVCPUStopStepCondition) {
        err << " stop code " << (int)code << ";";
    }

    if (rule == Rule::kC02Nop5C) {
        if (log.size() != 8)
            err << " " << log.size() << " cycles instead of 8;";
        log.resize(std::min<size_t>(log.size(), 3));
        expected.resize(3);
    }
    if (rule == Rule::kC02DecimalImm && (Reg(t.initial, "p") & 0x08) && log.size() == 3 && expected.size() == 3 &&
        !log[2].write && !expected[2].write)
        log[2] = expected[2];

    if (log != expected)
        err << " bus:" << Describe(log) << " expected" << Describe(expected) << ";";

    const auto check = [&](const char* name, uint32 got, uint32 want) {
        if (got != want)
            err << " " << name << "=" << std::hex << got << " expected " << want << std::dec << ";";
    };
    check("pc", cpu.GetPC(), expectedPC);
    check("a", cpu.GetA(), Reg(t.final, "a"));
    check("x", cpu.GetX(), Reg(t.final, "x"));
    check("y", cpu.GetY(), Reg(t.final, "y"));
    check("s", cpu.GetS(), Reg(t.final, "s"));
    // B exists only in pushed copies; the register always reads bits 4 and 5 as 1.
    check("p", cpu.GetP() & 0xEF, Reg(t.final, "p") & 0xEF);
    for (const auto& [address, value] : expectedRAM)
        check(("ram[" + std::to_string(address) + "]").c_str(), ram[address], value);

    // Leave memory clean for the next test.
    for (const SingleStepRamByte& b : t.initial.ram)
        ram[b.address] = 0;
    for (const CPUTestAccess& a : log)
        ram[a.address] = 0;
    for (const auto& [address, value] : expectedRAM)
        ram[address] = 0;

    return err.str();
}

struct FolderResult {
    uint32 files = 0;
    uint32 tests = 0;
    uint32 passed = 0;
    std::map<uint32, std::pair<uint32, uint32>> perOpcode;  // passed, total
};

void PrintSummary(const char* label, const FolderResult& r) {
    printf("[%s] %u files, %u of %u tests pass\n", label, r.files, r.passed, r.tests);
    std::string line;
    uint32 n = 0;
    for (const auto& [op, counts] : r.perOpcode) {
        char buf[32];
        if (counts.first == counts.second)
            snprintf(buf, sizeof buf, "%02X:%u ", op, counts.first);
        else
            snprintf(buf, sizeof buf, "%02X:%u/%u ", op, counts.first, counts.second);
        line += buf;
        if (++n % 16 == 0) {
            printf("  %s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        printf("  %s\n", line.c_str());
}

FolderResult RunFolder(const char* folder, QVCPUMode mode, Rule (*ruleFor)(uint32 opcode), bool tagged = true) {
    FolderResult result;
    CPUTestSystem sys(tagged, mode);

    for (uint32 op = 0; op < 256; ++op) {
        const std::string path = SingleStepPath(folder, op);
        if (FILE* f = fopen(path.c_str(), "rb"))
            fclose(f);
        else
            continue;

        std::vector<SingleStepTest> tests;
        std::string error;
        if (!LoadSingleStepTests(path.c_str(), tests, error)) {
            ADD_FAILURE() << path << ": " << error;
            continue;
        }

        ++result.files;
        auto& counts = result.perOpcode[op];
        uint32 reported = 0;
        for (const SingleStepTest& t : tests) {
            const std::string why = RunTest(sys, t, ruleFor(op), tagged);
            ++counts.second;
            if (why.empty()) {
                ++counts.first;
            } else if (reported++ < 3) {
                ADD_FAILURE() << folder << (tagged ? " " : " (untagged) ") << t.name << ":" << why;
            }
        }
        result.tests += counts.second;
        result.passed += counts.first;
    }
    return result;
}

bool IsJam(uint32 op) {
    return (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2;
}

// NOP abs is $0C; NOP abs,X are the $x1C opcodes except $9C (SHY abs,X) and $BC (LDY abs,X).
bool IsNopAbs(uint32 op) {
    return op == 0x0C || ((op & 0x1F) == 0x1C && op != 0x9C && op != 0xBC);
}

Rule NMOSRule(uint32 op) {
    if (IsJam(op))
        return Rule::kJam;
    if (IsNopAbs(op))
        return Rule::kNopAbs;
    return Rule::kPlain;
}

// Both sets of files, with tagged pages (every access logged) or untagged ones (the fast
// interpreter, which leaves anything unusual to the full one; only the bus values are seen).
void RunNMOS6502(bool tagged) {
    FolderResult r = RunFolder("singlestep-6502", QVCPUMode::k6502, NMOSRule, tagged);
    const FolderResult shx =
        RunFolder("unreliable-6502", QVCPUMode::k6502, [](uint32) { return Rule::kShx; }, tagged);
    r.files += shx.files;
    r.tests += shx.tests;
    r.passed += shx.passed;
    r.perOpcode.insert(shx.perOpcode.begin(), shx.perOpcode.end());
    PrintSummary(tagged ? "6502" : "6502, untagged", r);
    EXPECT_EQ(r.files, 256u);
    EXPECT_EQ(r.passed, r.tests);
}

void RunWDC65C02(bool tagged) {
    const FolderResult r = RunFolder(
        "singlestep-65c02", QVCPUMode::k65C02,
        [](uint32 op) {
            if (op == 0x5C)
                return Rule::kC02Nop5C;
            if (op == 0x69 || op == 0xE9)
                return Rule::kC02DecimalImm;
            return Rule::kPlain;
        },
        tagged);
    PrintSummary(tagged ? "65C02" : "65C02, untagged", r);
    EXPECT_EQ(r.files, 254u);  // WAI and STP have no files
    EXPECT_EQ(r.passed, r.tests);
}
TEST(CPUSingleStep, NMOS6502AllOpcodes) {
    RunNMOS6502(true);
}

TEST(CPUSingleStep, WDC65C02AllOpcodes) {
    RunWDC65C02(true);
}

TEST(CPUSingleStep, NMOS6502AllOpcodesUntagged) {
    RunNMOS6502(false);
}

TEST(CPUSingleStep, WDC65C02AllOpcodesUntagged) {
    RunWDC65C02(false);
}

// JMP (abs) with its pointer at the end of a page, which the public files never exercise, as a
// case in their format. The NMOS part takes the high byte from the start of the same page; the
// 65C02 carries into the next page, and its extra cycle reads the pointer's low byte + 1 without
// the carry: for a pointer at $12FF, $1200 and then $1300.
TEST(CPUSingleStep, JmpIndirectPointerAtPageEnd) {
    struct Case {
        QVCPUMode mode;
        const char* json;
    };
    // $0200: JMP ($12FF); $12FF = $34, $1200 = $AA, $1300 = $56.
#define QV_JMP_IND_STATE(pc) \
    "{\"pc\": " #pc ", \"s\": 253, \"a\": 1, \"x\": 2, \"y\": 3, \"p\": 36, " \
    "\"ram\": [[512, 108], [513, 255], [514, 18], [4863, 52], [4608, 170], [4864, 86]]}"
    const Case cases[] = {
        {QVCPUMode::k6502,
         "[{\"name\": \"6c ff 12 NMOS\", \"initial\": " QV_JMP_IND_STATE(512) ", \"final\": " QV_JMP_IND_STATE(43572)
         ", \"cycles\": [[512, 108, \"read\"], [513, 255, \"read\"], [514, 18, \"read\"], [4863, 52, \"read\"], "
         "[4608, 170, \"read\"]]}]"},
        {QVCPUMode::k65C02,
         "[{\"name\": \"6c ff 12 65C02\", \"initial\": " QV_JMP_IND_STATE(512) ", \"final\": " QV_JMP_IND_STATE(22068)
         ", \"cycles\": [[512, 108, \"read\"], [513, 255, \"read\"], [514, 18, \"read\"], [4863, 52, \"read\"], "
         "[4608, 170, \"read\"], [4864, 86, \"read\"]]}]"},
    };
#undef QV_JMP_IND_STATE

    for (const Case& c : cases) {
        std::vector<SingleStepTest> tests;
        std::string error;
        ASSERT_TRUE(ParseSingleStepTests(c.json, strlen(c.json), tests, error)) << error;
        ASSERT_EQ(tests.size(), 1u);
        for (const bool tagged : {true, false}) {
            CPUTestSystem sys(tagged, c.mode);
            EXPECT_EQ(RunTest(sys, tests[0], Rule::kPlain, tagged), "") << tests[0].name << (tagged ? "" : " untagged");
        }
    }
}

}  // namespace cpu_singlestep_test
