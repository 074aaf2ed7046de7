/*
 * Keeps a tree of list nodes whose positions are relative to their parents, so a change in one
 * node's height touches only later siblings and the chain of ancestors. Edits that change a height
 * pass one signed difference up through PropagateFrom, while Search and Unsearch recompute
 * positions from the leaves up. Lookups by line descend from the root using those numbers; the
 * visible-node functions follow the links and step over nodes a search has hidden. Discarded nodes
 * wait on a free list threaded through their sibling pointers until they are reused or Clear drops
 * the whole pool.
 */
#include <debugger/historytree.h>

#include <cstring>

QVHistoryTree::QVHistoryTree() { ResetRoot(); }

void QVHistoryTree::ResetRoot() {
    memset(&mRoot, 0, sizeof mRoot);
    mRoot.mNodeType = kQVHTNodeType_Label;
    mRoot.mpLabelText = "";
    // The root has to be expanded, because PropagateFrom stops at a collapsed parent and the total
    // height would no longer follow changes below.
    mRoot.mbExpanded = true;
    mRoot.mbVisible = true;
    mRoot.mVisibleLines = 1;
    mRoot.mHeight = 1;
}

void QVHistoryTree::Clear() {
    // The free list points into the allocator's memory, so it must be dropped along with it;
    // otherwise AllocNode would hand out released nodes.
    mpFreeList = nullptr;
    ResetRoot();
    mAllocator.Clear();
}

// A negative d works through unsigned wraparound: adding (uint32)-3 subtracts 3. Siblings are
// shifted before the parent is tested, so positions inside a collapsed parent stay current even
// though its height, and everything above it, is left alone.
void QVHistoryTree::PropagateFrom(QVHTNode* sibling, QVHTNode* parent, sint32 d) {
    for (;;) {
        for (; sibling; sibling = sibling->mpNextSibling)
            sibling->mRelYPos += (uint32)d;
        if (!parent || !parent->mbExpanded)
            return;
        parent->mHeight += (uint32)d;
        sibling = parent->mpNextSibling;
        parent = parent->mpParent;
    }
}

// Sets the links and the node's own position only. Later siblings keep their old positions and the
// parent its old height until the caller propagates the node's height.
void QVHistoryTree::Link(QVHTNode* parent, QVHTNode* after, QVHTNode* node) {
    node->mpParent = parent;
    node->mpPrevSibling = after;
    node->mpNextSibling = after ? after->mpNextSibling : parent->mpFirstChild;
    if (node->mpNextSibling)
        node->mpNextSibling->mpPrevSibling = node;
    else
        parent->mpLastChild = node;
    if (after)
        after->mpNextSibling = node;
    else
        parent->mpFirstChild = node;
    node->mRelYPos = after ? after->mRelYPos + after->mHeight : 0;
}

// A fresh node is zeroed, but a recycled one keeps its old contents apart from the previous link,
// so callers must set every field they depend on.
QVHTNode* QVHistoryTree::AllocNode() {
    if (QVHTNode* node = mpFreeList) {
        mpFreeList = node->mpNextSibling;
        node->mpPrevSibling = nullptr;
        return node;
    }
    auto* node = static_cast<QVHTNode*>(mAllocator.Allocate(sizeof(QVHTNode), alignof(QVHTNode)));
    memset(node, 0, sizeof *node);
    return node;
}

void QVHistoryTree::FreeNode(QVHTNode* node) {
    if (node == &mRoot)
        return;
    // A node on the free list points to itself as its previous sibling, a state no linked node
    // has; AllocNode clears it on reuse.
    node->mpPrevSibling = node;
    node->mpNextSibling = mpFreeList;
    mpFreeList = node;
}

void QVHistoryTree::FreeNodes(QVHTNode* node) {
    for (QVHTNode* child = node->mpFirstChild; child;) {
        // Read the sibling first: freeing the child reuses its next pointer for the free list.
        QVHTNode* next = child->mpNextSibling;
        FreeNodes(child);
        child = next;
    }
    FreeNode(node);
}

QVHTNode* QVHistoryTree::InsertNode(QVHTNode* parent, QVHTNode* after, uint32 value, QVHTNodeType type) {
    if (!parent)
        parent = &mRoot;
    QVHTNode* node = AllocNode();
    node->mNodeType = type;
    node->mbExpanded = false;
    node->mbFiltered = false;
    node->mbVisible = true;
    node->mVisibleLines = 1;
    node->mHeight = 1;
    node->mV.mValue1 = value;
    node->mV.mValue2 = 1;
    node->mpFirstChild = node->mpLastChild = nullptr;
    Link(parent, after, node);
    Propagate(node, 1);
    return node;
}

