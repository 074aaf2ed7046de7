// Media loading on a machine whose slots, drives, deck, loaders and media layer are recording
// fakes: where each kind of image goes for each unit, the stop flags and their result flags,
// the messages, the write-back bit, the cartridge slots, drive swapping and rotation, unloading
// and the storage ids.
#include <support/simfakes.h>

#include <support/testfiles.h>

#include <base/exception.h>
#include <base/stream.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>
#include <machine/machinedevices.h>
#include <machine/savestate.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace simulatormedia_test {

class SimulatorMediaTest : public ::testing::Test {
protected:
    void SetUp() override { Start(kQVHardwareMode_800XL); }
    void TearDown() override {
        if (mpSim)
            mpSim->Shutdown();
        FakeCartridgeSlot::mbFailLoads = false;
    }

    void Start(QVHardwareMode hw) {
        if (mpSim)
            mpSim->Shutdown();
        mpSim = std::make_unique<QVSimulator>();
        mpSim->Init();
        mpSim->SetHardwareMode(hw);
        mFactory.mLog.Clear();
    }

    static kqrefptr<FakeImage> Image(QVImageType type, const char* name) {
        return kqrefptr<FakeImage>(new FakeImage(type, name));
    }

    // Loads an image given as it is, into a unit; returns the result and keeps the context.
    bool LoadImage(FakeImage* image, sint32 unit, QVMediaLoadContext& ctx) {
        QVImageLoadContext loadContext;
        loadContext.mLoadIndex = unit;
        ctx.mPath = L"/media/" + KQTextU8ToW(image->mName.c_str(), -1);
        ctx.mImageName = KQTextU8ToW(image->mName.c_str(), -1);
        ctx.mpImage = image;
        ctx.mpImageLoadContext = &loadContext;
        const bool r = mpSim->Load(ctx);
        ctx.mpImageLoadContext = nullptr;
        return r;
    }

    bool LoadImage(FakeImage* image, sint32 unit = -1) {
        QVMediaLoadContext ctx;
        ctx.mWriteMode = kQVMediaWriteMode_ReadWrite;
        return LoadImage(image, unit, ctx);
    }

    std::string LoadError(FakeImage* image, sint32 unit) {
        try {
            LoadImage(image, unit);
        } catch (const KQException& e) {
            return e.c_str();
        }
        return "(no error)";
    }

    std::vector<std::string> Log(const char* prefix = "") { return mFactory.mLog.With(prefix); }

    FakeServiceFactory mFactory;
    std::unique_ptr<QVSimulator> mpSim;
};

using Lines = std::vector<std::string>;
// Each kind of image goes where it belongs, with the default unit.
TEST_F(SimulatorMediaTest, RoutesEachKind) {
    struct Case {
        QVImageType type;
        Lines expected;
    };
    const Case cases[] = {
        {kQVImageType_Cartridge, {"cart0.new(1,24,0)", "cart0.load(img)"}},
        {kQVImageType_Disk, {"disk0.load(img,/media/img,img)", "disk0.mode(7)", "drive0.enable(1)"}},
        {kQVImageType_Tape, {"tape.load(img,/media/img)", "tape.play"}},
        {kQVImageType_Program, {"exe.load(img,/media/img,0,0)", "exe.randomfill(0)"}},
        {kQVImageType_BasicProgram, {"bas.load(img)"}},  // the XL has BASIC inside
        {kQVImageType_SAP, {"exe.load(player-of-img,/media/img,0,0)", "exe.randomfill(0)"}},
        {kQVImageType_VGM,
         {"vgm.load(img,1789772.5)", "sio.frame(35568)", "exe.load(vgmplayer,/media/img,0,1)", "exe.randomfill(0)"}},
    };
    for (const Case& c : cases) {
        Start(kQVHardwareMode_800XL);
        kqrefptr<FakeImage> image = Image(c.type, "img");
        EXPECT_TRUE(LoadImage(image.get())) << (int)c.type;
        Lines log = Log();
        std::erase_if(log, [](const std::string& l) { return l.rfind("cart0.unload", 0) == 0; });
        EXPECT_EQ(log, c.expected) << (int)c.type;
    }
    // The VGM file asked for stereo and PAL.
    EXPECT_TRUE(mpSim->IsDualPokeysEnabled());
    EXPECT_EQ(mpSim->GetVideoStandard(), kQVVideoStandard_PAL);

    // Other kinds are refused by number.
    EXPECT_EQ(LoadError(Image(kQVImageType_Zip, "z").get(), -1), "Unsupported image type: 7.");
    EXPECT_EQ(LoadError(Image(kQVImageType_None, "n").get(), -1), "Unsupported image type: 0.");
}

