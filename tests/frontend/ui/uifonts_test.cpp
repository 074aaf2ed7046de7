/*
 * Checks how fonts are found, chosen, loaded and stored. The first tests call the scan and pick
 * functions on their own with made-up files; the fixture tests build a whole HeadlessUI, which
 * finds and loads the fonts as it is constructed. The base path override and any stored settings
 * must therefore be in place before the UI is created. Later size changes just mark the fonts
 * dirty, and the next frame or an explicit rebuild applies and saves them.
 */
#include "uitestsupport.h"

#include <frontend/ui/builtinfonts.h>
#include <frontend/ui/uifonts.h>
#include <support/testfiles.h>

#include <base/registry.h>
#include <machine/simulator.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace uifonts_test {

namespace fs = std::filesystem;

// The built-in Roboto bytes under another name: a real font file that the scan must judge by
// its name alone.
void WriteFont(const std::string& path, bool empty = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    // An empty file still has a font's name, so the scan lists it and the failure comes at load
    // time.
    if (!empty) {
        const QVBuiltinFontData roboto = QVGetBuiltinFontRobotoMedium();
        f.write((const char*)roboto.mpData, roboto.mSize);
    }
}

// Flattens the fields into one string that sorts and compares easily, such as "Jet Brains
// Mono|Regular|mono".
std::string Describe(const QVFontFile& f) {
    return f.mFamily + "|" + f.mStyle + (f.mbItalic ? "|italic" : "") + (f.mbMonospace ? "|mono" : "");
}

TEST(UIFonts, BuiltinFontsAreTheRealFiles) {
    const QVBuiltinFontData roboto = QVGetBuiltinFontRobotoMedium();
    const QVBuiltinFontData fira = QVGetBuiltinFontFiraMono();
    ASSERT_GT(roboto.mSize, 100000u);
    ASSERT_GT(fira.mSize, 100000u);
    // TrueType files start with the version 1.0 tag.
    EXPECT_EQ(std::string((const char*)roboto.mpData, 4), std::string("\0\1\0\0", 4));
    // The explicit length 4 matters: the tag begins with a zero byte, so a string built without it
    // would be empty.
    EXPECT_EQ(std::string((const char*)fira.mpData, 4), std::string("\0\1\0\0", 4));
}

TEST(UIFonts, ScanJudgesFilesByName) {
    QVTestTempDir dir;
    WriteFont(dir / "Roboto-Italic.ttf");
    WriteFont(dir / "Inter-VariableFont_opsz,wght.ttf");
    WriteFont(dir / "sub/deeper/FONT.TTF");
    WriteFont(dir / "sub/JetBrainsMono-Regular.ttf");
    WriteFont(dir / "Inter_Display-BoldItalic.otf");
    WriteFont(dir / "empty.ttf", true);
    std::ofstream(dir / "readme.txt") << "not a font";
    std::ofstream(dir / ".ttf") << "four characters: an empty family";
    std::ofstream(dir / "ttf") << "too short";
    fs::create_directory_symlink(dir / "", dir / "sub/loop");  // a link back up ends nothing

    std::vector<QVFontFile> files;
    qvuifonts::ScanFontDir(dir / "", files);
    std::vector<std::string> found;
    for (const QVFontFile& f : files)
        found.push_back(Describe(f));
    // Directory order is unspecified, so the result is sorted before comparing. Plain byte order
    // puts "FONT" first, "empty" after the capitals and the entry with no family last, since '|'
    // follows the letters.
    std::sort(found.begin(), found.end());
    // The variable font is left out, as are the text file and the bare "ttf". Capitals inside a
    // name and underscores become spaces, the extension matches in either case, and a name without
    // a style counts as Regular. "Roboto-Italic" becomes Regular with the italic flag. No file
    // shows up twice through the link.
    EXPECT_EQ(found, (std::vector<std::string>{"FONT|Regular", "Inter Display|Bold|italic", "Jet Brains Mono|Regular|mono",
                                                "Roboto|Regular|italic", "empty|Regular", "|Regular"}));
}

