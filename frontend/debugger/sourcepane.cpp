/*
 * Each pane pairs a file's text with two maps built from the symbols' line records, address to
 * line and line to address; PC markers, clicks, the context menu and line steps read them. Symbol
 * changes only raise a flag, and the maps are rebuilt at the next stop or drawn frame. Requests to
 * scroll are stored the same way and used up by Render. Lines count from 0 in the panes but from 1
 * in line records and breakpoint calls, so the code converts at each crossing. The pane list and
 * the file dialog's state are shared at namespace scope.
 */
#include <frontend/debugger/sourcepane.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/text.h>
#include <base/textstream.h>
#include <cpu/cpuconsole.h>
#include <debugger/control/stepping.h>
#include <debugger/debuggercore.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/shell/consoleoutput.h>

#include <SDL.h>
#include <imgui.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace sourcepane {

// Plain pointers, never deleted here. FindOrCreate is the one place that adds to the list, and it
// registers the pane first.
std::vector<QVImGuiSourcePaneImpl*> g_sourceWindows;
uint32 g_nextSourcePaneId = kQVPaneId_SourceFirst;

struct FileEntry {
    KQStringW mPath;
    uint32 mModuleId;
};
bool g_listOpen = false;
// Cleared at each request for the dialog, so the files are enumerated once per opening and not
// once per frame.
bool g_listBuilt = false;
std::vector<FileEntry> g_fileList;

// In ImGui's default packing alpha is the top byte and red the lowest: this is a translucent
// yellow and the next a translucent cyan, matching the ">" markers drawn in Render.
constexpr ImU32 kPCLineColour = 0x50008080;
constexpr ImU32 kFramePCLineColour = 0x50808000;
constexpr ImU32 kBreakpointColour = 0xC85050FF;
// The widest gap, in bytes, between two neighbouring line records that still counts as one source
// line. A wider one is stepped without a range.
constexpr uint32 kMaxLineSpan = 99;

// Cuts after the last separator of either kind: "src/main.s" has its slash at 3, so cut is 4 and
// "main.s" remains. A path with no separator comes back whole.
KQStringA FileNamePart(const KQStringA& path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\')
            cut = i + 1;
    return KQStringA(path.c_str() + cut);
}

// The argument is converted before the comparison because panes store the converted form; a path
// spelled with backslashes and one with slashes thus find the same pane.
QVImGuiSourcePaneImpl* FindPane(const wchar_t* path) {
    const KQStringW host = QVSourcePaneHostPath(path);
    for (QVImGuiSourcePaneImpl* pane : g_sourceWindows)
        if (wcscmp(pane->GetPath(), host.c_str()) == 0)
            return pane;
    return nullptr;
}

QVImGuiSourcePaneImpl* FindOrCreate(const wchar_t* path, bool& created) {
    created = false;
    if (QVImGuiSourcePaneImpl* pane = FindPane(path))
        return pane;
    auto* pane = new QVImGuiSourcePaneImpl(g_nextSourcePaneId++, QVSourcePaneHostPath(path).c_str());
    QVUIDebuggerRegisterPane(pane);
    g_sourceWindows.push_back(pane);
    created = true;
    return pane;
}

void ActivateDisassembly() { QVActivateUIPane(kQVPaneId_Disassembly, true, true, 0, 0); }

