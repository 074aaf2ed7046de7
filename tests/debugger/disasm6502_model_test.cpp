// The 6502-family line against an independent python model (disasm6502_model.py) over random
// records, flags and symbols: every field, the symbolic operands and both annotations.
#include "debuggertestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace disasm6502_model_test {

using namespace debuggertest;

// Takes bits 13 to 20 of the 32-bit wrapped product, so address 0 gives 0x00, address 1 gives 0xBB
// and address 2 gives 0x77. Neither text file carries the memory contents, so this formula alone
// defines what the target holds.
uint8 PatternByte(uint32 address) { return (uint8)(((uint32)(address * 2654435761u) >> 13) & 0xFF); }

TEST(Disasm6502Model, RandomRecordsMatchTheModel) {
    if (!HaveTool("da65"))
        GTEST_SKIP() << "da65 (cc65) is not installed";
    // The fixed seed repeats the same sequence each run; adding or dropping a draw changes every
    // symbol and record after it.
    std::mt19937 rng(20261228);
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_disasm_model_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    // Symbols near the operands the records use: page zero, the low 64 KB and a few banks;
    // some with namespaces, some ending in a dot, some write-only.
    FakeSymbols symbols;
    {
        std::ofstream out(dir / "symbols.txt");
        for (int i = 0; i < 2000; ++i) {
            uint32 address;
            switch (rng() % 4) {
                case 0: address = rng() % 0x100; break;
                case 1: address = rng() % 0x10000; break;
                case 2: address = (rng() % 4) << 16 | (rng() % 0x10000); break;
                default: address = (0x7E + rng() % 2) << 16 | (rng() % 0x10000); break;
            }
            std::string name = "s" + std::to_string(i);
            if (rng() % 5 == 0)
                name = "mod" + std::to_string(rng() % 10) + "." + name;
            else if (rng() % 9 == 0)
                name += ".";
            else if (rng() % 7 == 0)
                name = "longname" + name;
            const bool write = rng() % 3 == 0;
            // A repeated address replaces the earlier name in this table, while the file keeps
            // both lines in the order they were added.
            symbols.Add(address, name.c_str(), write);
            out << (write ? "W " : "R ") << std::hex << address << " " << name << "\n";
        }
    }

    FakeTarget target;
    for (uint32 a = 0; a < 0x1000000; ++a)
        target.mMemory[a] = PatternByte(a);

    static constexpr uint32 kBases[] = {0, 0x00010000, 0x10000000, 0x30020000, 0x50000000, 0x60120000,
                                        0x70030000, 0x80050000, 0x4000ABCD};
    {
        // The block closes the stream, which flushes the cases to disk before the script is
        // started.
        std::ofstream out(dir / "cases.txt");
        for (int i = 0; i < 40000; ++i) {
            const uint32 mode = rng() % 3;
            uint32 flags = rng() & 0x3FF;
            QVCPUHistoryEntry e{};
            // Aliases the record, so the field changes below also show up in the hex dump written
            // from it.
            uint8* raw = (uint8*)&e;
            for (size_t b = 0; b < sizeof e; ++b)
                raw[b] = (uint8)rng();
            if (rng() % 2)
                e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
            if (rng() % 2)
                e.mD = 0;
            // Mode 2 keeps the random base from the fill.
            if (mode != 2)
                e.mGlobalPCBase = kBases[rng() % std::size(kBases)];
            // Operands near the symbols.
            if (rng() % 2)
                e.mOpcode[3] = rng() % 2 ? 0 : 0x7E;
            // A zero high byte puts a 16-bit operand below 0x100, where about a quarter of the
            // symbols lie.
            if (rng() % 3 == 0)
                e.mOpcode[2] = 0;
            // Raises bit 0 from half of the cases to about three quarters. It must come before the
            // unpacking and the dump, so that both see the same flags.
            if (!(flags & 1) && rng() % 2)
                flags |= 1;
            FormatFlags f;
            // Bit positions here are part of the case file's format: flags of 5 mean computed
            // annotations plus the PC.
            f.mAnnotateComputed = flags & 1;
            f.mAnnotateRecorded = flags & 2;
            f.mShowPC = flags & 4;
            f.mShowCodeBytes = flags & 8;
            f.mShowLabels = flags & 16;
            f.mLowercase = flags & 32;
            f.mWideMnemonic = flags & 64;
            f.mShowLabelNamespaces = flags & 128;
            f.mSymbolicOperands = flags & 256;
            f.mShowGlobalPC = flags & 512;
            const std::string line = Format(e, (QVDebugDisasmMode)mode, f, &target);
            out << mode << " " << std::hex << flags << " ";
            for (size_t b = 0; b < sizeof e; ++b) {
                static const char kHex[] = "0123456789abcdef";
                out << kHex[raw[b] >> 4] << kHex[raw[b] & 15];
            }
            // Hex mode sticks to the stream, so it is reset for the next case's mode number.
            out << std::dec << "|" << line << "\n";
        }
    }
    int status = 0;
    const std::string report =
        RunCapture(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/disasm6502_model.py " +
                       (dir / "cases.txt").string() + " " + (dir / "symbols.txt").string() + " 2>&1",
                   &status);
    // Removed before the checks, so a mismatch leaves nothing behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(status, 0) << report;
    // The number must equal the loop bound above; it shows that the script got through every case.
    EXPECT_NE(report.find("40000 cases, 0 mismatches"), std::string::npos) << report;
}

}  // namespace disasm6502_model_test