QVHTNode* QVHistoryTree::InsertLabelNode(QVHTNode* parent, QVHTNode* after, const char* text) {
    QVHTNode* node = InsertNode(parent, after, 0, kQVHTNodeType_Label);
    // The text pointer shares a union with the two values, so it replaces what InsertNode stored
    // there. The line count is unaffected, since it depends on the node type.
    node->mpLabelText = text;
    return node;
}

void QVHistoryTree::InsertNode(QVHTNode* parent, QVHTNode* after, QVHTNode* node) {
    Link(parent ? parent : &mRoot, after, node);
    Propagate(node, (sint32)node->mHeight);
}

void QVHistoryTree::RemoveNode(QVHTNode* node) {
    QVHTNode* parent = node->mpParent;
    // Must precede the unlinking, as it finds the later siblings and the parent through the node's
    // own links. The node keeps its height, which lets the InsertNode overload for existing nodes
    // put it back with its subtree.
    Propagate(node, -(sint32)node->mHeight);
    if (node->mpPrevSibling)
        node->mpPrevSibling->mpNextSibling = node->mpNextSibling;
    else
        parent->mpFirstChild = node->mpNextSibling;
    if (node->mpNextSibling)
        node->mpNextSibling->mpPrevSibling = node->mpPrevSibling;
    else
        parent->mpLastChild = node->mpPrevSibling;
    node->mpParent = node->mpPrevSibling = node->mpNextSibling = nullptr;
}

// The range must be siblings in order from first to last, and after must lie outside it, as must
// newParent. Closing the gap before reading the target's links and position keeps a move within
// the same parent correct.
void QVHistoryTree::SpliceNodes(QVHTNode* first, QVHTNode* last, QVHTNode* newParent, QVHTNode* after) {
    // Positions are contiguous, so the range's height comes from its ends: first at 4 and last at
    // 9 with height 2 give 7.
    const uint32 h = last->mRelYPos + last->mHeight - first->mRelYPos;
    QVHTNode* oldParent = first->mpParent;
    QVHTNode* before = first->mpPrevSibling;
    QVHTNode* beyond = last->mpNextSibling;
    if (before)
        before->mpNextSibling = beyond;
    else
        oldParent->mpFirstChild = beyond;
    if (beyond)
        beyond->mpPrevSibling = before;
    else
        oldParent->mpLastChild = before;
    PropagateFrom(beyond, oldParent, -(sint32)h);

    QVHTNode* next = after ? after->mpNextSibling : newParent->mpFirstChild;
    first->mpPrevSibling = after;
    last->mpNextSibling = next;
    if (after)
        after->mpNextSibling = first;
    else
        newParent->mpFirstChild = first;
    if (next)
        next->mpPrevSibling = last;
    else
        newParent->mpLastChild = last;
    uint32 y = after ? after->mRelYPos + after->mHeight : 0;
    for (QVHTNode* node = first;; node = node->mpNextSibling) {
        node->mpParent = newParent;
        node->mRelYPos = y;
        y += node->mHeight;
        if (node == last)
            break;
    }
    Propagate(last, (sint32)h);
}

// The offset should lie strictly between 0 and the count, or one part is left without lines. With
// first index 100, count 10, position 4 and offset 3, the node keeps 100 to 102 and the new one
// gets index 103, count 7, position 7. The heights still add up to 10, so nothing is propagated.
QVHTNode* QVHistoryTree::SplitInsnNode(QVHTNode* node, uint32 offset) {
    QVHTNode* rest = AllocNode();
    const uint32 count = node->mV.mValue2;
    rest->mRelYPos = node->mRelYPos + offset;
    rest->mV.mValue1 = node->mV.mValue1 + offset;
    rest->mV.mValue2 = rest->mHeight = rest->mVisibleLines = count - offset;
    rest->mbExpanded = false;
    rest->mbFiltered = false;
    rest->mbVisible = true;
    rest->mNodeType = kQVHTNodeType_Insn;
    rest->mpFirstChild = rest->mpLastChild = nullptr;
    rest->mpParent = node->mpParent;
    rest->mpPrevSibling = node;
    rest->mpNextSibling = node->mpNextSibling;
    if (node->mpNextSibling)
        node->mpNextSibling->mpPrevSibling = rest;
    else
        node->mpParent->mpLastChild = rest;
    node->mpNextSibling = rest;
    node->mV.mValue2 = node->mHeight = node->mVisibleLines = offset;
    return rest;
}

