// The compatibility database editor: the titles of an editable database (".qvcompatdb") with
// their aliases (sets of rules recognising a title's media) and tags, loaded, saved and
// compiled into the engine's form (".qvcpengine"); rules can be taken from the mounted media.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/compatedb.h>

#include <mutex>
#include <string>

class QVSimulator;
struct QVUIState;
class IQVImage;

struct CompatDBState {
    // What a Discard of "Unsaved Changes" goes on with.
    enum class PromptAction { Close, New, Load };

    QVCompatEDB edb;
    KQStringW sourcePath;
    KQStringW compiledPath;
    bool dirty = false;
    bool needsCompile = false;
    bool openedFromExternal = false;
    bool initialized = false;
    kqvector<QVCompatEDBTitle*> filteredTitles;
    sint32 selectedTitle = -1;
    sint32 selectedAlias = -1;
    sint32 selectedTag = -1;
    char searchText[128] = {};
    char titleNameBuffer[256] = {};
    bool openTagPicker = false;
    sint32 pickedTag = 0;
    bool closeRequested = false;
    bool showUnsavedPrompt = false;
    bool showCompilePrompt = false;
    PromptAction promptAction = PromptAction::Close;
    KQStringW promptLoadPath;  // a load that waits for the answer

    void RefreshTitles();
    KQStringA GetCaption() const;
    void Reset();
    void MarkChanged() { dirty = needsCompile = true; }
};

extern CompatDBState g_compatDB;
extern std::mutex g_compatDBFileMutex;
extern std::string g_compatDBPendingLoad;
extern std::string g_compatDBPendingSave;
extern std::string g_compatDBPendingCompile;

// File-dialog callbacks (any thread): the first path waits for the editor's next frame.
void CompatDBLoadCallback(void* userdata, const char* const* files, int filter);
void CompatDBSaveCallback(void* userdata, const char* const* files, int filter);
void CompatDBCompileCallback(void* userdata, const char* const* files, int filter);

// Appends one rule per marker the engine derives from the image; a null image adds nothing.
void QVCompatAddSourcedRulesForImage(kqvector<QVCompatEDBSourcedAliasRule>& rules, IQVImage* image,
                                     const wchar_t* source);
// The rules of every mounted medium: D1:-D15:, the cartridges, the tape, the loading program.
void QVCompatGatherLoadedMediaRules(QVSimulator& sim, kqvector<QVCompatEDBSourcedAliasRule>& rules);

void QVUIRenderCompatDB(QVSimulator& sim, QVUIState& state);
