/*
 * Joins a tree of docked windows to ImGui: it computes where each window goes, draws the splitters
 * and tab strips, and docks a floating window that is dropped on a leaf. One static state is
 * shared by all functions. In a frame, QVDockSpace lays the tree out, QVDockPrepareWindow then
 * places or withholds each window before its Begin, and QVDockEndFrame follows the drag once the
 * windows have been prepared. The tree is saved and loaded as a section of ImGui's settings.
 */
#include <frontend/debugger/docklayout.h>

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dockimgui {

struct State {
    QVDockTree mTree;
    uint32 mRoot = 0;
    // Windows prepared in the last frame and in this one: a leaf lays out by the last frame's.
    std::unordered_set<uint32> mShownLast, mShownNow;
    // Starts at -1 so that frame 0 already counts as new.
    int mFrame = -1;
    // Where an undocked window floats on its next frame.
    std::unordered_map<uint32, QVDockRect> mPlacements;
    // The drop zone a dragged window was over on the last frame.
    uint32 mDragWindow = 0, mDragLeaf = 0;
    int mDragZone = -1;  // 0 centre, 1 left, 2 right, 3 up, 4 down
    bool mbRead = false;
};

State& Get() {
    static State state;
    return state;
}

// The first docking call of a frame turns the sets over; the later ones must do nothing, as a
// second swap would lose the windows recorded so far. A window prepared for the first time thus
// counts in the layout one frame later.
void BeginFrameIfNew() {
    State& s = Get();
    const int frame = ImGui::GetFrameCount();
    if (frame == s.mFrame)
        return;
    s.mFrame = frame;
    s.mShownLast.swap(s.mShownNow);
    s.mShownNow.clear();
}

float TabStripHeight() { return ImGui::GetFrameHeight(); }

// Counts by the last frame's set, which is fixed for the whole frame. The set now being filled
// would give each window of a leaf a different answer, depending on the order of the calls.
int ShownCount(uint32 leaf) {
    int n = 0;
    for (uint32 w : Get().mTree.GetLeafWindows(leaf))
        n += Get().mShownLast.count(w) ? 1 : 0;
    return n;
}

// The selected tab, moved to a shown window when the selected one is not shown.
uint32 SelectedShown(QVDockNode& leaf) {
    const std::vector<uint32>& windows = Get().mTree.GetLeafWindows(leaf.mId);
    if (Get().mShownLast.count(leaf.mSelected))
        return leaf.mSelected;
    // The choice is written back to the leaf, so the first shown window stays selected even if the
    // earlier one returns. A leaf with nothing shown keeps its selection.
    for (uint32 w : windows)
        if (Get().mShownLast.count(w))
            return leaf.mSelected = w;
    return leaf.mSelected;
}

void* ReadOpen(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    // A null result makes ImGui skip the section's lines. The name has to match the one WriteAll
    // puts in its header.
    return strcmp(name, "Data") == 0 ? (void*)&Get() : nullptr;
}
void ReadLine(ImGuiContext*, ImGuiSettingsHandler*, void*, const char* line) {
    Get().mbRead = true;
    Get().mTree.ReadLine(line);
}
void ApplyAll(ImGuiContext*, ImGuiSettingsHandler*) {
    State& s = Get();
    // ImGui calls this after any settings load, so without the flag a file with no docking section
    // would still finish a tree for which no line was read.
    if (!s.mbRead)
        return;
    s.mbRead = false;
    std::string error;
    if (!s.mTree.Finish(error))
        fprintf(stderr, "[DockLayout] Saved layout not used (%s): the default layout follows\n", error.c_str());
}
void WriteAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    std::string text;
    Get().mTree.Write(text);
    // An empty tree writes no section at all.
    if (text.empty())
        return;
    out->appendf("[%s][Data]\n", handler->TypeName);
    out->append(text.c_str());
    out->append("\n");
}

void Dirty() {
    // The tree can be changed without an ImGui context, and marking the settings needs one.
    if (ImGui::GetCurrentContext())
        ImGui::MarkIniSettingsDirty();
}

