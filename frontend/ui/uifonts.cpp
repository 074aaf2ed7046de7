/*
 * Builds the ImGui font atlas from one UI face and one monospace face, chosen by family, weight
 * and point size. Init puts the two built-in faces in a list, adds the font files it finds on
 * disk, reads the stored choice over the defaults and builds the atlas. The settings page then
 * edits one shared state object and sets its dirty flag. The per-frame rebuild call acts on that
 * flag before the next ImGui frame: it drops the old texture, builds the atlas again and saves the
 * choice. Font pointers handed out earlier die with each rebuild, so callers should fetch them
 * again every frame.
 */
#include <frontend/ui/uifonts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdlrenderer.h>

#include <base/registry.h>
#include <frontend/ui/builtinfonts.h>
#include <frontend/ui/uiwidgets.h>

namespace {

// The sliders, the setter and the settings loader share these limits, so a size that enters by any
// of those ways stays buildable.
constexpr int kFontsMinPoints = 8;
constexpr int kFontsMaxPoints = 32;
constexpr const char* kFontsDefaultUIFamily = "Roboto";
constexpr const char* kFontsDefaultUIWeight = "Medium";
constexpr int kFontsDefaultUISize = 11;
constexpr const char* kFontsDefaultMonoFamily = "Fira Mono";
constexpr const char* kFontsDefaultMonoWeight = "Regular";
constexpr int kFontsDefaultMonoSize = 10;

// The chosen names are kept even when no listed file matches them; PickFontFile then supplies a
// substitute face. The two ImFont pointers belong to the atlas and are valid only until its next
// Clear.
struct FontsState {
    std::vector<QVFontFile> mFiles;
    std::vector<std::string> mUIFamilies;
    std::vector<std::string> mMonoFamilies;
    std::string mUIFamily = kFontsDefaultUIFamily;
    std::string mUIWeight = kFontsDefaultUIWeight;
    std::string mMonoFamily = kFontsDefaultMonoFamily;
    std::string mMonoWeight = kFontsDefaultMonoWeight;
    int mUISize = kFontsDefaultUISize;
    int mMonoSize = kFontsDefaultMonoSize;
    float mContentScale = 1.0f;
    bool mbUsingGL = false;
    bool mbInitialized = false;
    // Set by edits, and cleared by init and by the rebuild. A change thus waits for the next frame
    // instead of altering an atlas that is in use.
    bool mbDirty = false;
    ImFont* mpUIFont = nullptr;
    ImFont* mpMonoFont = nullptr;
    float mUIPixels = 0;
    float mMonoPixels = 0;
    // Kept here, not in a local, because the atlas stores just the pointer to its glyph ranges and
    // reads them later, in Build.
    ImVector<ImWchar> mUIRanges;
    bool mbHaveBasePathOverride = false;
    std::string mBasePathOverride;
};

FontsState& GetFontsState() {
    static FontsState state;
    return state;
}

// Resets the six stored choices and nothing else; a caller that wants them to show must also mark
// the state dirty or rebuild.
void FontsSetDefaults(FontsState& s) {
    s.mUIFamily = kFontsDefaultUIFamily;
    s.mUIWeight = kFontsDefaultUIWeight;
    s.mUISize = kFontsDefaultUISize;
    s.mMonoFamily = kFontsDefaultMonoFamily;
    s.mMonoWeight = kFontsDefaultMonoWeight;
    s.mMonoSize = kFontsDefaultMonoSize;
}

int ClampFontPoints(int points) { return std::clamp(points, kFontsMinPoints, kFontsMaxPoints); }

// The length test comes first, since the pointer would otherwise start before a name shorter than
// the extension.
bool FontsEndsWithNoCase(const std::string& name, const char* ext) {
    const size_t n = strlen(ext);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

// Turns the family part of a file name into a display name: "FiraMono" becomes "Fira Mono" and
// "Open_Sans" becomes "Open Sans". A run of capitals stays together, so "PTSans" is unchanged.
std::string FontsFamilyName(const std::string& part) {
    std::string out;
    for (size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '_') {
            out += ' ';
            continue;
        }
        // A space goes in where a capital follows a lower-case letter, unless the output already
        // ends in one.
        if (c >= 'A' && c <= 'Z' && i > 0 && part[i - 1] >= 'a' && part[i - 1] <= 'z' && !out.empty() &&
            out.back() != ' ')
            out += ' ';
        out += c;
    }
    return out;
}

// Derives family, style and flags from the file name alone; the font data is not opened here.
// "FiraMono-BoldItalic.ttf" gives family "Fira Mono", style "Bold", italic and monospace.
void FontsAddFile(const std::string& path, const std::string& name, std::vector<QVFontFile>& files) {
    if (name.size() < 4 || !(FontsEndsWithNoCase(name, ".ttf") || FontsEndsWithNoCase(name, ".otf")))
        return;
    // Both accepted extensions are four characters long, which is why a fixed cut works.
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.find("VariableFont") != std::string::npos || stem.find("variableFont") != std::string::npos)
        return;
    QVFontFile file;
    // The first dash separates family from style, and a name without one counts as "Regular".
    const size_t dash = stem.find('-');
    std::string style = dash == std::string::npos ? std::string("Regular") : stem.substr(dash + 1);
    file.mFamily = FontsFamilyName(dash == std::string::npos ? stem : stem.substr(0, dash));
    // Italic is moved from the style into a flag, so "BoldItalic" becomes "Bold". A plain "Italic"
    // would leave an empty style and is stored as "Regular" with the flag set.
    const size_t italic = style.find("Italic");
    if (italic != std::string::npos) {
        style.erase(italic, 6);
        file.mbItalic = true;
        if (style.empty())
            style = "Regular";
    }
    file.mStyle = style;
    // A test of the name, not of glyph widths: a fixed-width face without "Mono" in its family
    // name is listed among the UI families.
    file.mbMonospace = file.mFamily.find("Mono") != std::string::npos || file.mFamily.find("mono") != std::string::npos;
    file.mPath = path;
    files.push_back(std::move(file));
}