// A save state goes to the state loaders with the caller's state context; one without a
// snapshot, or an old-format file that is not one, is refused as invalid.
TEST_F(SimulatorMediaTest, SaveStatesGoToTheStateLoaders) {
    mpSim->SetMemoryMode(kQVMemoryMode_64K);
    IQVSerializable* rawState = nullptr;
    IQVSerializable* rawInfo = nullptr;
    mpSim->CreateSnapshot(&rawState, &rawInfo);
    kqrefptr<QVSaveState> state(static_cast<QVSaveState*>(rawState));
    rawState->Release();
    rawInfo->Release();
    // A snapshot of another kernel.
    state->mpKernelROM->mRefString = L"no such kernel";
    state->mpKernelROM->mCRC32 ^= 1;
    state->mMemoryMode = kQVMemoryMode_48K;

    kqrefptr<FakeImage> package = Image(kQVImageType_SaveState2, "state.qvstate2");
    package->mpSaveStateRoot = state.get();
    for (bool allow : {false, true}) {
        QVStateLoadContext stateContext;
        stateContext.mbAllowKernelMismatch = allow;
        QVImageLoadContext loadContext;
        loadContext.mpStateLoadContext = &stateContext;
        QVMediaLoadContext ctx;
        ctx.mpImage = package.get();
        ctx.mpImageLoadContext = &loadContext;
        EXPECT_EQ(mpSim->Load(ctx), allow);
        EXPECT_TRUE(stateContext.mbKernelMismatchDetected);
        EXPECT_EQ(mpSim->GetMemoryMode(), allow ? kQVMemoryMode_48K : kQVMemoryMode_64K);
    }

    // A package whose root record is of another kind, or without one.
    kqrefptr<FakeImage> notAState = Image(kQVImageType_SaveState2, "info");
    mpSim->CreateSnapshot(&rawState, &rawInfo);
    const kqrefptr<IQVSerializable> info(rawInfo);
    rawState->Release();
    rawInfo->Release();
    notAState->mpSaveStateRoot = info.get();
    EXPECT_THROW(LoadImage(notAState.get()), QVInvalidSaveStateException);
    EXPECT_THROW(LoadImage(Image(kQVImageType_SaveState2, "empty").get()), QVInvalidSaveStateException);

    // Old-format files: a header of another program, and no bytes at all.
    kqrefptr<FakeImage> old = Image(kQVImageType_SaveState, "old.qvstate");
    old->mBytes.assign(64, 0);
    memcpy(old->mBytes.data(), "QelSavf\r\n\x1a\x00\x80", 12);
    EXPECT_THROW(LoadImage(old.get()), QVInvalidSaveStateException);
    EXPECT_THROW(LoadImage(Image(kQVImageType_SaveState, "none").get()), QVInvalidSaveStateException);
}

