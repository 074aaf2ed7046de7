// Files of every kind (written by machine_media_files.py) loaded through the machine's Load with
// the real image loaders, into slots, drives, the deck and loaders that are recording fakes: a
// table of file, unit and stop flags against where the image went, the result flags and the
// message.
#include "mediatesthelpers.h"

#include <support/simfakes.h>

#include <media/cassetteimage.h>
#include <media/imageload.h>
#include <media/machinemedia.h>

namespace machinemedia_test {

using Lines = std::vector<std::string>;

// Replaces one service of the fake factory with the real one, so files are truly detected and
// parsed while the slots, drives, deck and loaders only write log lines.
class RealMediaFactory final : public FakeServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

// The files are written once for the whole suite, and the tape loader is installed anew around
// each test.
class MachineMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        spDir = new QVTestTempDir("qvmachinemedia");
        QVTestRunMediaScript("machine_media_files.py", *spDir / "");
    }
    // The pointer is cleared too, so that a later setup of the suite starts from nothing.
    static void TearDownTestSuite() {
        delete spDir;
        spDir = nullptr;
    }

    void SetUp() override {
        // The tape code's loader, as the program installs it.
        QVSetCassetteImageLoader([](QVVFSFileView& view, const wchar_t* path, const QVCassetteLoadContext* options,
                                    IQVImage** image) {
            // Options may be null, in which case the defaults apply. The lambda captures nothing,
            // so it can stay installed for the whole test.
            IQVCassetteImage* tape = nullptr;
            QVLoadCassetteImage(view, nullptr, path, nullptr, options ? *options : QVCassetteLoadContext(), &tape);
            *image = tape;
        });
    }
    // The slot is global, so it is emptied for whatever test runs next.
    void TearDown() override { QVSetCassetteImageLoader({}); }

    // Static, because the suite's setup runs before any test object exists.
    static inline QVTestTempDir* spDir = nullptr;
};

struct MediaCase {
    const char* file;
    QVHardwareMode hw;
    // Counted from zero: 3 is disk3, and 15 appears in the message as D16:. A negative unit names
    // no target, and in this table both -1 and -2 end at the first drive or cartridge slot.
    sint32 unit;
    // These become the context's three stop flags: stop once the image is known, stop on the wrong
    // machine, stop on a clash with BASIC.
    bool identifyOnly, modeCheck, basicCheck;
    // The machine's own setting and not a request: a BASIC conflict needs this, basicCheck and a
    // machine with BASIC inside.
    bool basicOn;
    // False both when a check stopped the load, which sets flags and leaves the message empty, and
    // when the load threw, which gives a message and no flags.
    bool result;
    Lines routed;  // the log lines of the targets (slots, drives, deck, loaders), in order
    const char* flags;  // result flags: S stopped, B BASIC conflict, C needs the computer, 5 needs the 5200
    // The beginning of the expected exception text. An empty string means that nothing may be
    // thrown.
    const char* message;
};

// The letters are added in a fixed order, so a combination has one spelling, such as "SC". D, for
// an unsupported disk format, is in no row, so it would fail any case where it turned up.
std::string MediaFlags(const QVMediaLoadContext& ctx) {
    std::string s;
    if (ctx.mbStopped)
        s += 'S';
    if (ctx.mbBASICConflict)
        s += 'B';
    if (ctx.mbNeedsComputer)
        s += 'C';
    if (ctx.mbNeeds5200)
        s += '5';
    if (ctx.mbUnsupportedDiskFormat)
        s += 'D';
    return s;
}

