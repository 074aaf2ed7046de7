/*
 * Tests the in-memory settings store at two levels. RegistryStore calls the provider directly with
 * raw key handles, where each successful open needs its own CloseKey; RegistryKeyTest installs a
 * store as the current provider and goes through the key and iterator classes. Both levels check
 * lookup, typed values, creation order and removal, and removal depends on which handles are still
 * open. The last tests switch providers and copy whole subtrees within a store and between two
 * stores.
 */
#include <base/registry.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace registry_test {

// Begin hands out an enumeration that must go back through Close, and Next returns null at the
// end. The names are copied into strings, so the list stays usable after the close.
std::vector<std::string> KeyNames(KQRegistryProviderMemory& p, void* key) {
    std::vector<std::string> names;
    void* e = p.EnumKeysBegin(key);
    while (const char* name = p.EnumKeysNext(e))
        names.push_back(name);
    p.EnumKeysClose(e);
    return names;
}

std::vector<std::string> ValueNames(KQRegistryProviderMemory& p, void* key) {
    std::vector<std::string> names;
    void* e = p.EnumValuesBegin(key);
    while (const char* name = p.EnumValuesNext(e))
        names.push_back(name);
    p.EnumValuesClose(e);
    return names;
}

// Does the same through the iterator class. A key that was not opened simply gives an empty list.
std::vector<std::string> KeyNames(const KQRegistryKey& key) {
    std::vector<std::string> names;
    KQRegistryKeyIterator it(key);
    while (const char* name = it.Next())
        names.push_back(name);
    return names;
}

std::vector<std::string> ValueNames(const KQRegistryKey& key) {
    std::vector<std::string> names;
    KQRegistryValueIterator it(key);
    while (const char* name = it.Next())
        names.push_back(name);
    return names;
}

using Names = std::vector<std::string>;

// Provider-level tests work on a store of their own.
class RegistryStore : public ::testing::Test {
protected:
    // The caller owes a CloseKey for each non-null result. A handle left open would defer a later
    // removal of that key. With create false a missing path gives null.
    void* Open(const char* path, bool create = true) { return mStore.CreateKey(mStore.GetUserKey(), path, create); }

    KQRegistryProviderMemory mStore;
};

// Handle-level tests install a fresh store as the current provider.
class RegistryKeyTest : public ::testing::Test {
protected:
    // The old default key is copied into a string before it is replaced, so TearDown can put it
    // back.
    void SetUp() override {
        KQSetRegistryProvider(&mStore);
        mOldAppKey = KQRegistryAppKey::getDefaultKey();
        KQRegistryAppKey::setDefaultKey("QuelvanSDL");
    }
    // Runs before mStore is destroyed, so the global provider does not go on pointing at a dead
    // store.
    void TearDown() override {
        KQRegistryAppKey::setDefaultKey(mOldAppKey.c_str());
        KQSetRegistryProvider(nullptr);
    }

    KQRegistryProviderMemory mStore;
    std::string mOldAppKey;
};

TEST_F(RegistryStore, NamesMatchIgnoringCaseAndKeepTheirCase) {
    void* k = Open("Settings");
    ASSERT_NE(k, nullptr);
    // The same pointer comes back, but it counts as a second open and is closed separately below.
    void* again = Open("SETTINGS", false);
    EXPECT_EQ(again, k);
    EXPECT_EQ(KeyNames(mStore, mStore.GetUserKey()), Names{"Settings"});

    EXPECT_TRUE(mStore.SetInt(k, "Volume", 5));
    int v = 0;
    EXPECT_TRUE(mStore.GetInt(k, "vOLUME", v));
    EXPECT_EQ(v, 5);
    // Writing under another casing updates the existing entry, which keeps the spelling it was
    // created with: one value named Volume, now 6.
    EXPECT_TRUE(mStore.SetInt(k, "VOLUME", 6));
    EXPECT_EQ(ValueNames(mStore, k), Names{"Volume"});
    EXPECT_TRUE(mStore.GetInt(k, "volume", v));
    EXPECT_EQ(v, 6);

    // Only ASCII letters fold: these two are different names.
    mStore.SetInt(k, "\xC3\xA9", 1);
    // The two names are the UTF-8 bytes of a small and a capital e with acute accent. Together
    // with Volume they make three values.
    mStore.SetInt(k, "\xC3\x89", 2);
    EXPECT_EQ(ValueNames(mStore, k).size(), 3u);

    mStore.CloseKey(again);
    mStore.CloseKey(k);
}