// Lists each family once and in sorted order, however many weights it has. Must run again whenever
// mFiles changes.
void FontsRebuildFamilies(FontsState& s) {
    s.mUIFamilies.clear();
    s.mMonoFamilies.clear();
    for (const QVFontFile& f : s.mFiles) {
        auto& list = f.mbMonospace ? s.mMonoFamilies : s.mUIFamilies;
        if (std::find(list.begin(), list.end(), f.mFamily) == list.end())
            list.push_back(f.mFamily);
    }
    std::sort(s.mUIFamilies.begin(), s.mUIFamilies.end());
    std::sort(s.mMonoFamilies.begin(), s.mMonoFamilies.end());
    // Without any monospace family the UI families are offered in their place, so the second combo
    // still has entries.
    if (s.mMonoFamilies.empty())
        s.mMonoFamilies = s.mUIFamilies;
}

// Returns null when there is no file or no data, and leaves the choice of a fallback to
// FontsRebuildAtlas.
ImFont* FontsLoad(const QVFontFile* file, float pixels, const ImWchar* ranges) {
    if (!file)
        return nullptr;
    void* data = nullptr;
    size_t size = 0;
    if (file->mpBuiltinData) {
        size = file->mBuiltinSize;
        // The atlas will free this block with ImGui's allocator, so built-in and SDL-loaded bytes
        // are both copied into an IM_ALLOC block first.
        data = IM_ALLOC(size);
        memcpy(data, file->mpBuiltinData, size);
    } else {
        void* loaded = SDL_LoadFile(file->mPath.c_str(), &size);
        if (loaded && size) {
            data = IM_ALLOC(size);
            memcpy(data, loaded, size);
        }
        // The SDL buffer goes back to SDL's own allocator; after a failed load the pointer is
        // null, which SDL_free accepts.
        SDL_free(loaded);
    }
    if (!data) {
        fprintf(stderr, "[UI] Font load failed: %s\n", file->mPath.c_str());
        return nullptr;
    }
    // The atlas owns the bytes (FontDataOwnedByAtlas stays true).
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, (int)size, pixels, nullptr, ranges);
}

// Built on first use and then reused. The result does not depend on the chosen font or size, so
// later rebuilds need no new table.
const ImWchar* FontsUIRanges(FontsState& s) {
    if (s.mUIRanges.empty()) {
        ImFontGlyphRangesBuilder builder;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        builder.AddRanges(atlas.GetGlyphRangesDefault());
        builder.AddRanges(atlas.GetGlyphRangesCyrillic());
        // Greek and Coptic (ImGui 1.86 has no table of its own for it), Latin Extended A and B,
        // general punctuation, letterlike symbols.
        static const ImWchar extra[] = {0x0370, 0x03FF, 0x0100, 0x024F, 0x2000, 0x206F, 0x2100, 0x214F, 0};
        builder.AddRanges(extra);
        builder.BuildRanges(&s.mUIRanges);
    }
    return s.mUIRanges.Data;
}

