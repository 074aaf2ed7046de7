// Media opened the ways a user opens them, on a machine running the built-in system with the
// desktop program's services: the command line, a drop (the deferred boot action) and the mount
// action. A write from the machine reaches the disk's file whatever path named it; file names
// that are no UTF-8 open by every route and are shown escaped; a failed load says why in the
// window (the result message, or the status display's error line for a broken executable).
#include <frontend/app/commandline.h>

#include <support/testfiles.h>

#include <base/text.h>
#include <core/resources.h>
#include <core/uirenderer.h>
#include <devices/cartridge/cartridgeport.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uihud.h>
#include <frontend/ui/uisimmachine.h>
#include <machine/headlessmachine.h>
#include <machine/options.h>
#include <media/cassetteimage.h>
#include <media/imageload.h>
#include <media/machinemedia.h>
#include <sio/cassette/cassette.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace loadroutes_test {

class ProgramServices final : public QVWithLoaderServices<QVCartridgeServiceFactory> {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
    IQVUIRenderer* CreateUIRenderer() override {
        IQVUIRenderer* renderer = nullptr;
        QVCreateUIRenderer(&renderer);
        return renderer;
    }
};

// The working folder for a scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : mPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(mPrevious); }

private:
    std::filesystem::path mPrevious;
};

class LoadRouteTest : public ::testing::Test {
protected:
    ProgramServices mFactory;
    kqfastvector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    std::unique_ptr<QVUISimulatorMachine> mUIMachine;
    uint8 mWriteMode = 0;

    void SetUp() override {
        ASSERT_TRUE(QVLoadKernelResource(174, mKernel));
        mWriteMode = g_QVOptions.mDefaultWriteMode;
        QVBindCassetteImageLoader();
        MakeMachine();
    }
    void TearDown() override {
        QVUISetMachine(nullptr);
        mUIMachine.reset();
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
        QVSetCassetteImageLoader({});
        QVUIGetToolResult() = QVUIToolResult();
        g_QVOptions.mDefaultWriteMode = mWriteMode;
    }
    void MakeMachine() {
        QVUISetMachine(nullptr);
        mUIMachine.reset();
        mMachine.reset();
        QVSetSimulatorServiceFactory(&mFactory);
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mMachine = std::make_unique<QVHeadlessMachine>(c);
        mUIMachine = std::make_unique<QVUISimulatorMachine>(mMachine->Sim());
        QVUISetMachine(mUIMachine.get());
        QVUIGetToolResult() = QVUIToolResult();
    }
    QVSimulator& Sim() { return mMachine->Sim(); }

    // The words after the program's name, as the system hands them over.
    void CommandLine(std::vector<std::string> words) {
        words.insert(words.begin(), "QuelvanSDL");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        testing::internal::CaptureStderr();
        QVProcessCommandLineSDL2(Sim(), (int)argv.size(), argv.data());
        testing::internal::GetCapturedStderr();
    }
    // A file dropped on the window (drops and the file dialogs queue the same action).
    void Drop(const std::string& path) {
        QVUIPushDeferred(kQVDeferredAction_BootImage, path.c_str(), 0);
        QVUIPollDeferredActions();
    }
    void Mount(const std::string& path) {
        QVUIPushDeferred(kQVDeferredAction_MountDisk, path.c_str(), 0);
        QVUIPollDeferredActions();
        Sim().ColdReset();
    }
    bool RunUntil(uint16 address, uint8 value, int frames) {
        for (int i = 0; i < frames && mMachine->Peek(address) != value; ++i)
            mMachine->RunFrames(1);
        return mMachine->Peek(address) == value;
    }
    std::string Shown() const { return QVUIGetToolResult().mbShow ? QVUIGetToolResult().mMessage : std::string(); }
    std::string ErrorLine() {
        auto* hud = dynamic_cast<QVUIRendererImGui*>(Sim().GetUIRenderer());
        return hud ? hud->GetErrorMessage() : "<no status display>";
    }
};

// The files of route_files.py in the folder.
bool WriteRouteFiles(const std::string& folder) {
    return QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/route_files.py '" + folder +
                            "'") == 0;
}