TEST_F(RegistryStore, EnumerationFollowsCreationOrder) {
    void* k = Open("A");
    for (const char* name : {"zeta", "alpha", "Mid", "beta"})
        mStore.SetInt(k, name, 1);
    mStore.SetString(k, "alpha", L"changed type");  // setting again does not move it
    mStore.RemoveValue(k, "Mid");
    mStore.SetInt(k, "mid", 2);  // re-created: goes to the end
    // alpha kept its second place through the change of type, while Mid lost its place by being
    // removed and came back last under its new spelling.
    EXPECT_EQ(ValueNames(mStore, k), (Names{"zeta", "alpha", "beta", "mid"}));

    for (const char* name : {"k3", "k1", "k2"})
        mStore.CloseKey(mStore.CreateKey(k, name, true));
    EXPECT_EQ(KeyNames(mStore, k), (Names{"k3", "k1", "k2"}));

    // Many names: order survives the tables' rehashing.
    Names expected;
    for (int i = 0; i < 200; ++i) {
        // 37 and 200 share no factor, so each number from 0 to 199 comes up once, in the unsorted
        // order 0, 37, 74, 111, 148, 185, 22 and so on.
        const std::string name = "v" + std::to_string((i * 37) % 200);
        mStore.SetInt(k, name.c_str(), i);
        expected.push_back(name);
    }
    Names all = ValueNames(mStore, k);
    // The four values from the first part plus the 200 new ones; the comparison below skips those
    // first four.
    ASSERT_EQ(all.size(), 204u);
    EXPECT_EQ(Names(all.begin() + 4, all.end()), expected);
    mStore.CloseKey(k);
}

TEST_F(RegistryStore, TypedValues) {
    void* k = Open("T");

    // A new value is created only by a setter.
    EXPECT_EQ(mStore.GetType(k, "missing"), 0);
    EXPECT_TRUE(ValueNames(mStore, k).empty());

    mStore.SetBinary(k, "blob", "\x01\x02\x03", 3);
    // The type codes checked in this test are 0 for a missing value, 1 for an integer or boolean,
    // 2 for a string and 3 for binary data.
    EXPECT_EQ(mStore.GetType(k, "blob"), 3);
    EXPECT_EQ(mStore.GetBinaryLength(k, "blob"), 3);

    char buf[3] = {'x', 'x', 'x'};
    // A buffer one byte too short makes the call fail without a partial copy, so the x characters
    // are still there.
    EXPECT_FALSE(mStore.GetBinary(k, "blob", buf, 2));
    EXPECT_EQ(std::string(buf, 3), "xxx");
    EXPECT_TRUE(mStore.GetBinary(k, "blob", buf, 3));
    EXPECT_EQ(std::string(buf, 3), "\x01\x02\x03");

    mStore.SetString(k, "blob", L"text");
    EXPECT_EQ(mStore.GetType(k, "blob"), 2);
    // -1 tells a value of another type from an empty binary value, which has length 0. A null
    // handle gives 0 as well.
    EXPECT_EQ(mStore.GetBinaryLength(k, "blob"), -1);

    bool b = true;
    // A getter that fails on the type leaves its output alone, so a caller can preload the
    // variable with a default.
    EXPECT_FALSE(mStore.GetBool(k, "blob", b));
    EXPECT_TRUE(b);
    int i = 42;
    EXPECT_FALSE(mStore.GetInt(k, "blob", i));
    EXPECT_EQ(i, 42);

    mStore.SetBool(k, "flag", true);
    EXPECT_EQ(mStore.GetType(k, "flag"), 1);
    // Booleans are stored as integers: true reads back as 1, and -7 below reads back as true.
    EXPECT_TRUE(mStore.GetInt(k, "flag", i));
    EXPECT_EQ(i, 1);
    mStore.SetInt(k, "flag", -7);
    EXPECT_TRUE(mStore.GetBool(k, "flag", b));
    EXPECT_TRUE(b);

    // Narrow strings widen byte by byte and narrow to 7-bit ASCII.
    mStore.SetString(k, "s", "caf\xE9");
    KQStringW w;
    // The single byte E9 becomes the character U+00E9; the narrow text is not decoded as UTF-8.
    ASSERT_TRUE(mStore.GetString(k, "s", w));
    EXPECT_EQ(w, KQStringW(L"caf\u00E9"));
    mStore.SetString(k, "s", L"\u00E9t\u00E9 \U0001F600");
    KQStringA a;
    ASSERT_TRUE(mStore.GetString(k, "s", a));
    // Each character outside ASCII turns into one question mark. The emoji gives one too, because
    // it fits in a single 32-bit wchar_t on this platform.
    EXPECT_STREQ(a.c_str(), "?t? ?");

    // The empty name (and a null name) is an ordinary value.
    mStore.SetInt(k, nullptr, 9);
    // The value was stored under a null name and is found under the empty one, so both mean the
    // same entry.
    EXPECT_TRUE(mStore.GetInt(k, "", i));
    EXPECT_EQ(i, 9);

    // A null pointer is accepted together with length 0, and the value then exists with no bytes.
    mStore.SetBinary(k, "empty", nullptr, 0);
    EXPECT_EQ(mStore.GetBinaryLength(k, "empty"), 0);
    EXPECT_TRUE(mStore.GetBinary(k, "empty", nullptr, 0));

    EXPECT_TRUE(mStore.RemoveValue(k, "BLOB"));
    EXPECT_FALSE(mStore.RemoveValue(k, "blob"));
    mStore.CloseKey(k);
}