// Explicit ranges keep the answer independent of the locale, which isalnum would not. '%' is
// refused, so a literal percent sign in a name is itself escaped.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// False means that no step was tried. Once a step is tried the result is true, even if it threw
// and the message went to the console; otherwise the caller would step a second time.
bool SourceStepWithRanges(bool over) {
    const uint32 id = QVUIDebuggerGetFocusedPaneId();
    if (id < kQVPaneId_SourceFirst)
        return false;
    QVImGuiSourcePaneImpl* pane = nullptr;
    for (QVImGuiSourcePaneImpl* p : g_sourceWindows)
        if (p->GetId() == id)
            pane = p;
    IQVDebugger* debugger = QVGetDebugger();
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    if (!pane || !debugger || !lookup)
        return false;
    QVDebugger& dbg = QVGetDebuggerObject();
    auto step = [&](const QVDebuggerStepRange* range) {
        try {
            if (over)
                dbg.StepOver(QVDebugSrcMode::Source, range, range ? 1 : 0);
            else
                dbg.StepInto(QVDebugSrcMode::Source, range, range ? 1 : 0);
        } catch (const KQException& e) {
            QVConsolePrintfImpl("%s\n", e.what());
        }
        return true;
    };
    const uint32 pc = debugger->GetPC();
    const std::map<uint32, int>& map = pane->GetAddressToLine();
    // upper_bound finds the first record past the PC, and the one before it is the record at or
    // below the PC. With records at 0x2000 and 0x2008 and the PC at 0x2003, the range starts at
    // 0x2004 and is 4 long, ending just before the next line.
    auto b = map.upper_bound(pc);
    if (b != map.end() && b != map.begin()) {
        const uint32 bAddr = b->first, aAddr = std::prev(b)->first;
        // On the last byte before the next record nothing is left to cover: the PC at 0x2007 with
        // a record at 0x2008 fails this test, so an empty range is never passed.
        if (bAddr - aAddr <= kMaxLineSpan && pc + 1 < bAddr) {
            const QVDebuggerStepRange range{pc + 1, bAddr - pc - 1};
            return step(&range);
        }
    }
    // The PC may lie outside the focused file, so the symbols as a whole are asked for the lines
    // around it. The two records can belong to different modules, hence a base for each.
    uint32 moduleA = 0, moduleB = 0;
    QVSourceLineInfo lineA{}, lineB{};
    if (lookup->LookupLine(pc, false, moduleA, lineA) && lookup->LookupLine(pc, true, moduleB, lineB)) {
        const uint32 aAddr = QVSourceLineAddress(moduleA, lineA.mOffset);
        const uint32 bAddr = QVSourceLineAddress(moduleB, lineB.mOffset);
        // The subtraction is unsigned: a second record below the first wraps to a huge span and is
        // refused too.
        if (pc + 1 < bAddr && bAddr - aAddr <= kMaxLineSpan) {
            const QVDebuggerStepRange range{pc + 1, bAddr - pc - 1};
            return step(&range);
        }
    }
    return step(nullptr);
}

}  // namespace sourcepane

KQStringW QVSourcePaneHostPath(const wchar_t* path) {
    KQStringW out(path ? path : L"");
    for (wchar_t& c : out)
        if (c == L'\\')
            c = L'/';
    return out;
}

uint32 QVSourceLineAddress(uint32 moduleId, uint32 offset) {
    const QVDebuggerModule* m = QVGetDebuggerObject().GetModuleById(moduleId);
    // An unknown module counts as base 0, which leaves the offset as the address. With a base of
    // 0x2000, offset 0x34 gives 0x2034.
    return (m ? m->mBase : 0) + offset;
}

QVImGuiSourcePaneImpl::QVImGuiSourcePaneImpl(uint32 id, const wchar_t* path)
    : QVImGuiDebuggerPane(id, "Source"), mPath(path), mPathU8(KQTextWToU8(path, -1)) {
    // ImGui takes a window's identity from the part after "###" and shows only what precedes it.
    // The id there keeps two files of the same name in different folders from sharing one window.
    mTitle.sprintf("%s###src_%u", sourcepane::FileNamePart(mPathU8).c_str(), (unsigned)id);
    LoadFile();
}

void QVImGuiSourcePaneImpl::LoadFile() {
    mLines.clear();
    try {
        KQTextInputFile file(mPath.c_str(), nsKQFile::kOpenExisting);
        while (const char* line = file.GetNextLine()) {
            // Shown as well-formed UTF-8: each malformed sequence becomes U+FFFD.
            const KQStringW wide = KQTextU8ToW(line, -1);
            mLines.push_back(KQTextWToU8(wide.c_str(), (int)wide.size()));
        }
        // Reached only when the whole file has been read. An exception on the way sets the error
        // flag instead, and Render then shows the error in place of any lines already stored.
        mbLoaded = true;
    } catch (const KQException&) {
        mbLoadError = true;
    }
}

void QVImGuiSourcePaneImpl::FocusOnLine(int line) {
    mFocusLine = line;
    mbFocusRequested = true;
}

void QVImGuiSourcePaneImpl::ActivateLine(int line) {
    mbVisible = true;
    mbFocusRequested = true;
    mFocusLine = line;
}

// An empty line of the file comes back as a lone line feed, so an empty result can only mean a
// line outside the file.
KQStringW QVImGuiSourcePaneImpl::ReadLine(int line) const {
    if (line < 0 || line >= (int)mLines.size())
        return KQStringW();
    KQStringW text = KQTextU8ToW(mLines[(size_t)line].c_str(), (int)mLines[(size_t)line].size());
    text.push_back(L'\n');
    return text;
}

// Only a flag is set, so several symbol changes in a row cost a single rebuild.
void QVImGuiSourcePaneImpl::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_SymbolsChanged)
        mbNeedsBinding = true;
}