// Both faces are loaded, patched with extra glyphs and given fallbacks before the final Build. On
// return neither font pointer is null unless ImGui's own default font fails too.
void FontsRebuildAtlas(FontsState& s) {
    ImGuiIO& io = ImGui::GetIO();
    // Frees all existing fonts, so mpUIFont and mpMonoFont dangle until they are assigned again
    // below.
    io.Fonts->Clear();
    // Points become pixels at 96 per inch: 11 points at scale 1.0 give 11 * 96 / 72 = 14.67
    // pixels, and at scale 2.0 they give 29.33.
    s.mUIPixels = (float)s.mUISize * s.mContentScale * 96.0f / 72.0f;
    s.mMonoPixels = (float)s.mMonoSize * s.mContentScale * 96.0f / 72.0f;
    fprintf(stderr,
            "[UI] Font rebuild: uiSize=%d monoSize=%d contentScale=%.2f uiPx=%.1f monoPx=%.1f FontGlobalScale=%.2f\n",
            s.mUISize, s.mMonoSize, s.mContentScale, s.mUIPixels, s.mMonoPixels, io.FontGlobalScale);
    const QVFontFile* uiFile = qvuifonts::PickFontFile(s.mFiles, s.mUIFamily, s.mUIWeight);
    const QVFontFile* monoFile = qvuifonts::PickFontFile(s.mFiles, s.mMonoFamily, s.mMonoWeight);
    s.mpUIFont = FontsLoad(uiFile, s.mUIPixels, FontsUIRanges(s));
    if (s.mpUIFont) {
        // The help window's Back and Forward arrows, which the UI faces lack, from the built-in
        // monospace face (glyphs the UI face has stay its own).
        static const ImWchar arrows[] = {0x25B6, 0x25B6, 0x25C0, 0x25C0, 0};
        // Merge mode adds glyphs to the font added last, so this must directly follow the UI
        // font's load and be skipped if that failed. With ownership off, ImGui does not free the
        // built-in bytes, which are passed here without a copy.
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;
        const QVBuiltinFontData fira = QVGetBuiltinFontFiraMono();
        io.Fonts->AddFontFromMemoryTTF((void*)fira.mpData, (int)fira.mSize, s.mUIPixels, &merge, arrows);
    }
    // The monospace face gets just ImGui's default Latin ranges, unlike the UI face with its
    // Cyrillic, Greek and extended Latin.
    s.mpMonoFont = FontsLoad(monoFile, s.mMonoPixels, io.Fonts->GetGlyphRangesDefault());
    if (s.mpMonoFont) {
        // The debugger's marker of the current target, from the built-in monospace face.
        static const ImWchar pointer[] = {0x25BA, 0x25BA, 0};
        // The same merge rule applies: the monospace font has to be the newest one in the atlas at
        // this point.
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;
        const QVBuiltinFontData fira = QVGetBuiltinFontFiraMono();
        io.Fonts->AddFontFromMemoryTTF((void*)fira.mpData, (int)fira.mSize, s.mMonoPixels, &merge, pointer);
    }
    if (!s.mpUIFont) {
        fprintf(stderr, "[UI] All TTF fonts failed to load \xE2\x80\x94 using ProggyClean fallback\n");
        s.mpUIFont = io.Fonts->AddFontDefault();
    }
    // Comes after the UI fallback, so that the debugger panes also end up with a usable font.
    if (!s.mpMonoFont)
        s.mpMonoFont = s.mpUIFont;
    // Text drawn without a PushFont uses this font.
    io.FontDefault = s.mpUIFont;
    io.Fonts->Build();
}

// Sizes are stored in tenths of a point, so 11 points are written as 110.
void FontsSaveSettings(const FontsState& s) {
    KQRegistryAppKey key("Settings", true, false);
    key.setString("UI: Font family", s.mUIFamily.c_str());
    key.setString("UI: Font weight", s.mUIWeight.c_str());
    key.setInt("UI: Font point size tenths", s.mUISize * 10);
    key.setString("Console: Font family", s.mMonoFamily.c_str());
    key.setString("Console: Font weight", s.mMonoWeight.c_str());
    key.setInt("Console: Font point size tenths", s.mMonoSize * 10);
}