// The five drop zones of a leaf: a centre square and a band along each edge.
int ZoneAt(const QVDockRect& r, ImVec2 p, ImVec2* zoneMin = nullptr, ImVec2* zoneMax = nullptr) {
    // The right and bottom edges are outside, so a point on the border of two touching rectangles
    // belongs to one of them only.
    if (p.x < r.mX || p.y < r.mY || p.x >= r.mX + r.mW || p.y >= r.mY + r.mH)
        return -1;
    const float bw = r.mW * 0.25f, bh = r.mH * 0.25f;
    const float cx = r.mX + r.mW * 0.5f, cy = r.mY + r.mH * 0.5f;
    int zone = 0;
    // Left and right are tested before up and down, so they win the corners. In a 400 by 200 leaf
    // at the origin the bands are 100 and 50 wide, and the point (50, 10) is in both the left and
    // the top band but gives zone 1.
    if (p.x < r.mX + bw)
        zone = 1;
    else if (p.x >= r.mX + r.mW - bw)
        zone = 2;
    else if (p.y < r.mY + bh)
        zone = 3;
    else if (p.y >= r.mY + r.mH - bh)
        zone = 4;
    // The preview rectangle is not the zone itself: an edge band covers a quarter of the leaf, but
    // the preview shows the half that Drop will give to the window.
    ImVec2 a(cx - bw, cy - bh), b(cx + bw, cy + bh);
    switch (zone) {
        case 1: a = ImVec2(r.mX, r.mY); b = ImVec2(r.mX + r.mW * 0.5f, r.mY + r.mH); break;
        case 2: a = ImVec2(cx, r.mY); b = ImVec2(r.mX + r.mW, r.mY + r.mH); break;
        case 3: a = ImVec2(r.mX, r.mY); b = ImVec2(r.mX + r.mW, cy); break;
        case 4: a = ImVec2(r.mX, cy); b = ImVec2(r.mX + r.mW, r.mY + r.mH); break;
        default: break;
    }
    if (zoneMin)
        *zoneMin = a;
    if (zoneMax)
        *zoneMax = b;
    return zone;
}

void Drop(uint32 window, uint32 leaf, int zone) {
    QVDockTree& tree = Get().mTree;
    if (zone == 0) {
        tree.DockWindow(window, leaf);
    } else {
        // Indexed by zone, so the order must match the numbers ZoneAt returns; the first entry
        // only fills the place of the centre.
        static const QVDockDir kDirs[] = {QVDockDir::None, QVDockDir::Left, QVDockDir::Right, QVDockDir::Up,
                                          QVDockDir::Down};
        uint32 side = 0, other = 0;
        // If the split fails, the window is not docked and goes on floating.
        if (tree.SplitNode(leaf, kDirs[zone], 0.5f, &side, &other))
            tree.DockWindow(window, side);
    }
    Dirty();
}

}  // namespace dockimgui

QVDockTree& QVDockGetTree() { return dockimgui::Get().mTree; }

// The same hash of the name that ImGui uses for a top-level window's id, so these ids can be
// compared with ImGuiWindow ids and given to FindWindowByID.
uint32 QVDockWindowId(const char* name) { return ImHashStr(name); }

// Needs a current context and must come before the settings are loaded, since ImGui passes a
// section only to a handler it already knows. Each call adds another handler, so call it once per
// context.
void QVDockInstallSettingsHandler() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiSettingsHandler handler;
    handler.TypeName = "QVDock";
    handler.TypeHash = ImHashStr("QVDock");
    handler.ReadOpenFn = dockimgui::ReadOpen;
    handler.ReadLineFn = dockimgui::ReadLine;
    handler.ApplyAllFn = dockimgui::ApplyAll;
    handler.WriteAllFn = dockimgui::WriteAll;
    g.SettingsHandlers.push_back(handler);
}

QVDockNode* QVDockBuilderGetNode(uint32 id) { return QVDockGetTree().GetNode(id); }
void QVDockBuilderRemoveNode(uint32 id) { QVDockGetTree().RemoveNode(id); }
void QVDockBuilderAddNode(uint32 id) {
    QVDockGetTree().AddDockSpace(id);
    dockimgui::Get().mRoot = id;
}
void QVDockBuilderSetNodeSize(uint32 id, ImVec2 size) { QVDockGetTree().SetNodeSize(id, size.x, size.y); }
uint32 QVDockBuilderSplitNode(uint32 id, ImGuiDir dir, float ratio, uint32* atDir, uint32* opposite) {
    // The cast relies on QVDockDir having the same values as ImGuiDir.
    return QVDockGetTree().SplitNode(id, (QVDockDir)dir, ratio, atDir, opposite);
}
void QVDockBuilderDockWindow(const char* name, uint32 node) { QVDockGetTree().DockWindow(QVDockWindowId(name), node); }
// The other builder calls do not mark the settings as changed, so a built layout is queued for
// saving only here.
void QVDockBuilderFinish(uint32) { dockimgui::Dirty(); }

