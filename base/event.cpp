#include <base/event.h>

KQEventBase::~KQEventBase() {
    KQDelegateNode* p = mHead.mpNext;
    while (p != &mHead) {
        KQDelegateNode* next = p->mpNext;
        p->mpNext = p;
        p->mpPrev = p;
        p = next;
    }
}

void KQEventBase::Raise(void* sender, void* arg) {
    KQDelegateNode* p = mHead.mpNext;
    while (p != &mHead) {
        // Read the link first: the delegate may unlink or destroy itself in its call.
        KQDelegateNode* next = p->mpNext;
        KQDelegate* dg = static_cast<KQDelegate*>(p);
        dg->mpTrampoline(sender, arg, *dg);
        p = next;
    }
}