// The boot sector of boot.atr writes itself back as sector 2 through the OS; the slot's write
// mode is the read/write one of each route (--bootrw, the options' default for drops and
// mounts). Once the disk leaves the drive its file must equal expected.atr, whether the path
// had a folder in it or not, and with a name that is no UTF-8.
TEST_F(LoadRouteTest, WritesFromTheMachineReachTheDiskFileByEveryRoute) {
    enum Route { kCommandLine, kDrop, kMount };
    struct Case {
        const char* name;
        Route route;
        const char* given;  // the path as handed over; the working folder is the test folder
        const char* file;   // the image's name in its folder "disks"
        bool fromDisks;     // the working folder is "disks" itself
    };
    const Case cases[] = {
        {"command line, absolute path", kCommandLine, nullptr, "boot.atr", false},
        {"command line, relative path", kCommandLine, "disks/boot.atr", "boot.atr", false},
        {"command line, bare name in its folder", kCommandLine, "boot.atr", "boot.atr", true},
        {"drop", kDrop, nullptr, "boot.atr", false},
        {"drop, name no UTF-8", kDrop, nullptr, "d\xEFsk.atr", false},
        {"mount action", kMount, nullptr, "boot.atr", false},
        {"mount action, relative path", kMount, "./disks/boot.atr", "boot.atr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMachine();
        QVTestTempDir dir;
        const std::string disks = dir / "disks";
        std::filesystem::create_directory(disks);
        ASSERT_TRUE(WriteRouteFiles(disks));
        const std::string image = disks + "/" + c.file;
        if (image != disks + "/boot.atr")
            std::filesystem::rename(disks + "/boot.atr", image);
        const std::string given = c.given ? c.given : image;

        {
            WorkingFolder folder(c.fromDisks ? disks : dir / "");
            g_QVOptions.mDefaultWriteMode = 7;
            if (c.route == kCommandLine)
                CommandLine({"--bootrw", given});
            else if (c.route == kDrop)
                Drop(given);
            else
                Mount(given);
            EXPECT_EQ(Shown(), "");
            ASSERT_TRUE(RunUntil(0x0600, 0x42, 1500)) << "the boot sector ran";
            EXPECT_EQ(mMachine->Peek(0x0601), 1) << "the write succeeded";
            Sim().UnloadAll(kQVUnloadKind_Disks);
        }
        EXPECT_EQ(QVTestRunCommand("cmp '" + disks + "/expected.atr' '" + image + "'"), 0);
    }
}

// A Latin-1 "café.car" from an old archive: its bytes reach the system unchanged through the
// command line and a drop, and the cartridge runs; a broken file of such a name is named in the
// message with the byte shown escaped.
TEST_F(LoadRouteTest, NamesThatAreNoUTF8OpenByEveryRouteAndShowEscaped) {
    QVTestTempDir dir;
    ASSERT_TRUE(WriteRouteFiles(dir / ""));
    const std::string cart = dir / "caf\xE9.car";
    std::filesystem::rename(dir / "marking.car", cart);
    const std::string broken = dir / "caf\xE9.atr";
    std::ofstream(broken) << "no disk";

    CommandLine({cart});
    EXPECT_TRUE(RunUntil(0x0600, 0x5A, 200)) << "by the command line";
    EXPECT_EQ(Shown(), "");

    MakeMachine();
    Drop(cart);
    EXPECT_TRUE(RunUntil(0x0600, 0x5A, 200)) << "by a drop";
    EXPECT_EQ(Shown(), "");

    // Seven bytes are no ATR header: the file is named as truncated, escaped.
    const std::string message = "Failed to read from file '" + dir / "caf\\xe9.atr" +
                                "': the file is truncated (16 bytes wanted at offset 0, it ends after 7 of them).";
    Drop(broken);
    EXPECT_EQ(Shown(), "Error: " + message);
    MakeMachine();
    CommandLine({broken});
    EXPECT_EQ(Shown(), "Error: Cannot load \"caf\\xe9.atr\": " + message);
}

// Each failure names its reason in the result message, by the command line and by a drop; two
// failures of one command line are both shown.
TEST_F(LoadRouteTest, FailedLoadsSayWhyInTheWindow) {
    QVTestTempDir dir;
    ASSERT_TRUE(WriteRouteFiles(dir / ""));
    struct Case {
        const char* file;
        std::string reason;
    };
    const Case cases[] = {
        {"bad checksum.car",
         "The cartridge \"bad checksum.car\" has a bad header checksum: the header gives $001FE001, its ROM bytes add up "
         "to $001FE000. The file is damaged or is no cartridge image."},
        {"cut.zip", "Failed to read from file '" + dir / "cut.zip" +
                        "': the file is truncated (65536 bytes wanted at offset 38, it ends after 92 of them)."},
        {"fast.wav", "'" + dir / "fast.wav" +
                         "' declares a sample rate of 4000000000 Hz; a tape recording may have at most 1048575 Hz."},
        {"empty machine.qvstate", "The saved state data is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MakeMachine();
        CommandLine({dir / c.file});
        EXPECT_EQ(Shown(), std::string("Error: Cannot load \"") + c.file + "\": " + c.reason);
        MakeMachine();
        Drop(dir / c.file);
        EXPECT_EQ(Shown(), "Error: " + c.reason);
    }

    MakeMachine();
    CommandLine({dir / "fast.wav", dir / "bad checksum.car"});
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Error: Cannot load \"fast.wav\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n\nError: Cannot load \"bad checksum.car\""), std::string::npos) << shown;
}

// A broken executable still launches what loaded, as DOS would; the status display's error
// line names the file and the bad segment until the next program loads.
TEST_F(LoadRouteTest, ABrokenExecutableIsNamedInTheErrorLine) {
    QVTestTempDir dir;
    ASSERT_TRUE(WriteRouteFiles(dir / ""));
    CommandLine({dir / "broken.xex"});
    EXPECT_EQ(Shown(), "");
    for (int i = 0; i < 600 && ErrorLine().empty(); ++i)
        mMachine->RunFrames(1);
    EXPECT_EQ(ErrorLine(), "Invalid Atari executable \"broken.xex\": the segment at offset 9 ends before it starts "
                           "($3500-$2FFF); the rest of the file was not loaded.");

    Drop(dir / "good.xex");
    EXPECT_EQ(ErrorLine(), "");
}

}  // namespace loadroutes_test
