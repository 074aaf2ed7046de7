// The picture windows over a running machine, driven through whole frames: Display Settings
// against the display options and GTIA, Adjust Colors against GTIA's colour settings (presets,
// sliders, sharing and its confirmation, colour files read and written through Python's json,
// the palette export), and the Palette Solver with its reference loader checked against
// pictures and means made by PIL and numpy (colorfiles.py).
#include <frontend/ui/uicolor.h>
#include <frontend/ui/uicolorfile.h>
#include <frontend/ui/uidisplay.h>
#include <frontend/ui/uipalettesolver.h>
#include "uiwindowtest.h"

#include <base/text.h>
#include <chips/video/gtia.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uideferred.h>
#include <support/testpaths.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace uicolor_test {

using uiwindowtest::Items;

std::string Script() { return QVTestSourceDir(__FILE__) + "/colorfiles.py"; }

// Runs colorfiles.py and returns the command's result, 0 on success. The script's error output is
// merged into out, so a failed assertion can print the reason. The arguments go to the command
// line as they are, which is why callers put quotes around paths.
int RunScript(const std::string& args, std::string* out) {
    return QVTestRunCommand(std::string(QV_PYTHON3) + " '" + Script() + "' " + args + " 2>&1", out);
}

// Returns a copy that owns its text, so it outlives the temporary string the conversion produces.
std::wstring Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), -1).c_str(); }

class DisplaySettingsTest : public uiwindowtest::WindowTest {};