// Each call on a null handle reports failure or an empty result, so code can carry on with a key
// that did not open. The preloaded outputs are checked at the end to show that failed getters did
// not write to them.
TEST_F(RegistryStore, NullHandleIsAcceptedEverywhere) {
    int i = 3;
    bool b = true;
    KQStringA a("keep");
    KQStringW w(L"keep");
    char buf[4];
    EXPECT_EQ(mStore.CreateKey(nullptr, "x", true), nullptr);
    mStore.CloseKey(nullptr);
    EXPECT_FALSE(mStore.SetInt(nullptr, "x", 1));
    EXPECT_FALSE(mStore.SetBool(nullptr, "x", true));
    EXPECT_FALSE(mStore.SetString(nullptr, "x", "t"));
    EXPECT_FALSE(mStore.SetString(nullptr, "x", L"t"));
    EXPECT_FALSE(mStore.SetBinary(nullptr, "x", "t", 1));
    EXPECT_EQ(mStore.GetType(nullptr, "x"), 0);
    EXPECT_FALSE(mStore.GetInt(nullptr, "x", i));
    EXPECT_FALSE(mStore.GetBool(nullptr, "x", b));
    EXPECT_FALSE(mStore.GetString(nullptr, "x", a));
    EXPECT_FALSE(mStore.GetString(nullptr, "x", w));
    EXPECT_EQ(mStore.GetBinaryLength(nullptr, "x"), 0);
    EXPECT_FALSE(mStore.GetBinary(nullptr, "x", buf, 4));
    EXPECT_FALSE(mStore.RemoveValue(nullptr, "x"));
    EXPECT_FALSE(mStore.RemoveKey(nullptr, "x"));
    EXPECT_FALSE(mStore.RemoveKeyRecursive(nullptr, "x"));
    EXPECT_TRUE(KeyNames(mStore, nullptr).empty());
    EXPECT_TRUE(ValueNames(mStore, nullptr).empty());
    mStore.EnumKeysClose(nullptr);
    mStore.EnumValuesClose(nullptr);
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(b);
    EXPECT_STREQ(a.c_str(), "keep");
}