bool QVHistoryTree::ExpandNode(QVHTNode* node) {
    if (node->mbExpanded || !node->mpFirstChild)
        return false;
    node->mbExpanded = true;
    // The last child's end gives the total height of the children without a walk, because their
    // positions were maintained while the node was collapsed. The 1 is the header line.
    const uint32 height = 1 + node->mpLastChild->mRelYPos + node->mpLastChild->mHeight;
    const uint32 old = node->mHeight;
    node->mHeight = height;
    Propagate(node, (sint32)(height - old));
    return true;
}

void QVHistoryTree::CollapseNode(QVHTNode* node) {
    if (!node->mbExpanded)
        return;
    node->mbExpanded = false;
    const uint32 old = node->mHeight;
    node->mHeight = 1;
    Propagate(node, (sint32)(1 - old));
}

QVHTNode* QVHistoryTree::GetFrontNode() const {
    QVHTNode* node = mRoot.mpFirstChild;
    while (node && node->mpFirstChild)
        node = node->mpFirstChild;
    return node;
}

QVHTNode* QVHistoryTree::GetBackNode() const {
    QVHTNode* node = mRoot.mpLastChild;
    while (node && node->mpLastChild)
        node = node->mpLastChild;
    return node;
}

QVHTNode* QVHistoryTree::GetNextNode(QVHTNode* node) const {
    for (; node && node != &mRoot; node = node->mpParent) {
        if (node->mpNextSibling)
            return node->mpNextSibling;
    }
    return nullptr;
}

uint32 QVHistoryTree::GetNodeYPos(const QVHTNode* node) const {
    uint32 y = node->mRelYPos;
    // Each ancestor adds its position plus its header line: position 2 under a top-level node at 5
    // gives 5 + 1 + 2 = 8. The result is a real list line only when all ancestors are expanded.
    for (const QVHTNode* p = node->mpParent; p && p != &mRoot; p = p->mpParent)
        y += p->mRelYPos + 1;
    return y;
}

QVHTLineIterator QVHistoryTree::GetLineFromPos(uint32 y) const {
    QVHTNode* node = mRoot.mpFirstChild;
    while (node) {
        if (y < node->mRelYPos)
            break;
        const uint32 offset = y - node->mRelYPos;
        if (node->mbVisible && offset < node->mHeight) {
            if (offset < node->mVisibleLines)
                return {node, offset};
            y = offset - node->mVisibleLines;
            node = node->mpFirstChild;
        } else {
            node = node->mpNextSibling;
        }
    }
    return {nullptr, 0};
}

QVHTNode* QVHistoryTree::GetNextVisibleNode(QVHTNode* node) const {
    while (node) {
        QVHTNode* candidate = nullptr;
        if (node->mbExpanded && node->mpFirstChild) {
            candidate = node->mpFirstChild;
        } else {
            for (QVHTNode* n = node; n && n != &mRoot; n = n->mpParent) {
                if (n->mpNextSibling) {
                    candidate = n->mpNextSibling;
                    break;
                }
            }
        }
        if (!candidate || candidate->mbVisible)
            return candidate;
        // A hidden candidate is not returned, but the walk continues from it, so visible nodes
        // further on are still found.
        node = candidate;
    }
    return nullptr;
}

QVHTNode* QVHistoryTree::GetPrevVisibleNode(QVHTNode* node) const {
    while (node) {
        QVHTNode* candidate;
        if (node->mpPrevSibling) {
            candidate = node->mpPrevSibling;
            // The line before a sibling's successor is the end of that sibling's subtree, hence
            // the descent through last children. Without a previous sibling, the parent's header
            // comes directly before.
            while (candidate->mbExpanded && candidate->mbVisible && candidate->mpLastChild)
                candidate = candidate->mpLastChild;
        } else {
            candidate = node->mpParent;
            if (!candidate || candidate == &mRoot)
                return nullptr;
        }
        if (candidate->mbVisible)
            return candidate;
        node = candidate;
    }
    return nullptr;
}

QVHTLineIterator QVHistoryTree::GetNextVisibleLine(const QVHTLineIterator& it) const {
    if (!it.mpNode)
        return {nullptr, 0};
    if (it.mLine + 1 < it.mpNode->mVisibleLines)
        return {it.mpNode, it.mLine + 1};
    return {GetNextVisibleNode(it.mpNode), 0};
}

QVHTLineIterator QVHistoryTree::GetPrevVisibleLine(const QVHTLineIterator& it) const {
    if (!it.mpNode)
        return {nullptr, 0};
    if (it.mLine > 0)
        return {it.mpNode, it.mLine - 1};
    QVHTNode* prev = GetPrevVisibleNode(it.mpNode);
    if (!prev)
        return {nullptr, 0};
    return {prev, prev->mVisibleLines ? prev->mVisibleLines - 1 : 0};
}

