// The history pane's tree: its position bookkeeping after every kind of change, navigation over
// visible lines, searching, and a property test of random operations against the invariants
// recomputed from scratch.
#include <debugger/historytree.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace historytree_test {

// The invariants, recomputed from the links alone: relative lines are running sums of heights,
// heights are own lines plus (when expanded) the children's.
uint32 CheckSubtree(const QVHTNode* node, std::string& problem) {
    uint32 y = 0;
    for (const QVHTNode* child = node->mpFirstChild; child; child = child->mpNextSibling) {
        if (child->mpParent != node)
            problem = "parent link";
        if (child->mRelYPos != y)
            problem = "relative line";
        // Only a child without a successor is compared with mpLastChild, so a chain that ends too
        // early or runs on too far shows up here.
        if (!child->mpNextSibling && node->mpLastChild != child)
            problem = "last child";
        if (child->mpNextSibling && child->mpNextSibling->mpPrevSibling != child)
            problem = "sibling links";
        // The recursion enters collapsed children too, because their subtrees must stay consistent
        // for a later expand. Its result is dropped: the child's own height is compared in
        // Invariants.
        CheckSubtree(child, problem);
        y += child->mHeight;
    }
    return y;
}

// Returns an empty string when everything holds, so a failed EXPECT_EQ prints which rule broke.
// Later findings overwrite earlier ones, so with several problems just the last is named.
std::string Invariants(const QVHistoryTree& tree) {
    std::string problem;
    const QVHTNode* root = tree.GetRootNode();
    const uint32 children = CheckSubtree(root, problem);
    if (root->mHeight != 1 + children)
        problem = "root height";
    // Heights, bottom up.
    std::vector<const QVHTNode*> stack{root};
    while (!stack.empty()) {
        const QVHTNode* node = stack.back();
        stack.pop_back();
        // Sums the stored heights of the direct children, so the order of the visits does not
        // matter. A one-line node with three one-line children must have height 1 collapsed and 4
        // expanded.
        uint32 sum = 0;
        for (const QVHTNode* child = node->mpFirstChild; child; child = child->mpNextSibling) {
            sum += child->mHeight;
            stack.push_back(child);
        }
        if (node != root && node->mHeight != node->mVisibleLines + (node->mbExpanded ? sum : 0))
            problem = "height";
    }
    // The tree's own check runs last and only if the walk found nothing, so its general message
    // does not hide a more specific one.
    if (problem.empty() && !tree.Verify())
        problem = "Verify";
    return problem;
}

// The whole list, line by line, as {node, line}, walking the structure rather than positions.
void Flatten(const QVHTNode* node, std::vector<QVHTLineIterator>& out) {
    // A node's own lines come before its children's. An invisible node is skipped with its whole
    // subtree, and a collapsed one contributes only its own lines. No stored position or height is
    // read, so the result can serve as an independent reference for them.
    for (QVHTNode* child = node->mpFirstChild; child; child = child->mpNextSibling) {
        if (!child->mbVisible)
            continue;
        for (uint32 line = 0; line < child->mVisibleLines; ++line)
            out.push_back({child, line});
        if (child->mbExpanded)
            Flatten(child, out);
    }
}

// Appends an instruction run as the last child of parent, where null stands for the root. The
// count must be at least 1, since count - 1 is unsigned.
QVHTNode* Insn(QVHistoryTree& tree, QVHTNode* parent, uint32 first, uint32 count) {
    QVHTNode* node = tree.InsertNode(parent, parent ? parent->mpLastChild : tree.GetRootNode()->mpLastChild, first,
                                     kQVHTNodeType_Insn);
    // InsertNode links the node with a height of one line. The instruction count, own lines and
    // height are then widened together by hand, and MoveNodesDownAfter passes on the remaining
    // count - 1 lines to later siblings and to the heights above.
    node->mV.mValue2 = node->mVisibleLines = node->mHeight = count;
    tree.MoveNodesDownAfter(node, count - 1);
    return node;
}