TEST_F(RegistryStore, CreateKeyPaths) {
    // Opening without create leaves no trace.
    EXPECT_EQ(Open("A\\B\\C", false), nullptr);
    // Not even the first part of the path was created by the failed lookup.
    EXPECT_TRUE(KeyNames(mStore, mStore.GetUserKey()).empty());

    // Empty path parts are dropped, so the doubled and the trailing backslash still give the three
    // levels A, B and C.
    void* c = Open("A\\\\B\\C\\");
    ASSERT_NE(c, nullptr);
    void* a = Open("a", false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(KeyNames(mStore, a), Names{"B"});

    // A leading backslash starts at the root of the tree, from whichever key is given.
    void* b = mStore.CreateKey(c, "\\A\\\\B", false);
    EXPECT_EQ(b, mStore.CreateKey(a, "B", false));
    EXPECT_EQ(b, mStore.CreateKey(a, "\\a\\b", false));
    EXPECT_NE(b, nullptr);
    // b was opened three times, once by its own line and twice inside the comparisons, and each
    // open needs its close.
    mStore.CloseKey(b);
    mStore.CloseKey(b);
    mStore.CloseKey(b);

    // An empty path reopens the key itself.
    void* same = mStore.CreateKey(c, "", false);
    EXPECT_EQ(same, c);
    mStore.CloseKey(same);

    // The two trees are separate.
    EXPECT_EQ(mStore.CreateKey(mStore.GetMachineKey(), "A", false), nullptr);

    mStore.CloseKey(c);
    mStore.CloseKey(a);
}

TEST_F(RegistryStore, RemoveKeys) {
    // Opening and closing at once creates the key and leaves no handle on it, so the removals
    // below take effect immediately.
    mStore.CloseKey(Open("P\\Leaf"));
    mStore.CloseKey(Open("P\\Branch\\Twig"));
    void* p = Open("P");
    mStore.SetInt(p, "v", 1);

    EXPECT_FALSE(mStore.RemoveKey(p, "Branch"));  // has subkeys
    EXPECT_FALSE(mStore.RemoveKey(p, "nothing"));
    EXPECT_TRUE(mStore.RemoveKey(p, "LEAF"));
    EXPECT_TRUE(mStore.RemoveKeyRecursive(p, "branch"));
    EXPECT_TRUE(KeyNames(mStore, p).empty());
    EXPECT_FALSE(mStore.RemoveKeyRecursive(p, "branch"));

    // Through a root's own handle nothing is removed.
    EXPECT_TRUE(mStore.RemoveKey(mStore.GetUserKey(), "P"));
    // True is returned although P is still listed afterwards, so the result alone does not prove
    // that a key is gone.
    EXPECT_TRUE(mStore.RemoveKeyRecursive(mStore.GetUserKey(), "P"));
    EXPECT_EQ(KeyNames(mStore, mStore.GetUserKey()), Names{"P"});
    mStore.CloseKey(p);
}

TEST_F(RegistryStore, RemovalIsDeferredWhileOpen) {
    void* parent = Open("Parent");
    // Only Sub is held open here. Gone has no handle of its own, yet the open key below it keeps
    // the whole path in place.
    void* sub = Open("Parent\\Gone\\Sub");
    mStore.SetInt(sub, "kept", 7);

    EXPECT_TRUE(mStore.RemoveKeyRecursive(parent, "Gone"));
    // Still in the tree and usable through the open handle (and new ones).
    EXPECT_EQ(KeyNames(mStore, parent), Names{"Gone"});
    int v = 0;
    EXPECT_TRUE(mStore.GetInt(sub, "kept", v));
    EXPECT_EQ(v, 7);
    void* reopened = Open("Parent\\Gone\\Sub", false);
    EXPECT_EQ(reopened, sub);
    // This second open has to be closed first, so that the close of sub is the last one and
    // completes the removal.
    mStore.CloseKey(reopened);

    mStore.CloseKey(sub);
    // The last close took away Sub and also Gone, the key the removal was asked for.
    EXPECT_TRUE(KeyNames(mStore, parent).empty());
    EXPECT_EQ(Open("Parent\\Gone", false), nullptr);

    // A plain RemoveKey of an open leaf waits for its last close as well.
    void* leaf = Open("Parent\\Leaf");
    EXPECT_TRUE(mStore.RemoveKey(parent, "Leaf"));
    EXPECT_EQ(KeyNames(mStore, parent), Names{"Leaf"});
    mStore.CloseKey(leaf);
    EXPECT_TRUE(KeyNames(mStore, parent).empty());

    // Closed children of a recursively removed open key go at once; open ones stay.
    void* held = Open("Parent\\Box\\Held");
    mStore.CloseKey(Open("Parent\\Box\\Free"));
    void* box = Open("Parent\\Box", false);
    mStore.SetInt(box, "x", 1);
    EXPECT_TRUE(mStore.RemoveKeyRecursive(parent, "Box"));
    // Box and Held are open and survive the call, while the closed key Free and the value x inside
    // Box are gone at once.
    EXPECT_EQ(KeyNames(mStore, box), Names{"Held"});
    EXPECT_TRUE(ValueNames(mStore, box).empty());
    mStore.CloseKey(held);
    // Held went with its last close, but Box stays listed until its own handle is closed on the
    // next line.
    EXPECT_EQ(KeyNames(mStore, parent), Names{"Box"});
    mStore.CloseKey(box);
    EXPECT_TRUE(KeyNames(mStore, parent).empty());

    mStore.CloseKey(parent);
}

TEST_F(RegistryStore, ConcurrentWritersThroughOneLock) {
    // One handle is shared by the four threads. Their names carry the thread number, so they do
    // not collide, and the result must be 4 * 300 = 1200 values and as many subkeys. An insert
    // lost in a race would show up as a smaller count.
    void* k = Open("Shared");
    constexpr int kThreads = 4, kPerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, k, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                mStore.SetInt(k, name.c_str(), i);
                void* sub = mStore.CreateKey(k, name.c_str(), true);
                mStore.SetString(sub, "s", L"x");
                mStore.CloseKey(sub);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ValueNames(mStore, k).size(), (size_t)(kThreads * kPerThread));
    EXPECT_EQ(KeyNames(mStore, k).size(), (size_t)(kThreads * kPerThread));
    int v = 0;
    EXPECT_TRUE(mStore.GetInt(k, "t3_299", v));
    EXPECT_EQ(v, 299);
    mStore.CloseKey(k);
}