TEST(UIFonts, PickingAndWeights) {
    auto file = [](const char* family, const char* style, bool italic = false) {
        QVFontFile f;
        f.mFamily = family;
        f.mStyle = style;
        f.mbItalic = italic;
        // The path leaves out the italic flag, so upright and italic Inter Bold share one path;
        // this is why mbItalic is checked separately below.
        f.mPath = std::string(family) + "-" + style;
        return f;
    };
    const std::vector<QVFontFile> files = {file("Roboto", "Medium"), file("Inter", "Bold", true), file("Inter", "Bold"),
                                           file("Inter", "Regular"), file("Inter", "Light"),
                                           file("Inter", "Regular", true)};
    // Bold and Regular occur both upright and italic, yet are listed once, and the list is sorted.
    EXPECT_EQ(qvuifonts::CollectWeights(files, "Inter"), (std::vector<std::string>{"Bold", "Light", "Regular"}));
    EXPECT_EQ(qvuifonts::PickFontFile(files, "Inter", "Bold")->mPath, "Inter-Bold");
    EXPECT_FALSE(qvuifonts::PickFontFile(files, "Inter", "Bold")->mbItalic);
    // A missing weight falls back to the family's Regular, and a missing family to Roboto Medium.
    EXPECT_EQ(qvuifonts::PickFontFile(files, "Inter", "Medium")->mPath, "Inter-Regular");
    EXPECT_EQ(qvuifonts::PickFontFile(files, "Gone", "Regular")->mPath, "Roboto-Medium");
    const std::vector<QVFontFile> noRegular = {file("Roboto", "Medium"), file("Inter", "Thin"), file("Inter", "Black")};
    // With neither Bold nor Regular in the family, its first file in list order is taken, here
    // Thin.
    EXPECT_EQ(qvuifonts::PickFontFile(noRegular, "Inter", "Bold")->mPath, "Inter-Thin");
    EXPECT_EQ(qvuifonts::PickFontFile({}, "Inter", "Bold"), nullptr);
}

class UIFontsInitTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    // Font settings are stored outside the fixture, so they are cleared before and after; a family
    // or size saved by one test would otherwise change what the next one loads.
    void SetUp() override { ClearFontSettings(); }
    void TearDown() override {
        qvuifonts::SetBasePathOverride(nullptr);
        ClearFontSettings();
    }
};

TEST_F(UIFontsInitTest, TheProgramFolderWinsOverTheWorkingFolder) {
    WriteFont(mDir / "prog/fonts/JetBrainsMono-Regular.ttf");
    qvuifonts::SetBasePathOverride((mDir / "prog/").c_str());
    HeadlessUI ui;
    const auto& files = qvuifonts::GetFontFiles();
    // Two built-in fonts come first and the scanned file follows. Mono families are kept out of
    // the UI list, which leaves Roboto alone there.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].mPath, "<builtin:roboto-medium>");
    EXPECT_EQ(files[1].mPath, "<builtin:firamono-regular>");
    EXPECT_EQ(qvuifonts::GetMonoFamilies(), (std::vector<std::string>{"Fira Mono", "Jet Brains Mono"}));
    EXPECT_EQ(qvuifonts::GetUIFamilies(), std::vector<std::string>{"Roboto"});
    EXPECT_NE(QVUIGetFontUI(), QVUIGetFontMono());
}

// Without a usable file beside the program, "fonts" in the working folder is scanned.
TEST_F(UIFontsInitTest, TheWorkingFolderServesWhenTheProgramFolderHasNone) {
    WriteFont(mDir / "prog/fonts/readme.txt", true);
    WriteFont(mDir / "work/fonts/Inter-Regular.ttf");
    qvuifonts::SetBasePathOverride((mDir / "prog/").c_str());
    const fs::path old = fs::current_path();
    // The UI is created after this change of folder because the fallback path is relative, as the
    // expected "fonts/Inter-Regular.ttf" shows. The working folder belongs to the whole process,
    // so it is put back at the end.
    fs::current_path(mDir / "work");
    {
        HeadlessUI ui;
        ASSERT_EQ(qvuifonts::GetFontFiles().size(), 3u);
        EXPECT_EQ(qvuifonts::GetFontFiles()[2].mPath, "fonts/Inter-Regular.ttf");
    }
    fs::current_path(old);
}