TEST_F(SimulatorMediaTest, DiskUnits) {
    // -2 takes the next free drive.
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Disk, "a").get(), -2));
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Disk, "b").get(), -2));
    EXPECT_EQ(Log("disk"), (Lines{"disk0.load(a,/media/a,a)", "disk0.mode(7)", "disk1.load(b,/media/b,b)",
                                  "disk1.mode(7)"}));
    // -1 replaces D1:.
    mFactory.mLog.Clear();
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Disk, "c").get(), -1));
    EXPECT_EQ(Log("disk"), (Lines{"disk0.load(c,/media/c,c)", "disk0.mode(7)"}));
    // An explicit unit; D16: does not exist.
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Disk, "d").get(), 14));
    EXPECT_EQ(LoadError(Image(kQVImageType_Disk, "e").get(), 15), "Invalid disk drive D16:.\n");

    for (int i = 2; i < 14; ++i)
        LoadImage(Image(kQVImageType_Disk, "f").get(), i);
    EXPECT_EQ(LoadError(Image(kQVImageType_Disk, "g").get(), -2),
              "Cannot load another disk: all disk drives are already loaded.");

    // A drive served by a full drive device keeps the built-in one off.
    mFactory.mDisks[3]->mClients = 2;
    mFactory.mDrives[3]->mbEnabled = false;
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Disk, "h").get(), 3));
    EXPECT_FALSE(mFactory.mDrives[3]->mbEnabled);
}

TEST_F(SimulatorMediaTest, UnsupportedDiskFormat) {
    kqrefptr<FakeImage> image = Image(kQVImageType_Disk, "odd");
    image->mbDiskSupported = false;
    QVMediaLoadContext ctx;
    ctx.mbStopOnIncompatibleDiskFormat = true;
    EXPECT_FALSE(LoadImage(image.get(), 0, ctx));
    EXPECT_TRUE(ctx.mbUnsupportedDiskFormat);
    EXPECT_FALSE(ctx.mbStopped);
    EXPECT_TRUE(Log("disk").empty());

    // Without the stop flag it loads all the same, and says so.
    QVMediaLoadContext loose;
    EXPECT_TRUE(LoadImage(image.get(), 0, loose));
    EXPECT_TRUE(loose.mbUnsupportedDiskFormat);
    EXPECT_EQ(Log("disk0.load").size(), 1u);
}

TEST_F(SimulatorMediaTest, OneTapeAndOneProgramAtATime) {
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Tape, "t1").get(), -2));
    EXPECT_EQ(LoadError(Image(kQVImageType_Tape, "t2").get(), -2), "Cannot load more than one tape at a time.");
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Tape, "t3").get(), -1));

    EXPECT_TRUE(LoadImage(Image(kQVImageType_Program, "p1").get(), -2));
    EXPECT_EQ(LoadError(Image(kQVImageType_Program, "p2").get(), -2), "Cannot load more than one program at a time.");
    EXPECT_EQ(LoadError(Image(kQVImageType_BasicProgram, "b1").get(), -2),
              "Cannot load more than one program at a time.");
    // Replacing shuts the previous loader down first.
    mFactory.mLog.Clear();
    EXPECT_TRUE(LoadImage(Image(kQVImageType_BasicProgram, "b2").get(), -1));
    EXPECT_EQ(Log("exe.shutdown").size(), 1u);
    EXPECT_EQ(Log("bas.load"), (Lines{"bas.load(b2)"}));
}

TEST_F(SimulatorMediaTest, CartridgeSlots) {
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "c1").get(), -2));
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "c2").get(), -2));
    EXPECT_EQ(Log("cart0.new"), (Lines{"cart0.new(1,24,0)"}));
    EXPECT_EQ(Log("cart1.new"), (Lines{"cart1.new(0,16,0)"}));
    EXPECT_TRUE(mpSim->IsCartridgeAttached(0) && mpSim->IsCartridgeAttached(1));
    EXPECT_EQ(LoadError(Image(kQVImageType_Cartridge, "c3").get(), -2),
              "Cannot load another cartridge: all cartridge slots are full.");
    EXPECT_EQ(LoadError(Image(kQVImageType_Cartridge, "c4").get(), 2), "Invalid cartridge unit 2.\n");

    // The shadow option reaches both slots; a new slot starts with it.
    mFactory.mLog.Clear();
    mpSim->SetShadowCartridgeEnabled(true);
    EXPECT_EQ(Log("cart"), (Lines{"cart0.fast(1)", "cart1.fast(1)"}));

    // A failed load leaves the slot empty.
    FakeCartridgeSlot::mbFailLoads = true;
    EXPECT_EQ(LoadError(Image(kQVImageType_Cartridge, "bad").get(), 1), "bad cartridge");
    EXPECT_FALSE(mpSim->IsCartridgeAttached(1));
    EXPECT_TRUE(mpSim->IsCartridgeAttached(0));
}

