// Link fields for objects kept on intrusive doubly linked lists.
#pragma once

struct kqlist_node {
    kqlist_node* mListNodeNext = nullptr;
    kqlist_node* mListNodePrev = nullptr;
};