TEST_F(RegistryKeyTest, GettersAndDefaults) {
    // The two flags choose the shared tree and then whether a missing key is created.
    KQRegistryKey key("QuelvanSDL\\Settings", false, true);
    key.setString("text", "abc");
    key.setInt("n", 2);
    // The default is returned for a value of the wrong type as well as for a missing one.
    EXPECT_EQ(key.getInt("text", 17), 17);
    EXPECT_EQ(key.getBool("text", true), true);
    EXPECT_EQ(key.getInt("n", 17), 2);
    EXPECT_EQ(key.getValueType("n"), 1);
    EXPECT_EQ(key.getValueType("text"), 2);
    EXPECT_EQ(key.getValueType("none"), 0);

    struct Case {
        int stored;
        int expected;
    };
    // A stored number counts only from 0 up to the limit of 3, which is itself excluded: 3 and -1
    // give the default 1, while 2 and 0 come back as stored.
    for (const Case c : {Case{3, 1}, Case{-1, 1}, Case{2, 2}, Case{0, 0}}) {
        key.setInt("e", c.stored);
        EXPECT_EQ(key.getEnumInt("e", 3, 1), c.expected) << c.stored;
    }
    EXPECT_EQ(key.getEnumInt("missing", 3, 1), 1);

    // The application key helper reaches the same key.
    KQRegistryAppKey app("Settings", false, false);
    // The helper puts the default key from SetUp in front, so Settings becomes
    // QuelvanSDL\Settings.
    EXPECT_EQ(app.getInt("n", 0), 2);
    EXPECT_STREQ(KQRegistryAppKey::getDefaultKey(), "QuelvanSDL");
}

TEST_F(RegistryKeyTest, UnopenedKeyReadsDefaultsAndCreatesNothing) {
    {
        // The key does not exist and may not be created, so the object stays unopened. Reads then
        // give defaults and writes return false.
        KQRegistryAppKey input("Input", false, false);
        EXPECT_EQ(input.getInt("x", 5), 5);
        EXPECT_EQ(input.getBool("x", true), true);
        EXPECT_EQ(input.getValueType("x"), 0);
        EXPECT_EQ(input.getBinaryLength("x"), 0);
        KQStringW w(L"d");
        EXPECT_FALSE(input.getString("x", w));
        EXPECT_FALSE(input.setInt("x", 1));
        EXPECT_TRUE(KeyNames(input).empty());
        EXPECT_TRUE(ValueNames(input).empty());

        // Asking for creation does not help below an unopened parent; the child stays unopened
        // too.
        KQRegistryKey child(input, "Child", true);
        EXPECT_FALSE(child.setInt("x", 1));
    }
    // An empty path opens the root of the tree, which shows that the attempts above left no key
    // behind.
    KQRegistryKey root("", false, false);
    EXPECT_TRUE(KeyNames(root).empty());

    // The global flag picks the shared tree.
    {
        KQRegistryAppKey shared("Input", true, true);
        shared.setInt("x", 1);
    }
    EXPECT_TRUE(KeyNames(root).empty());
    KQRegistryKey machine("", true, false);
    EXPECT_EQ(KeyNames(machine), Names{"QuelvanSDL"});
}