// Slot 0's cartridge brings the symbol files beside it (".lab", ".lst", ".lbl"), their
// directives and the ".qvdbg" script, and takes the modules away when it leaves.
TEST_F(SimulatorMediaTest, CartridgeSymbolFiles) {
    std::string console;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    {
        FakeSymbolDebugger debugger;
        debugger.mAccept = {"/media/game.lab", "/media/game.lbl"};
        debugger.mBroken = {"/media/game.lst"};
        EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "game.car").get(), 0));
        EXPECT_EQ(debugger.mLog, (Lines{"load /media/game.lab", "load /media/game.lst", "load /media/game.lbl",
                                        "directives 1", "directives 2", "queue /media/game.qvdbg"}));
        EXPECT_EQ(console, "Loaded symbols /media/game.lab\nLoaded symbols /media/game.lbl\n");

        // Slot 1 keeps no symbols.
        debugger.mLog.clear();
        EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "other.car").get(), 1));
        EXPECT_TRUE(debugger.mLog.empty());

        // A new cartridge in slot 0 first drops the old one's modules.
        debugger.mAccept = {"/media/next.lst"};
        EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "next.rom").get(), 0));
        EXPECT_EQ(debugger.mLog, (Lines{"unload 1", "unload 2", "load /media/next.lab", "load /media/next.lst",
                                        "load /media/next.lbl", "directives 3", "queue /media/next.qvdbg"}));
        debugger.mLog.clear();
        mpSim->UnloadCartridge(0);
        EXPECT_EQ(debugger.mLog, (Lines{"unload 3"}));

        // With symbol loading off the debugger is not asked.
        debugger.mbEnabled = false;
        debugger.mLog.clear();
        EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "game.car").get(), 0));
        EXPECT_TRUE(debugger.mLog.empty());
    }
    // Without a debugger a cartridge loads as before.
    EXPECT_TRUE(LoadImage(Image(kQVImageType_Cartridge, "game.car").get(), 0));
    EXPECT_TRUE(mpSim->IsCartridgeAttached(0));
    QVConsoleSetOutput({});
}

TEST_F(SimulatorMediaTest, CartridgesOnThe5200) {
    Start(kQVHardwareMode_5200);
    mpSim->LoadCartridge5200Default();
    // A cartridge for the next free slot replaces the default one.
    kqrefptr<FakeImage> game = Image(kQVImageType_Cartridge, "game");
    game->mb5200 = true;
    mFactory.mLog.Clear();
    EXPECT_TRUE(LoadImage(game.get(), -2));
    EXPECT_EQ(Log("cart"), (Lines{"cart0.unload", "cart0.delete", "cart0.new(1,24,0)", "cart0.load(game)"}));

    // A failed load into slot 0 brings the default cartridge back.
    FakeCartridgeSlot::mbFailLoads = true;
    mFactory.mLog.Clear();
    EXPECT_EQ(LoadError(Image(kQVImageType_Cartridge, "bad").get(), 0), "bad cartridge");
    EXPECT_EQ(Log("cart0.default5200").size(), 1u);
    EXPECT_TRUE(mpSim->IsCartridgeAttached(0));

    // Unloading everything leaves the default cartridge in.
    FakeCartridgeSlot::mbFailLoads = false;
    mFactory.mLog.Clear();
    mpSim->UnloadAll(kQVUnloadKind_Cartridges);
    EXPECT_EQ(Log("cart0.default5200").size(), 1u);
    EXPECT_TRUE(mpSim->IsCartridgeAttached(0));
}