// Picks the log lines of the targets by how they begin, so "exe" covers both exe.load and
// exe.randomfill. Lines of a target missing from this list would be dropped without a failure.
bool MediaIsTargetLine(const std::string& line) {
    for (const char* prefix : {"cart", "disk", "drive", "tape", "exe", "bas", "vgm"}) {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}
TEST_F(MachineMediaTest, FilesRouteToTheirTargets) {
    const std::string d = *spDir / "";
    const MediaCase cases[] = {
        {"disk.atr", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"disk0.load(kind2," + d + "disk.atr,disk.atr)", "disk0.mode(7)", "drive0.enable(1)"}, "", ""},
        {"disk.xfd", kQVHardwareMode_800XL, -2, false, false, false, false, true,
         {"disk0.load(kind2," + d + "disk.xfd,disk.xfd)", "disk0.mode(7)", "drive0.enable(1)"}, "", ""},
        {"disk.atr", kQVHardwareMode_800XL, 3, false, false, false, false, true,
         {"disk3.load(kind2," + d + "disk.atr,disk.atr)", "disk3.mode(7)", "drive3.enable(1)"}, "", ""},
        {"disk.atr", kQVHardwareMode_800XL, 15, false, false, false, false, false, {}, "", "Invalid disk drive D16:.\n"},
        // Inside a gzip file the image cannot be written back.
        {"disk.atr.gz", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"disk0.load(kind2,gz://" + d + "disk.atr.gz,disk.atr.gz)", "disk0.mode(5)", "drive0.enable(1)"}, "", ""},
        {"nested.zip", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"disk0.load(kind2,gz://zip://" + d + "nested.zip%21disk.atz,nested.zip)", "disk0.mode(5)", "drive0.enable(1)"},
         "", ""},
        {"game.car", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"cart0.new(1,24,0)", "cart0.load(kind1)"}, "", ""},
        {"game.car", kQVHardwareMode_800XL, 1, false, false, false, false, true,
         {"cart1.new(0,16,0)", "cart1.load(kind1)"}, "", ""},
        {"game.car", kQVHardwareMode_800XL, 2, false, false, false, false, false, {}, "", "Invalid cartridge unit 2.\n"},
        {"raw8.rom", kQVHardwareMode_800XL, -2, false, false, false, false, true,
         {"cart0.new(1,24,0)", "cart0.load(kind1)"}, "", ""},
        {"raw16.rom", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"cart0.new(1,24,0)", "cart0.load(kind1)"}, "", ""},
        // A 5200 cartridge: refused on the computer with the mode check, loaded without it.
        {"game5200.car", kQVHardwareMode_800XL, -1, false, true, false, false, false, {}, "S5", ""},
        {"game5200.car", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"cart0.new(1,24,0)", "cart0.load(kind1)"}, "", ""},
        {"game5200.car", kQVHardwareMode_5200, -1, false, true, false, false, true,
         {"cart0.new(1,24,0)", "cart0.load(kind1)"}, "", ""},
        {"game.car", kQVHardwareMode_5200, -1, false, true, false, false, false, {}, "SC", ""},
        {"disk.atr", kQVHardwareMode_5200, -1, false, true, false, false, false, {}, "SC", ""},
        // Identify only.
        {"tape.cas", kQVHardwareMode_800XL, -1, true, false, false, false, false, {}, "SC", ""},
        {"game5200.car", kQVHardwareMode_5200, -1, true, false, false, false, false, {}, "S5", ""},
        {"tape.cas", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"tape.load(kind3," + d + "tape.cas)", "tape.play"}, "", ""},
        {"prog.xex", kQVHardwareMode_800XL, -1, false, false, true, true, true,
         {"exe.load(kind4," + d + "prog.xex,0,0)", "exe.randomfill(0)"}, "", ""},
        {"bundle.zip", kQVHardwareMode_800XL, -2, false, false, false, false, true,
         {"exe.load(kind4,zip://" + d + "bundle.zip!inner.xex,0,0)", "exe.randomfill(0)"}, "", ""},
        // The BASIC window: refused only with BASIC on, inside the machine, and the check asked for.
        {"overbasic.xex", kQVHardwareMode_800XL, -1, false, false, true, true, false, {}, "B", ""},
        {"overbasic.xex", kQVHardwareMode_800XL, -1, false, false, true, false, true,
         {"exe.load(kind4," + d + "overbasic.xex,0,0)", "exe.randomfill(0)"}, "", ""},
        {"overbasic.xex", kQVHardwareMode_800, -1, false, false, true, true, true,
         {"exe.load(kind4," + d + "overbasic.xex,0,0)", "exe.randomfill(0)"}, "", ""},
        {"latebasic.xex", kQVHardwareMode_800XL, -1, false, false, true, true, true,
         {"exe.load(kind4," + d + "latebasic.xex,0,0)", "exe.randomfill(0)"}, "", ""},
        {"prog.bas", kQVHardwareMode_800XL, -1, false, false, false, false, true, {"bas.load(kind5)"}, "", ""},
        {"prog.bas", kQVHardwareMode_800, -1, false, false, false, false, true,
         {"bas.load(kind5)", "cart0.new(1,24,0)", "cart0.loadstream(special:basic,8192)"}, "", ""},
        // A SAP file goes to the executable loader as the built-in player with its music.
        {"music.sap", kQVHardwareMode_800XL, -1, false, false, false, false, true,
         {"exe.load(kind4," + d + "music.sap,0,0)", "exe.randomfill(0)"}, "", ""},
        {"unknown.dat", kQVHardwareMode_800XL, -1, false, false, false, false, false, {}, "",
         "Unable to identify type of file: "},
    };

    for (const MediaCase& c : cases) {
        const std::string label = std::string(c.file) + " unit " + std::to_string(c.unit);
        // Each case has its own factory and machine, so nothing loaded by one row is seen by the
        // next. The factory is declared first and is therefore destroyed last, after the machine
        // that uses its services.
        RealMediaFactory factory;
        QVSimulator sim;
        sim.Init();
        sim.SetHardwareMode(c.hw);
        sim.SetBASICEnabled(c.basicOn);
        // Init and the two settings may log lines too. Clearing the log here leaves only what Load
        // does.
        factory.mLog.Clear();

        QVImageLoadContext loadContext;
        loadContext.mLoadIndex = c.unit;
        QVMediaLoadContext ctx;
        ctx.mPath = QVTestW(*spDir / c.file);
        // Every case asks for read and write access, so the lower mode(5) of packed disks comes
        // from the load and not from the request.
        ctx.mWriteMode = kQVMediaWriteMode_ReadWrite;
        // The machine is given a pointer to a local, which lives until the end of this pass.
        ctx.mpImageLoadContext = &loadContext;
        ctx.mbStopAfterImageLoaded = c.identifyOnly;
        ctx.mbStopOnModeIncompatibility = c.modeCheck;
        ctx.mbStopOnBASICConflict = c.basicCheck;
        // Stays false when Load throws, which is why the rows with a message expect false.
        bool result = false;
        std::string message;
        try {
            result = sim.Load(ctx);
        } catch (const KQException& e) {
            // Only the program's own exception type is caught; any other one fails the test. The
            // text is copied because the exception is gone after this block.
            message = e.c_str();
        }
        EXPECT_EQ(result, c.result) << label;
        if (*c.message) {
            // Only the beginning is compared, since the text for an unknown file goes on with its
            // path in the temporary folder.
            EXPECT_EQ(message.substr(0, strlen(c.message)), c.message) << label;
        } else {
            EXPECT_EQ(message, "") << label;
        }
        EXPECT_EQ(MediaFlags(ctx), c.flags) << label;
        Lines routed;
        for (const std::string& line : factory.mLog.mLines) {
            // Unloading and deleting in the first cartridge slot is clean-up before a load and
            // says nothing about where the image went. For other slots such lines are kept and
            // would make the case fail.
            if (MediaIsTargetLine(line) && line.rfind("cart0.unload", 0) != 0 && line.rfind("cart0.delete", 0) != 0)
                routed.push_back(line);
        }
        // Order counts: a disk is loaded, then given its mode, then its drive is enabled. An empty
        // list demands that a refused or merely identified file reached no target.
        EXPECT_EQ(routed, c.routed) << label;
        // The lines were compared before this, so what shutting down logs does not matter. The
        // checks in the loop do not end the test, so each machine gets here even when its case
        // fails.
        sim.Shutdown();
    }
}

}  // namespace machinemedia_test