TEST_F(RegistryKeyTest, MovedKeyLeavesSourceClosed) {
    // Without arguments this is the application key itself, so the names listed from it are those
    // directly below QuelvanSDL.
    KQRegistryAppKey root;
    KQRegistryKey target("QuelvanSDL\\Other", false, true);
    {
        KQRegistryKey source("QuelvanSDL\\Moved", false, true);
        target = std::move(source);  // closes Other, takes Moved
        EXPECT_FALSE(source.setInt("x", 1));
        EXPECT_EQ(source.getBinaryLength("x"), 0);
    }
    // Destroying the source did not close Moved: removing it is deferred until target goes.
    EXPECT_TRUE(root.removeKey("Moved"));
    EXPECT_TRUE(root.removeKey("Other"));  // Other was closed by the assignment
    // Other had no handle left and vanished at once, while Moved is still held through target.
    EXPECT_EQ(KeyNames(root), Names{"Moved"});
    EXPECT_TRUE(target.setInt("x", 1));

    KQRegistryKey moved(std::move(target));
    EXPECT_FALSE(target.setInt("y", 1));
    EXPECT_EQ(moved.getInt("x", 0), 1);
    // The assignment closes Moved, its last handle, and so completes the removal asked for above.
    // Third is then the only subkey.
    moved = KQRegistryKey("QuelvanSDL\\Third", false, true);
    EXPECT_EQ(KeyNames(root), Names{"Third"});
}

TEST_F(RegistryKeyTest, IteratorsAndRemoval) {
    KQRegistryAppKey app;
    {
        KQRegistryKey a(app, "B", true);
        KQRegistryKey b(app, "A", true);
        a.setBinary("bin", "\xFF", 1);
        a.setBool("on", true);
    }
    // The order is that of creation, not of the alphabet.
    EXPECT_EQ(KeyNames(app), (Names{"B", "A"}));
    KQRegistryKey b(app, "b", false);
    EXPECT_EQ(ValueNames(b), (Names{"bin", "on"}));
    char c = 0;
    EXPECT_TRUE(b.getBinary("bin", &c, 1));
    EXPECT_EQ(c, '\xFF');
    EXPECT_TRUE(b.getBool("on", false));
    EXPECT_TRUE(b.removeValue("ON"));
    EXPECT_FALSE(b.removeValue("on"));
    // The handle on A was closed at the end of the block, so the key disappears immediately.
    EXPECT_TRUE(app.removeKeyRecursive("A"));
    EXPECT_EQ(KeyNames(app), Names{"B"});
}

TEST(RegistryProvider, SelectionAndDefault) {
    // Null selects the default provider, whose address is the reference for the checks below.
    KQSetRegistryProvider(nullptr);
    IKQRegistryProvider* def = KQGetDefaultRegistryProvider();
    EXPECT_EQ(KQGetRegistryProvider(), def);

    KQRegistryProviderMemory other;
    KQSetRegistryProvider(&other);
    EXPECT_EQ(KQGetRegistryProvider(), &other);
    {
        // The key lands in the provider installed at this moment. The block closes it before the
        // copy.
        KQRegistryKey k("SelectionTest", false, true);
        EXPECT_TRUE(k.setInt("x", 1));
    }
    EXPECT_EQ(KeyNames(other, other.GetUserKey()), Names{"SelectionTest"});
    KQRegistryCopy(other, "SelectionTest", *def, "SelectionTest");
    void* copied = def->CreateKey(def->GetUserKey(), "SelectionTest", false);
    int x = 0;
    EXPECT_TRUE(def->GetInt(copied, "x", x));
    EXPECT_EQ(x, 1);
    // Closed before the removal, since an open handle would defer it. The default provider
    // outlives this test, so the copied key must not stay behind.
    def->CloseKey(copied);
    def->RemoveKeyRecursive(def->GetUserKey(), "SelectionTest");

    // Must happen before other goes out of scope, or the global would point at a destroyed store.
    KQSetRegistryProvider(nullptr);
    EXPECT_EQ(KQGetRegistryProvider(), def);
}