// The atlas is built again only after a change.
TEST_F(UIFontsInitTest, FramesRebuildTheAtlasOnlyWhenDirty) {
    qvuifonts::SetBasePathOverride((mDir / "none/").c_str());
    HeadlessUI ui;
    QVUIState state;
    auto rebuilds = [&](int frames) {
        // Rebuilds are counted by their message on stderr, so the capture has to surround the
        // frames. The search resumes one character past each hit to find the next.
        testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i)
            ui.Frame(state);
        const std::string err = testing::internal::GetCapturedStderr();
        size_t count = 0;
        for (size_t at = err.find("[UI] Font rebuild"); at != std::string::npos; at = err.find("[UI] Font rebuild", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(rebuilds(3), 0u);
    QVUIFontsSetUISize(14);
    // The first of the three frames rebuilds and clears the dirty state; the other two find
    // nothing to do.
    EXPECT_EQ(rebuilds(3), 1u);
    // Points become pixels at 96 per 72 points: 14 gives about 18.67.
    EXPECT_FLOAT_EQ(qvuifonts::GetUIPixels(), 14.0f * 96.0f / 72.0f);
}

TEST_F(UIFontsInitTest, StoredSizesAreClampedAndAFailedFileFallsBack) {
    WriteFont(mDir / "prog/fonts/Broken-Regular.ttf", true);
    qvuifonts::SetBasePathOverride((mDir / "prog/").c_str());
    {
        KQRegistryAppKey key("Settings", true, false);
        key.setString("UI: Font family", "Broken");
        key.setInt("UI: Font point size tenths", 5);  // would be 0 points
        // 1000 tenths are 100 points, cut to the upper limit of 32, or about 42.67 pixels. The UI
        // size of 0 points is raised to the lower limit of 8.
        key.setInt("Console: Font point size tenths", 1000);
    }
    // The capture starts before the UI exists because the font messages are written while it is
    // constructed.
    testing::internal::CaptureStderr();
    HeadlessUI ui;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(QVUIFontsGetUISize(), 8);
    EXPECT_FLOAT_EQ(qvuifonts::GetMonoPixels(), 32.0f * 96.0f / 72.0f);
    EXPECT_NE(err.find("[UI] Font load failed: " + (mDir / "prog/fonts/Broken-Regular.ttf")), std::string::npos) << err;
    EXPECT_NE(err.find("using ProggyClean fallback"), std::string::npos);
    EXPECT_NE(QVUIGetFontUI(), nullptr);
    // The broken file still counts in the scan: two built-ins plus Broken make three files, with
    // Roboto and Broken as UI families.
    EXPECT_NE(err.find("[UI] Fonts: discovered 3 files, 2 UI families, 1 mono families"), std::string::npos) << err;
}

TEST_F(UIFontsInitTest, SizeChangesMarkDirtyAndSaveOnRebuild) {
    qvuifonts::SetBasePathOverride((mDir / "none/").c_str());
    HeadlessUI ui;
    EXPECT_EQ(QVUIFontsGetUISize(), 11);
    // Setting the size already in use must not mark the fonts dirty, or it would cause a needless
    // rebuild.
    QVUIFontsSetUISize(11);
    EXPECT_FALSE(QVUIFontsIsDirty());
    QVUIFontsSetUISize(5);
    EXPECT_EQ(QVUIFontsGetUISize(), 8);
    EXPECT_TRUE(QVUIFontsIsDirty());
    QVUIFontsSetUISize(40);
    EXPECT_EQ(QVUIFontsGetUISize(), 32);
    QVUIFontsRebuildIfDirty();
    EXPECT_FALSE(QVUIFontsIsDirty());
    KQRegistryAppKey key("Settings", false, false);
    // Sizes are saved in tenths of a point, so 32 becomes 320. The mono size and family were not
    // touched, yet they are written as well.
    EXPECT_EQ(key.getInt("UI: Font point size tenths", 0), 320);
    EXPECT_EQ(key.getInt("Console: Font point size tenths", 0), 100);
    KQStringA family;
    ASSERT_TRUE(key.getString("Console: Font family", family));
    EXPECT_STREQ(family.c_str(), "Fira Mono");
    QVUIFontsSetUISize(11);
    QVUIFontsRebuildIfDirty();
}

// The fonts page draws inside a window of the caller without touching the choice.
TEST_F(UIFontsInitTest, ThePageDrawsWithoutChangingTheChoice) {
    WriteFont(mDir / "prog/fonts/Inter-Bold.ttf");
    WriteFont(mDir / "prog/fonts/Inter-Light.ttf");
    qvuifonts::SetBasePathOverride((mDir / "prog/").c_str());
    HeadlessUI ui;
    QVUIState state;
    QVSimulator sim;
    QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator* s, QVUIState&) {
        ImGui::Begin("System Configuration");
        RenderFontsCategory(*s);
        ImGui::End();
    };
    QVUIRenderFrame(&sim, nullptr, state);
    QVUIRenderFrame(&sim, nullptr, state);
    // The hook is shared by later frames, so it is removed once the page has been drawn.
    QVUIGetFrameHooks().mpAfterWindows = nullptr;
    EXPECT_FALSE(QVUIFontsIsDirty());
    // Two Inter files of different weights make one family entry.
    EXPECT_EQ(qvuifonts::GetUIFamilies(), (std::vector<std::string>{"Inter", "Roboto"}));
}

}  // namespace uifonts_test
