/*
 * Draws the help window, with its toolbar, contents tree, splitter and topic pane, and keeps the
 * current topic and the visit history. A click in the tree or on a link to a topic or anchor
 * records a pending target, and the next QVUIRenderHelpContents navigates before it draws, so the
 * topic does not change while the pane walks it. Back, Forward and Home call DoNavigate at once,
 * as the toolbar comes before the pane. Scrolling is requested by block number and carried out by
 * RenderTopicPane once RenderTopic has reported the positions.
 */
#include <frontend/ui/help/helpwindow.h>

#include <base/text.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/ui/help/helpdata.h>
#include <frontend/ui/help/helprender.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kHelpWindowTitle = "Help \xE2\x80\x94 Contents";
constexpr size_t kMaxHistory = 32;
// A note in the first frame may be drawn at a guessed height; the second frame scrolls again with
// positions taken after it was measured.
constexpr int kScrollFrames = 2;

struct HistoryEntry {
    int mTopic;
    std::string mAnchor;
};

int s_currentTopic = -1;
int s_pendingTopic = -1;
std::string s_pendingAnchor;
int s_pendingScrollBlock = -1;
int s_pendingScrollFrames = 0;
std::vector<HistoryEntry> s_history;
// The place of the shown visit in s_history. Back and Forward move it and leave the entries alone.
int s_histIndex = 0;
bool s_initialized = false;
float s_sidebarWidth = 280.0f;
char s_findBuf[128] = {};
std::string s_lastFind;
int s_currentMatchIdx = -1;
int s_currentMatchBlock = -1;
// A press of "Next" waits for the topic's drawing of the frame, which finds the matches.
bool s_stepPending = false;

void ScrollTo(int block) {
    s_pendingScrollBlock = block;
    s_pendingScrollFrames = kScrollFrames;
}

// A number outside the topic table is ignored, including the -1 of a failed lookup, which Home
// passes straight in. The history flag is false for moves along existing entries and for the
// opening topic.
void DoNavigate(int topic, const std::string& anchor, bool history) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (topic < 0 || (size_t)topic >= help.GetTopics().size())
        return;
    if (history && s_currentTopic >= 0) {
        // A new visit cuts off the entries ahead: at index 1 of 4, two are kept and the new one
        // becomes index 2. A full list loses its oldest entry first, so it stays within
        // kMaxHistory.
        if (s_histIndex + 1 < (int)s_history.size())
            s_history.resize(s_histIndex + 1);
        if (s_history.size() >= kMaxHistory)
            s_history.erase(s_history.begin());
        s_history.push_back({topic, anchor});
        s_histIndex = (int)s_history.size() - 1;
    }
    s_currentTopic = topic;
    s_pendingScrollBlock = -1;
    s_pendingScrollFrames = 0;
    // No anchor means the top, block 0. An anchor that the topic lacks requests no scroll.
    if (!anchor.empty()) {
        const int block = help.FindAnchor(topic, anchor.c_str());
        if (block >= 0)
            ScrollTo(block);
    } else {
        ScrollTo(0);
    }
    s_currentMatchIdx = -1;
    s_currentMatchBlock = -1;
}

// Calling rfind with position 0 tests just the start of the link. The comparison is
// case-sensitive.
bool IsOutsideAddress(const std::string& link) {
    return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0 || link.rfind("mailto:", 0) == 0;
}

void FollowLink(const std::string& link) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (IsOutsideAddress(link)) {
        QVLaunchURL(KQTextU8ToW(link.c_str(), (int)link.size()).c_str());
        return;
    }
    // Tested before the plain # case, which would take it for an anchor name. #__block_12 scrolls
    // the shown topic to block 12 and adds no visit.
    static constexpr char kBlockPrefix[] = "#__block_";
    if (link.rfind(kBlockPrefix, 0) == 0) {
        const int block = atoi(link.c_str() + strlen(kBlockPrefix));
        if (block >= 0)
            ScrollTo(block);
        return;
    }
    if (link[0] == '#') {
        s_pendingTopic = s_currentTopic;
        s_pendingAnchor = link.substr(1);
        return;
    }
    // setup.xml#usage gives the topic setup.xml and the anchor usage; without a # the whole link
    // is the name. A name that matches no topic does nothing.
    const size_t hash = link.find('#');
    const int topic = help.FindTopicByFilename(link.substr(0, hash).c_str());
    if (topic < 0)
        return;
    s_pendingTopic = topic;
    s_pendingAnchor = hash == std::string::npos ? std::string() : link.substr(hash + 1);
}