// Everything below the source key arrives: integer, string and binary values (an empty one
// too), subkeys however deep, nothing outside it; values already in the target stay.
TEST_F(RegistryStore, CopyIsDeep) {
    void* app = Open("App");
    mStore.SetInt(app, "int", -7);
    mStore.SetString(app, "str", L"d\u00e9j\u00e0 \U0001F600");
    // The first byte is zero, so the length argument has to decide how much is stored and copied.
    mStore.SetBinary(app, "bin", "\x00\xFF\x10", 3);
    mStore.SetBinary(app, "empty", "", 0);
    void* deep = Open("App\\A\\B\\C");
    mStore.SetInt(deep, "leaf", 42);
    // A key with neither values nor subkeys has to appear in the copy as well.
    Open("App\\Empty");
    void* other = Open("Other");
    mStore.SetInt(other, "outside", 1);

    KQRegistryProviderMemory target;
    // Opened before the copy and used after it: the handle stays valid and sees the values that
    // arrive.
    void* kept = target.CreateKey(target.GetUserKey(), "Copy", true);
    target.SetInt(kept, "kept", 5);
    KQRegistryCopy(mStore, "App", target, "Copy");

    int i = 0;
    EXPECT_TRUE(target.GetInt(kept, "int", i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(target.GetInt(kept, "kept", i));
    KQStringW w;
    EXPECT_TRUE(target.GetString(kept, "str", w));
    EXPECT_EQ(std::wstring(w.c_str()), L"d\u00e9j\u00e0 \U0001F600");
    char bin[4] = {};
    EXPECT_EQ(target.GetBinaryLength(kept, "bin"), 3);
    EXPECT_TRUE(target.GetBinary(kept, "bin", bin, 3));
    EXPECT_EQ(std::string(bin, 3), std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(target.GetType(kept, "empty"), 3);
    EXPECT_EQ(target.GetBinaryLength(kept, "empty"), 0);
    void* copiedLeaf = target.CreateKey(target.GetUserKey(), "Copy\\A\\B\\C", false);
    ASSERT_NE(copiedLeaf, nullptr);
    EXPECT_TRUE(target.GetInt(copiedLeaf, "leaf", i));
    EXPECT_EQ(i, 42);
    void* empty = target.CreateKey(target.GetUserKey(), "Copy\\Empty", false);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(target.CreateKey(target.GetUserKey(), "Other", false), nullptr);
    EXPECT_EQ(target.CreateKey(target.GetUserKey(), "Copy\\Other", false), nullptr);
    for (void* k : {copiedLeaf, empty, kept})
        target.CloseKey(k);

    // A key copied into its own subkey is read whole first; onto itself, nothing changes.
    KQRegistryCopy(mStore, "App", mStore, "App\\A\\Nested");
    // Nested now holds the tree of App, so the leaf is found again below it.
    void* nested = Open("App\\A\\Nested\\A\\B\\C", false);
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(mStore.GetInt(nested, "leaf", i));
    // Nested has no copy of itself, because the source was read before the first write; reading
    // while writing could go on without end.
    EXPECT_EQ(Open("App\\A\\Nested\\A\\Nested", false), nullptr);
    // Names ignore case, so this source and target are the same key.
    KQRegistryCopy(mStore, "App", mStore, "app");
    EXPECT_TRUE(mStore.GetInt(app, "int", i));
    EXPECT_EQ(i, -7);
    // A missing source copies nothing and creates nothing.
    KQRegistryCopy(mStore, "Missing", target, "New");
    EXPECT_EQ(target.CreateKey(target.GetUserKey(), "New", false), nullptr);
    for (void* k : {nested, app, deep, other})
        mStore.CloseKey(k);
}

}  // namespace registry_test
