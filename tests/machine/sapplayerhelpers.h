// Helpers of the tests that play converted SAP files on the whole machine: the fixtures made by
// the python script of the SAP converter tests, and a machine with the built-in XL system that
// puts an executable in memory when the system goes idle and starts it through RUNAD.
#pragma once

#include <support/testpaths.h>
#include "simtesthelpers.h"

#include <chips/audio/music/sapconverter.h>
#include <chips/audio/pokey.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>

#include <support/testfiles.h>

#include <memory>
#include <string>
#include <vector>

namespace sapplayerhelpers {

constexpr uint16 kRUNAD = 0x2E0;
constexpr uint16 kBLKBDV = 0xE471;
// The test tune's variables.
constexpr uint16 kFrames = 0x2080;
constexpr uint16 kSong = 0x2082;
constexpr uint16 kMusic = 0x2083;
constexpr uint16 kIdle = 0x2085;

struct Fixtures {
    QVTestTempDir mDir{"qvsapm"};
    Fixtures() {
        const std::string script = QVTestSourceDir(__FILE__) + "/../chips/audio/music/sapfixtures.py";
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " make " + (mDir / "")), 0);
    }
    kqfastvector<uint8> Executable(const char* name) const {
        const std::vector<uint8> sap = QVTestReadFile(mDir / (std::string(name) + ".sap"));
        EXPECT_FALSE(sap.empty()) << name;
        kqfastvector<uint8> exe;
        QVConvertSAPToPlayer(sap.data(), (uint32)sap.size(), exe);
        return exe;
    }
    std::vector<uint8> Frames(const char* name, uint32 frameSize) const {
        const std::vector<uint8> sap = QVTestReadFile(mDir / (std::string(name) + ".sap"));
        for (size_t i = 0; i + 3 < sap.size(); ++i) {
            if (sap[i] == '\r' && sap[i + 1] == '\n' && sap[i + 2] == '\r' && sap[i + 3] == '\n') {
                std::vector<uint8> f(sap.begin() + (ptrdiff_t)i + 4, sap.end());
                f.resize(f.size() / frameSize * frameSize);
                return f;
            }
        }
        return {};
    }
};

inline const Fixtures& TheFixtures() {
    static const Fixtures f;
    return f;
}

// A machine with the built-in XL system that runs the executable once the system is idle.
class Player {
public:
    Player(const kqfastvector<uint8>& exe, QVVideoStandard standard, bool dual = false)
        : mKernel(LoadKernel()), mExe(exe.begin(), exe.end()) {
        QVHeadlessMachine::Config c = SimTestConfig(mKernel);
        c.mVideoStandard = standard;
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        if (dual)
            mpMachine->Sim().SetDualPokeysEnabled(true);
        mpHook = mpMachine->Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, kBLKBDV, 0,
                                                                [this](uint16) { return Load(); });
    }
    ~Player() { mpMachine->Sim().GetCPUHookManager()->RemoveHook(mpHook); }

    QVHeadlessMachine& M() { return *mpMachine; }
    bool Started() const { return mStartFrame != 0; }

    // Runs until the program started, then n more frames.
    void Run(uint32 n) {
        for (int i = 0; i < 300 && !Started(); ++i)
            ASSERT_TRUE(mpMachine->RunFrames(1));
        ASSERT_TRUE(Started());
        ASSERT_TRUE(mpMachine->RunFrames(n));
    }

    QVPokeyRegisterState Registers() {
        QVPokeyRegisterState st;
        mpMachine->Sim().GetPokey().GetRegisterState(st);
        return st;
    }

private:
    static std::vector<uint8> LoadKernel() {
        kqfastvector<uint8> image;
        EXPECT_TRUE(QVLoadKernelResource(174, image));
        return std::vector<uint8>(image.begin(), image.end());
    }

    uint8 Load() {
        if (mStartFrame)
            return 0;
        QVSimulator& sim = mpMachine->Sim();
        size_t pos = 2;
        while (pos + 4 <= mExe.size()) {
            const uint32 first = mExe[pos] | mExe[pos + 1] << 8;
            const uint32 last = mExe[pos + 2] | mExe[pos + 3] << 8;
            pos += 4;
            for (uint32 a = first; a <= last && pos < mExe.size(); ++a)
                sim.DebugGlobalWriteByte(a, mExe[pos++]);
        }
        mStartFrame = 1;
        sim.GetCPU().Jump(mpMachine->PeekWord(kRUNAD));
        return 0x4C;
    }

    std::vector<uint8> mKernel;
    std::vector<uint8> mExe;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVCPUHookNode* mpHook = nullptr;
    uint32 mStartFrame = 0;
};

}  // namespace sapplayerhelpers