// A value that is missing leaves its field as it was, so the defaults must be in place before the
// call.
void FontsLoadSettings(FontsState& s) {
    KQRegistryAppKey key("Settings", false, false);
    KQStringA text;
    if (key.getString("UI: Font family", text))
        s.mUIFamily = text.c_str();
    if (key.getString("UI: Font weight", text))
        s.mUIWeight = text.c_str();
    if (key.getString("Console: Font family", text))
        s.mMonoFamily = text.c_str();
    if (key.getString("Console: Font weight", text))
        s.mMonoWeight = text.c_str();
    // A stored size outside 8-32 points (tenths 1-9 would give 0 points and an atlas that
    // cannot be built) is brought into the range the page offers.
    const int uiTenths = key.getInt("UI: Font point size tenths", 0);
    // The division drops the fraction before clamping: 115 gives 11 points, while 50 gives 5 and
    // is raised to 8. Zero, the answer for a missing value, keeps the current size.
    if (uiTenths > 0)
        s.mUISize = ClampFontPoints(uiTenths / 10);
    const int monoTenths = key.getInt("Console: Font point size tenths", 0);
    if (monoTenths > 0)
        s.mMonoSize = ClampFontPoints(monoTenths / 10);
}

// Edits the caller's family and weight in place. A stored family that is not in the list stays
// stored until the user picks another; the first entry is merely shown.
void FontsRenderFamilyCombo(const char* label, const std::vector<std::string>& families, std::string& family,
                            std::string& weight) {
    FontsState& s = GetFontsState();
    if (families.empty()) {
        ImGui::TextDisabled("(no fonts found in fonts/ directory)");
        return;
    }
    auto it = std::find(families.begin(), families.end(), family);
    const std::string& shown = it != families.end() ? *it : families.front();
    if (ImGui::BeginCombo(label, shown.c_str())) {
        for (const std::string& f : families) {
            if (ImGui::Selectable(f.c_str(), f == shown)) {
                family = f;
                // The old weight may not exist in the new family. Going from "Medium" to a family
                // with "Bold" and "Regular" selects "Bold", the first in sorted order.
                const std::vector<std::string> weights = qvuifonts::CollectWeights(s.mFiles, family);
                if (std::find(weights.begin(), weights.end(), weight) == weights.end())
                    weight = weights.empty() ? std::string("Regular") : weights.front();
                s.mbDirty = true;
            }
        }
        ImGui::EndCombo();
    }
}

// Draws nothing when the family has no upright face in the list, for example after its files were
// removed.
void FontsRenderWeightCombo(const char* label, const std::string& family, std::string& weight) {
    FontsState& s = GetFontsState();
    const std::vector<std::string> weights = qvuifonts::CollectWeights(s.mFiles, family);
    if (weights.empty())
        return;
    if (std::find(weights.begin(), weights.end(), weight) == weights.end())
        weight = weights.front();
    if (ImGui::BeginCombo(label, weight.c_str())) {
        for (const std::string& w : weights) {
            if (ImGui::Selectable(w.c_str(), w == weight)) {
                weight = w;
                s.mbDirty = true;
            }
        }
        ImGui::EndCombo();
    }
}

}  // namespace

namespace qvuifonts {

// Adds the fonts of a folder and its subfolders to the list; a folder that cannot be opened adds
// nothing.
void ScanFontDir(const std::string& path, std::vector<QVFontFile>& files) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
            names.push_back(entry->d_name);
    }
    // All names are read and the handle is closed before the recursion, so nested folders do not
    // hold directories open.
    closedir(dir);
    // readdir gives no fixed order. Sorting keeps the list the same from run to run, which matters
    // because PickFontFile prefers earlier entries.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = path;
        if (full.empty() || (full.back() != '/' && full.back() != '\\'))
            full += '/';
        full += name;
        // lstat describes the entry itself and stat what it points to. A link to a font file is
        // therefore accepted, a link to a folder matches neither branch below, and a broken link
        // fails stat and is skipped.
        struct stat link;
        struct stat target;
        if (lstat(full.c_str(), &link) != 0 || stat(full.c_str(), &target) != 0)
            continue;
        // Only real folders are entered: a link back to a parent would never end the scan.
        if (S_ISDIR(link.st_mode))
            ScanFontDir(full, files);
        else if (S_ISREG(target.st_mode))
            FontsAddFile(full, name, files);
    }
}

