// Reader for the per-instruction CPU test files (the singlestep-* folders under QV_TEST_DATA_DIR/cpu).
//
// Each file is a gzip-compressed JSON array of tests. A test gives the registers and RAM before one
// instruction, the registers and RAM after it, and one entry per bus cycle in between. Registers are
// kept by the names the file uses (6502/65C02: pc s a x y p; 65816 adds pbr dbr d e with 16-bit a/x/y/s;
// Z80: pc sp a f ... af_ wz iff1 ...; 6809: pc s u x y dp a b cc), so one reader serves every CPU.
//
// Use from a CPU test: call LoadSingleStepTests(SingleStepPath("singlestep-6502", op).c_str(), tests,
// error) and assert it returned true (print `error` otherwise). For each test, clear a flat memory
// (64 KiB; 16 MiB for the 65816), store every initial.ram pair, set each CPU register from
// SingleStepReg(test.initial, "pc") and friends, then run exactly one instruction while recording
// every bus access. Afterwards compare each register of test.final with the CPU, each final.ram
// address with memory, and the recorded accesses with test.cycles in order: address, kind ('r'/'w')
// and value (skip the value where it is -1; on the 65816 the eight pin letters are in `pins`).
// Put test.name in every failure message so a mismatch can be found in the file.
#pragma once

#include <support/testpaths.h>
#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct SingleStepRegister {
    std::string name;
    uint32 value;
};

struct SingleStepRamByte {
    uint32 address;
    uint8 value;
};

struct SingleStepState {
    std::vector<SingleStepRegister> registers;  // in file order
    std::vector<SingleStepRamByte> ram;         // in file order
};

struct SingleStepCycle {
    uint32 address;
    int value;     // data bus byte; -1 where the file has null (internal cycles)
    char kind;     // 'r' read, 'w' write, '-' neither (Z80 between-state samples, 6809 idle cycles)
    char pins[9];  // the raw third field, NUL-terminated: "read"/"write" (6502, 65C02),
                   // eight pin letters such as "dp-remx-" (65816), four letters such as "r-m-" (Z80, 6809)
    int pinBits;   // optional fourth field (6809: bit 0 address valid, bit 1 data valid); -1 if absent
};

// One I/O transaction (Z80 IN/OUT).
struct SingleStepPort {
    uint32 port;
    uint8 value;
    char kind;  // 'r' or 'w'
};

struct SingleStepTest {
    std::string name;
    SingleStepState initial;
    SingleStepState final;
    std::vector<SingleStepCycle> cycles;
    std::vector<SingleStepPort> ports;  // empty unless the file lists ports
};

// Reads a .json.gz test file (decompressed in the process). On failure returns false, leaves `out`
// empty and describes the problem in `error`.
bool LoadSingleStepTests(const char* path, std::vector<SingleStepTest>& out, std::string& error);

// Parses the decompressed JSON text of a test file; same contract as LoadSingleStepTests.
bool ParseSingleStepTests(const char* text, size_t length, std::vector<SingleStepTest>& out,
                          std::string& error);

// The named register, or null when the state does not have it.
const uint32* SingleStepReg(const SingleStepState& state, const char* name);

// "<QV_TEST_DATA_DIR>/cpu/<folder>/<xx>.json.gz" with the opcode in two lower-case hex digits
// (the 6502, 65C02 and plain Z80/6809 files).
std::string SingleStepPath(const char* folder, unsigned opcode);

// "<QV_TEST_DATA_DIR>/cpu/<folder>/<fileName>" for the other names, e.g. "a9.e.json.gz" and
// "a9.n.json.gz" (65816 emulation/native mode), "cb 00.json.gz" (Z80), "10_8e.json.gz" (6809).
std::string SingleStepFilePath(const char* folder, const char* fileName);