// The loop walks siblings and recursion walks children. The node is local to each call, so
// mNextSibling is still right after the children are drawn.
void RenderTocNode(uint16 offset, int depth) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (!help.HasContents())
        return;
    QVHelp::ContentsNode node;
    while (offset != QVHelp::ContentsNode::kNoNode && help.GetContentsNode(offset, node)) {
        const char* title = help.GetString(node.mTitleIdx);
        const char* target = help.GetString(node.mTargetIdx);
        ImGuiTreeNodeFlags flags =
            ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick;
        if (depth == 0)
            flags |= ImGuiTreeNodeFlags_DefaultOpen;
        // NoTreePushOnOpen means a leaf pushes nothing, which is why TreePop below is called just
        // for nodes with children.
        if (!node.mbHasChildren)
            flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_Bullet | ImGuiTreeNodeFlags_NoTreePushOnOpen;
        if (*target && s_currentTopic >= 0 && help.FindTopicByFilename(target) == s_currentTopic)
            flags |= ImGuiTreeNodeFlags_Selected;
        // The offset tells nodes with equal titles apart; adding 1 keeps the id of offset 0 from
        // being a null pointer.
        const bool open = ImGui::TreeNodeEx((void*)(uintptr_t)(offset + 1), flags, "%s", title);
        // A click that opens or closes the node does not navigate, nor does one on a node without
        // a target.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen() && *target) {
            const int topic = help.FindTopicByFilename(target);
            if (topic >= 0) {
                s_pendingTopic = topic;
                s_pendingAnchor.clear();
            }
        }
        if (open && node.mbHasChildren) {
            // A node takes 8 bytes and its first child follows directly: the children of a node at
            // 16 begin at 24.
            RenderTocNode((uint16)(offset + 8), depth + 1);
            ImGui::TreePop();
        }
        offset = node.mNextSibling;
    }
}

void StepToNextMatch(const std::vector<sint32>& matches) {
    if (matches.empty())
        return;
    // The index is -1 before the first step and becomes 0; past the last match it wraps, so with 3
    // matches 2 is followed by 0.
    s_currentMatchIdx = s_currentMatchIdx < 0 || s_currentMatchIdx + 1 >= (int)matches.size() ? 0 : s_currentMatchIdx + 1;
    s_currentMatchBlock = matches[s_currentMatchIdx];
    ScrollTo(s_currentMatchBlock);
}

void RenderTopicPane(float height) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    ImGui::BeginChild("##content", ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (s_currentTopic < 0) {
        ImGui::TextDisabled("Select a topic from the table of contents.");
        s_stepPending = false;
        ImGui::EndChild();
        return;
    }
    const QVHelp::Topic& topic = help.GetTopics()[s_currentTopic];
    ImFont* font = ImGui::GetFont();
    const float scale = font->Scale;
    font->Scale *= 1.55f;
    ImGui::PushFont(font);
    ImGui::TextUnformatted(help.GetString(topic.mTitleIdx));
    // Restored before PopFont, which recomputes the size from the font's scale.
    font->Scale = scale;
    ImGui::PopFont();
    ImGui::Separator();
    ImGui::Spacing();

    QVHelp::RenderContext context;
    context.mFindText = s_lastFind;
    context.mCurrentMatchBlock = s_currentMatchBlock;
    QVHelp::RenderTopic(topic, context);

    // SetScrollY acts on the current window, so this comes before EndChild. The 8 pixels leave a
    // margin above the block. The count goes from 2 to 1 in the first frame, and the second ends
    // the request.
    if (s_pendingScrollBlock >= 0 && (size_t)s_pendingScrollBlock < context.mBlockPositions.size()) {
        ImGui::SetScrollY(std::max(context.mBlockPositions[s_pendingScrollBlock] - 8.0f, 0.0f));
        if (s_pendingScrollFrames-- <= 1)
            s_pendingScrollBlock = -1;
    }
    // Done after the scroll above, so the new request and its stronger highlight show from the
    // next frame on.
    if (s_stepPending) {
        s_stepPending = false;
        StepToNextMatch(context.mMatchBlocks);
    }
    if (!context.mPendingLink.empty())
        FollowLink(context.mPendingLink);
    ImGui::EndChild();
}

// Back (step -1) and Forward (+1): disabled at either end of the history.
void HistoryButton(const char* label, const char* tooltip, int step) {
    const int target = s_histIndex + step;
    // Fixed before the button is drawn: a click moves s_histIndex, and EndDisabled below must
    // still match BeginDisabled.
    const bool enabled = target >= 0 && target < (int)s_history.size();
    if (!enabled)
        ImGui::BeginDisabled();
    if (ImGui::Button(label) && enabled) {
        s_histIndex = target;
        const HistoryEntry entry = s_history[s_histIndex];
        DoNavigate(entry.mTopic, entry.mAnchor, false);
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tooltip);
    if (!enabled)
        ImGui::EndDisabled();
}

}  // namespace