// Prefers the exact weight, then "Regular", then the family's first upright face, then the first
// file of all. Asking for "Light" in a family with "Bold" and "Regular" gives "Regular". The
// result points into the vector and is valid until that changes.
const QVFontFile* PickFontFile(const std::vector<QVFontFile>& files, const std::string& family,
                               const std::string& weight) {
    if (files.empty())
        return nullptr;
    const QVFontFile* first = nullptr;
    const QVFontFile* regular = nullptr;
    for (const QVFontFile& f : files) {
        if (f.mbItalic || f.mFamily != family)
            continue;
        if (f.mStyle == weight)
            return &f;
        if (!first)
            first = &f;
        if (f.mStyle == "Regular")
            regular = &f;
    }
    if (regular)
        return regular;
    return first ? first : &files.front();
}

// Upright styles of one family, each once. The order is alphabetical, not by thickness: "Bold",
// "Light", "Regular".
std::vector<std::string> CollectWeights(const std::vector<QVFontFile>& files, const std::string& family) {
    std::vector<std::string> weights;
    for (const QVFontFile& f : files) {
        if (!f.mbItalic && f.mFamily == family &&
            std::find(weights.begin(), weights.end(), f.mStyle) == weights.end())
            weights.push_back(f.mStyle);
    }
    std::sort(weights.begin(), weights.end());
    return weights;
}

const std::vector<QVFontFile>& GetFontFiles() { return GetFontsState().mFiles; }
const std::vector<std::string>& GetUIFamilies() { return GetFontsState().mUIFamilies; }
const std::vector<std::string>& GetMonoFamilies() { return GetFontsState().mMonoFamilies; }
float GetUIPixels() { return GetFontsState().mUIPixels; }
float GetMonoPixels() { return GetFontsState().mMonoPixels; }

// Null removes the override. The path is read at the next QVUIFontsInit, so setting it later has
// no effect on fonts already scanned.
void SetBasePathOverride(const char* path) {
    FontsState& s = GetFontsState();
    s.mbHaveBasePathOverride = path != nullptr;
    s.mBasePathOverride = path ? path : "";
}

}  // namespace qvuifonts

// Needs a live ImGui context, as it ends by building the atlas. The scan must precede the family
// lists, and the settings must be read before the build.
void QVUIFontsInit(float contentScale, bool usingGL) {
    FontsState& s = GetFontsState();
    // A scale of zero or less would give fonts without a height, so it counts as 1.0.
    s.mContentScale = contentScale > 0 ? contentScale : 1.0f;
    s.mbUsingGL = usingGL;
    s.mbInitialized = true;
    s.mFiles.clear();

    const QVBuiltinFontData roboto = QVGetBuiltinFontRobotoMedium();
    const QVBuiltinFontData fira = QVGetBuiltinFontFiraMono();
    // The built-in faces go in first: PickFontFile's last resort is the front of the list, which
    // is thus a face that needs no disk access.
    s.mFiles.push_back({"Roboto", "Medium", false, false, "<builtin:roboto-medium>", roboto.mpData, roboto.mSize});
    s.mFiles.push_back({"Fira Mono", "Regular", false, true, "<builtin:firamono-regular>", fira.mpData, fira.mSize});

    std::string base;
    if (s.mbHaveBasePathOverride) {
        base = s.mBasePathOverride;
    } else if (char* sdlBase = SDL_GetBasePath()) {
        base = sdlBase;
        SDL_free(sdlBase);
    }
    // Just the two built-in faces are counted here. An unchanged count after the scan means no
    // usable font was found, and the working directory's "fonts" folder is tried.
    const size_t before = s.mFiles.size();
    if (!base.empty())
        qvuifonts::ScanFontDir(base + "fonts", s.mFiles);
    if (s.mFiles.size() == before)
        qvuifonts::ScanFontDir("fonts", s.mFiles);

    FontsRebuildFamilies(s);
    // Resets choices left from an earlier init, so values missing from the settings do not keep
    // them.
    FontsSetDefaults(s);
    FontsLoadSettings(s);
    fprintf(stderr, "[UI] Fonts: discovered %zu files, %zu UI families, %zu mono families\n", s.mFiles.size(),
            s.mUIFamilies.size(), s.mMonoFamilies.size());
    FontsRebuildAtlas(s);
    s.mbDirty = false;
}

