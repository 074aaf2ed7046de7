// The "Verifier" window drawn by the UI shell over a ca65 kernel whose subroutine calls itself
// until the stack runs over (roms/stackover.s): the boxes in their order, OK with and without
// checks, Cancel and the close box, and the verifier it attaches stopping the kernel.
#include "../ui/uitestsupport.h"
#include "debuggeruitest.h"

#include <debugger/debuggercore.h>
#include <frontend/debugger/verifierdialog.h>
#include <machine/headlessmachine.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <machine/verifier.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace verifierdialog_test {

class VerifierDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QVTestRunCommand("command -v ca65 >/dev/null && command -v ld65 >/dev/null") != 0)
            GTEST_SKIP() << "cc65 is not installed";
        ASSERT_TRUE(mDir.ok());
        std::string log;
        const DebuggerUITestKernel kernel = BuildDebuggerUITestKernel(mDir, "stackover", "", &log);
        ASSERT_EQ(kernel.mImage.size(), 0x4000u) << log;
        mImage = kernel.mImage;
        mMachine = MakeDebuggerUITestMachine(mImage);
        QVInitDebugger(mMachine->Sim());
        QVUIDebuggerInstallConsoleServices(&mMachine->Sim());
        QVSettingsSetSimulator(&mMachine->Sim());
        QVDockGetTree().Clear();
        mpUI = std::make_unique<HeadlessUI>(1.0f, 1280, 720);
        mpItems = std::make_unique<ImGuiItemFinder>();
    }
    void TearDown() override {
        if (!mMachine)
            return;
        while (QVUIIsVerifierDialogOpen())
            Click("Cancel");
        mpItems.reset();
        mpUI.reset();
        QVSettingsSetSimulator(nullptr);
        QVTestShutdownDebuggerUI();
        mMachine.reset();
        QVDockGetTree().Clear();
    }

    QVSimulator& Sim() { return mMachine->Sim(); }
    void Frame() {
        testing::internal::CaptureStderr();
        mpUI->Frame(mState);
        testing::internal::GetCapturedStderr();
    }
    void Open() {
        QVUIShowDialogVerifier();
        Frame();
        Frame();
    }
    void Click(const char* label) {
        ImVec2 at;
        ASSERT_TRUE(mpItems->Centre(label, at)) << label;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        Frame();
        io.MouseDown[0] = true;
        Frame();
        io.MouseDown[0] = false;
        Frame();
    }
    // Runs frames until the machine stops; false when it ran them all.
    bool StopsWithin(int frames) {
        for (int i = 0; i < frames; ++i)
            if (!mMachine->RunFrames(1))
                return true;
        return false;
    }

    QVTestTempDir mDir{"qvverifier"};
    std::vector<uint8> mImage;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    std::unique_ptr<HeadlessUI> mpUI;
    std::unique_ptr<ImGuiItemFinder> mpItems;
    QVUIState mState;
};

TEST_F(VerifierDialogTest, BoxesAreListedInTheirOrder) {
    Open();
    ASSERT_TRUE(ImGui::FindWindowByName("Verifier"));
    // Top to bottom as drawn: OS calling conventions ($080) before the two loading checks.
    std::vector<std::pair<float, uint32>> shown;
    for (const QVVerifierCheck& check : kQVVerifierChecks) {
        ImVec2 at;
        ASSERT_TRUE(mpItems->Centre(check.mpLabel, at)) << check.mpLabel;
        shown.emplace_back(at.y, check.mFlag);
    }
    std::sort(shown.begin(), shown.end());
    std::vector<uint32> flags;
    for (const auto& s : shown)
        flags.push_back(s.second);
    EXPECT_EQ(flags, (std::vector<uint32>{0x001, 0x002, 0x004, 0x008, 0x010, 0x080, 0x040, 0x020, 0x100, 0x200, 0x400}));
    EXPECT_EQ(std::string(kQVVerifierChecks[9].mpLabel), "Stack overflow/underflow");
}

TEST_F(VerifierDialogTest, OnlyStackChecksStopTheKernelAndNoneDetachTheVerifier) {
    ASSERT_FALSE(Sim().GetVerifier());
    // Off: nothing ticked, and OK with nothing ticked keeps it off.
    Open();
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0u);
    Click("OK");
    EXPECT_FALSE(QVUIIsVerifierDialogOpen());
    EXPECT_FALSE(Sim().GetVerifier());
    EXPECT_FALSE(StopsWithin(5)) << "the kernel stopped without a verifier";

    // Only the stack check: on with $200, and the kernel stops at its overflow.
    Open();
    Click("Stack overflow/underflow");
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0x200u);
    Click("OK");
    ASSERT_TRUE(Sim().GetVerifier());
    EXPECT_EQ(Sim().GetVerifier()->GetFlags(), 0x200u);
    Sim().ColdReset();
    EXPECT_TRUE(StopsWithin(5));
    EXPECT_LE(Sim().GetCPU().GetS(), 2) << "stopped before the stack ran over";

    // Opened again it shows the verifier's checks; unticking them all and OK detaches it.
    Open();
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0x200u);
    Click("Stack overflow/underflow");
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0u);
    Click("OK");
    EXPECT_FALSE(Sim().GetVerifier());
}

TEST_F(VerifierDialogTest, CancelAndTheCloseBoxChangeNothing) {
    Sim().SetVerifierEnabled(true);
    ASSERT_TRUE(Sim().GetVerifier());
    Sim().GetVerifier()->SetFlags(0x001);
    Open();
    EXPECT_EQ(QVUIGetVerifierDialogFlags(), 0x001u);
    Click("Undocumented OS entry");
    Click("Recursive NMI execution");
    Click("Cancel");
    EXPECT_FALSE(QVUIIsVerifierDialogOpen());
    ASSERT_TRUE(Sim().GetVerifier());
    EXPECT_EQ(Sim().GetVerifier()->GetFlags(), 0x001u);

    Open();
    Click("Undocumented OS entry");
    ImGuiWindow* window = ImGui::FindWindowByName("Verifier");
    ASSERT_TRUE(window);
    // The close box sits at the title bar's right end.
    const ImRect title = window->TitleBarRect();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f, title.GetCenter().y);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
    EXPECT_FALSE(QVUIIsVerifierDialogOpen());
    ASSERT_TRUE(Sim().GetVerifier());
    EXPECT_EQ(Sim().GetVerifier()->GetFlags(), 0x001u);
    Sim().SetVerifierEnabled(false);
}

}  // namespace verifierdialog_test
