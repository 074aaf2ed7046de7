#include <core/notifylist.h>
#include <base/function.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace notifylist_test {

// Listeners named by a letter; each may act on the list when it is called.
class NotifyListTest : public ::testing::Test {
protected:
    struct Listener {
        char mName;
        kqfunction<void()> mAction;
    };

    void SetUp() override {
        for (int i = 0; i < 6; ++i)
            mListeners[i].mName = (char)('A' + i);
        for (int i = 0; i < 4; ++i)
            mList.Add(&mListeners[i]);  // A B C D
    }

    Listener& L(char name) { return mListeners[name - 'A']; }

    // A walk that logs every listener it calls and runs its action.
    bool Walk(char stopAt = 0) {
        return mList.Notify([this, stopAt](Listener* l) {
            mLog += l->mName;
            if (l->mAction)
                l->mAction();
            return l->mName == stopAt;
        });
    }

    std::string Contents() {
        std::string s;
        mList.NotifyAllDirect([&s](Listener* l) { s += l->mName; });
        return s;
    }

    Listener mListeners[6];
    QVNotifyList<Listener*> mList;
    std::string mLog;
};

TEST_F(NotifyListTest, NotifyCallsInOrderAndStopsAtTheFirstTrue) {
    EXPECT_FALSE(Walk());
    EXPECT_EQ(mLog, "ABCD");

    mLog.clear();
    EXPECT_TRUE(Walk('B'));
    EXPECT_EQ(mLog, "AB");

    QVNotifyList<Listener*> empty;
    bool called = false;
    EXPECT_FALSE(empty.Notify([&called](Listener*) { return called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(NotifyListTest, RemovalDuringAWalk) {
    struct Case {
        const char* what;
        char actor;
        char removed;
        const char* log;
        const char* after;
    };
    const Case cases[] = {
        {"itself", 'B', 'B', "ABCD", "ACD"},
        {"the first", 'A', 'A', "ABCD", "BCD"},
        {"the last, itself", 'D', 'D', "ABCD", "ABC"},
        {"one already called", 'C', 'A', "ABCD", "BCD"},
        {"one not yet called", 'B', 'C', "ABD", "ABD"},
        {"one absent", 'B', 'F', "ABCD", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mList.Clear();
        for (int i = 0; i < 4; ++i) {
            mListeners[i].mAction.clear();
            mList.Add(&mListeners[i]);
        }
        Listener* removed = &L(c.removed);
        L(c.actor).mAction = [this, removed] { mList.Remove(removed); };

        mLog.clear();
        Walk();
        EXPECT_EQ(mLog, c.log);
        EXPECT_EQ(Contents(), c.after);
    }
}

TEST_F(NotifyListTest, EntriesAddedDuringAWalkWaitForTheNextWalk) {
    bool added = false;
    L('B').mAction = [this, &added] {
        if (!added)
            mList.Add(&L('E'));
        added = true;
    };
    Walk();
    EXPECT_EQ(mLog, "ABCD");

    mLog.clear();
    Walk();
    EXPECT_EQ(mLog, "ABCDE");
}

TEST_F(NotifyListTest, AnEntryAddedAndRemovedDuringAWalkCostsNoOtherEntry) {
    L('B').mAction = [this] {
        mList.Add(&L('E'));
        mList.Remove(&L('E'));
    };
    Walk();
    EXPECT_EQ(mLog, "ABCD");
    EXPECT_EQ(Contents(), "ABCD");
}

TEST_F(NotifyListTest, DuplicatesAreCalledTwiceAndRemovedOneAtATime) {
    mList.Add(&L('A'));
    Walk();
    EXPECT_EQ(mLog, "ABCDA");

    mList.Remove(&L('A'));
    EXPECT_EQ(Contents(), "BCDA");
    EXPECT_EQ(mList.size(), 4u);
}

TEST_F(NotifyListTest, NestedWalksAreAdjustedTogether) {
    // While the outer walk is at B, a nested walk removes A when it reaches it and C when it
    // reaches D. Neither walk skips or repeats a remaining listener.
    std::string nested;
    bool done = false;
    L('B').mAction = [&] {
        if (done)
            return;
        done = true;
        mList.Notify([&](Listener* l) {
            nested += l->mName;
            if (l->mName == 'A')
                mList.Remove(&L('A'));
            if (l->mName == 'D')
                mList.Remove(&L('C'));
            return false;
        });
    };

    Walk();
    EXPECT_EQ(nested, "ABCD");
    EXPECT_EQ(mLog, "ABD");
    EXPECT_EQ(Contents(), "BD");
}

TEST_F(NotifyListTest, ClearEndsEveryWalk) {
    std::string nested;
    L('B').mAction = [&] {
        mList.Notify([&](Listener* l) {
            nested += l->mName;
            if (l->mName == 'B')
                mList.Clear();
            return false;
        });
    };

    EXPECT_FALSE(Walk());
    EXPECT_EQ(nested, "AB");
    EXPECT_EQ(mLog, "AB");
    EXPECT_TRUE(mList.empty());
}

TEST_F(NotifyListTest, AnExceptionLeavesTheListUsable) {
    L('B').mAction = [] { throw std::runtime_error("listener failed"); };
    EXPECT_THROW(Walk(), std::runtime_error);
    EXPECT_EQ(mLog, "AB");

    // The abandoned walk must not be adjusted any more: removing and walking work normally.
    L('B').mAction.clear();
    mList.Remove(&L('A'));
    mLog.clear();
    Walk();
    EXPECT_EQ(mLog, "BCD");
}

TEST_F(NotifyListTest, NotifyAndClearRemovesWhatItVisited) {
    EXPECT_TRUE(mList.NotifyAndClear([this](Listener* l) {
        mLog += l->mName;
        return l->mName == 'B';
    }));
    EXPECT_EQ(mLog, "AB");
    EXPECT_EQ(Contents(), "CD");

    EXPECT_FALSE(mList.NotifyAndClear([this](Listener* l) {
        mLog += l->mName;
        if (l->mName == 'C')
            mList.Add(&L('E'));  // after the walk's end: kept for later
        return false;
    }));
    EXPECT_EQ(mLog, "ABCD");
    EXPECT_EQ(Contents(), "E");
    EXPECT_FALSE(mList.NotifyAndClear([](Listener*) { return false; }));
    EXPECT_TRUE(mList.empty());
}

TEST_F(NotifyListTest, NotifyAndClearHidesConsumedEntriesFromOtherWalksAndRemove) {
    std::string nested;
    ASSERT_FALSE(mList.NotifyAndClear([&](Listener* l) {
        mLog += l->mName;
        if (l->mName == 'B') {
            mList.Remove(&L('A'));  // already consumed: nothing happens
            mList.Remove(&L('D'));  // still waiting: not called
            mList.NotifyAllDirect([&](Listener* m) { nested += m->mName; });
        }
        return false;
    }));
    EXPECT_EQ(mLog, "ABC");
    EXPECT_EQ(nested, "C");
    EXPECT_TRUE(mList.empty());
}

TEST_F(NotifyListTest, NotifyAndClearAfterAnExceptionDoesNotRepeatConsumedEntries) {
    L('B').mAction = [] { throw std::runtime_error("listener failed"); };
    const auto step = [this](Listener* l) {
        mLog += l->mName;
        if (l->mAction)
            l->mAction();
        return false;
    };
    EXPECT_THROW(mList.NotifyAndClear(step), std::runtime_error);
    EXPECT_EQ(mLog, "AB");
    EXPECT_EQ(Contents(), "CD");
    EXPECT_EQ(mList.size(), 2u);

    mLog.clear();
    EXPECT_FALSE(mList.NotifyAndClear(step));
    EXPECT_EQ(mLog, "CD");
    EXPECT_TRUE(mList.empty());
}

TEST_F(NotifyListTest, ClearDuringNotifyAndClearLeavesAnEmptyUsableList) {
    EXPECT_FALSE(mList.NotifyAndClear([this](Listener* l) {
        mLog += l->mName;
        if (l->mName == 'B')
            mList.Clear();
        return false;
    }));
    EXPECT_EQ(mLog, "AB");
    EXPECT_TRUE(mList.empty());

    mList.Add(&L('E'));
    mLog.clear();
    Walk();
    EXPECT_EQ(mLog, "E");
}

TEST_F(NotifyListTest, NotifyAndClearInsideAWalkEndsItWithoutOverrun) {
    // At B the outer walk's listener adds E and F beyond the walk's end, then a nested
    // NotifyAndClear consumes everything, E and F included.
    std::string nested;
    L('B').mAction = [&] {
        mList.Add(&L('E'));
        mList.Add(&L('F'));
        mList.NotifyAndClear([&](Listener* l) {
            nested += l->mName;
            return false;
        });
    };
    Walk();
    EXPECT_EQ(nested, "ABCDEF");
    EXPECT_EQ(mLog, "AB");
    EXPECT_TRUE(mList.empty());
}

TEST(NotifyListInvokeTest, InvokeAllPassesTheArgumentsToEveryFunction) {
    std::string log;
    const kqfunction<void(int, const std::string&)> f1 = [&](int n, const std::string& s) {
        log += "1:" + std::to_string(n) + s + " ";
    };
    const kqfunction<void(int, const std::string&)> f2 = [&](int n, const std::string& s) {
        log += "2:" + std::to_string(n) + s + " ";
    };

    QVNotifyList<const kqfunction<void(int, const std::string&)>*> list;
    list.InvokeAll(0, std::string("never"));
    list.Add(&f1);
    list.Add(&f2);
    list.InvokeAll(7, std::string("x"));
    EXPECT_EQ(log, "1:7x 2:7x ");

    list.Remove(&f1);
    log.clear();
    list.InvokeAll(1, std::string("y"));
    EXPECT_EQ(log, "2:1y ");
}

}  // namespace notifylist_test
