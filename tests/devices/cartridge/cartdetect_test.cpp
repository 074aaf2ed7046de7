// Mode detection on raw images that a Python script builds with chosen evidence, and the
// opcode lengths the 5200 16K walk uses against a ca65 listing.
#include <cpu/opcodelength.h>
#include <devices/cartridge/cartridgedetect.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cartdetect_test {

struct Case {
    const char* name;
    std::vector<sint32> modes;
    uint32 recommended;
};

TEST(CartridgeDetect, ImagesWithSetEvidence) {
    const std::filesystem::path dir = QVTestBuildPath("tests/cartdetect");
    std::filesystem::create_directories(dir);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/detect_images.py " +
                                   dir.string(),
                               &out),
              0)
        << out;

    const Case cases[] = {
        {"plain8k", {1, 30, 36, 41, 48, 56, 98}, 1},
        {"jsr10", {1, 30, 36, 41, 48, 56, 98}, 1},
        {"jsr9", {1, 30, 36, 41, 48, 56, 98}, 2},
        {"bb40k", {24, 34, 78}, 0},
        {"telelink", {36}, 1},
        // XEGS scored 20, the address decoders 15, the unscored, then the flagged ones.
        {"xegs64k", {4, 79, 37, 60, 101, 7, 17, 38, 39, 40, 59, 64, 82, 83, 94, 95}, 2},
        {"onechip", {29, 28, 2, 15, 25, 26, 49, 55, 93, 97, 99}, 1},
        {"twochip", {28, 29, 2, 15, 25, 26, 49, 55, 93, 97, 99}, 1},
        {"corina", {33}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8> data = QVTestReadFile((dir / (std::string(c.name) + ".rom")).string());
        ASSERT_FALSE(data.empty());
        kqfastvector<sint32> modes;
        const uint32 recommended = QVCartridgeAutodetectMode(data.data(), (uint32)data.size(), modes);
        EXPECT_EQ(std::vector<sint32>(modes.begin(), modes.end()), c.modes);
        EXPECT_EQ(recommended, c.recommended);
    }

    kqfastvector<sint32> modes;
    const uint8 odd[3000] = {};
    EXPECT_EQ(QVCartridgeAutodetectMode(odd, sizeof odd, modes), 0u);
    EXPECT_TRUE(modes.empty());
}

TEST(CartridgeDetect, OpcodeLengthsMatchTheAssembler) {
    // Every documented 6502 instruction with operands taking a mode each, assembled by ca65
    // and linked by ld65: the bytes of each instruction give its length.
    const char* ops[] = {"adc", "and", "asl", "bit", "cmp", "cpx", "cpy", "dec", "eor", "inc", "jmp", "jsr",
                         "lda", "ldx", "ldy", "lsr", "ora", "rol", "ror", "sbc", "sta", "stx", "sty"};
    const char* operands[] = {"#$12", "$12", "$12,x", "$12,y", "$1234", "$1234,x", "$1234,y", "($12,x)", "($12),y",
                              "($1234)", "a"};
    const std::filesystem::path dir = QVTestBuildPath("tests/cartdetect");
    std::filesystem::create_directories(dir);
    // Try each instruction on its own: ca65 rejects the modes an instruction lacks.
    int checked = 0;
    for (const char* op : ops) {
        for (const char* operand : operands) {
            const std::string one = (dir / "one.s").string();
            {
                std::ofstream s(one);
                s << ".setcpu \"6502\"\n" << op << " " << operand << "\n";
            }
            const std::string obj = (dir / "one.o").string(), bin = (dir / "one.bin").string();
            if (QVTestRunCommand("ca65 -o " + obj + " " + one + " 2>/dev/null") != 0)
                continue;
            ASSERT_EQ(QVTestRunCommand("ld65 -t none -o " + bin + " " + obj), 0);
            const std::vector<uint8> bytes = QVTestReadFile(bin);
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(QVGetOpcodeLength(bytes[0], 0x30, true, QVDebugDisasmMode::k6502), bytes.size())
                << op << " " << operand;
            EXPECT_EQ(QVGetOpcodeLength(bytes[0], 0x30, true, QVDebugDisasmMode::k65C02), bytes.size())
                << op << " " << operand;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);  // the assembler ran
    // The 65C816 widens immediate operands with M and X clear outside emulation mode.
    EXPECT_EQ(QVGetOpcodeLength(0xA9, 0x30, true, QVDebugDisasmMode::k65C816), 2u);
    EXPECT_EQ(QVGetOpcodeLength(0xA9, 0x00, false, QVDebugDisasmMode::k65C816), 3u);
    EXPECT_EQ(QVGetOpcodeLength(0xA2, 0x20, false, QVDebugDisasmMode::k65C816), 3u);
    EXPECT_EQ(QVGetOpcodeLength(0x22, 0x30, true, QVDebugDisasmMode::k65C816), 4u);
    EXPECT_EQ(QVGetOpcodeLength(0x02, 0x30, true, QVDebugDisasmMode::k6502), 1u);  // a halt: one byte
}

}  // namespace cartdetect_test
