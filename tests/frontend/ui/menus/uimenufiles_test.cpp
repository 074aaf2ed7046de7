/*
 * Checks the list of recently used images in the settings and the one quick-save state in memory.
 * The list tests read the stored values directly: "Order" holds slot letters, newest first, and
 * each letter names the value that holds a path. The quick-save test puts a fake target in the
 * machine's place, whose numbered and counted snapshots show which one was applied and whether
 * replaced ones were released. Both parts work on process-wide state, which the tests clear again.
 */
#include "../uitestsupport.h"

#include <frontend/ui/menus/uimenufiles.h>

#include <base/registry.h>
#include <base/string.h>
#include <core/serialization.h>
#include <frontend/ui/uideferred.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace uimenufiles_test {

std::string Value(const char* name) {
    KQRegistryAppKey key("MRU List", false, false);
    KQStringA text;
    if (!key.getString(name, text))
        return "<none>";
    return std::string(text.c_str(), text.size());
}

class MRUTest : public ::testing::Test {
protected:
    // Clearing before as well as after keeps values left by others from taking up slots.
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() { ClearSettingsValues("MRU List", {"Order", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}); }
};

// Ten paths take the slots A to J, each new letter going to the front. The eleventh reuses the
// last letter, A, whose path is the oldest; the other paths stay in their slots and only the order
// changes.
TEST_F(MRUTest, NewPathsFillSlotsThenReuseTheOldest) {
    for (int i = 0; i < 10; ++i)
        QVAddMRU((L"/disk/" + std::to_wstring(i) + L".atr").c_str());
    EXPECT_EQ(Value("Order"), "JIHGFEDCBA");
    EXPECT_EQ(Value("A"), "/disk/0.atr");
    QVAddMRU(L"/disk/10.atr");
    EXPECT_EQ(Value("Order"), "AJIHGFEDCB");
    EXPECT_EQ(Value("A"), "/disk/10.atr");
    EXPECT_EQ(Value("B"), "/disk/1.atr");
}

// Two paths give the order "BA". The third differs from the first only in case, so A moves to the
// front and keeps the spelling stored first.
TEST_F(MRUTest, ACaseInsensitiveMatchMovesToTheFront) {
    QVAddMRU(L"/Games/Star.ATR");
    QVAddMRU(L"/games/other.xex");
    QVAddMRU(L"/games/star.atr");
    EXPECT_EQ(Value("Order"), "AB");
    EXPECT_EQ(Value("A"), "/Games/Star.ATR");  // nothing new stored
    EXPECT_EQ(Value("C"), "<none>");
}

TEST_F(MRUTest, ForeignLettersReuseSlotZero) {
    KQRegistryAppKey key("MRU List", true, false);
    // Z is no slot letter, but it is last in a full list and so next in line for reuse. Slot A
    // takes its place and Z drops out.
    key.setString("Order", "BCDEFGHIJZ");
    QVAddMRU(L"/x.atr");
    EXPECT_EQ(Value("Order"), "ABCDEFGHIJ");
    EXPECT_EQ(Value("A"), "/x.atr");
}

// A snapshot stand-in that counts its references.
class FakeState final : public IQVSerializable {
public:
    // The counter belongs to the target and is lowered again by the destructor, so the target has
    // to outlive its states.
    explicit FakeState(int id, int& alive) : mId(id), mAlive(alive) { ++mAlive; }
    ~FakeState() { --mAlive; }
    int AddRef() override { return ++mRefs; }
    int Release() override {
        const int n = --mRefs;
        if (!n)
            delete this;
        return n;
    }
    void* AsInterface(uint32) override { return nullptr; }
    // No state is serialized here; a call would end the test with an exception.
    const QVSerializationTypeDef& GetSerializationType() const override { throw std::logic_error("unused"); }
    const wchar_t* GetDirectPackagingPath() const override { return nullptr; }
    bool SupportsDirectDeserialization() const override { return false; }
    void Deserialize(QVDeserializer&) override {}
    void DeserializeDirect(IKQStream&, uint32) override {}
    void DeserializeDirectDeferred(IQVDeferredDirectDeserializer&) override {}
    void PostDeserialize() override {}
    void Serialize(QVSerializer&) const override {}
    void SerializeDirect(IKQStream&) const override {}
    void SerializeDirectAndRelease(IKQStream&) override {}
    int mId;

private:
    int& mAlive;
    int mRefs = 0;
};

// Numbers its snapshots from 1, so mApplied tells which one was restored. With mbFail set,
// creation throws before a number is used up.
class FakeTarget final : public IQVUIQuickStateTarget {
public:
    int mNext = 1;
    int mAlive = 0;
    bool mbFail = false;
    std::vector<int> mApplied;
    int mResumes = 0;
    kqrefptr<IQVSerializable> CreateSnapshot() override {
        if (mbFail)
            throw std::runtime_error("out of memory");
        return kqrefptr<IQVSerializable>(new FakeState(mNext++, mAlive));
    }
    void ApplySnapshot(const IQVSerializable& state) override {
        mApplied.push_back(static_cast<const FakeState&>(state).mId);
    }
    void Resume() override { ++mResumes; }
};

// Two saves make the states 1 and 2. The third fails and leaves 2 in place, so both loads apply 2,
// and each of them resumes the machine.
TEST(UIQuickSave, SaveLoadAndAFailedSaveKeepsTheOldState) {
    FakeTarget target;
    QVUISetQuickStateTarget(&target);
    testing::internal::CaptureStdout();
    QVUIQuickLoadState();  // nothing saved: nothing happens
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(QVUIHasQuickSaveState());

    testing::internal::CaptureStdout();
    QVUIQuickSaveState();
    QVUIQuickSaveState();
    EXPECT_EQ(target.mAlive, 1);  // the first state was released
    target.mbFail = true;
    QVUIQuickSaveState();
    QVUIQuickLoadState();
    QVUIQuickLoadState();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[UI] Quick save state created\n[UI] Quick save state created\n[UI] ERROR: Quick save failed\n"
              "[UI] Quick load state applied\n[UI] Quick load state applied\n");
    EXPECT_EQ(target.mApplied, (std::vector<int>{2, 2}));
    EXPECT_EQ(target.mResumes, 2);
    // The saved state refers to the target's counter, so it has to be released before the target
    // goes out of scope.
    QVUIReleaseQuickSaveState();
    EXPECT_EQ(target.mAlive, 0);
    QVUISetQuickStateTarget(nullptr);
}

}  // namespace uimenufiles_test
