// The disk windows' fixture: the headless UI over a machine with the program's services (real
// disk slots and high-level drives), the Disk drives window installed and open (the Disk Explorer
// installed beside it), helpers that
// make images and answer its questions.
#pragma once

#include "../shell/shelltestsupport.h"
#include "../ui/uiwindowtest.h"

#include <frontend/app/appservices.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/tools/diskexplorerwin.h>
#include <frontend/tools/uidiskmanager.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uimain.h>
#include <machine/simulator.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

namespace diskwindowtest {

using uiwindowtest::Items;

class DiskManagerTest : public uiwindowtest::WindowTest {
protected:
    // The window creates the game library: in a settings folder of the test's own.
    ShellScopedConfigDir mConfig;
    // The program's services: real disk slots and high-level drives.
    IQVSimulatorServiceFactory& Factory() override { return QVAppGetServiceFactory(); }
    void SetUp() override {
        WindowTest::SetUp();
        QVUIRegisterDiskManagerWindow();
        QVUIRegisterDiskExplorerWindow();
        mState.showDiskManager = true;
        Settle();
    }
    void TearDown() override {
        for (int i = 0; i < 4 && QVUIIsConfirmDialogActive(); ++i)
            mUI.Press(mState, ImGuiKey_Escape);
        QVUIDiskExplorerClose(mState);
        QVUISetWindowRenderer(2, [](QVSimulator*, QVUIState& s) { s.showDiskManager = false; });
        QVUISetWindowPoller(2, nullptr);
        QVUISetWindowRenderer(19, [](QVSimulator*, QVUIState& s) { s.showDiskExplorer = false; });
        QVUISetWindowPoller(19, nullptr);
        GameBrowser_Shutdown();
        WindowTest::TearDown();
    }
    QVDiskInterface& Disk(int drive) { return *static_cast<QVDiskInterface*>(Sim().GetDiskInterface(drive)); }
    QVDiskEmulator& Drive(int drive) { return *QVGetDiskDrive(Sim().GetDiskEmulator(drive)); }
    // A key press over the machine's frames (down for one frame, up for the next).
    void Press(int key) {
        ImGui::GetIO().KeysDown[key] = true;
        Frame();
        ImGui::GetIO().KeysDown[key] = false;
        Frame();
    }
    bool Has(const std::string& item) { return Items().count(item) != 0; }
    // Clicks a text field (at that fraction of its width) and replaces its text.
    void Type(const char* field, const char* text, float across = 0.5f) {
        Click(field, across);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        Press(ImGuiKey_A);
        io.KeyCtrl = false;
        for (const char* p = text; *p; ++p)
            io.AddInputCharacter((unsigned)*p);
        Frame();
    }

    // A blank disk in memory with one sector written, so that it holds unsaved changes.
    void MakeDirty(int drive) {
        Disk(drive).CreateDisk(720, 3, 128);
        const uint8 sector[128] = {0x55};
        ASSERT_TRUE(Disk(drive).GetDiskImage()->WriteVirtualSector(4, sector, 128));
        ASSERT_TRUE(Disk(drive).IsDirty());
        Frame();
    }
    // An ATR file on the host, written by the disk slot's own writer.
    std::string MakeATR(const char* name) {
        QVDiskInterface& scratch = Disk(14);
        scratch.CreateDisk(720, 3, 128);
        const std::string path = mDir / name;
        scratch.SaveDiskAs(KQTextU8ToW(path.c_str(), -1).c_str(), kQVDiskImageFormat_ATR);
        scratch.UnloadDisk();
        return path;
    }
    // The title of the question on screen, empty when none.
    std::string QuestionTitle() {
        ImGuiContext& g = *GImGui;
        if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window)
            return "";
        const std::string name = g.OpenPopupStack.back().Window->Name;
        return name.substr(0, name.find("##"));
    }
};

}  // namespace diskwindowtest