void QVImGuiSourcePaneImpl::BindToSymbols() {
    // Cleared before the lookup, which may fail: a file the symbols don't know is then not
    // searched for again in each frame, only after the next symbol change.
    mbNeedsBinding = false;
    mAddressToLine.clear();
    mLineToAddress.clear();
    mbBound = false;
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    // Both maps are already empty here, so a file that is no longer known loses its old code lines
    // and markers.
    if (!lookup || !lookup->LookupFile(mPath.c_str(), mModuleId, mFileId))
        return;
    mbBound = true;
    kqfastvector<QVSourceLineInfo> records;
    lookup->GetLinesForFile(mModuleId, mFileId, records);
    for (const QVSourceLineInfo& r : records) {
        if (!r.mLine)
            continue;
        const uint32 address = QVSourceLineAddress(mModuleId, r.mOffset);
        mAddressToLine[address] = (int)r.mLine - 1;
        mLineToAddress[(int)r.mLine - 1] = address;
    }
}

void QVImGuiSourcePaneImpl::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    // The base class sees each state, but while the target runs the markers stay where the last
    // stop put them.
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    if (state.mbRunning)
        return;
    mPCLine = -1;
    mFramePCLine = -1;
    // Must come before the searches below, which would otherwise use maps from the previous
    // symbols.
    if (mbNeedsBinding)
        BindToSymbols();
    if (mbBound && QVGetDebugger()) {
        // An exact match: the line is marked only when the PC stands on the address of a line
        // record, not in the middle of a line's code.
        if (auto it = mAddressToLine.find(state.mPC); it != mAddressToLine.end())
            mPCLine = it->second;
        if (auto it = mAddressToLine.find(state.mFramePC & 0xFFFF); it != mAddressToLine.end())
            mFramePCLine = it->second;
    }
    // Each stop scrolls to the PC's line, or failing that to the frame's. With neither in this
    // file, a scroll already requested is kept.
    if (mPCLine != -1)
        mFocusLine = mPCLine;
    else if (mFramePCLine != -1)
        mFocusLine = mFramePCLine;
}