TEST(HistoryTree, EmptyTree) {
    QVHistoryTree tree;
    EXPECT_EQ(tree.GetFrontNode(), nullptr);
    EXPECT_EQ(tree.GetBackNode(), nullptr);
    EXPECT_EQ(tree.GetLineFromPos(0), (QVHTLineIterator{nullptr, 0}));
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u);
    // A null node has no line to look for, so the iterator comes back unchanged, line number
    // included, whereas GetNextVisibleLine below resets the line to 0.
    EXPECT_EQ(tree.GetNearestVisibleLine({nullptr, 7}), (QVHTLineIterator{nullptr, 7}));
    EXPECT_EQ(tree.GetNextVisibleLine({nullptr, 3}), (QVHTLineIterator{nullptr, 0}));
    tree.Search([](const QVHTNode&) { return 1u; });
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u);
}

TEST(HistoryTree, PositionsOfOneInstructionRun) {
    QVHistoryTree tree;
    QVHTNode* node = Insn(tree, nullptr, 100, 5);
    EXPECT_EQ(Invariants(tree), "");
    for (uint32 y = 0; y < 5; ++y) {
        EXPECT_EQ(tree.GetLineFromPos(y), (QVHTLineIterator{node, y}));
        EXPECT_EQ(tree.GetLineYPos({node, y}), y);
    }
    EXPECT_EQ(tree.GetLineFromPos(5), (QVHTLineIterator{nullptr, 0}));
    EXPECT_EQ(tree.GetFrontNode(), node);
    EXPECT_EQ(tree.GetBackNode(), node);
}

TEST(HistoryTree, ExpandAndCollapseMoveTheFollowingNodes) {
    QVHistoryTree tree;
    QVHTNode* head = tree.InsertNode(nullptr, nullptr, 0, kQVHTNodeType_Insn);
    QVHTNode* next = tree.InsertNode(nullptr, head, 10, kQVHTNodeType_Insn);
    QVHTNode* children[3];
    // A null predecessor inserts at the front, so each later child names the one before it to keep
    // the order. The head is still collapsed, so the three insertions must not change its height
    // or move the next node.
    for (uint32 i = 0; i < 3; ++i)
        children[i] = tree.InsertNode(head, i ? children[i - 1] : nullptr, 1 + i, kQVHTNodeType_Insn);
    EXPECT_EQ(head->mHeight, 1u);
    EXPECT_EQ(next->mRelYPos, 1u);
    EXPECT_EQ(Invariants(tree), "");

    EXPECT_FALSE(tree.ExpandNode(next));  // no children
    EXPECT_TRUE(tree.ExpandNode(head));
    EXPECT_FALSE(tree.ExpandNode(head));  // already expanded
    EXPECT_EQ(head->mHeight, 4u);
    EXPECT_EQ(next->mRelYPos, 4u);
    EXPECT_EQ(tree.GetLineFromPos(2), (QVHTLineIterator{children[1], 0}));
    EXPECT_EQ(tree.GetNodeYPos(children[2]), 3u);
    // The front node is the first child, not the head, although the head's own line is above it.
    EXPECT_EQ(tree.GetFrontNode(), children[0]);
    EXPECT_EQ(Invariants(tree), "");

    tree.CollapseNode(head);
    // Collapsing twice must not take the children's three lines off a second time.
    tree.CollapseNode(head);
    EXPECT_EQ(head->mHeight, 1u);
    EXPECT_EQ(next->mRelYPos, 1u);
    EXPECT_EQ(Invariants(tree), "");
}

