#include <core/notifylist.h>

void QVNotifyListBase::ResetIterators() {
    for (Walk* w = mpWalks; w; w = w->mpNext) {
        w->mPos = 0;
        w->mEnd = 0;
    }
}

// An entry inserted or removed at or past a walk's end lies outside that walk: its end stays,
// so a walk never visits an entry added after it began and never loses one of its own because
// such an entry went away again.
void QVNotifyListBase::AdjustIteratorsForAdd(size_t i) {
    for (Walk* w = mpWalks; w; w = w->mpNext) {
        if (i < w->mEnd)
            ++w->mEnd;
        if (w->mPos >= i)
            ++w->mPos;
    }
}

void QVNotifyListBase::AdjustIteratorsForRemove(size_t i) {
    for (Walk* w = mpWalks; w; w = w->mpNext) {
        if (i < w->mEnd)
            --w->mEnd;
        if (w->mPos > i)
            --w->mPos;
    }
}

void QVNotifyListBase::AdjustIteratorsForRemove(size_t a, size_t b) {
    if (a >= b)
        return;

    const size_t n = b - a;
    for (Walk* w = mpWalks; w; w = w->mpNext) {
        if (w->mEnd > b)
            w->mEnd -= n;
        else if (w->mEnd > a)
            w->mEnd = a;

        if (w->mPos > b)
            w->mPos -= n;
        else if (w->mPos > a)
            w->mPos = a;
    }
}
