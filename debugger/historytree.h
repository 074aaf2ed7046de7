// The model of the history pane: a tree of nodes, each showing one or more lines of a long list
// in which subroutine calls, interrupts and repeated loops can be folded away. The tree keeps,
// incrementally, the bookkeeping that converts between a line's position in the visible list
// and the node and line it belongs to:
//   - a node's relative line is the sum of its previous siblings' heights;
//   - an expanded node's height is its own visible lines plus its children's heights, a
//     collapsed node's height its own visible lines;
//   - the root's height is 1 plus its children's heights (its own line is not in the list).
// The list shows a node's own lines, then, when it is expanded, its children in order. A node
// with children shows one own line (its header). Nodes come from a block allocator and a free
// list; Clear releases them all at once.
#pragma once

#include <base/allocator.h>
#include <base/function.h>
#include <base/types.h>

enum QVHTNodeType : uint8 {
    kQVHTNodeType_Insn = 0,       // one line per instruction: first history index, count
    kQVHTNodeType_Line = 1,       // the pane's own lines; never made here
    kQVHTNodeType_Repeat = 2,     // one line: iterations, instructions per iteration
    kQVHTNodeType_Interrupt = 3,  // one line: the handler's first history index, 1
    kQVHTNodeType_Label = 4,      // one line: the text
};

struct QVHTNode {
    uint32 mRelYPos;
    uint32 mHeight;
    bool mbExpanded;
    bool mbFiltered;  // a search matched some but not all of the node's instruction lines
    bool mbVisible;   // false when a search matched nothing here nor below
    QVHTNodeType mNodeType;
    uint32 mVisibleLines;
    QVHTNode* mpParent;
    QVHTNode* mpPrevSibling;
    QVHTNode* mpNextSibling;
    QVHTNode* mpFirstChild;
    QVHTNode* mpLastChild;
    union {
        struct {
            uint32 mValue1;
            uint32 mValue2;
        } mV;
        const char* mpLabelText;
    };

    // Instruction nodes.
    uint32 GetInsnIndex() const { return mV.mValue1; }
    uint32 GetInsnCount() const { return mV.mValue2; }
    // Repeat nodes.
    uint32 GetIterations() const { return mV.mValue1; }
    uint32 GetInsnsPerIteration() const { return mV.mValue2; }
    // The lines the node has without a search: its instructions, or one.
    uint32 GetFullLineCount() const { return mNodeType == kQVHTNodeType_Insn ? mV.mValue2 : 1; }
};

// A line: one of a node's own lines; a null node is none.
struct QVHTLineIterator {
    QVHTNode* mpNode;
    uint32 mLine;

    bool operator==(const QVHTLineIterator&) const = default;
};

class QVHistoryTree {
public:
    QVHistoryTree();
    ~QVHistoryTree() = default;

    QVHistoryTree(const QVHistoryTree&) = delete;
    QVHistoryTree& operator=(const QVHistoryTree&) = delete;

    // Empties the tree; every node becomes invalid.
    void Clear();

    QVHTNode* GetRootNode() { return &mRoot; }
    const QVHTNode* GetRootNode() const { return &mRoot; }

    // ---- creation and rearrangement (the builder) -----------------------------------------------
    // A new node: collapsed, unfiltered, visible, one line, first value = value, second = 1;
    // parent null is the root; after null inserts it as the first child.
    QVHTNode* InsertNode(QVHTNode* parent, QVHTNode* after, uint32 value, QVHTNodeType type);
    // A label; the text is not copied and must outlive the tree.
    QVHTNode* InsertLabelNode(QVHTNode* parent, QVHTNode* after, const char* text);
    // Links an unlinked node with its current height.
    void InsertNode(QVHTNode* parent, QVHTNode* after, QVHTNode* node);
    QVHTNode* AllocNode();
    void FreeNode(QVHTNode* node);
    // A whole subtree, children first.
    void FreeNodes(QVHTNode* node);
    // Unlinks a node and its subtree, without freeing them.
    void RemoveNode(QVHTNode* node);
    // Moves the siblings first .. last under newParent, after `after` (null: at the front).
    void SpliceNodes(QVHTNode* first, QVHTNode* last, QVHTNode* newParent, QVHTNode* after);
    // Splits an instruction node without children or filter after offset instructions; the new
    // node holds the rest and follows it. No line moves.
    QVHTNode* SplitInsnNode(QVHTNode* node, uint32 offset);
    // Accounts for n lines added to or removed from the node, whose own height the caller has
    // already changed.
    void MoveNodesDownAfter(QVHTNode* node, uint32 n) { Propagate(node, (sint32)n); }
    void MoveNodesUpAfter(QVHTNode* node, uint32 n) { Propagate(node, -(sint32)n); }

    // ---- expanding and collapsing (the pane) ----------------------------------------------------
    // False, changing nothing, when already expanded or without children.
    bool ExpandNode(QVHTNode* node);
    void CollapseNode(QVHTNode* node);

    // ---- navigation ------------------------------------------------------------------------------
    // The first (last) top-level node followed down through first (last) children; null when
    // the tree is empty.
    QVHTNode* GetFrontNode() const;
    QVHTNode* GetBackNode() const;
    // The next sibling, else the nearest ancestor's; children are not entered.
    QVHTNode* GetNextNode(QVHTNode* node) const;
    uint32 GetNodeYPos(const QVHTNode* node) const;
    uint32 GetLineYPos(const QVHTLineIterator& it) const { return GetNodeYPos(it.mpNode) + it.mLine; }
    // {null, 0} when there is no line there.
    QVHTLineIterator GetLineFromPos(uint32 y) const;
    bool IsLineVisible(const QVHTLineIterator& it) const { return it.mpNode->mbVisible; }
    QVHTNode* GetPrevVisibleNode(QVHTNode* node) const;
    QVHTNode* GetNextVisibleNode(QVHTNode* node) const;
    QVHTLineIterator GetPrevVisibleLine(const QVHTLineIterator& it) const;
    QVHTLineIterator GetNextVisibleLine(const QVHTLineIterator& it) const;
    QVHTLineIterator GetNearestVisibleLine(const QVHTLineIterator& it) const;

    // ---- searching -----------------------------------------------------------------------------
    // Filters the whole tree: the predicate answers how many of a node's own lines match.
    // Every node ends up expanded.
    void Search(const kqfunction<uint32(const QVHTNode&)>& predicate);
    // Removes the filter; every node ends up collapsed and visible.
    void Unsearch();

    // Checks the position bookkeeping of the whole tree (of one node's subtree, whose relative
    // line must be relYPos): false at the first node that breaks it.
    bool Verify() const;
    bool VerifyNode(const QVHTNode* node, uint32 relYPos) const;

private:
    // Adds d to the relative line of every sibling after the node, then to the parent's height
    // when the parent is expanded, and on upwards; stops at a collapsed ancestor.
    void Propagate(QVHTNode* node, sint32 d) { PropagateFrom(node->mpNextSibling, node->mpParent, d); }
    void PropagateFrom(QVHTNode* firstLaterSibling, QVHTNode* parent, sint32 d);
    void Link(QVHTNode* parent, QVHTNode* after, QVHTNode* node);
    uint32 SearchList(QVHTNode* first, const kqfunction<uint32(const QVHTNode&)>& predicate);
    uint32 UnsearchList(QVHTNode* first);
    void ResetRoot();

    QVHTNode* mpFreeList = nullptr;
    QVHTNode mRoot;
    KQLinearAllocator mAllocator{0xFF80};
};
