// Replays the public per-instruction test files of the 65C816, in emulation (xx.e) and native
// (xx.n) mode: the registers, the memory, and every bus cycle in which the chip drives VDA or
// VPA (address, value, direction); internal cycles are counted but their address is whatever
// the chip leaves on the bus. Every page is tagged, so each cycle makes exactly one memory call.
#include "cputestsystem.h"
#include "singlestep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace cpu65816_singlestep_test {

uint32 Reg(const SingleStepState& state, const char* name) {
    const uint32* v = SingleStepReg(state, name);
    return v ? *v : 0;
}

std::string Describe(const std::vector<CPU65816TestAccess>& log) {
    std::ostringstream s;
    for (const CPU65816TestAccess& a : log) {
        char buf[32];
        snprintf(buf, sizeof buf, " %06X:%02X%c", a.address, a.value, a.write ? 'w' : 'r');
        s << buf;
    }
    return s.str();
}

std::string Describe(const std::vector<SingleStepCycle>& cycles) {
    std::ostringstream s;
    for (const SingleStepCycle& c : cycles) {
        char buf[40];
        if (c.pins[0] == 'd' || c.pins[1] == 'p')
            snprintf(buf, sizeof buf, " %06X:%02X%c", c.address, c.value & 0xFF, c.kind);
        else
            snprintf(buf, sizeof buf, " (internal)");
        s << buf;
    }
    return s.str();
}

// Runs one test; returns an empty string on success, else what differed. With untagged pages
// only the cycle count and the value of each cycle are compared (RunToStopLogged).
std::string RunTest(CPU65816TestSystem& sys, const SingleStepTest& t, bool tagged) {
    QVCPUEmulator& cpu = sys.mCPU;

    for (const SingleStepRamByte& b : t.initial.ram)
        sys.mMem.At(b.address) = b.value;

    // Native mode first, so that every setter applies; entering emulation mode then forces M, X
    // and the stack page as the chip does.
    const SingleStepState& in = t.initial;
    cpu.SetEmulationFlag(false);
    cpu.SetP((uint8)Reg(in, "p"));
    cpu.SetA((uint8)Reg(in, "a"));
    cpu.SetAH((uint8)(Reg(in, "a") >> 8));
    cpu.SetX((uint8)Reg(in, "x"));
    cpu.SetXH((uint8)(Reg(in, "x") >> 8));
    cpu.SetY((uint8)Reg(in, "y"));
    cpu.SetYH((uint8)(Reg(in, "y") >> 8));
    cpu.SetS((uint8)Reg(in, "s"));
    cpu.SetSH((uint8)(Reg(in, "s") >> 8));
    cpu.SetD((uint16)Reg(in, "d"));
    cpu.SetB((uint8)Reg(in, "dbr"));
    cpu.SetK((uint8)Reg(in, "pbr"));
    cpu.SetEmulationFlag(Reg(in, "e") != 0);
    cpu.SetPC((uint16)Reg(in, "pc"));
    sys.mMem.mLog.clear();

    std::vector<CPU65816TestAccess> expected;
    for (const SingleStepCycle& c : t.cycles)
        expected.push_back({c.address, (uint8)c.value, c.kind == 'w'});
    uint32 cycles = 0;
    std::vector<CPU65816TestAccess> log;
    const uint8 code = RunToStopLogged(sys, tagged, expected, log, cycles, 100);

    std::ostringstream err;
    if (code != kQVCPUStopStepCondition)
        err << " stop code " << (int)code << ";";

    bool busOK = cycles == t.cycles.size() && log.size() == t.cycles.size();
    for (size_t i = 0; busOK && i < t.cycles.size(); ++i) {
        const SingleStepCycle& c = t.cycles[i];
        if (c.pins[0] != 'd' && c.pins[1] != 'p')
            continue;
        busOK = log[i].address == c.address && log[i].value == (uint8)c.value && log[i].write == (c.kind == 'w');
    }
    if (!busOK)
        err << " bus (" << cycles << " cycles):" << Describe(log) << " expected" << Describe(t.cycles) << ";";

    const auto check = [&](const char* name, uint32 got, uint32 want) {
        if (got != want)
            err << " " << name << "=" << std::hex << got << " expected " << want << std::dec << ";";
    };
    const SingleStepState& out = t.final;
    check("pc", cpu.GetPC(), Reg(out, "pc"));
    check("a", (uint32)(cpu.GetAH() << 8) | cpu.GetA(), Reg(out, "a"));
    check("x", (uint32)(cpu.GetXH() << 8) | cpu.GetX(), Reg(out, "x"));
    check("y", (uint32)(cpu.GetYH() << 8) | cpu.GetY(), Reg(out, "y"));
    check("s", (uint32)(cpu.GetSH() << 8) | cpu.GetS(), Reg(out, "s"));
    check("p", cpu.GetP(), Reg(out, "p"));
    check("d", cpu.GetD(), Reg(out, "d"));
    check("dbr", cpu.GetB(), Reg(out, "dbr"));
    check("pbr", cpu.GetK(), Reg(out, "pbr"));
    check("e", cpu.GetEmulationFlag() ? 1 : 0, Reg(out, "e"));
    for (const SingleStepRamByte& b : out.ram)
        check(("ram[" + std::to_string(b.address) + "]").c_str(), sys.mMem.At(b.address), b.value);

    // Leave memory clean for the next test.
    for (const SingleStepRamByte& b : t.initial.ram)
        sys.mMem.At(b.address) = 0;
    for (const CPU65816TestAccess& a : log)
        sys.mMem.At(a.address) = 0;
    for (const SingleStepRamByte& b : out.ram)
        sys.mMem.At(b.address) = 0;

    return err.str();
}