void QVImGuiSourcePaneImpl::RenderContextMenu() {
    using namespace sourcepane;
    IQVDebugger* debugger = QVGetDebugger();
    // The popup is opened here and not at the click because ImGui derives its id from the current
    // ID stack. Inside a row's PushID it would not match the BeginPopup below.
    if (mbOpenContextMenu) {
        ImGui::OpenPopup("SrcCtx");
        mbOpenContextMenu = false;
    }
    if (!debugger || mContextLine < 0 || !ImGui::BeginPopup("SrcCtx"))
        return;
    QVDebugger& dbg = QVGetDebuggerObject();
    const auto it = mLineToAddress.find(mContextLine);
    const bool hasAddress = it != mLineToAddress.end();
    // The 0 is only a filler for lines without code; the uses below are guarded by hasAddress.
    const uint32 address = hasAddress ? it->second : 0;
    if (ImGui::MenuItem("Show Next Statement")) {
        bool shown = false;
        IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
        uint32 moduleId = 0;
        QVSourceLineInfo line{};
        QVDebuggerSourceFileInfo info;
        if (lookup && lookup->LookupLine(debugger->GetFramePC(), false, moduleId, line) && line.mLine &&
            lookup->GetSourceFilePath(moduleId, line.mFileId, info)) {
            if (IQVSourceWindow* window = QVImGuiOpenSourceWindow(info.mSourcePath.c_str())) {
                window->FocusOnLine((int)line.mLine - 1);
                shown = true;
            }
        }
        if (!shown && hasAddress) {
            debugger->SetFramePC((uint16)address);
            ActivateDisassembly();
        }
    }
    if (ImGui::MenuItem("Go to Disassembly", nullptr, false, hasAddress)) {
        // Moves the frame PC alone; "Set Next Statement" below is the item that changes the PC
        // itself.
        debugger->SetFramePC((uint16)address);
        ActivateDisassembly();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Set Next Statement", nullptr, false, hasAddress))
        debugger->SetPC((uint16)address);
    ImGui::Separator();
    if (ImGui::MenuItem("Toggle Breakpoint", nullptr, false, hasAddress))
        dbg.ToggleSourceBreakpoint(mPathU8.c_str(), (uint32)mContextLine + 1);
    ImGui::Separator();
    if (ImGui::BeginMenu("Open In")) {
        const bool havePath = !mPathU8.empty();
        for (const bool directory : {true, false}) {
            if (ImGui::MenuItem(directory ? "File Explorer" : "Default Editor", nullptr, false, havePath)) {
                const KQStringA url = QVSourcePaneFileURL(mPath.c_str(), directory);
                if (!url.empty())
                    SDL_OpenURL(url.c_str());
            }
        }
        ImGui::EndMenu();
    }
    ImGui::EndPopup();
}

bool QVImGuiSourcePaneImpl::Render() {
    using namespace sourcepane;
    bool open = true;
    // EndPane is called on each way out, also when BeginPane returns false.
    if (!BeginPane(open, 0, 500, 400))
        return EndPane(open);
    if (mbNeedsBinding)
        BindToSymbols();
    if (mbLoadError) {
        ImGui::TextDisabled("Error loading: %s", mPathU8.c_str());
        return EndPane(open);
    }
    if (!mbLoaded || mLines.empty()) {
        ImGui::TextDisabled("(empty file)");
        return EndPane(open);
    }
    IQVDebugger* debugger = QVGetDebugger();
    ImGui::BeginChild("SourceView", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    const float h = ImGui::GetTextLineHeightWithSpacing();
    const float w = ImGui::CalcTextSize("0").x;
    ImGuiListClipper clipper;
    clipper.Begin((int)mLines.size());
    // The clipper submits only the rows in view, which relies on all rows having the same height.
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            // Drawn ahead of the row's text, since ImGui paints in the order of the calls and the
            // bars would otherwise cover it.
            if (i == mPCLine || i == mFramePCLine)
                draw->AddRectFilled(pos, ImVec2(pos.x + ImGui::GetContentRegionAvail().x, pos.y + h),
                                    i == mPCLine ? kPCLineColour : kFramePCLineColour);
            const auto code = mLineToAddress.find(i);
            const bool isCode = code != mLineToAddress.end();
            if (debugger && isCode && QVGetDebuggerObject().IsBreakpointAtPC(code->second))
                draw->AddRectFilled(pos, ImVec2(pos.x + 8, pos.y + h), kBreakpointColour);
            if (i == mPCLine)
                ImGui::TextColored(ImVec4(1, 1, 0, 1), ">");
            else if (i == mFramePCLine)
                ImGui::TextColored(ImVec4(0, 1, 1, 1), ">");
            else
                ImGui::TextUnformatted(" ");
            ImGui::SameLine(0, 0);
            // The row number keeps lines with identical text apart; Selectable would otherwise
            // give them the same id.
            ImGui::PushID(i);
            ImGui::TextColored(isCode ? ImVec4(0.6f, 0.6f, 0.6f, 1) : ImVec4(0.4f, 0.4f, 0.4f, 1), "%5d", i + 1);
            ImGui::SameLine(0, w);
            const KQStringA& text = mLines[(size_t)i];
            // Selectable stands first in the condition because it also draws the text: lines
            // without code must reach it too, though a click on them does nothing.
            if (ImGui::Selectable(text.c_str(), false, ImGuiSelectableFlags_AllowItemOverlap) && isCode && debugger)
                QVGetDebuggerObject().ToggleSourceBreakpoint(mPathU8.c_str(), (uint32)i + 1);
            // Refers to the last item submitted, so it has to follow the Selectable directly.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                mContextLine = i;
                mbOpenContextMenu = true;
            }
            ImGui::PopID();
        }
    }
    if (mFocusLine >= 0) {
        ImGui::SetScrollY(h * (float)mFocusLine - 0.3f * ImGui::GetWindowHeight());
        mFocusLine = -1;
    }
    RenderContextMenu();
    if (ImGui::IsWindowFocused() && !ImGui::GetIO().WantTextInput) {
        // The keys come to the pane, not to the emulated machine, while it has the focus.
        ImGui::CaptureKeyboardFromApp(true);
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
            QVUIDebuggerFocusConsole();
    }
    // ImGui wants EndChild whatever BeginChild returned.
    ImGui::EndChild();
    return EndPane(open);
}

IQVSourceWindow* QVImGuiOpenSourceWindow(const wchar_t* path) {
    if (!path)
        return nullptr;
    bool created = false;
    QVImGuiSourcePaneImpl* pane = sourcepane::FindOrCreate(path, created);
    pane->mbVisible = true;
    pane->mbFocusRequested = true;
    return pane;
}

QVImGuiSourcePaneImpl* QVImGuiFindSourcePane(const wchar_t* path) {
    return path ? sourcepane::FindPane(path) : nullptr;
}