// The stop flags classify the image and load nothing.
TEST_F(SimulatorMediaTest, StopFlags) {
    struct Case {
        QVHardwareMode hw;
        QVImageType type;
        bool cart5200;
        bool identifyOnly;
        bool modeCheck;
        bool result;
        bool stopped, needsComputer, needs5200;
    };
    const Case cases[] = {
        // A 5200 cartridge on a computer: refused with the mode check, loaded without.
        {kQVHardwareMode_800XL, kQVImageType_Cartridge, true, false, true, false, true, false, true},
        {kQVHardwareMode_800XL, kQVImageType_Cartridge, true, false, false, true, false, false, false},
        {kQVHardwareMode_800XL, kQVImageType_Cartridge, false, false, true, true, false, false, false},
        {kQVHardwareMode_5200, kQVImageType_Cartridge, false, false, true, false, true, true, false},
        {kQVHardwareMode_5200, kQVImageType_Disk, false, false, true, false, true, true, false},
        {kQVHardwareMode_5200, kQVImageType_Cartridge, true, false, true, true, false, false, false},
        {kQVHardwareMode_800XL, kQVImageType_Tape, false, false, true, true, false, false, false},
        // Identify only: every image is reported and nothing loads.
        {kQVHardwareMode_800XL, kQVImageType_Disk, false, true, false, false, true, true, false},
        {kQVHardwareMode_800XL, kQVImageType_VGM, false, true, false, false, true, true, false},
        {kQVHardwareMode_800XL, kQVImageType_Cartridge, true, true, false, false, true, false, true},
        {kQVHardwareMode_5200, kQVImageType_Cartridge, true, true, false, false, true, false, true},
        {kQVHardwareMode_800XL, kQVImageType_SaveState2, false, true, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        Start(c.hw);
        kqrefptr<FakeImage> image = Image(c.type, "img");
        image->mb5200 = c.cart5200;
        QVMediaLoadContext ctx;
        ctx.mbStopAfterImageLoaded = c.identifyOnly;
        ctx.mbStopOnModeIncompatibility = c.modeCheck;
        const int index = (int)(&c - cases);
        EXPECT_EQ(LoadImage(image.get(), -1, ctx), c.result) << index;
        EXPECT_EQ(ctx.mbStopped, c.stopped) << index;
        EXPECT_EQ(ctx.mbNeedsComputer, c.needsComputer) << index;
        EXPECT_EQ(ctx.mbNeeds5200, c.needs5200) << index;
        if (!c.result) {
            EXPECT_TRUE(Log("cart0.load").empty() && Log("disk").empty() && Log("tape").empty()) << index;
        }
    }
}

TEST_F(SimulatorMediaTest, BasicConflict) {
    struct Case {
        QVHardwareMode hw;
        bool basicEnabled;
        bool stopFlag;
        bool overlaps;
        bool refused;
    };
    const Case cases[] = {
        {kQVHardwareMode_800XL, true, true, true, true},
        {kQVHardwareMode_800XL, false, true, true, false},
        {kQVHardwareMode_800XL, true, false, true, false},
        {kQVHardwareMode_800XL, true, true, false, false},
        {kQVHardwareMode_800, true, true, true, false},  // no internal BASIC
    };
    for (const Case& c : cases) {
        Start(c.hw);
        mpSim->SetBASICEnabled(c.basicEnabled);
        kqrefptr<FakeImage> image = Image(kQVImageType_Program, "prog");
        image->mbOverlapsBasic = c.overlaps;
        QVMediaLoadContext ctx;
        ctx.mbStopOnBASICConflict = c.stopFlag;
        const int index = (int)(&c - cases);
        EXPECT_EQ(LoadImage(image.get(), -1, ctx), !c.refused) << index;
        EXPECT_EQ(ctx.mbBASICConflict, c.refused) << index;
        EXPECT_EQ(Log("exe.load").size(), c.refused ? 0u : 1u) << index;
    }
    // The window asked about is $A000-$BFFF.
    EXPECT_EQ(Log("media.overlaps"), Lines{});
    Start(kQVHardwareMode_800XL);
    mpSim->SetBASICEnabled(true);
    QVMediaLoadContext ctx;
    ctx.mbStopOnBASICConflict = true;
    LoadImage(Image(kQVImageType_Program, "p").get(), -1, ctx);
    EXPECT_EQ(Log("media.overlaps"), (Lines{"media.overlaps(p,A000,2000)"}));
}

TEST_F(SimulatorMediaTest, BasicProgramsTurnBasicOn) {
    // On the 800 the BASIC cartridge goes into slot 0.
    Start(kQVHardwareMode_800);
    const uint32 changes = mpSim->GetConfigChangeCounter();
    EXPECT_TRUE(LoadImage(Image(kQVImageType_BasicProgram, "prog").get()));
    EXPECT_TRUE(mpSim->IsBASICEnabled());
    EXPECT_EQ(mpSim->GetConfigChangeCounter(), changes + 1);
    EXPECT_EQ(Log("cart0.loadstream"), (Lines{"cart0.loadstream(special:basic,8192)"}));
    // On the XL only BASIC is switched on.
    Start(kQVHardwareMode_800XL);
    EXPECT_TRUE(LoadImage(Image(kQVImageType_BasicProgram, "prog").get()));
    EXPECT_TRUE(mpSim->IsBASICEnabled());
    EXPECT_TRUE(Log("cart").empty());
}

// A file from a path: the media layer sees a view and the whole path as the name (a plain file
// is its own source, whatever folder the path names), the slot gets the view's name to show, and
// a read-only file or an image that cannot be written back loses the write-back bit.
TEST_F(SimulatorMediaTest, LoadFromPathAndStream) {
    QVTestTempDir dir("qvmedia");
    const std::string file = dir / "game.atr";
    std::ofstream(file) << "x";
    mFactory.mpNextImage = Image(kQVImageType_Disk, "disk");

    const KQStringW path = KQTextU8ToW(file.c_str(), -1);
    EXPECT_TRUE(mpSim->Load(path.c_str(), kQVMediaWriteMode_ReadWrite, nullptr));
    EXPECT_EQ(Log("media.load"), (Lines{"media.load(" + file + "," + file + ",view,unit -1)"}));
    EXPECT_EQ(Log("disk0"), (Lines{"disk0.load(disk,/resolved/" + file + ",game.atr)", "disk0.mode(7)"}));

    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    mFactory.mLog.Clear();
    EXPECT_TRUE(mpSim->Load(path.c_str(), kQVMediaWriteMode_ReadWrite, nullptr));
    EXPECT_EQ(Log("disk0.mode"), (Lines{"disk0.mode(5)"}));
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);

    mFactory.mbNextCanUpdate = false;
    mFactory.mLog.Clear();
    EXPECT_TRUE(mpSim->Load(path.c_str(), kQVMediaWriteMode_ReadWrite, nullptr));
    EXPECT_EQ(Log("disk0.mode"), (Lines{"disk0.mode(5)"}));

    // A stream keeps the caller's names; the unit comes from the caller's context.
    mFactory.mbNextCanUpdate = true;
    mFactory.mLog.Clear();
    const uint8 bytes[4] = {};
    KQMemoryStream stream(bytes, sizeof bytes);
    QVImageLoadContext unit2;
    unit2.mLoadIndex = 2;
    EXPECT_TRUE(mpSim->Load(L"mem", L"inside.atr", stream, kQVMediaWriteMode_AllowWrite, &unit2));
    EXPECT_EQ(Log(), (Lines{"media.load(mem,inside.atr,stream,unit 2)", "disk2.load(disk,mem,inside.atr)",
                            "disk2.mode(1)", "drive2.enable(1)"}));

    // Nothing identified: false, nothing loaded.
    mFactory.mpNextImage.reset();
    mFactory.mLog.Clear();
    EXPECT_FALSE(mpSim->Load(path.c_str(), kQVMediaWriteMode_ReadWrite, nullptr));
    EXPECT_TRUE(Log("disk").empty());

    // No name at all.
    try {
        mpSim->Load(L"", kQVMediaWriteMode_ReadWrite, nullptr);
        ADD_FAILURE();
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Cannot load image: no name specified.");
    }
    // A path is opened as a file and nothing else.
    const std::string odd = dir / "a;touch pwned";
    EXPECT_THROW(mpSim->Load(KQTextU8ToW(odd.c_str(), -1).c_str(), kQVMediaWriteMode_ReadWrite, nullptr),
                 KQException);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(SimulatorMediaTest, SwapAndRotateDrives) {
    const char* names[] = {"d1", "d2", "d3", "d4"};
    for (int i = 0; i < 4; ++i)
        LoadImage(Image(kQVImageType_Disk, names[i]).get(), i);
    const auto held = [&] {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += std::string(FakeName(mFactory.mDisks[i]->mpImage.get())) + " ";
        return s;
    };
    mpSim->RotateDrives(3, 1);
    EXPECT_EQ(held(), "d2 d3 d1 d4 ");
    mpSim->RotateDrives(3, -1);
    EXPECT_EQ(held(), "d1 d2 d3 d4 ");
    mpSim->RotateDrives(4, 2);
    EXPECT_EQ(held(), "d3 d4 d1 d2 ");
    mpSim->RotateDrives(4, 6);  // the same as 2
    EXPECT_EQ(held(), "d1 d2 d3 d4 ");
    mpSim->RotateDrives(3, 3);
    mpSim->RotateDrives(1, 1);
    EXPECT_EQ(held(), "d1 d2 d3 d4 ");

    // Swapping follows the images with the built-in drives.
    mFactory.mDisks[1]->mpImage.reset();
    mpSim->SwapDrives(0, 1);
    EXPECT_EQ(held(), "- d1 d3 d4 ");
    EXPECT_FALSE(mFactory.mDrives[0]->mbEnabled);
    EXPECT_TRUE(mFactory.mDrives[1]->mbEnabled);
    mFactory.mLog.Clear();
    mpSim->SwapDrives(2, 2);
    mpSim->SwapDrives(0, 15);
    EXPECT_TRUE(Log().empty());
}

TEST_F(SimulatorMediaTest, UnloadAllAndStorage) {
    LoadImage(Image(kQVImageType_Disk, "d").get(), 4);
    LoadImage(Image(kQVImageType_Tape, "t").get());
    LoadImage(Image(kQVImageType_Cartridge, "c").get(), 1);
    mFactory.mDisks[4]->mbDirty = true;
    mFactory.mDisks[0]->mbDirty = true;
    mFactory.mpCassette->mbDirty = true;

    EXPECT_TRUE(mpSim->IsStoragePresent(kQVStorageId_Disk + 4));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Disk + 0));
    EXPECT_TRUE(mpSim->IsStoragePresent(kQVStorageId_Tape));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Tape + 1));
    EXPECT_TRUE(mpSim->IsStoragePresent(kQVStorageId_Cartridge + 1));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Cartridge + 0));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Disk + 15));
    EXPECT_FALSE(mpSim->IsStoragePresent(0x500));
    EXPECT_FALSE(mpSim->IsStorageDirty(kQVStorageId_Disk + 16));

    kqfastvector<QVStorageId> dirty;
    mpSim->GetDirtyStorage(dirty, kQVStorageKind_All);
    EXPECT_EQ(std::vector<QVStorageId>(dirty.begin(), dirty.end()),
              (std::vector<QVStorageId>{0x100, 0x104, 0x300}));
    dirty.clear();
    mpSim->GetDirtyStorage(dirty, kQVStorageKind_Tape | kQVStorageKind_Cartridges);
    EXPECT_EQ(std::vector<QVStorageId>(dirty.begin(), dirty.end()), (std::vector<QVStorageId>{0x300}));

    // Unload order: cartridges, tape, disks (then the drives off), the program in any case.
    LoadImage(Image(kQVImageType_Program, "p").get());
    mFactory.mLog.Clear();
    mpSim->UnloadAll(kQVUnloadKind_Tape | kQVUnloadKind_Disks | kQVUnloadKind_Cartridges);
    const Lines log = Log();
    const auto pos = [&](const std::string& line) {
        return std::find(log.begin(), log.end(), line) - log.begin();
    };
    EXPECT_LT(pos("cart1.unload"), pos("tape.unload"));
    EXPECT_LT(pos("tape.unload"), pos("disk0.unload"));
    EXPECT_LT(pos("disk14.unload"), pos("drive4.enable(0)"));
    EXPECT_LT(pos("drive4.enable(0)"), pos("exe.shutdown"));
    EXPECT_EQ(pos("exe.shutdown") + 1, (long)log.size());

    mFactory.mLog.Clear();
    LoadImage(Image(kQVImageType_Program, "p").get());
    mFactory.mLog.Clear();
    mpSim->UnloadAll(0);
    EXPECT_EQ(Log(), (Lines{"exe.shutdown"}));
}