TEST_F(DisplaySettingsTest, ChoicesTakeEffectAtOnce) {
    // Each setting starts at a value other than the first one chosen below, so a list that does
    // nothing cannot pass by chance.
    QVUISetDisplayFilterMode(4);
    QVUISetDisplayStretchMode(0);
    Sim().GetGTIA().SetOverscanMode(QVGTIAEmulator::OverscanMode::kNormal);
    mState.showDisplaySettings = true;
    Settle();
    // Filter entries stand for modes 0, 1, 4, 2, 3: Sharp Bilinear is mode 4, Bicubic 2.
    Choose({"Filter Mode", "Bicubic"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 2);
    Choose({"Filter Mode", "Sharp Bilinear"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 4);
    Choose({"Filter Mode", "Default (Any Suitable)"});
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 3);
    Choose({"Stretch Mode", "Integer Scale"});
    EXPECT_EQ(QVUIGetDisplayStretchMode(), 3);
    Choose({"Overscan Mode", "OS Screen Only"});
    EXPECT_EQ(Sim().GetGTIA().GetOverscanMode(), QVGTIAEmulator::OverscanMode::kOSScreen);
    // These switches are flipped from whatever state they are in and put back at the end. The
    // checks between are EXPECT and not ASSERT, so a failed one does not skip the restoring.
    const bool fps = QVUIGetShowFPS();
    const bool indicators = QVUIGetDisplayIndicators();
    const bool pointer = QVUIGetPointerAutoHide();
    Click("Show FPS");
    Click("Show Indicators");
    Click("Auto-Hide Mouse Pointer");
    EXPECT_EQ(QVUIGetShowFPS(), !fps);
    EXPECT_EQ(QVUIGetDisplayIndicators(), !indicators);
    EXPECT_EQ(QVUIGetPointerAutoHide(), !pointer);
    // The choices and clicks must leave the window open; it is Escape that closes it.
    EXPECT_TRUE(mState.showDisplaySettings);
    PressEscape();
    EXPECT_FALSE(mState.showDisplaySettings);
    QVUISetShowFPS(fps);
    QVUISetDisplayIndicators(indicators);
    QVUISetPointerAutoHide(pointer);
    QVUISetDisplayFilterMode(1);
    QVUISetDisplayStretchMode(1);
}

class AdjustColorsTest : public uiwindowtest::WindowTest {
protected:
    // The base class goes first because Sim() needs its machine. Starting from the default colours
    // gives every test the tags default_ntsc and default_pal and separate sets.
    void SetUp() override {
        WindowTest::SetUp();
        Sim().GetGTIA().SetColorSettings(QVGTIAEmulator::GetDefaultColorSettings());
    }
    // The solver is shut down first, so that no search is left running when the default colours go
    // back and the machine is taken down. The base class comes last because the lines before it
    // still use Sim(). PAL mode is reset because the sharing test switches it on.
    void TearDown() override {
        QVUIShutdownPaletteSolver();
        Sim().GetGTIA().SetPALMode(false);
        Sim().GetGTIA().SetColorSettings(QVGTIAEmulator::GetDefaultColorSettings());
        WindowTest::TearDown();
    }
    // Hands out a reference, not a copy, so an expression after a click sees the edited values. A
    // test that needs the old values for a comparison has to copy them first.
    const QVColorSettings& Colors() { return Sim().GetGTIA().GetColorSettings(); }
    // The Palette Solver stays open for the rest of the process (as in the program, across
    // closing and opening Adjust Colors) until Escape closes it while it has the focus: a test
    // that opens it closes it, so that it does not cover Adjust Colors in the tests after it.
    void CloseSolver() {
        PressEscape();
        Settle();
        EXPECT_FALSE(Items().count("Load Reference Picture..."));
    }
    // The frames run by Settle() draw the window, so its controls can be found by label
    // afterwards.
    void Open() {
        mState.showAdjustColors = true;
        Settle();
    }
};

TEST_F(AdjustColorsTest, PresetsAndSlidersEditTheActiveSet) {
    // Preset 1 is used below, so there must be at least two. This is an ASSERT because the lookups
    // by index would otherwise go past the list.
    ASSERT_GE(QVGetColorPresetCount(), 2u);
    Open();
    const std::string name = KQTextWToU8(QVGetColorPresetNameByIndex(1), -1).c_str();
    Choose({"Preset", name.c_str()});
    // The tag and the parameters are checked separately: a matching tag alone would not show that
    // the preset's values reached GTIA.
    EXPECT_STREQ(Colors().mNTSCParams.mPresetTag.c_str(), QVGetColorPresetTagByIndex(1));
    EXPECT_TRUE(Colors().mNTSCParams.IsSimilar(QVGetColorPresetByIndex(1)));
    // Separate settings: the PAL set keeps its own values.
    EXPECT_STREQ(Colors().mPALParams.mPresetTag.c_str(), "default_pal");
    Choose({"Preset", "(Custom)"});
    EXPECT_TRUE(Colors().mNTSCParams.mPresetTag.empty());

    // Choosing a named preset again gives the set a tag, so that the Contrast edit below has one
    // to clear.
    Choose({"Preset", name.c_str()});
    // Contrast runs 0..200 % across the slider: its left end is about 0.
    Click("Contrast", 0.01f);
    // The number given to Click() is the position across the control. At 0.01 of a 200 % range the
    // contrast becomes about 0.02, well under the limit of 0.1.
    EXPECT_LT(Colors().mNTSCParams.contrast, 0.1f);
    EXPECT_TRUE(Colors().mNTSCParams.mPresetTag.empty());
    Click("Hue Start", 0.99f);
    // The click lands just short of the right end, so the check allows 6 degrees of distance from
    // 360.
    EXPECT_NEAR(Colors().mNTSCParams.hue_start, 360.0f, 6.0f);
    Choose({"Color Matching", "NTSC/PAL to Adobe RGB"});
    EXPECT_EQ(Colors().mNTSCParams.color_correction, QVColorMatchingMode::kAdobeRGB);
    Choose({"Color Matching", "NTSC/PAL to gamma 2.2"});
    EXPECT_EQ(Colors().mNTSCParams.color_correction, QVColorMatchingMode::kGamma22);
    Choose({"Luma Ramp", "XL/XE"});
    EXPECT_EQ((int)Colors().mNTSCParams.luma_ramp, 1);

    // The preview folded away, the bottom of the window is in view.
    Click("Palette Preview");

    Click("Reset to Defaults");
    EXPECT_STREQ(Colors().mNTSCParams.mPresetTag.c_str(), "default_ntsc");
}

TEST_F(AdjustColorsTest, SharingAsksFirstAndThenCopiesTheActiveSet) {
    // mbUsePALParams set means two separate sets. The test needs that starting point, because the
    // question is expected when going from separate to shared.
    ASSERT_TRUE(Colors().mbUsePALParams);
    Open();
    // The click alone must change nothing: the sets stay separate while the question is open and
    // also after Cancel.
    Click("Share NTSC/PAL settings");
    Settle();
    EXPECT_TRUE(Colors().mbUsePALParams);
    Click("Cancel");
    Settle();
    EXPECT_TRUE(Colors().mbUsePALParams);

    // PAL mode makes the PAL set the active one, which settles the direction of the copy: after OK
    // the NTSC set carries the tag default_pal. In NTSC mode this test could not tell the active
    // set from a fixed choice of the NTSC one.
    Sim().GetGTIA().SetPALMode(true);
    Settle();
    Click("Share NTSC/PAL settings");
    Settle();
    Click("OK");
    Settle();
    EXPECT_FALSE(Colors().mbUsePALParams);
    EXPECT_TRUE(Colors().mNTSCParams.IsSimilar(Colors().mPALParams));
    EXPECT_STREQ(Colors().mNTSCParams.mPresetTag.c_str(), "default_pal");
    // Shared: an edit in PAL mode lands in both sets.
    Click("Brightness", 0.9f);
    EXPECT_GT(Colors().mPALParams.brightness, 0.3f);
    EXPECT_TRUE(Colors().mNTSCParams.IsSimilar(Colors().mPALParams));

    // "Use PAL Quirks" only while the PAL set is active.
    const bool quirks = Colors().mPALParams.use_pal_quirks;
    Choose({"Options", "Use PAL Quirks"});
    EXPECT_EQ(Colors().mPALParams.use_pal_quirks, !quirks);
    // Separating again ends the sharing without a question: the flag is checked straight after the
    // choice.
    Choose({"Options", "Separate NTSC and PAL Settings"});
    EXPECT_TRUE(Colors().mbUsePALParams);
}

TEST_F(AdjustColorsTest, RelativeMatrixDisplayKeepsTheValues) {
    Open();
    Choose({"Palette Preview", "Color Matrix"});
    ASSERT_TRUE(Items().count("R-Y Shift"));
    const float red = Colors().mNTSCParams.matrix_red_shift;
    Choose({"View", "Show Red/Green Relative Offsets"});
    ASSERT_TRUE(Items().count("R-Y Shift"));
    // Compared exactly, because changing the view may only change how the shift is shown. Even a
    // small rounding from converting there and back would count as an edit.
    EXPECT_EQ(Colors().mNTSCParams.matrix_red_shift, red);
    Click("R-Y Shift", 0.0f);
    EXPECT_NEAR(Colors().mNTSCParams.matrix_red_shift, -22.5f, 1.0f);
    Choose({"View", "Show Red/Green Shifts"});
}

TEST_F(AdjustColorsTest, FilesAreSavedLoadedAndExportedThroughTheMainThread) {
    Open();
    // Saving: the dialog's answer only queues the work; the main loop's step writes the file.
    Choose({"File", "Save..."});
    // mRequests collects the file dialogs the window asks for and Answer() plays the user's
    // choice. The later checks for 2 and 3 requests count on nothing else in this test opening a
    // dialog.
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_TRUE(mRequests[0].mbSave);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"Quelvan color settings (*.qvcolors)"});
    const std::string saved = mDir / "mine.qvcolors";
    Answer(saved);
    // The file must not be there yet: the answer has only queued the save, and
    // QVUIPollDeferredActions() does the writing.
    EXPECT_FALSE(std::filesystem::exists(saved));
    QVUIPollDeferredActions();
    std::string out;
    ASSERT_EQ(RunScript("read '" + saved + "'", &out), 0) << out;
    const QVNamedColorParams& ntsc = Colors().mNTSCParams;
    char expect[256];
    // The expected text is built from the live settings: the NTSC tag, the hue start with four
    // decimals, both modes by name and not by number, the quirks switch as a word, and then the
    // PAL contrast.
    snprintf(expect, sizeof expect,
             "type QVColorSettings\nroot QVSaveStateColorSettings\nntsc QVSaveStateColorParameters default_ntsc "
             "%.4f %s %s %s\npal %.4f\n",
             ntsc.hue_start, QVEnumToString(QVGetEnumLookupTable<QVLumaRampMode>(), (uint32)ntsc.luma_ramp),
             QVEnumToString(QVGetEnumLookupTable<QVColorMatchingMode>(), (uint32)ntsc.color_correction),
             ntsc.use_pal_quirks ? "true" : "false", Colors().mPALParams.contrast);
    EXPECT_EQ(out, expect);

    // The same document without "pal_params" loads as shared settings.
    const std::string shared = mDir / "shared.qvcolors";
    ASSERT_EQ(RunScript("share '" + saved + "' '" + shared + "'", &out), 0) << out;
    Choose({"File", "Load..."});
    ASSERT_EQ(mRequests.size(), 2u);
    EXPECT_FALSE(mRequests[1].mbSave);
    Answer(shared);
    // Loading is queued in the same way. Right after the answer the old separate sets are still in
    // place, and the next Frame() carries out the load.
    EXPECT_TRUE(Colors().mbUsePALParams);
    Frame();
    EXPECT_FALSE(Colors().mbUsePALParams);
    EXPECT_TRUE(Colors().mPALParams.IsSimilar(Colors().mNTSCParams));
    // With shared settings the PAL set takes over the NTSC one completely, its preset tag
    // included.
    EXPECT_STREQ(Colors().mPALParams.mPresetTag.c_str(), "default_ntsc");

    // A file that is not a colour document changes nothing.
    const std::string junk = mDir / "junk.qvcolors";
    FILE* f = fopen(junk.c_str(), "w");
    // The text stops inside the "objects" array, so it is not valid JSON and the load has to fail
    // while reading it.
    fputs("{\"type\": \"x\", \"objects\": [", f);
    fclose(f);
    // A copy and not a reference: a reference would follow any change the load makes, and the
    // comparison below would pass whatever happened.
    const QVColorSettings before = Colors();
    // The file list ends with a null pointer. Its vector lives only until the end of this
    // statement, so the callback has to take the path out before it returns, since the load itself
    // runs in the later Frame(). A null list must load nothing as well.
    AdjustColorsLoadCallback(nullptr, std::vector<const char*>{junk.c_str(), nullptr}.data(), 0);
    AdjustColorsLoadCallback(nullptr, nullptr, 0);
    Frame();
    EXPECT_EQ(Colors().mbUsePALParams, before.mbUsePALParams);
    EXPECT_TRUE(Colors().mNTSCParams.IsSimilar(before.mNTSCParams));

    // The palette: 768 bytes, red, green and blue of each entry.
    Choose({"File", "Export Palette..."});
    ASSERT_EQ(mRequests.size(), 3u);
    EXPECT_EQ(mRequests[2].mNames, std::vector<std::string>{"Atari800 palette (*.pal)"});
    const std::string pal = mDir / "out.pal";
    Answer(pal);
    QVUIPollDeferredActions();
    const std::vector<uint8> bytes = QVTestReadFile(pal);
    ASSERT_EQ(bytes.size(), 768u);
    uint32 palette[256];
    Sim().GetGTIA().GetPalette(palette);
    // Palette entries hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, while the
    // file stores the three bytes in that order. Entry 0x94 (148) therefore starts at byte 444.
    for (int i : {0, 0x0F, 0x94, 0xFF}) {
        EXPECT_EQ(bytes[i * 3], (palette[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(bytes[i * 3 + 1], (palette[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(bytes[i * 3 + 2], palette[i] & 0xFF) << i;
    }
    // None of the steps above may open a message box, and that includes the load of the broken
    // file.
    EXPECT_TRUE(mBoxes.mBoxes.empty());
}

TEST_F(AdjustColorsTest, AFailedSaveIsReported) {
    // The directory "missing" is not created, so the file cannot be opened for writing.
    const std::string path = mDir / "missing/x.qvcolors";
    AdjustColorsSaveCallback(nullptr, std::vector<const char*>{path.c_str(), nullptr}.data(), 0);
    // Capturing starts after the callback because that only queues the save; the error is printed
    // while the deferred action runs.
    testing::internal::CaptureStderr();
    QVUIPollDeferredActions();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[UI] ERROR: Saving color settings failed"), std::string::npos) << err;
    ASSERT_EQ(mBoxes.mBoxes.size(), 1u);
    EXPECT_EQ(mBoxes.mBoxes[0].mTitle, "Saving color settings failed");
    EXPECT_EQ(mBoxes.mBoxes[0].mIcon, kQVUIMessageBoxIcon_Error);
}

TEST(ColorRecords, ANewParameterRecordHoldsPresetZero) {
    QVSaveStateColorParameters record;
    EXPECT_STREQ(record.mParams.mPresetTag.c_str(), QVGetColorPresetTagByIndex(0));
    EXPECT_TRUE(record.mParams.IsSimilar(QVGetColorPresetByIndex(0)));
    // Shared settings are recorded by leaving the PAL record out, which is also how a file without
    // "pal_params" comes to load as shared.
    QVColorSettings shared = QVGetDefaultColorSettings();
    shared.mbUsePALParams = false;
    QVSaveStateColorSettings sharedRecord(shared);
    EXPECT_TRUE(sharedRecord.mpNTSCParams);
    EXPECT_FALSE(sharedRecord.mpPALParams);
    QVSaveStateColorSettings separate(QVGetDefaultColorSettings());
    ASSERT_TRUE(separate.mpPALParams);
    EXPECT_STREQ(separate.mpPALParams->mParams.mPresetTag.c_str(), "default_pal");
}

TEST(ColorRecords, SettingsSurviveAFile) {
    QVTestTempDir dir("qvcolors");
    QVColorSettings settings = QVGetDefaultColorSettings();
    // The PAL set gets values away from its defaults, so a reader that fell back to defaults would
    // be noticed. 12.25 is exact in binary, so writing it as text need not lose anything. The
    // cleared tag has to come back empty and not as default_pal.
    settings.mPALParams.hue_start = 12.25f;
    settings.mPALParams.luma_ramp = (QVLumaRampMode)1;
    settings.mPALParams.color_correction = QVColorMatchingMode::kGamma24;
    settings.mPALParams.mPresetTag.clear();
    const std::wstring path = Wide(dir / "a.qvcolors");
    QVWriteColorSettingsFile(path.c_str(), settings);
    QVColorSettings back{};
    ASSERT_TRUE(QVReadColorSettingsFile(path.c_str(), back));
    EXPECT_TRUE(back.mbUsePALParams);
    EXPECT_TRUE(back.mPALParams.IsSimilar(settings.mPALParams));
    EXPECT_TRUE(back.mNTSCParams.IsSimilar(settings.mNTSCParams));
    EXPECT_TRUE(back.mPALParams.mPresetTag.empty());
    EXPECT_STREQ(back.mNTSCParams.mPresetTag.c_str(), "default_ntsc");
    // A file that does not exist is reported by the return value.
    EXPECT_FALSE(QVReadColorSettingsFile(Wide(dir / "none.qvcolors").c_str(), back));
}

TEST(PaletteSolverLoader, ReadsPalettesAndChartPictures) {
    QVTestTempDir dir("qvsolver");
    std::string expected;
    // The script creates the pictures in the directory and prints one line of expected colours for
    // each chart.
    ASSERT_EQ(RunScript("make '" + (dir / "") + "'", &expected), 0) << expected;
    std::istringstream lines(expected);
    // The names must stand in the order in which the script prints its lines, because each pass
    // takes the next line.
    for (const char* name : {"chart16.png", "chart40.png"}) {
        std::string line;
        std::getline(lines, line);
        uint32 palette[256];
        std::string message;
        ASSERT_TRUE(QVUILoadPaletteSolverReference((dir / name).c_str(), palette, message)) << name;
        EXPECT_EQ(message, "Loaded reference image.");
        std::string got;
        for (int i = 0; i < 256; ++i) {
            char word[8];
            // Builds the script's format: six hex digits for each entry, with a space before all
            // but the first. The buffer holds a space, six digits and the terminator, so the text
            // matches only if the top byte of each entry is 0.
            snprintf(word, sizeof word, i ? " %06x" : "%06x", palette[i]);
            got += word;
        }
        EXPECT_EQ(got, line) << name;
    }
    // A picture the loader cannot use and a file that is absent give the same result: false and
    // the same message.
    for (const char* name : {"thin.png", "photo.png", "absent.png"}) {
        uint32 palette[256];
        std::string message;
        EXPECT_FALSE(QVUILoadPaletteSolverReference((dir / name).c_str(), palette, message)) << name;
        EXPECT_EQ(message, "Failed to load reference image (PNG only).") << name;
    }

    // Palette files: exactly 768 bytes, the suffix in any case.
    std::vector<uint8> bytes(769);
    // Byte i is i * 7 modulo 256, so neighbouring bytes differ and a shifted or swapped channel
    // shows. The buffer has 769 bytes because that is the largest size written below.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8)(i * 7);
    // One file of the right size and one on each side of it, 769 and 767 bytes. The upper-case and
    // mixed-case suffixes must still be taken as palette files, which the message confirms even
    // where loading fails.
    for (const auto& [name, size, ok] : {std::tuple{"a.ACT", 768, true}, std::tuple{"b.pal", 769, false},
                                         std::tuple{"c.Pal", 767, false}}) {
        FILE* f = fopen((dir / name).c_str(), "wb");
        fwrite(bytes.data(), 1, (size_t)size, f);
        fclose(f);
        uint32 palette[256];
        std::string message;
        EXPECT_EQ(QVUILoadPaletteSolverReference((dir / name).c_str(), palette, message), ok) << name;
        EXPECT_EQ(message, ok ? "Loaded palette file." : "Failed to load palette file.") << name;
        if (ok) {
            // Bytes 0, 1 and 2 are 0, 7 and 14, which makes 0x00070E with red first.
            EXPECT_EQ(palette[0], 0x00070Eu);
            // The last entry uses bytes 765 to 767: 5355, 5362 and 5369 modulo 256 are 0xEB, 0xF2
            // and 0xF9. Each product is cut to a byte before it is shifted, or it would spill into
            // the next channel.
            EXPECT_EQ(palette[255], (uint32)((uint8)(765 * 7) << 16 | (uint8)(766 * 7) << 8 | (uint8)(767 * 7)));
        }
    }
}

TEST(PaletteSolverLoader, GainScalesEachChannelAndClips) {
    uint32 reference[256] = {0x00FF8001, 0x007F4003, 0x00010203};
    uint32 target[256];
    QVUIPaletteSolverApplyGain(reference, 2.0f, target);
    // At gain 2, red 0xFF and green 0x80 would be 510 and 256. Both are held at 0xFF and do not
    // carry into the channel above; blue 1 becomes 2.
    EXPECT_EQ(target[0], 0x00FFFF02u);
    EXPECT_EQ(target[1], 0x00FE8006u);
    EXPECT_EQ(target[2], 0x00020406u);
    QVUIPaletteSolverApplyGain(reference, 0.5f, target);
    // At gain 0.5 fractions are dropped: 0xFF gives 127.5 and becomes 0x7F, and blue 1 gives 0.5
    // and becomes 0.
    EXPECT_EQ(target[0], 0x007F4000u);
    EXPECT_EQ(target[1], 0x003F2001u);
    EXPECT_EQ(target[2], 0x00000101u);
    EXPECT_EQ(target[3], 0u);
}

TEST(PaletteSolverLoader, ErrorFigureAndQuality) {
    // The pairs stand on both sides of a limit, and the limit itself belongs to the worse word:
    // 17974 is still "very good", while 17975, whose figure is 5.0, is "good".
    const std::pair<uint32, const char*> cases[] = {{0, "excellent"},     {4493, "excellent"}, {4494, "very good"},
                                                    {17974, "very good"}, {17975, "good"},     {71899, "good"},
                                                    {71900, "poor"},      {161775, "very poor"}};
    for (const auto& [error, word] : cases)
        EXPECT_STREQ(QVUIPaletteSolverQuality(QVUIPaletteSolverErrorFigure(error)), word) << error;
    EXPECT_DOUBLE_EQ(QVUIPaletteSolverErrorFigure(17975), 5.0);
}

// Sum of squared channel differences between the chip's palette and a reference.
uint64 PaletteDistance(const QVGTIAEmulator& gtia, const uint32* reference) {
    uint32 palette[256];
    gtia.GetPalette(palette);
    uint64 sum = 0;
    for (int i = 0; i < 256; ++i) {
        // Covers shifts 0, 8 and 16, so the top byte is ignored.
        for (int shift = 0; shift < 24; shift += 8) {
            // The channels are subtracted as signed ints because either may be the larger. One
            // square is at most 65025, so a whole palette adds up to at most 49,939,200.
            const int d = (int)((palette[i] >> shift) & 0xFF) - (int)((reference[i] >> shift) & 0xFF);
            sum += (uint64)(d * d);
        }
    }
    return sum;
}

TEST_F(AdjustColorsTest, PaletteSolverFitsTheColoursLive) {
    const auto Distance = [&](const uint32* reference) { return PaletteDistance(Sim().GetGTIA(), reference); };
    // The reference: the palette of a known preset, saved as a .pal file.
    const unsigned preset = QVGetColorPresetCount() - 1;
    QVColorSettings target = QVGTIAEmulator::GetDefaultColorSettings();
    // The cast to the base type assigns the parameters alone; the preset tag in the target keeps
    // its old text, which does not matter for the palette computed from it.
    static_cast<QVColorParams&>(target.mNTSCParams) = QVGetColorPresetByIndex(preset);
    Sim().GetGTIA().SetColorSettings(target);
    uint32 reference[256];
    Sim().GetGTIA().GetPalette(reference);
    const std::string pal = mDir / "target.pal";
    QVWritePaletteFile(Wide(pal).c_str(), reference);
    // Going back to the defaults leaves the solver a distance to close; with the target still set,
    // the search would start at its goal.
    Sim().GetGTIA().SetColorSettings(QVGTIAEmulator::GetDefaultColorSettings());

    Open();
    Choose({"File", "Palette Solver..."});
    Settle();
    ASSERT_TRUE(Items().count("Load Reference Picture..."));
    ASSERT_TRUE(Items().count("Match"));
    Click("Load Reference Picture...");
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames, std::vector<std::string>{"Images (*.png;*.pal;*.act)"});
    Answer(pal);
    Settle();
    // A fixed seed takes one source of variation out of the search. How far it gets still depends
    // on thread timing, so the result is only required to be closer than before.
    QVUIPaletteSolverSetSeedForTest(7);
    const uint64 before = Distance(reference);
    Click("Match");
    // The search runs on its own thread while frames apply what it has found so far. Escape
    // ends it (joining the worker) and closes the window; shown again, the window applies the
    // search's last solution.
    for (int i = 0; i < 40 && QVUIPaletteSolverIsRunning(); ++i) {
        // Gives the search up to 40 waits of 10 ms, with a frame after each. It need not finish in
        // that time, since Escape ends it either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Frame();
    }
    PressEscape();
    EXPECT_FALSE(QVUIPaletteSolverIsRunning());
    EXPECT_FALSE(Items().count("Match"));
    Choose({"File", "Palette Solver..."});
    Settle();
    EXPECT_LT(Distance(reference), before);
    EXPECT_TRUE(Colors().mNTSCParams.mPresetTag.empty());

    // With Normalize Contrast every applied result has contrast + brightness = 1.
    Click("Normalize Contrast");
    Click("Match");
    // No frame is drawn during this wait, so the result of this second search reaches GTIA when
    // the window is opened again below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PressEscape();
    Choose({"File", "Palette Solver..."});
    Settle();
    const QVNamedColorParams& fitted = Colors().mNTSCParams;
    EXPECT_FLOAT_EQ(fitted.contrast + fitted.brightness, 1.0f);
    // The separate PAL set is left alone while the machine shows NTSC.
    EXPECT_STREQ(Colors().mPALParams.mPresetTag.c_str(), "default_pal");
    // Sets the seed back to 0 so that the fixed one does not carry over into other tests.
    QVUIPaletteSolverSetSeedForTest(0);
    CloseSolver();
}

TEST_F(AdjustColorsTest, StopEndsAHeldSearch) {
    uint32 reference[256];
    Sim().GetGTIA().GetPalette(reference);
    // Flips bits in all three channels of each entry, so that no colour of the reference equals
    // the current palette.
    for (uint32& c : reference)
        c ^= 0x203040;
    const std::string pal = mDir / "ref.pal";
    QVWritePaletteFile(Wide(pal).c_str(), reference);
    Open();
    Choose({"File", "Palette Solver..."});
    Settle();
    EXPECT_FALSE(Items().count("Stop"));
    // Calls the dialog's callback directly; the dialog itself is covered by the test above.
    PaletteSolverLoadCallback(nullptr, std::vector<const char*>{pal.c_str(), nullptr}.data(), 0);
    Settle();
    // The hold has to be in place before Match. Without it a quick search could end before the
    // checks for the running state and the Stop button. It is released only after Stop, which
    // shows that a held worker can be joined.
    QVUIPaletteSolverHoldForTest(true);
    Click("Match");
    EXPECT_TRUE(QVUIPaletteSolverIsRunning());
    ASSERT_TRUE(Items().count("Stop"));
    EXPECT_FALSE(Items().count("Match"));
    // Stop joins the worker, which still publishes its (starting) solution.
    Click("Stop");
    QVUIPaletteSolverHoldForTest(false);
    EXPECT_FALSE(QVUIPaletteSolverIsRunning());
    EXPECT_TRUE(Items().count("Match"));
    // The empty tag shows that the published solution was applied, because the set began as
    // default_ntsc.
    EXPECT_TRUE(Colors().mNTSCParams.mPresetTag.empty());
    CloseSolver();
}

}  // namespace uicolor_test