TEST(HistoryTree, VisibleLineNavigation) {
    QVHistoryTree tree;
    QVHTNode* top = tree.InsertNode(nullptr, nullptr, 0, kQVHTNodeType_Insn);
    QVHTNode* child = Insn(tree, top, 1, 3);
    QVHTNode* after = tree.InsertNode(nullptr, top, 4, kQVHTNodeType_Insn);
    tree.ExpandNode(top);
    EXPECT_EQ(tree.GetPrevVisibleLine({child, 0}), (QVHTLineIterator{top, 0}));
    EXPECT_EQ(tree.GetPrevVisibleLine({top, 0}), (QVHTLineIterator{nullptr, 0}));
    // Stepping back from a node enters the expanded subtree before it at its last line, not at the
    // header.
    EXPECT_EQ(tree.GetPrevVisibleLine({after, 0}), (QVHTLineIterator{child, 2}));
    EXPECT_EQ(tree.GetNextVisibleLine({top, 0}), (QVHTLineIterator{child, 0}));
    EXPECT_EQ(tree.GetNextVisibleLine({child, 2}), (QVHTLineIterator{after, 0}));
    EXPECT_EQ(tree.GetNextVisibleLine({after, 0}), (QVHTLineIterator{nullptr, 0}));
    EXPECT_EQ(tree.GetNextNode(child), after);
    EXPECT_EQ(tree.GetNextNode(after), nullptr);

    // A line inside a collapsed node: the node's second own line when it has several, else
    // the next visible node.
    tree.CollapseNode(top);
    EXPECT_EQ(tree.GetNearestVisibleLine({child, 1}), (QVHTLineIterator{after, 0}));
    // Set directly without adjusting the height, so positions are not valid until it is put back
    // to 1 below; only GetNearestVisibleLine is called in between.
    top->mVisibleLines = 2;  // a node of the pane's own with two lines
    EXPECT_EQ(tree.GetNearestVisibleLine({child, 1}), (QVHTLineIterator{top, 1}));
    top->mVisibleLines = 1;
    EXPECT_EQ(tree.GetNearestVisibleLine({after, 0}), (QVHTLineIterator{after, 0}));
    // An invisible node: its next line, else the next visible node.
    tree.ExpandNode(top);
    // Only the flag changes here and the heights keep counting the child, so the checks that
    // follow use navigation alone and no positions.
    child->mbVisible = false;
    EXPECT_EQ(tree.GetNearestVisibleLine({child, 0}), (QVHTLineIterator{child, 1}));
    EXPECT_EQ(tree.GetNearestVisibleLine({child, 2}), (QVHTLineIterator{after, 0}));
    EXPECT_EQ(tree.GetNextVisibleNode(top), after);
    EXPECT_EQ(tree.GetPrevVisibleNode(after), top);
}

TEST(HistoryTree, SearchFiltersAndUnsearchRestores) {
    QVHistoryTree tree;
    QVHTNode* run = Insn(tree, nullptr, 0, 10);
    QVHTNode* call = tree.InsertNode(nullptr, run, 10, kQVHTNodeType_Insn);
    QVHTNode* body = Insn(tree, call, 11, 4);
    QVHTNode* tail = Insn(tree, nullptr, 15, 3);

    // The callback returns how many of a node's lines match. With 0 everywhere, all nodes are
    // hidden and only the root's own line remains.
    tree.Search([](const QVHTNode&) { return 0u; });
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u);
    for (QVHTNode* node : {run, call, body, tail})
        EXPECT_FALSE(node->mbVisible);
    EXPECT_EQ(Invariants(tree), "");

    // 2 of the run's 10 lines, all of the body, nothing of the tail.
    tree.Search([&](const QVHTNode& n) -> uint32 { return &n == run ? 2 : &n == body ? 4 : 0; });
    // A node counts as filtered when only part of its lines match: 2 of 10 here, while the body
    // with 4 of 4 stays unfiltered.
    EXPECT_TRUE(run->mbFiltered);
    EXPECT_EQ(run->mVisibleLines, 2u);
    EXPECT_FALSE(body->mbFiltered);
    EXPECT_TRUE(call->mbVisible);  // shows its header above the matches
    EXPECT_EQ(call->mVisibleLines, 1u);
    EXPECT_FALSE(tail->mbVisible);
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u + 2 + 1 + 4);
    for (QVHTNode* node : {run, call, body, tail})
        EXPECT_TRUE(node->mbExpanded);
    EXPECT_EQ(tree.GetLineFromPos(3), (QVHTLineIterator{body, 0}));
    EXPECT_EQ(tree.GetLineFromPos(7), (QVHTLineIterator{nullptr, 0}));
    EXPECT_EQ(Invariants(tree), "");

    tree.Unsearch();
    for (QVHTNode* node : {run, call, body, tail}) {
        EXPECT_FALSE(node->mbExpanded);
        EXPECT_TRUE(node->mbVisible);
        EXPECT_FALSE(node->mbFiltered);
    }
    EXPECT_EQ(run->mVisibleLines, 10u);
    // The call is collapsed again, so the body's four lines do not count: 1 + 10 + 1 + 3 = 15.
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u + 10 + 1 + 3);
    EXPECT_EQ(Invariants(tree), "");
}