// A device with two writable firmware images (numbers 0 and 3).
class FlashDevice final : public QVDeviceT<IQVDeviceFirmware> {
public:
    static const QVDeviceDefinition kDefinition;
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDefinition; }
    void InitFirmware(QVFirmwareManager*) override {}
    bool ReloadFirmware() override { return false; }
    bool GetWritableFirmwareDesc(uint32 index, KQStringW& desc) const override {
        if (index != 0 && index != 3)
            return false;
        desc = L"flash";
        return true;
    }
    bool IsWritableFirmwareDirty(uint32 index) const override { return index == 3 && mbDirty; }
    void SaveWritableFirmware(uint32 index, IKQStream& stream) override {
        const uint8 data[3] = {'F', (uint8)('0' + index), 'X'};
        stream.Write(data, sizeof data);
    }
    bool mbDirty = true;
};

const QVDeviceDefinition FlashDevice::kDefinition = {"flashtest", nullptr, L"Flash", nullptr, 0};
TEST_F(SimulatorMediaTest, DeviceFirmwareStorage) {
    kqrefptr<FlashDevice> device(new FlashDevice);
    mpSim->GetDeviceManager()->AddDevice(device.get(), false);
    EXPECT_TRUE(mpSim->IsStoragePresent(kQVStorageId_Firmware + 0));
    EXPECT_TRUE(mpSim->IsStoragePresent(kQVStorageId_Firmware + 3));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Firmware + 1));
    EXPECT_FALSE(mpSim->IsStoragePresent(kQVStorageId_Firmware + 5));
    kqfastvector<QVStorageId> dirty;
    mpSim->GetDirtyStorage(dirty, kQVStorageKind_Firmware);
    EXPECT_EQ(std::vector<QVStorageId>(dirty.begin(), dirty.end()), (std::vector<QVStorageId>{0x403}));

    QVTestTempDir dir("qvflash");
    const std::string file = dir / "flash.bin";
    std::ofstream(file) << "old contents that are longer";
    mpSim->SaveStorage(kQVStorageId_Firmware + 3, KQTextU8ToW(file.c_str(), -1).c_str());
    const std::vector<uint8> saved = QVTestReadFile(file);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "F3X");
    // Other ids are not saved here.
    mpSim->SaveStorage(kQVStorageId_Disk, KQTextU8ToW((dir / "disk.bin").c_str(), -1).c_str());
    EXPECT_FALSE(std::filesystem::exists(dir / "disk.bin"));
    mpSim->GetDeviceManager()->RemoveDevice(device.get());
}

}  // namespace simulatormedia_test
