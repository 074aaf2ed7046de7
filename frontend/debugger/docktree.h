// The split tree behind the debugger's docked windows: a dock space is a root node; a node is
// either split in two along one axis at a ratio, or a leaf that holds windows (by their ImGui id)
// shown as tabs. The tree lays itself out for a rectangle and reads and writes itself as the
// lines of its section in the UI's layout file. Nothing here needs ImGui: dockimgui.cpp puts the
// tree on the screen.
#pragma once

#include <base/types.h>

#include <string>
#include <string_view>
#include <vector>

// ImGui's direction codes, by value.
enum class QVDockDir : int { None = -1, Left = 0, Right = 1, Up = 2, Down = 3 };

struct QVDockRect {
    float mX = 0, mY = 0, mW = 0, mH = 0;
};

struct QVDockNode {
    uint32 mId = 0;
    uint32 mParent = 0;  // 0: a dock space
    uint32 mChild[2] = {0, 0};
    bool mbSplitY = false;   // children above and below each other, else side by side
    float mRatio = 0.5f;     // the first child's share of the split node
    uint32 mSelected = 0;    // the leaf's selected tab
    QVDockRect mRect;        // from the last layout
    bool mbShown = false;    // from the last layout: the node has a shown window under it

    bool IsSplit() const { return mChild[0] != 0; }
};

class QVDockTree {
public:
    // Gap between the two children of a split: the splitter the user drags.
    static constexpr float kGap = 4.0f;
    // Neither side of a dragged splitter gets smaller than this.
    static constexpr float kMinSide = 40.0f;

    QVDockNode* GetNode(uint32 id);
    const QVDockNode* GetNode(uint32 id) const;
    // Removes the node, everything under it and the windows docked there.
    void RemoveNode(uint32 id);
    // Adds an empty dock space (a root leaf); an existing node of that id is removed first.
    void AddDockSpace(uint32 id);
    void SetNodeSize(uint32 id, float w, float h);
    // Splits a leaf: its windows move to the child opposite the direction. Returns the id of the
    // child on the direction's side (0 when the node is unknown or split); opposite gets the other.
    uint32 SplitNode(uint32 id, QVDockDir dir, float ratio, uint32* atDir, uint32* opposite);
    // Docks a window into a leaf (undocked from where it was). False for an unknown or split node.
    bool DockWindow(uint32 window, uint32 node);
    void UndockWindow(uint32 window);
    // The leaf a window is docked in, 0 when floating.
    uint32 GetWindowNode(uint32 window) const;
    const std::vector<uint32>& GetLeafWindows(uint32 node) const;
    void Clear();
    bool Empty() const { return mNodes.empty(); }
    const std::vector<QVDockNode>& Nodes() const { return mNodes; }

    // Lays out the dock space in a rectangle. shown(window) answers whether a window is shown:
    // a node without a shown window lends its whole space to its sibling.
    template <class Shown>
    void Layout(uint32 root, const QVDockRect& rect, Shown&& shown) {
        MarkShown(root, shown);
        LayoutNode(root, rect);
    }
    // The sizes of the two children of a split along its axis (before the gap is taken).
    static void SplitSizes(float total, float ratio, float& first, float& second);
    // Moves a split's ratio so that its first child is firstSize long, keeping each side at
    // least kMinSide; false when the node is no split.
    bool DragSplit(uint32 id, float firstSize);

    // The layout file's section: one line per node and per docked window.
    void Write(std::string& out) const;
    // Reads the section's lines; unknown lines are skipped. On a bad tree (unknown parent, a
    // cycle, a window docked twice or into a split node) the tree is left empty and error says
    // why.
    bool ReadLine(std::string_view line);
    bool Finish(std::string& error);

private:
    struct WindowEntry {
        uint32 mWindow;
        uint32 mNode;
    };
    struct PendingNode {
        uint32 mId, mParent, mSelected;
        bool mbSplitY;
        float mRatio;
        int mSlot;  // 0 or 1: the child slot under the parent
    };

    template <class Shown>
    bool MarkShown(uint32 id, Shown& shown) {
        QVDockNode* node = GetNode(id);
        if (!node)
            return false;
        bool any = false;
        if (node->IsSplit()) {
            const bool a = MarkShown(node->mChild[0], shown);
            const bool b = MarkShown(node->mChild[1], shown);
            any = a || b;
        } else {
            for (const WindowEntry& w : mWindows)
                if (w.mNode == id && shown(w.mWindow))
                    any = true;
        }
        GetNode(id)->mbShown = any;
        return any;
    }
    void LayoutNode(uint32 id, const QVDockRect& rect);
    void RemoveChildren(uint32 id);

    std::vector<QVDockNode> mNodes;
    std::vector<WindowEntry> mWindows;
    std::vector<PendingNode> mPendingNodes;
    std::vector<WindowEntry> mPendingWindows;
    mutable std::vector<uint32> mLeafScratch;
};
