/*
 * Keeps a forest of split nodes and the windows docked in their leaves as two flat vectors, linked
 * by ids instead of pointers. Building calls (add, split, dock, remove) edit the vectors directly,
 * and layout then hands a rectangle down from the root and stores each visited node's share in it.
 * Saved text takes two steps: ReadLine gathers lines in pending lists, and Finish checks them as a
 * whole before it fills the tree. Pointers from GetNode last until nodes are added or erased, so
 * code that does either copies what it needs or looks the node up again.
 */
#include <frontend/debugger/docktree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace docktree {

// The finite test has to come first: strtof accepts "nan", and std::clamp would hand a NaN back
// unchanged. Finite values end in 0.05 to 0.95, so 0 becomes 0.05 and neither child of a loaded
// split loses its whole share.
float ClampRatio(float ratio) {
    if (!std::isfinite(ratio))
        return 0.5f;
    return std::clamp(ratio, 0.05f, 0.95f);
}

// Finds "key=" in a comma-separated line and reads a number after it.
bool Field(std::string_view line, std::string_view key, std::string& value) {
    size_t pos = 0;
    while (pos <= line.size()) {
        const size_t end = std::min(line.find(',', pos), line.size());
        const std::string_view item = line.substr(pos, end - pos);
        // The character after the key must be '=', so a longer field name that merely begins with
        // the key is not taken for it.
        if (item.size() > key.size() && item.substr(0, key.size()) == key && item[key.size()] == '=') {
            value.assign(item.substr(key.size() + 1));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// Base 0 lets a value be written as 0x hex or as decimal. Empty or overlong text, trailing
// characters and values above 32 bits fail, and value then keeps what it held.
bool FieldU32(std::string_view line, std::string_view key, uint32& value) {
    std::string text;
    if (!Field(line, key, text) || text.empty() || text.size() > 16)
        return false;
    char* end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFull)
        return false;
    value = (uint32)v;
    return true;
}

}  // namespace docktree

// A linear search that returns a pointer into mNodes. Id 0 stands for "none" (a root's parent, a
// leaf's children), so it is answered with null before the search.
QVDockNode* QVDockTree::GetNode(uint32 id) {
    if (!id)
        return nullptr;
    for (QVDockNode& n : mNodes)
        if (n.mId == id)
            return &n;
    return nullptr;
}

const QVDockNode* QVDockTree::GetNode(uint32 id) const { return const_cast<QVDockTree*>(this)->GetNode(id); }

void QVDockTree::RemoveChildren(uint32 id) {
    QVDockNode* node = GetNode(id);
    if (!node)
        return;
    // The ids are copied and the links cleared before the recursion, because erasing from mNodes
    // shifts its elements and node may then point at another one. A leaf passes two zeros, for
    // which the recursive call returns at once.
    const uint32 children[2] = {node->mChild[0], node->mChild[1]};
    node->mChild[0] = node->mChild[1] = 0;
    for (uint32 child : children) {
        RemoveChildren(child);
        std::erase_if(mWindows, [child](const WindowEntry& w) { return w.mNode == child; });
        std::erase_if(mNodes, [child](const QVDockNode& n) { return n.mId == child; });
    }
}

// Removes the subtree and then folds the parent: the surviving sibling's contents move up into the
// parent, whose id stays valid while the sibling's id disappears. Removing leaf A from a split of
// A and B leaves the parent as a leaf with B's windows.
void QVDockTree::RemoveNode(uint32 id) {
    QVDockNode* node = GetNode(id);
    if (!node)
        return;
    const uint32 parent = node->mParent;
    RemoveChildren(id);
    std::erase_if(mWindows, [id](const WindowEntry& w) { return w.mNode == id; });
    std::erase_if(mNodes, [id](const QVDockNode& n) { return n.mId == id; });
    // A split that lost a child takes its other child's place.
    if (QVDockNode* p = GetNode(parent)) {
        const uint32 other = p->mChild[0] == id ? p->mChild[1] : p->mChild[0];
        p->mChild[0] = p->mChild[1] = 0;
        if (QVDockNode* o = GetNode(other)) {
            // The sibling is copied before it is erased, and the parent is looked up again
            // afterwards, since the erase may have moved it within the vector.
            QVDockNode moved = *o;
            std::erase_if(mNodes, [other](const QVDockNode& n) { return n.mId == other; });
            p = GetNode(parent);
            p->mChild[0] = moved.mChild[0];
            p->mChild[1] = moved.mChild[1];
            p->mbSplitY = moved.mbSplitY;
            p->mRatio = moved.mRatio;
            p->mSelected = moved.mSelected;
            // Grandchildren and docked windows still name the erased sibling, so both are pointed
            // at the parent that took its place.
            for (uint32 c : moved.mChild)
                if (QVDockNode* cn = GetNode(c))
                    cn->mParent = parent;
            for (WindowEntry& w : mWindows)
                if (w.mNode == other)
                    w.mNode = parent;
        }
    }
}

// The new node keeps parent 0, which is what makes it a root.
void QVDockTree::AddDockSpace(uint32 id) {
    RemoveNode(id);
    QVDockNode node;
    node.mId = id;
    mNodes.push_back(node);
}

void QVDockTree::SetNodeSize(uint32 id, float w, float h) {
    if (QVDockNode* node = GetNode(id)) {
        node->mRect.mW = w;
        node->mRect.mH = h;
    }
}

// ratio is the share of the child on the direction's side, while mRatio belongs to the first
// child. Splitting to the Right at 0.25 therefore stores 0.75, and the first (left) child keeps
// the windows.
uint32 QVDockTree::SplitNode(uint32 id, QVDockDir dir, float ratio, uint32* atDir, uint32* opposite) {
    QVDockNode* node = GetNode(id);
    if (!node || node->IsSplit() || dir == QVDockDir::None)
        return 0;
    // Child ids follow from the parent's, so a layout built twice gets the same ids.
    uint32 ids[2];
    for (int slot = 0; slot < 2; ++slot) {
        uint32 h = id * 2654435761u + 0x9E3779B9u * (uint32)(slot + 1);
        // An id must not be 0, which would read as "no child", nor be in use. The first new id is
        // not in the tree yet while the second is chosen, so it is compared separately.
        while (!h || GetNode(h) || (slot == 1 && h == ids[0]))
            h = h * 2654435761u + 1;
        ids[slot] = h;
    }
    // Left and Up: the first child is on the direction's side.
    const bool first = dir == QVDockDir::Left || dir == QVDockDir::Up;
    node->mbSplitY = dir == QVDockDir::Up || dir == QVDockDir::Down;
    node->mRatio = first ? ratio : 1.0f - ratio;
    node->mChild[0] = ids[0];
    node->mChild[1] = ids[1];
    // Everything needed from node is read before the push_back below, which may reallocate mNodes
    // and leave the pointer dangling.
    const QVDockRect rect = node->mRect;
    const uint32 selected = node->mSelected;
    node->mSelected = 0;
    const uint32 keeper = first ? ids[1] : ids[0];
    for (int slot = 0; slot < 2; ++slot) {
        QVDockNode child;
        child.mId = ids[slot];
        child.mParent = id;
        child.mRect = rect;
        if (ids[slot] == keeper)
            child.mSelected = selected;
        mNodes.push_back(child);
    }
    for (WindowEntry& w : mWindows)
        if (w.mNode == id)
            w.mNode = keeper;
    const uint32 side = first ? ids[0] : ids[1];
    if (atDir)
        *atDir = side;
    if (opposite)
        *opposite = keeper;
    return side;
}

bool QVDockTree::DockWindow(uint32 window, uint32 node) {
    QVDockNode* leaf = GetNode(node);
    if (!leaf || leaf->IsSplit())
        return false;
    // Undocking first keeps a window to one entry in mWindows. The new entry goes to the end, so
    // the window becomes its leaf's last tab, and it is selected too.
    UndockWindow(window);
    mWindows.push_back({window, node});
    GetNode(node)->mSelected = window;
    return true;
}

// When the selected tab leaves, the first remaining window of the leaf in docking order is
// selected, or 0 if none is left. The emptied leaf itself stays in the tree.
void QVDockTree::UndockWindow(uint32 window) {
    for (auto it = mWindows.begin(); it != mWindows.end(); ++it) {
        if (it->mWindow != window)
            continue;
        const uint32 node = it->mNode;
        mWindows.erase(it);
        QVDockNode* leaf = GetNode(node);
        if (leaf && leaf->mSelected == window) {
            leaf->mSelected = 0;
            for (const WindowEntry& w : mWindows)
                if (w.mNode == node) {
                    leaf->mSelected = w.mWindow;
                    break;
                }
        }
        return;
    }
}

uint32 QVDockTree::GetWindowNode(uint32 window) const {
    for (const WindowEntry& w : mWindows)
        if (w.mWindow == window)
            return w.mNode;
    return 0;
}

// The result is a shared scratch vector in docking order. The next call overwrites it, so a caller
// that needs it longer must copy it.
const std::vector<uint32>& QVDockTree::GetLeafWindows(uint32 node) const {
    mLeafScratch.clear();
    for (const WindowEntry& w : mWindows)
        if (w.mNode == node)
            mLeafScratch.push_back(w.mWindow);
    return mLeafScratch;
}

void QVDockTree::Clear() {
    mNodes.clear();
    mWindows.clear();
}

// The first size is rounded to a whole number and the second takes the rest, so both plus the gap
// add up to total. For 205 at 0.25, 201 is shared out as 50 and 151. A total below the gap gives
// two zeros.
void QVDockTree::SplitSizes(float total, float ratio, float& first, float& second) {
    const float avail = std::max(0.0f, total - kGap);
    first = std::floor(avail * ratio + 0.5f);
    second = avail - first;
}

// Relies on the mbShown flags that MarkShown sets just before in Layout. With both sides shown, or
// both hidden, the space is split as usual.
void QVDockTree::LayoutNode(uint32 id, const QVDockRect& rect) {
    QVDockNode* node = GetNode(id);
    if (!node)
        return;
    node->mRect = rect;
    if (!node->IsSplit())
        return;
    const uint32 c0 = node->mChild[0], c1 = node->mChild[1];
    const QVDockNode* n0 = GetNode(c0);
    const QVDockNode* n1 = GetNode(c1);
    const bool shown0 = n0 && n0->mbShown, shown1 = n1 && n1->mbShown;
    if (shown0 != shown1) {
        // The empty side lends its space to the other for this frame.
        LayoutNode(shown0 ? c0 : c1, rect);
        // The hidden side still gets a rectangle, of size zero, so that no node under it keeps one
        // from an earlier frame.
        LayoutNode(shown0 ? c1 : c0, QVDockRect{rect.mX, rect.mY, 0, 0});
        return;
    }
    const bool y = node->mbSplitY;
    float a = 0, b = 0;
    SplitSizes(y ? rect.mH : rect.mW, node->mRatio, a, b);
    QVDockRect r0 = rect, r1 = rect;
    if (y) {
        r0.mH = a;
        // With x 10, width 204 and ratio 0.5 the first child is 100 wide, and the second runs from
        // 114 to 214, the parent's right edge.
        r1.mY = rect.mY + a + kGap;
        r1.mH = b;
    } else {
        r0.mW = a;
        r1.mX = rect.mX + a + kGap;
        r1.mW = b;
    }
    LayoutNode(c0, r0);
    LayoutNode(c1, r1);
}

bool QVDockTree::DragSplit(uint32 id, float firstSize) {
    QVDockNode* node = GetNode(id);
    if (!node || !node->IsSplit())
        return false;
    const float total = std::max(0.0f, (node->mbSplitY ? node->mRect.mH : node->mRect.mW) - kGap);
    // Below twice kMinSide the clamp's lower bound would exceed its upper one, so the ratio is
    // left alone. Otherwise, in a node 204 wide, a drag to 20 is held at 40 and stores 40 / 200 =
    // 0.2.
    if (total < 2 * kMinSide)
        return true;
    const float size = std::clamp(firstSize, kMinSide, total - kMinSide);
    node->mRatio = size / total;
    return true;
}

void QVDockTree::Write(std::string& out) const {
    char line[160];
    for (const QVDockNode& n : mNodes) {
        int slot = 0;
        if (const QVDockNode* p = GetNode(n.mParent))
            slot = p->mChild[1] == n.mId ? 1 : 0;
        snprintf(line, sizeof line, "Node=0x%08X,Parent=0x%08X,Slot=%d,Split=%c,Ratio=%.6f,Selected=0x%08X\n", n.mId,
                 n.mParent, slot, n.IsSplit() ? (n.mbSplitY ? 'Y' : 'X') : '-', (double)n.mRatio, n.mSelected);
        out += line;
    }
    for (const WindowEntry& w : mWindows) {
        snprintf(line, sizeof line, "Window=0x%08X,Node=0x%08X\n", w.mWindow, w.mNode);
        out += line;
    }
}

// Puts lines into the pending lists; the tree itself does not change until Finish. A ratio that
// can't be parsed becomes 0.5, while a fault in another required field rejects the line.
bool QVDockTree::ReadLine(std::string_view line) {
    using namespace docktree;
    uint32 id = 0, parent = 0, selected = 0;
    if (line.starts_with("Window=")) {
        uint32 node = 0;
        if (!FieldU32(line, "Window", id) || !FieldU32(line, "Node", node))
            return false;
        mPendingWindows.push_back({id, node});
        return true;
    }
    if (!line.starts_with("Node="))
        return false;
    std::string split, ratioText;
    uint32 slot = 0;
    if (!FieldU32(line, "Node", id) || !FieldU32(line, "Parent", parent) || !FieldU32(line, "Slot", slot) ||
        slot > 1 || !Field(line, "Split", split) || !FieldU32(line, "Selected", selected) ||
        !Field(line, "Ratio", ratioText) || (split != "X" && split != "Y" && split != "-"))
        return false;
    char* end = nullptr;
    float ratio = strtof(ratioText.c_str(), &end);
    if (end == ratioText.c_str() || *end)
        ratio = 0.5f;
    // The split's direction is kept in the children's count: a leaf's "-" reads as X with none.
    mPendingNodes.push_back({id, parent, selected, split == "Y", ClampRatio(ratio), (int)slot});
    // Bit 1 of mSlot marks a split and bit 0 stays the child slot, so 3 is a split node in its
    // parent's second slot.
    if (split != "-")
        mPendingNodes.back().mSlot |= 2;
    return true;
}

// The pending lists are emptied and the tree cleared before the first check, and nodes are added
// after the last one. A failure thus leaves an empty tree and nothing pending for the next read.
bool QVDockTree::Finish(std::string& error) {
    std::vector<PendingNode> nodes = std::move(mPendingNodes);
    std::vector<WindowEntry> windows = std::move(mPendingWindows);
    mPendingNodes.clear();
    mPendingWindows.clear();
    Clear();
    error.clear();
    std::unordered_map<uint32, size_t> index;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].mId || !index.emplace(nodes[i].mId, i).second) {
            error = "a node is listed twice";
            return false;
        }
    }
    std::vector<std::array<uint32, 2>> children(nodes.size(), {0u, 0u});
    for (const PendingNode& n : nodes) {
        if (!n.mParent)
            continue;
        auto it = index.find(n.mParent);
        if (it == index.end()) {
            error = "a node has an unknown parent";
            return false;
        }
        uint32& slot = children[it->second][n.mSlot & 1];
        // Refuses a second child for the same slot, and a parent that was written as a leaf.
        if (slot || !(nodes[it->second].mSlot & 2)) {
            error = "a split node has a wrong child";
            return false;
        }
        slot = n.mId;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        const bool split = nodes[i].mSlot & 2;
        if (split != (children[i][0] && children[i][1]) || (!split && (children[i][0] || children[i][1]))) {
            error = "a split node has a wrong child";
            return false;
        }
        // Every node reaches a dock space within as many steps as there are nodes.
        uint32 at = nodes[i].mParent;
        size_t steps = 0;
        while (at && steps <= nodes.size()) {
            // The parents were all found in index by the loop above, so this lookup adds no entry.
            at = nodes[index[at]].mParent;
            ++steps;
        }
        if (at) {
            error = "the nodes form a cycle";
            return false;
        }
    }
    std::unordered_set<uint32> docked;
    for (const WindowEntry& w : windows) {
        auto it = index.find(w.mNode);
        if (it == index.end() || (nodes[it->second].mSlot & 2)) {
            error = "a window is docked into no leaf";
            return false;
        }
        if (!docked.insert(w.mWindow).second) {
            error = "a window is docked twice";
            return false;
        }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        QVDockNode node;
        node.mId = nodes[i].mId;
        node.mParent = nodes[i].mParent;
        node.mChild[0] = children[i][0];
        node.mChild[1] = children[i][1];
        node.mbSplitY = nodes[i].mbSplitY;
        node.mRatio = nodes[i].mRatio;
        mNodes.push_back(node);
    }
    mWindows = std::move(windows);
    // mNodes was filled in the order of nodes, so i names the same node in both. A saved selection
    // counts if that window is docked in this leaf; otherwise the leaf's first window is taken, or
    // 0.
    for (size_t i = 0; i < nodes.size(); ++i) {
        QVDockNode& node = mNodes[i];
        const std::vector<uint32>& leaf = GetLeafWindows(node.mId);
        const uint32 want = nodes[i].mSelected;
        node.mSelected = std::find(leaf.begin(), leaf.end(), want) != leaf.end() ? want : (leaf.empty() ? 0 : leaf[0]);
    }
    return true;
}