void QVUIRenderHelpContents(QVUIState& state) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (!help.EnsureLoaded()) {
        ImGui::SetNextWindowSize(ImVec2(400, 100), ImGuiCond_FirstUseEver);
        if (ImGui::Begin(kHelpWindowTitle, &state.showHelpContents))
            ImGui::TextWrapped("Help data is unavailable in this build.");
        ImGui::End();
        return;
    }
    if (!s_initialized) {
        const int home = help.FindTopicByFilename("index.html");
        if (home >= 0)
            DoNavigate(home, std::string(), false);
        // The first entry is written directly, since DoNavigate was told not to record it. When
        // index.html exists, a topic requested before the first drawing becomes the second entry,
        // and Back leads to the index.
        s_history.assign(1, {s_currentTopic, std::string()});
        s_histIndex = 0;
        s_initialized = true;
    }
    if (s_pendingTopic >= 0) {
        const int topic = s_pendingTopic;
        const std::string anchor = s_pendingAnchor;
        s_pendingTopic = -1;
        s_pendingAnchor.clear();
        DoNavigate(topic, anchor, true);
    }
    ImGui::SetNextWindowSize(ImVec2(960, 720), ImGuiCond_FirstUseEver);
    const bool visible = ImGui::Begin(kHelpWindowTitle, &state.showHelpContents);
    if (visible) {
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
            state.showHelpContents = false;

        HistoryButton("\xE2\x97\x80##back", "Back", -1);
        ImGui::SameLine();
        HistoryButton("\xE2\x96\xB6##fwd", "Forward", 1);
        ImGui::SameLine();
        if (ImGui::Button("Home"))
            DoNavigate(help.FindTopicByFilename("index.html"), std::string(), true);
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(8.0f, 0.0f));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(220.0f);
        // True when the text was edited. The stepping starts over, because the old index counted
        // matches of the old text.
        if (ImGui::InputTextWithHint("##find", "Find in topic", s_findBuf, sizeof s_findBuf)) {
            s_lastFind = s_findBuf;
            s_currentMatchIdx = -1;
            s_currentMatchBlock = -1;
        }
        ImGui::SameLine();
        if (ImGui::Button("Next") && !s_lastFind.empty())
            s_stepPending = true;

        ImGui::Separator();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // Leaves 200 pixels for the topic pane, but the minimum of 120 wins in a narrow window:
        // with 280 available, the limit of 80 is raised to 120.
        if (s_sidebarWidth > avail.x - 200.0f || s_sidebarWidth < 120.0f)
            s_sidebarWidth = std::max(120.0f, std::min(s_sidebarWidth, avail.x - 200.0f));

        ImGui::BeginChild("##toc", ImVec2(s_sidebarWidth, avail.y), true);
        RenderTocNode(help.GetFirstContentsNode(), 0);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::Button("##split", ImVec2(6.0f, avail.y));
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemActive())
            s_sidebarWidth += ImGui::GetIO().MouseDelta.x;
        ImGui::SameLine();
        RenderTopicPane(avail.y);
    }
    ImGui::End();
}

// Records the request and leaves showHelpContents alone, so it does not open the window. A null or
// unknown file falls back to index.html.
void QVUIShowHelpTopic(const char* file, const char* anchor) {
    QVHelp::HelpData& help = QVHelp::GetHelpData();
    if (!help.EnsureLoaded())
        return;
    int topic = help.FindTopicByFilename(file ? file : "index.html");
    if (topic < 0)
        topic = help.FindTopicByFilename("index.html");
    if (topic < 0)
        return;
    s_pendingTopic = topic;
    s_pendingAnchor = anchor ? anchor : "";
}

// Call it while the display back end still exists, because textures are deleted here. Clearing
// s_initialized makes the next drawing start again at the index with a new history.
void QVUIHelpShutdown() {
    QVHelp::ReleaseAllImageTextures();
    s_history.clear();
    s_histIndex = 0;
    s_initialized = false;
    s_currentTopic = -1;
    s_pendingTopic = -1;
    s_pendingScrollBlock = -1;
    s_pendingAnchor.clear();
    s_findBuf[0] = 0;
    s_lastFind.clear();
    s_stepPending = false;
}

namespace qvuihelp {
int GetCurrentTopic() { return s_currentTopic; }
int GetHistorySize() { return (int)s_history.size(); }
int GetHistoryIndex() { return s_histIndex; }
// Gives -1 when no scroll is waiting.
int GetPendingScrollBlock() { return s_pendingScrollBlock; }
}  // namespace qvuihelp