TEST(HistoryTree, SplitSpliceAndRemove) {
    QVHistoryTree tree;
    QVHTNode* run = Insn(tree, nullptr, 0, 6);
    // The run keeps instructions 0 and 1, and the new node takes 2 to 5 as its next sibling. The
    // total number of lines does not change.
    QVHTNode* rest = tree.SplitInsnNode(run, 2);
    EXPECT_EQ(run->GetInsnCount(), 2u);
    EXPECT_EQ(rest->GetInsnIndex(), 2u);
    EXPECT_EQ(rest->GetInsnCount(), 4u);
    EXPECT_EQ(rest->mpPrevSibling, run);
    EXPECT_EQ(tree.GetRootNode()->mHeight, 7u);
    EXPECT_EQ(Invariants(tree), "");

    QVHTNode* repeat = tree.InsertNode(nullptr, run, 0, kQVHTNodeType_Repeat);
    // Moves the range from the first to the second argument, here a single node, below the repeat
    // node; the null puts it at the front of the new parent's children.
    tree.SpliceNodes(rest, rest, repeat, nullptr);
    EXPECT_EQ(rest->mpParent, repeat);
    EXPECT_EQ(repeat->mHeight, 1u);  // collapsed
    EXPECT_EQ(Invariants(tree), "");
    EXPECT_TRUE(tree.ExpandNode(repeat));
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u + 2 + 1 + 4);
    EXPECT_EQ(Invariants(tree), "");

    // Removing unlinks the node together with its subtree, which takes five lines off the root's
    // height. The nodes go back to the free list only with FreeNodes below.
    tree.RemoveNode(repeat);
    EXPECT_EQ(tree.GetRootNode()->mHeight, 3u);
    EXPECT_EQ(tree.GetBackNode(), run);
    EXPECT_EQ(Invariants(tree), "");
    tree.FreeNodes(repeat);
    // Freed nodes come back cleared of their links to the free list.
    QVHTNode* reused = tree.AllocNode();
    // Both the repeat node and its child were freed, and the test does not depend on which of them
    // is handed out first.
    EXPECT_TRUE(reused == repeat || reused == rest);
    EXPECT_EQ(reused->mpPrevSibling, nullptr);

    QVHTNode* label = tree.InsertLabelNode(nullptr, nullptr, "Subroutine call");
    EXPECT_STREQ(label->mpLabelText, "Subroutine call");
    EXPECT_EQ(run->mRelYPos, 1u);
    tree.Clear();
    EXPECT_EQ(tree.GetFrontNode(), nullptr);
    EXPECT_EQ(tree.GetRootNode()->mHeight, 1u);
}