QVHTLineIterator QVHistoryTree::GetNearestVisibleLine(const QVHTLineIterator& it) const {
    QVHTNode* node = it.mpNode;
    if (!node)
        return {nullptr, it.mLine};
    // The loop runs on to the root, so this ends up as the outermost collapsed ancestor. Stopping
    // at the nearest one could yield a node that is itself hidden.
    QVHTNode* collapsed = nullptr;
    for (QVHTNode* p = node->mpParent; p; p = p->mpParent) {
        if (!p->mbExpanded)
            collapsed = p;
    }
    if (collapsed) {
        if (collapsed->mVisibleLines > 1)
            return {collapsed, 1};
        return {GetNextVisibleNode(collapsed), 0};
    }
    if (node->mbVisible)
        return it;
    if (it.mLine + 1 < node->mVisibleLines)
        return {node, it.mLine + 1};
    return {GetNextVisibleNode(node), 0};
}

// Returns the lines left in this sibling list. A node with matching descendants stays as a
// one-line header without consulting the predicate; otherwise the predicate decides.
uint32 QVHistoryTree::SearchList(QVHTNode* first, const kqfunction<uint32(const QVHTNode&)>& predicate) {
    uint32 sum = 0;
    for (QVHTNode* node = first; node; node = node->mpNextSibling) {
        node->mbExpanded = true;
        node->mbFiltered = false;
        const uint32 childLines = node->mpFirstChild ? SearchList(node->mpFirstChild, predicate) : 0;
        uint32 matched;
        if (childLines) {
            matched = 1;
            node->mHeight = 1 + childLines;
        } else {
            const uint32 full = node->GetFullLineCount();
            // Restores the unfiltered count before the predicate sees the node, so an earlier
            // search does not narrow this one.
            node->mVisibleLines = full;
            matched = predicate(*node);
            if (matched > full)
                matched = full;
            // For 10 instructions, 4 matches leave 4 lines and set the flag; 10 matches leave it
            // clear; 0 gives height 0, so the next sibling shares this position.
            node->mbFiltered = matched > 0 && matched < full;
            node->mHeight = matched;
        }
        node->mVisibleLines = matched;
        node->mbVisible = matched != 0;
        node->mRelYPos = sum;
        sum += node->mHeight;
    }
    return sum;
}

void QVHistoryTree::Search(const kqfunction<uint32(const QVHTNode&)>& predicate) {
    if (mRoot.mpFirstChild)
        mRoot.mHeight = 1 + SearchList(mRoot.mpFirstChild, predicate);
}

uint32 QVHistoryTree::UnsearchList(QVHTNode* first) {
    uint32 sum = 0;
    for (QVHTNode* node = first; node; node = node->mpNextSibling) {
        node->mbExpanded = false;
        // The returned sum is not needed, since this node ends up collapsed, but the call must
        // still rebuild the children's positions for a later ExpandNode.
        UnsearchList(node->mpFirstChild);
        node->mVisibleLines = node->mHeight = node->GetFullLineCount();
        node->mRelYPos = sum;
        node->mbFiltered = false;
        node->mbVisible = true;
        sum += node->mHeight;
    }
    return sum;
}

void QVHistoryTree::Unsearch() { mRoot.mHeight = 1 + UnsearchList(mRoot.mpFirstChild); }

bool QVHistoryTree::VerifyNode(const QVHTNode* node, uint32 relYPos) const {
    if (node->mRelYPos != relYPos)
        return false;
    uint32 y = 0;
    // Children of collapsed nodes are checked too, because their positions must already be right
    // when the node is expanded; only the height test below leaves them out.
    for (const QVHTNode* child = node->mpFirstChild; child; child = child->mpNextSibling) {
        if (child->mpParent != node || (child->mpNextSibling && child->mpNextSibling->mpPrevSibling != child) ||
            (!child->mpNextSibling && node->mpLastChild != child) || !VerifyNode(child, y))
            return false;
        y += child->mHeight;
    }
    if (node->mpFirstChild && node->mpFirstChild->mpPrevSibling)
        return false;
    return node->mHeight == node->mVisibleLines + (node->mbExpanded ? y : 0);
}

bool QVHistoryTree::Verify() const {
    uint32 y = 0;
    for (const QVHTNode* child = mRoot.mpFirstChild; child; child = child->mpNextSibling) {
        if (child->mpParent != &mRoot || !VerifyNode(child, y))
            return false;
        y += child->mHeight;
    }
    return mRoot.mHeight == 1 + y;
}