IQVSourceWindow* QVImGuiFindSourceWindow(const wchar_t* path) { return QVImGuiFindSourcePane(path); }

bool QVImGuiConsoleShowSource(uint32 address) {
    IQVDebuggerSymbolLookup* lookup = QVGetDebuggerSymbolLookup();
    uint32 moduleId = 0;
    QVSourceLineInfo line{};
    QVDebuggerSourceFileInfo info;
    // The line that holds the address; the one after it only when none does.
    if (!lookup ||
        !(lookup->LookupLine(address, false, moduleId, line) || lookup->LookupLine(address, true, moduleId, line)) ||
        !lookup->GetSourceFilePath(moduleId, line.mFileId, info))
        return false;
    bool created = false;
    QVImGuiSourcePaneImpl* pane = sourcepane::FindOrCreate(info.mSourcePath.c_str(), created);
    pane->SetFocusLine((int)line.mLine - 1);
    pane->mbFocusRequested = true;
    return true;
}

void QVUIDebuggerClearSourceWindows() {
    // The list must not outlive the panes, or later searches by path or focus would follow
    // dangling pointers.
    sourcepane::g_sourceWindows.clear();
    sourcepane::g_nextSourcePaneId = kQVPaneId_SourceFirst;
    sourcepane::g_listOpen = false;
    sourcepane::g_fileList.clear();
}

bool QVUIDebuggerSourceStepInto() { return sourcepane::SourceStepWithRanges(false); }
bool QVUIDebuggerSourceStepOver() { return sourcepane::SourceStepWithRanges(true); }

void QVUIDebuggerShowSourceListDialog() {
    sourcepane::g_listOpen = true;
    sourcepane::g_listBuilt = false;
}

bool QVUIDebuggerIsSourceListDialogOpen() { return sourcepane::g_listOpen; }

void QVUIDebuggerRenderSourceListDialog() {
    using namespace sourcepane;
    if (!g_listOpen)
        return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Appearing);
    // The pivot of 0.5 centres the window on that point: in a 1280 by 720 viewport at the origin,
    // the 500 by 400 dialog has its corner at (390, 160).
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (ImGui::Begin("Source Files", &open, ImGuiWindowFlags_NoSavedSettings) && QVGetDebugger()) {
        if (!g_listBuilt) {
            g_fileList.clear();
            QVGetDebuggerObject().EnumSourceFiles(
                [](const wchar_t* path, uint32 moduleId) { g_fileList.push_back({KQStringW(path), moduleId}); });
            g_listBuilt = true;
        }
        if (g_fileList.empty())
            ImGui::TextDisabled("(no source files loaded)");
        for (size_t i = 0; i < g_fileList.size(); ++i) {
            // The index serves as id because the same path may be listed more than once, for
            // instance by two modules.
            ImGui::PushID((int)i);
            // Named as this system writes paths, not as the symbol store keeps them.
            const KQStringA name = KQTextWToU8(QVSourcePaneHostPath(g_fileList[i].mPath.c_str()).c_str(), -1);
            if (ImGui::Selectable(name.c_str())) {
                QVImGuiOpenSourceWindow(g_fileList[i].mPath.c_str());
                // Takes effect after the loop, so the remaining rows and End still run in this
                // frame.
                open = false;
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
    if (!open)
        g_listOpen = false;
}

KQStringA QVSourcePaneFileURL(const wchar_t* path, bool directory) {
    KQStringW part(path ? path : L"");
    if (directory) {
        size_t cut = 0;
        for (size_t i = 0; i < part.size(); ++i)
            if (part[i] == L'/')
                cut = i;
        // Drops the last slash and what follows, but keeps a root: "/src/a.s" becomes "/src" and
        // "/a.s" becomes "/". A name without a slash shrinks to one character and is refused by
        // the next test.
        part.resize(cut ? cut : (part.empty() ? 0 : 1));
    }
    if (part.empty() || part[0] != L'/')
        return KQStringA();
    // The system names files by bytes: those of the path are tested and encoded.
    const KQStringA host = KQTextWToHost(part.c_str(), (int)part.size());
    struct stat st {};
    if (stat(host.c_str(), &st) != 0 || (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
        return KQStringA();
    KQStringA url("file://");
    for (const char ch : host) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be widened to a
        // negative number and print as FFFFFFC3. A space becomes "%20".
        const auto c = (unsigned char)ch;
        if (sourcepane::IsUnreserved(c))
            url.push_back((char)c);
        else
            url.append_sprintf("%%%02X", (unsigned)c);
    }
    return url;
}