// Random operations keep the invariants, and positions agree with the walked list.
TEST(HistoryTree, RandomOperationsKeepTheInvariants) {
    for (uint32 seed = 1; seed <= 20 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        QVHistoryTree tree;
        std::vector<QVHTNode*> nodes;
        // The list also keeps nodes that were removed from the tree, so operations on a picked
        // node first test its parent link through linked.
        const auto pick = [&]() -> QVHTNode* { return nodes.empty() ? nullptr : nodes[rng() % nodes.size()]; };
        const auto linked = [&](QVHTNode* n) { return n && (n->mpParent || n == tree.GetRootNode()); };
        bool searched = false;
        for (uint32 step = 0; step < 400; ++step) {
            QVHTNode* a = pick();
            // While a search filters the tree the pane only searches again or ends the search.
            const uint32 op = searched ? 8 + rng() % 2 : rng() % 10;
            switch (op) {
                case 0:
                case 1: {  // insert under a random node (or the root) after a random child
                    // A node with children shows one own line: only such nodes get children.
                    QVHTNode* parent = rng() % 3 && linked(a) && a->mVisibleLines == 1 ? a : nullptr;
                    // InsertNode takes null for the root, but the last child has to be read from
                    // the actual node.
                    QVHTNode* host = parent ? parent : tree.GetRootNode();
                    QVHTNode* after = host->mpLastChild && rng() % 2 ? host->mpLastChild : nullptr;
                    nodes.push_back(tree.InsertNode(parent, after, step, kQVHTNodeType_Insn));
                    break;
                }
                case 2:  // grow an instruction node without children
                    // A node with children has to keep a single own line, so only childless nodes
                    // may grow.
                    if (linked(a) && !a->mpFirstChild) {
                        ++a->mV.mValue2;
                        ++a->mVisibleLines;
                        ++a->mHeight;
                        tree.MoveNodesDownAfter(a, 1);
                    }
                    break;
                case 3:
                    if (linked(a))
                        tree.ExpandNode(a);
                    break;
                case 4:
                    if (linked(a))
                        tree.CollapseNode(a);
                    break;
                case 5:  // split
                    // The split point lies between 1 and count - 1, so neither half is empty. A
                    // count of 6 gives 1 to 5, and the test for more than one instruction also
                    // keeps the modulus from being zero.
                    if (linked(a) && !a->mpFirstChild && a->GetInsnCount() > 1)
                        nodes.push_back(tree.SplitInsnNode(a, 1 + rng() % (a->GetInsnCount() - 1)));
                    break;
                case 6: {  // splice a node's trailing siblings under a new repeat node before them
                    if (!linked(a))
                        break;
                    QVHTNode* parent = a->mpParent;
                    // The repeat node goes directly before the picked node and so stays outside
                    // the range that is spliced into it. Siblings x, a, b with a picked become x,
                    // repeat, with a and b below the repeat.
                    QVHTNode* repeat = tree.InsertNode(parent == tree.GetRootNode() ? nullptr : parent,
                                                       a->mpPrevSibling, 0, kQVHTNodeType_Repeat);
                    tree.SpliceNodes(a, parent->mpLastChild, repeat, nullptr);
                    nodes.push_back(repeat);
                    break;
                }
                case 7:
                    // Removal happens in only a quarter of the picks, so the tree can grow.
                    // Removed nodes are not freed, so AllocNode cannot reuse them while the list
                    // still points to them.
                    if (linked(a) && rng() % 4 == 0)
                        tree.RemoveNode(a);
                    break;
                case 8:
                    // Draws from 0 up to the full line count inclusive, so nodes end up without
                    // matches, partly filtered or fully matched.
                    tree.Search([&](const QVHTNode& n) { return (uint32)(rng() % (n.GetFullLineCount() + 1)); });
                    searched = true;
                    break;
                default:
                    // Also reached when no search is active, where ending the search must still
                    // leave a valid tree.
                    tree.Unsearch();
                    searched = false;
                    break;
            }
            ASSERT_EQ(Invariants(tree), "") << "step " << step;
            std::vector<QVHTLineIterator> lines;
            Flatten(tree.GetRootNode(), lines);
            for (uint32 y = 0; y < lines.size(); ++y) {
                // Position to line and line to position are both checked against the walk, so they
                // must be exact inverses over the whole list.
                ASSERT_EQ(tree.GetLineFromPos(y), lines[y]) << "step " << step << " line " << y;
                ASSERT_EQ(tree.GetLineYPos(lines[y]), y);
                // The first line has no predecessor to step from.
                if (y) {
                    ASSERT_EQ(tree.GetNextVisibleLine(lines[y - 1]), lines[y]);
                }
            }
            ASSERT_EQ(tree.GetLineFromPos((uint32)lines.size()), (QVHTLineIterator{nullptr, 0}));
        }
    }
}

}  // namespace historytree_test