uint32 QVDockGetWindowNode(const char* name) { return QVDockGetTree().GetWindowNode(QVDockWindowId(name)); }

bool QVDockUndockWindow(const char* name) {
    dockimgui::State& s = dockimgui::Get();
    const uint32 id = QVDockWindowId(name);
    const QVDockNode* leaf = s.mTree.GetNode(s.mTree.GetWindowNode(id));
    if (!leaf)
        return false;
    // The rectangle is copied before the window leaves the tree, as the leaf pointer may not
    // outlive that change.
    QVDockRect r = leaf->mRect;
    r.mX += 24;
    r.mY += 24;
    // Keeps a window from a narrow leaf usable: a leaf of 150 by 300 at (0, 20) gives a floating
    // window of 200 by 300 at (24, 44).
    r.mW = std::max(r.mW, 200.0f);
    r.mH = std::max(r.mH, 120.0f);
    s.mPlacements[id] = r;
    s.mTree.UndockWindow(id);
    dockimgui::Dirty();
    return true;
}

void QVDockSpace(uint32 id, ImVec2 pos, ImVec2 size) {
    using namespace dockimgui;
    BeginFrameIfNew();
    State& s = Get();
    s.mRoot = id;
    QVDockTree& tree = s.mTree;
    if (!tree.GetNode(id))
        tree.AddDockSpace(id);
    tree.Layout(id, QVDockRect{pos.x, pos.y, size.x, size.y}, [&s](uint32 w) { return s.mShownLast.count(w) != 0; });

    // Splitters: the gap between two shown children.
    const size_t count = tree.Nodes().size();
    for (size_t i = 0; i < count; ++i) {
        QVDockNode node = tree.Nodes()[i];
        if (!node.IsSplit())
            continue;
        const QVDockNode* a = tree.GetNode(node.mChild[0]);
        const QVDockNode* b = tree.GetNode(node.mChild[1]);
        // With only one side shown there is no boundary to drag.
        if (!a || !b || !a->mbShown || !b->mbShown)
            continue;
        const QVDockRect& r = node.mRect;
        // p0 is the splitter's top left corner, but p1 is its size.
        ImVec2 p0, p1;
        if (node.mbSplitY) {
            p0 = ImVec2(r.mX, a->mRect.mY + a->mRect.mH);
            p1 = ImVec2(r.mW, QVDockTree::kGap);
        } else {
            p0 = ImVec2(a->mRect.mX + a->mRect.mW, r.mY);
            p1 = ImVec2(QVDockTree::kGap, r.mH);
        }
        // ImGui asserts on an invisible button with a zero side.
        if (p1.x <= 0 || p1.y <= 0)
            continue;
        ImGui::SetCursorScreenPos(p0);
        ImGui::PushID((int)node.mId);
        ImGui::InvisibleButton("##split", p1);
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(node.mbSplitY ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActive()) {
            const ImVec2 m = ImGui::GetIO().MousePos;
            // The size of the first child that puts the middle of the gap under the mouse: with
            // the node at x = 100, the mouse at 304 and a gap of 4, it is 202.
            const float first = node.mbSplitY ? m.y - r.mY - QVDockTree::kGap * 0.5f : m.x - r.mX - QVDockTree::kGap * 0.5f;
            if (tree.DragSplit(node.mId, first))
                Dirty();
        }
        ImGui::PopID();
    }

    // Tab strips of the leaves that show two or more windows.
    for (size_t i = 0; i < tree.Nodes().size(); ++i) {
        const QVDockNode leafCopy = tree.Nodes()[i];
        // QVDockPrepareWindow makes the same test before it leaves room for the strip, so the two
        // must stay in step.
        if (leafCopy.IsSplit() || !leafCopy.mbShown || ShownCount(leafCopy.mId) < 2)
            continue;
        QVDockNode& leaf = *tree.GetNode(leafCopy.mId);
        const uint32 selected = SelectedShown(leaf);
        ImGui::SetCursorScreenPos(ImVec2(leaf.mRect.mX, leaf.mRect.mY));
        ImGui::PushID((int)leaf.mId);
        const std::vector<uint32> windows = tree.GetLeafWindows(leaf.mId);
        bool first = true;
        for (uint32 w : windows) {
            if (!s.mShownLast.count(w))
                continue;
            ImGuiWindow* window = ImGui::FindWindowByID(w);
            const char* name = window ? window->Name : "?";
            // Text from "##" on belongs to the id only, so a window named "Memory##2" gets a tab
            // reading "Memory".
            const char* end = strstr(name, "##");
            if (!first)
                ImGui::SameLine(0, 2);
            first = false;
            ImGui::PushID((int)w);
            ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(w == selected ? ImGuiCol_TabActive : ImGuiCol_Tab));
            std::string label(name, end ? (size_t)(end - name) : strlen(name));
            if (ImGui::Button(label.c_str())) {
                // Windows prepared later in this frame already see the new selection, while the
                // tab colours follow on the next frame.
                tree.GetNode(leafCopy.mId)->mSelected = w;
                if (window)
                    ImGui::FocusWindow(window);
            }
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

bool QVDockPrepareWindow(const char* name, ImGuiWindowFlags& flags, bool focus) {
    using namespace dockimgui;
    BeginFrameIfNew();
    State& s = Get();
    const uint32 id = QVDockWindowId(name);
    // Recorded before any return, so a window hidden behind another tab still counts as shown and
    // keeps its tab.
    s.mShownNow.insert(id);
    QVDockNode* leaf = s.mTree.GetNode(s.mTree.GetWindowNode(id));
    if (!leaf) {
        auto it = s.mPlacements.find(id);
        if (it != s.mPlacements.end()) {
            ImGui::SetNextWindowPos(ImVec2(it->second.mX, it->second.mY), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(it->second.mW, it->second.mH), ImGuiCond_Always);
            // Used once: applied on each frame, the placement would stop the user from moving the
            // window.
            s.mPlacements.erase(it);
        }
        return true;
    }
    if (focus)
        leaf->mSelected = id;
    QVDockRect r = leaf->mRect;
    if (ShownCount(leaf->mId) >= 2) {
        // False tells the caller not to draw the window in this frame, because another tab covers
        // it.
        if (SelectedShown(*leaf) != id)
            return false;
        const float strip = TabStripHeight();
        // The strip's height comes off the top: a leaf 300 high with a strip of 19 leaves 281 for
        // the window.
        r.mY += strip;
        r.mH = std::max(0.0f, r.mH - strip);
    }
    if (r.mW <= 0 || r.mH <= 0)
        return false;
    ImGui::SetNextWindowPos(ImVec2(r.mX, r.mY), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.mW, r.mH), ImGuiCond_Always);
    // The tree sets position and size on each frame, so moving, resizing and ImGui's own saving of
    // them are turned off. A tab that comes into view does not take the focus by itself either.
    flags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
             ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
             ImGuiWindowFlags_NoFocusOnAppearing;
    return true;
}

// Must run after the frame's windows have been prepared, because only those in the current set can
// be docked.
void QVDockEndFrame() {
    using namespace dockimgui;
    State& s = Get();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* moving = g.MovingWindow ? g.MovingWindow->RootWindow : nullptr;
    const uint32 movingId = moving ? moving->ID : 0;
    if (!movingId || movingId != s.mDragWindow) {
        // Let go over a zone on the last frame: dock there.
        if (s.mDragWindow && !movingId && s.mDragZone >= 0 && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
            Drop(s.mDragWindow, s.mDragLeaf, s.mDragZone);
        s.mDragWindow = 0;
        s.mDragZone = -1;
    }
    // Ordinary ImGui windows that never went through QVDockPrepareWindow are ignored, as are
    // windows already in a leaf.
    if (!movingId || !s.mShownNow.count(movingId) || s.mTree.GetWindowNode(movingId))
        return;
    s.mDragWindow = movingId;
    // Cleared on each frame, so letting go outside every leaf docks nothing.
    s.mDragZone = -1;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const QVDockNode& n : s.mTree.Nodes()) {
        if (n.IsSplit() || n.mRect.mW <= 0 || n.mRect.mH <= 0)
            continue;
        ImVec2 a, b;
        const int zone = ZoneAt(n.mRect, mouse, &a, &b);
        if (zone < 0)
            continue;
        // Only remembered here; the drop itself happens on a later frame, once the window is no
        // longer moving.
        s.mDragLeaf = n.mId;
        s.mDragZone = zone;
        // The foreground list is drawn over all windows, so the dragged one does not hide the
        // preview.
        ImDrawList* list = ImGui::GetForegroundDrawList();
        const ImVec2 r0(n.mRect.mX, n.mRect.mY), r1(n.mRect.mX + n.mRect.mW, n.mRect.mY + n.mRect.mH);
        list->AddRect(r0, r1, ImGui::GetColorU32(ImGuiCol_NavHighlight), 0, 0, 2.0f);
        list->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.35f));
        break;
    }
}