// Call this before ImGui's new frame, because the atlas must not change while a frame uses it.
// Without a change it costs just the flag test.
void QVUIFontsRebuildIfDirty() {
    FontsState& s = GetFontsState();
    if (!s.mbDirty || !s.mbInitialized)
        return;
    s.mbDirty = false;
    // The back end makes the texture again when its next frame starts.
    if (ImGui::GetIO().BackendRendererName) {
        // The texture must be released through the back end that made it. With no renderer back
        // end registered there is none to release.
        if (s.mbUsingGL)
            ImGui_ImplOpenGL3_DestroyFontsTexture();
        else
            ImGui_ImplSDLRenderer_DestroyFontsTexture();
    }
    FontsRebuildAtlas(s);
    FontsSaveSettings(s);
}

// Falls back to ImGui's default font and then to the first in the atlas; null is possible while
// the atlas is still empty.
ImFont* QVUIGetFontUI() {
    FontsState& s = GetFontsState();
    if (s.mpUIFont)
        return s.mpUIFont;
    ImGuiIO& io = ImGui::GetIO();
    if (io.FontDefault)
        return io.FontDefault;
    return io.Fonts->Fonts.Size ? io.Fonts->Fonts[0] : nullptr;
}

ImFont* QVUIGetFontMono() {
    FontsState& s = GetFontsState();
    return s.mpMonoFont ? s.mpMonoFont : QVUIGetFontUI();
}

int QVUIFontsGetUISize() { return GetFontsState().mUISize; }

// A size that is unchanged after clamping does not set the flag, so repeated requests at a limit
// cause no rebuild or save.
void QVUIFontsSetUISize(int points) {
    FontsState& s = GetFontsState();
    points = ClampFontPoints(points);
    if (points != s.mUISize) {
        s.mUISize = points;
        s.mbDirty = true;
    }
}

bool QVUIFontsIsDirty() { return GetFontsState().mbDirty; }

// Widgets write into the shared state and mark it dirty; the fonts on screen stay as they are
// until the next frame's rebuild.
void RenderFontsCategory(QVSimulator&) {
    FontsState& s = GetFontsState();
    ImGui::TextWrapped(
        "Choose the fonts used by the Quelvan UI. TTF/OTF files placed in the \"fonts\" directory next to the "
        "executable are picked up automatically. Changes apply immediately and are saved on exit.");

    QVUISeparatorText("UI Font");
    ImGui::TextDisabled("Used for menus, dialogs, and text in the emulator UI.");
    // The part after "##" is not displayed. It keeps the ids apart, since both sections have a
    // "Family", a "Weight" and a "Size (pt)" widget.
    FontsRenderFamilyCombo("Family##ui", s.mUIFamilies, s.mUIFamily, s.mUIWeight);
    FontsRenderWeightCombo("Weight##ui", s.mUIFamily, s.mUIWeight);
    int size = s.mUISize;
    if (ImGui::SliderInt("Size (pt)##ui", &size, kFontsMinPoints, kFontsMaxPoints, "%d pt")) {
        // ImGui lets the user type a value into a slider that lies beyond its ends, hence the
        // clamp.
        s.mUISize = ClampFontPoints(size);
        s.mbDirty = true;
    }
    QVUISetItemTooltip("Drag or click; the change applies on the next frame.");
    // Uses the font as last built, so a new choice shows up in the preview one frame later.
    if (s.mpUIFont) {
        ImGui::PushFont(s.mpUIFont);
        ImGui::TextUnformatted("Preview: The quick brown fox jumps over the lazy dog 0123456789");
        ImGui::PopFont();
    }

    QVUISeparatorText("Monospace Font");
    ImGui::TextDisabled("Used for the debugger panes (disassembly, memory, history, console).");
    FontsRenderFamilyCombo("Family##mono", s.mMonoFamilies, s.mMonoFamily, s.mMonoWeight);
    FontsRenderWeightCombo("Weight##mono", s.mMonoFamily, s.mMonoWeight);
    size = s.mMonoSize;
    if (ImGui::SliderInt("Size (pt)##mono", &size, kFontsMinPoints, kFontsMaxPoints, "%d pt")) {
        s.mMonoSize = ClampFontPoints(size);
        s.mbDirty = true;
    }
    if (s.mpMonoFont) {
        ImGui::PushFont(s.mpMonoFont);
        ImGui::TextUnformatted("Preview: lda $D01A   ; 0xDEADBEEF  iiii  WWWW  ....");
        ImGui::PopFont();
    }

    ImGui::Separator();
    if (ImGui::Button("Reset to Defaults")) {
        FontsSetDefaults(s);
        s.mbDirty = true;
    }
}
