// Helpers the two virtual-folder disks share.
#pragma once

class KQDirectoryIterator;

// Whether a listed entry may be shown: plain entries always; a symbolic link only when it leads
// to an existing file, whose size then replaces the link's own.
bool QVVirtualFolderAcceptLink(KQDirectoryIterator& it);

// Recency lists threaded through a table by 16-bit mPrev/mNext links; entry 0 is the sentinel,
// whose next entry is the front (the most recent) and whose previous one the back.
template<class Node>
void QVVirtualFolderListRemove(Node* nodes, uint32 index) {
    nodes[nodes[index].mPrev].mNext = nodes[index].mNext;
    nodes[nodes[index].mNext].mPrev = nodes[index].mPrev;
}

template<class Node>
void QVVirtualFolderListPushFront(Node* nodes, uint32 index) {
    const uint32 front = nodes[0].mNext;
    nodes[index].mPrev = 0;
    nodes[index].mNext = (uint16)front;
    nodes[front].mPrev = (uint16)index;
    nodes[0].mNext = (uint16)index;
}