// Every file, with tagged pages (every access logged) or untagged ones (the fast interpreter,
// which leaves anything unusual to the full one; only the bus values are seen).
void RunAllFiles(bool tagged) {
    const char* folder = "singlestep-65816";
    CPU65816TestSystem sys(tagged);

    uint32 files = 0, tests = 0, passed = 0;
    std::map<std::string, std::pair<uint32, uint32>> perFile;  // passed, total
    for (uint32 op = 0; op < 256; ++op) {
        for (const char* mode : {"e", "n"}) {
            char name[32];
            snprintf(name, sizeof name, "%02x.%s.json.gz", op, mode);
            const std::string path = SingleStepFilePath(folder, name);
            if (FILE* f = fopen(path.c_str(), "rb"))
                fclose(f);
            else
                continue;

            std::vector<SingleStepTest> list;
            std::string error;
            if (!LoadSingleStepTests(path.c_str(), list, error)) {
                ADD_FAILURE() << path << ": " << error;
                continue;
            }

            ++files;
            auto& counts = perFile[std::string(name, 4)];
            uint32 reported = 0;
            for (const SingleStepTest& t : list) {
                const std::string why = RunTest(sys, t, tagged);
                ++counts.second;
                if (why.empty())
                    ++counts.first;
                else if (reported++ < 3)
                    ADD_FAILURE() << folder << (tagged ? " " : " (untagged) ") << t.name << ":" << why;
            }
            tests += counts.second;
            passed += counts.first;
        }
    }

    printf("[65C816%s] %u files, %u of %u tests pass\n", tagged ? "" : ", untagged", files, passed, tests);
    std::string line;
    uint32 n = 0;
    for (const auto& [file, counts] : perFile) {
        char buf[32];
        if (counts.first == counts.second)
            snprintf(buf, sizeof buf, "%s:%u ", file.c_str(), counts.first);
        else
            snprintf(buf, sizeof buf, "%s:%u/%u ", file.c_str(), counts.first, counts.second);
        line += buf;
        if (++n % 10 == 0) {
            printf("  %s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        printf("  %s\n", line.c_str());

    EXPECT_EQ(files, 84u);
    EXPECT_EQ(passed, tests);
}
TEST(CPU65816SingleStep, AllFiles) {
    RunAllFiles(true);
}

TEST(CPU65816SingleStep, AllFilesUntagged) {
    RunAllFiles(false);
}

}  // namespace cpu65816_singlestep_test
