// Ordered list of listeners: pointers to a listener interface or to caller-owned function
// objects. Listeners may add and remove entries, themselves included, while the list is being
// walked, and walks may nest. Each walk keeps its position on the walker's stack in a record
// chained to the list; every removal shifts the records so that no entry is skipped or visited
// twice, and entries appended during a walk are left for the next one. Used on one thread.
#pragma once

#include <base/vector.h>
#include <cstddef>

class QVNotifyListBase {
public:
    QVNotifyListBase() = default;
    QVNotifyListBase(const QVNotifyListBase&) = delete;
    QVNotifyListBase& operator=(const QVNotifyListBase&) = delete;

    // Ends every walk in progress.
    void ResetIterators();

    // For an insertion at index i.
    void AdjustIteratorsForAdd(size_t i);

    // For the removal of the entry at index i.
    void AdjustIteratorsForRemove(size_t i);

    // For the removal of the entries at indices a to b - 1.
    void AdjustIteratorsForRemove(size_t a, size_t b);

protected:
    // A walk in progress: the next index to visit and the index at which it stops.
    struct Walk {
        Walk* mpNext;
        size_t mPos;
        size_t mEnd;
    };

    // Pushes a walk record for its lifetime, so that an exception from a listener pops it too.
    // The list holds the record's address only while the scope lives (the destructor takes it
    // out again), which g++ cannot see when it inlines the constructor alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    class WalkScope {
    public:
        WalkScope(QVNotifyListBase& list, size_t pos, size_t end)
            : mList(list), mWalk{list.mpWalks, pos, end} {
            list.mpWalks = &mWalk;
        }

        ~WalkScope() { mList.mpWalks = mWalk.mpNext; }

        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;

        bool More() const { return mWalk.mPos < mWalk.mEnd; }
        size_t Next() { return mWalk.mPos++; }

    private:
        QVNotifyListBase& mList;
        Walk mWalk;
    };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    Walk* mpWalks = nullptr;  // innermost walk, null when none
};

template<class T>
class QVNotifyList : public QVNotifyListBase {
public:
    bool empty() const { return mEntries.size() == mStartIndex; }
    size_t size() const { return mEntries.size() - mStartIndex; }
    // No entry held, not even one a NotifyAndClear in progress has consumed.
    bool IsClear() const { return mEntries.empty(); }

    // Duplicates are allowed.
    void Add(T entry) { mEntries.push_back(entry); }

    // Removes the first equal entry, if any.
    void Remove(T entry) {
        for (size_t i = mStartIndex, n = mEntries.size(); i < n; ++i) {
            if (mEntries[i] == entry) {
                AdjustIteratorsForRemove(i);
                mEntries.erase(mEntries.begin() + i);
                return;
            }
        }
    }

    // Empties the list and ends every walk in progress.
    void Clear() {
        mEntries.clear();
        mStartIndex = 0;
        ResetIterators();
    }

    // Calls fn(entry) in order until a call returns true; returns whether one did.
    template<class F>
    bool Notify(F&& fn) {
        if (mEntries.empty())
            return false;

        WalkScope walk(*this, mStartIndex, mEntries.size());
        while (walk.More()) {
            // A copy: the call may add entries and move the array.
            const T entry = mEntries[walk.Next()];
            if (fn(entry))
                return true;
        }
        return false;
    }

    // Calls every entry, a pointer to a function object, with the arguments.
    template<class... Args>
    void InvokeAll(Args&&... args) {
        if (mEntries.empty())
            return;

        WalkScope walk(*this, mStartIndex, mEntries.size());
        while (walk.More()) {
            const T entry = mEntries[walk.Next()];
            (*entry)(args...);
        }
    }

    // Calls fn(entry) for every entry.
    template<class F>
    void NotifyAllDirect(F&& fn) {
        if (mEntries.empty())
            return;

        WalkScope walk(*this, mStartIndex, mEntries.size());
        while (walk.More()) {
            const T entry = mEntries[walk.Next()];
            fn(entry);
        }
    }

    // As Notify, and the entries visited are removed afterwards. Visited entries are marked
    // consumed (below the start index) before their call, so other walks and Remove skip them
    // even while the call runs. When an exception leaves a call, they stay marked until the
    // next NotifyAndClear on the list removes them.
    template<class F>
    bool NotifyAndClear(F&& fn) {
        if (mEntries.empty())
            return false;

        bool stopped = false;
        {
            WalkScope walk(*this, mStartIndex, mEntries.size());
            while (walk.More()) {
                const size_t i = walk.Next();
                if (mStartIndex < i + 1)
                    mStartIndex = i + 1;

                const T entry = mEntries[i];
                if (fn(entry)) {
                    stopped = true;
                    break;
                }
            }
        }

        if (mStartIndex) {
            const size_t n = mStartIndex;
            mStartIndex = 0;
            AdjustIteratorsForRemove(0, n);
            mEntries.erase(mEntries.begin(), mEntries.begin() + n);
        }
        return stopped;
    }

private:
    size_t mStartIndex = 0;  // entries below it are consumed by a NotifyAndClear in progress
    kqfastvector<T> mEntries;
};
