// The UI's two fonts: a proportional one for menus, dialogs and overlays and a monospace one
// for the debugger panes. The faces come from the two built-in fonts and from TrueType/OpenType
// files in a "fonts" folder; the chosen family, weight and size are kept in the settings and the
// ImGui atlas is rebuilt at the start of the frame after a change.
#pragma once

#include <string>
#include <vector>

#include <base/types.h>

struct ImFont;
class QVSimulator;

struct QVFontFile {
    std::string mFamily;
    std::string mStyle;
    bool mbItalic = false;
    bool mbMonospace = false;
    std::string mPath;  // "<builtin:...>" for a built-in font
    const uint8* mpBuiltinData = nullptr;
    uint32 mBuiltinSize = 0;
};

// Once ImGui's context exists; may run again (starts from an empty file list).
void QVUIFontsInit(float contentScale, bool usingGL);
// Every frame before ImGui's new frame: rebuilds the atlas and saves the choice after a change.
void QVUIFontsRebuildIfDirty();
ImFont* QVUIGetFontUI();
ImFont* QVUIGetFontMono();
int QVUIFontsGetUISize();
// Clamped to 8-32 points.
void QVUIFontsSetUISize(int points);
bool QVUIFontsIsDirty();
// The fonts page of System Configuration, drawn inside the caller's window.
void RenderFontsCategory(QVSimulator& sim);

namespace qvuifonts {
// Where a font scan looks: the "fonts" folder beside the program, else ./fonts.
void ScanFontDir(const std::string& path, std::vector<QVFontFile>& files);
// Null when the list is empty.
const QVFontFile* PickFontFile(const std::vector<QVFontFile>& files, const std::string& family,
                               const std::string& weight);
std::vector<std::string> CollectWeights(const std::vector<QVFontFile>& files, const std::string& family);
// What the fonts module holds now (for the page and for tests).
const std::vector<QVFontFile>& GetFontFiles();
const std::vector<std::string>& GetUIFamilies();
const std::vector<std::string>& GetMonoFamilies();
// Pixel size of the UI and monospace fonts as last built.
float GetUIPixels();
float GetMonoPixels();
// The program folder used by init (default: SDL's base path); for tests.
void SetBasePathOverride(const char* path);
}  // namespace qvuifonts
