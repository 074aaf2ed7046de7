/*
 * Runs save-state records through the serializer and deserializer and checks both the calls they
 * make and the values that come back. Records list their members once in a template used for both
 * directions. A JSON writer and reader pair stands behind the front ends for whole object graphs,
 * and a logging output turns the calls into one string for exact comparison. The graph writer
 * numbers records as they are first mentioned; the reader creates the objects before filling them,
 * so that references can point forward or in circles. Later tests cover memory buffers whose
 * contents are fetched on first use.
 */
#include <support/testpaths.h>
#include <core/pokeystate.h>
#include <core/serialization.h>
#include <core/serializer.h>

#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/stream.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace serialization_test {

// ---------------------------------------------------------------------------------------------
// Test records

class SerializationTestLeaf final : public QVSnapExchangeObject<SerializationTestLeaf, "SerializationTestLeaf"> {
public:
    template<class T>
    void Exchange(T& rw) {
        // The member name is part of what the writer tests compare: a leaf holding 7 appears in
        // the call log as "M:value U:7".
        rw.Transfer("value", &value);
    }

    uint32 value = 0;
};

// A record with a member of every kind the front ends carry, references to other nodes, a
// memory buffer and an inline child.
class SerializationTestNode final : public QVSnapExchangeObject<SerializationTestNode, "SerializationTestNode"> {
public:
    // One member list serves both directions. When writing, the order of these calls becomes the
    // member order in the JSON, and with it the order in which referenced records get their
    // numbers; when reading, JsonGraphReader finds object members by name. A new member needs a
    // field below and a line here.
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("name", &name);
        rw.Transfer("wide_name", &wide_name);
        rw.Transfer("flag", &flag);
        rw.Transfer("s8", &s8);
        rw.Transfer("s16", &s16);
        rw.Transfer("s32", &s32);
        rw.Transfer("s64", &s64);
        rw.Transfer("u8", &u8);
        rw.Transfer("u16", &u16);
        rw.Transfer("u32", &u32);
        rw.Transfer("u64", &u64);
        rw.Transfer("f", &f);
        rw.Transfer("d", &d);
        // Character arrays travel as numbers, not text, so the count is the array's length and a
        // zero inside does not end it. With -5, 'z' and 0 stored, the array holds -5, 122 and 0.
        rw.Transfer("chars", chars, 3);
        rw.Transfer("wchars", wchars, 2);
        rw.Transfer("s8_array", s8_array, 2);
        rw.Transfer("u16_array", u16_array, 2);
        rw.Transfer("s64_array", s64_array, 2);
        rw.Transfer("u64_array", u64_array, 2);
        rw.Transfer("float_array", float_array, 2);
        rw.Transfer("double_array", double_array, 1);
        rw.Transfer("strings", strings, 2);
        rw.Transfer("wide_strings", wide_strings, 2);
        rw.Transfer("next", &next);
        rw.Transfer("other", &other);
        rw.Transfer("buffer", &buffer);
        // An inline child is written and read through two differently named calls, so T selects
        // the branch at compile time. Everything that is not QVSerializer takes the reading
        // branch.
        if constexpr (std::is_same_v<T, QVSerializer>) {
            rw.WriteInlineReference("inner", inner.get());
        } else {
            IQVSerializable* obj = rw.ReadInlineReference("inner", QVSerializationTypeRef<SerializationTestNode>);
            // The type is compared before the cast because JsonGraphReader creates whatever
            // registered type the text names and ignores the expected one. A child of another type
            // leaves inner null instead of being cast to the wrong class.
            inner = obj && &obj->GetSerializationType() == QVSerializationTypeRef<SerializationTestNode>
                        ? static_cast<SerializationTestNode*>(obj)
                        : nullptr;
            // ReadInlineReference hands over a reference that the caller owns. By now inner has
            // taken its own, so the count goes from 2 back to 1; releasing before the assignment
            // would destroy the child, and leaving this out would leak it.
            if (obj)
                obj->Release();
        }
    }

    KQStringA name;
    KQStringW wide_name;
    bool flag = false;
    sint8 s8 = 0;
    sint16 s16 = 0;
    sint32 s32 = 0;
    sint64 s64 = 0;
    uint8 u8 = 0;
    uint16 u16 = 0;
    uint32 u32 = 0;
    uint64 u64 = 0;
    float f = 0;
    double d = 0;
    char chars[3] = {};
    wchar_t wchars[2] = {};
    sint8 s8_array[2] = {};
    uint16 u16_array[2] = {};
    sint64 s64_array[2] = {};
    uint64 u64_array[2] = {};
    float float_array[2] = {};
    double double_array[1] = {};
    KQStringA strings[2];
    KQStringW wide_strings[2];
    // These are counted references, so nodes that point at each other, or at themselves, keep one
    // another alive. Tests that build such cycles must end with UnlinkGraph.
    kqrefptr<SerializationTestNode> next;
    kqrefptr<SerializationTestNode> other;
    kqrefptr<QVSaveStateMemoryBuffer> buffer;
    kqrefptr<SerializationTestNode> inner;
};

// Breaks the reference cycles of a graph so that it can be freed.
void UnlinkGraph(SerializationTestNode* root) {
    // Walks the graph with an explicit stack and cuts links in a second loop. Cutting during the
    // walk would lose the way to nodes not yet visited.
    std::vector<SerializationTestNode*> stack{root};
    std::set<SerializationTestNode*> seen;
    std::vector<kqrefptr<SerializationTestNode>> keep;
    while (!stack.empty()) {
        SerializationTestNode* n = stack.back();
        stack.pop_back();
        // Null links are pushed without a check and dropped here, and the seen set ends the walk
        // on shared nodes and cycles. A node whose link points at itself is pushed again but
        // handled once.
        if (!n || !seen.insert(n).second)
            continue;
        // Holds a reference to each visited node until the function returns, so that resetting a
        // link in the loop below cannot free a node that is still to be processed.
        keep.push_back(n);
        stack.push_back(n->next);
        stack.push_back(n->other);
        stack.push_back(n->inner);
    }
    for (auto& n : keep) {
        n->next.reset();
        n->other.reset();
        n->inner.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// A JSON object graph over the front ends, as the save-state package stores it: "objects"
// lists every record once, the root first; references are 1-based record numbers.

KQStringW Widen(const char* s) { return KQTextU8ToW(KQStringSpanA(s)); }

// Records get their numbers on first mention, and the list of records doubles as the work queue.
// Inline objects go through OpenObject rather than WriteObject, so they take no number and appear
// inside their parent. Write does not clear the list or the numbers, so a writer instance serves
// one graph.
class JsonGraphWriter final : public IQVSerializationOutput {
public:
    std::string Write(IQVSerializable& root) {
        KQStringW text;
        KQJSONStringOutput out(text);
        mWriter.Begin(&out);
        mWriter.OpenObject();
        mWriter.WriteMemberName(L"type");
        mWriter.WriteStringASCII(root.GetSerializationType().mpName);
        mWriter.WriteMemberName(L"objects");
        mWriter.OpenArray();
        // Registering the root before the loop gives it number 1 and the first place in the array,
        // which is where ReadGraph looks for it.
        AddObject(&root);
        // Serializing a record can append newly referenced ones to mObjects, so the size is read
        // again on each pass and the list is walked by index; an iterator could be invalidated by
        // the growth. The loop ends when no record mentions a new one.
        for (size_t i = 0; i < mObjects.size(); ++i) {
            IQVSerializable* obj = mObjects[i];
            mWriter.OpenObject();
            mWriter.WriteMemberName(L"_type");
            mWriter.WriteStringASCII(obj->GetSerializationType().mpName);
            // The serializer writes the record's members straight into the object opened above,
            // beside "_type". Any reference among them comes back through WriteObject.
            QVSerializer s(*this);
            obj->Serialize(s);
            mWriter.Close();
        }
        mWriter.Close();
        mWriter.Close();
        mWriter.End();
        const KQStringA utf8 = KQTextWToU8(text);
        return std::string(utf8.c_str(), utf8.size());
    }

    void CreateMember(const char* name) override {
        const KQStringW w = Widen(name);
        mWriter.WriteMemberName(w.c_str(), w.size());
    }
    void OpenArray(bool compact) override {
        mWriter.OpenArray();
        if (compact)
            mWriter.SetArrayCompact();
    }
    void CloseArray() override { mWriter.Close(); }
    void OpenObject(const char* name) override {
        // Inside an array an object has no name, and then only the brace is written. With a name,
        // the member has to be created first.
        if (name)
            CreateMember(name);
        mWriter.OpenObject();
    }
    void CloseObject() override { mWriter.Close(); }
    void WriteStringA(KQStringSpanA s) override {
        const KQStringW w = KQTextU8ToW(s);
        mWriter.WriteString(w.c_str(), w.size());
    }
    void WriteStringW(KQStringSpanW s) override { mWriter.WriteString(s.data(), s.size()); }
    void WriteBool(bool v) override { mWriter.WriteBool(v); }
    void WriteInt64(sint64 v) override { mWriter.WriteIntSafe(v); }
    // The value goes out as the signed number with the same 64 bits: 2^64-1 becomes -1 and 2^63
    // becomes the smallest sint64. The reader's conversion back to uint64 restores the bits.
    void WriteUint64(uint64 v) override { mWriter.WriteIntSafe((sint64)v); }
    void WriteDouble(double v) override { mWriter.WriteReal(v); }
    // Writes the record's number in place of its contents; null becomes 0. A record not mentioned
    // before is queued here, and the loop in Write reaches it later.
    void WriteObject(IQVSerializable* obj) override { mWriter.WriteInt(AddObject(obj)); }
    void WriteNullInlineObject() override { mWriter.WriteNull(); }
    void WriteBulkData(const void*, uint32) override {}

private:
    uint32 AddObject(IQVSerializable* obj) {
        if (!obj)
            return 0;
        // The list size plus one is the next free number, so numbers start at 1 and 0 stays
        // reserved for null. try_emplace leaves an existing entry alone, so a shared record keeps
        // its first number and is not listed again.
        auto [it, added] = mNumbers.try_emplace(obj, (uint32)mObjects.size() + 1);
        if (added)
            mObjects.emplace_back(obj);
        return it->second;
    }

    KQJSONWriter mWriter;
    // Entry i holds record number i + 1. The counted references also keep the addresses used as
    // keys in mNumbers from being freed and reused while the writer exists.
    std::vector<kqrefptr<IQVSerializable>> mObjects;
    std::unordered_map<IQVSerializable*, uint32> mNumbers;
};

// Keeps a current JSON value, an element index for when that value is an array, and a stack of the
// positions to return to. Whatever opens a level must be matched by Close, or later reads look in
// the wrong place.
class JsonGraphReader final : public IQVSerializationInput {
public:
    // Parses a document and makes its root value the current position.
    void Open(const std::string& json) {
        mpDocument = std::make_unique<KQJSONDocument>();
        KQJSONReader reader;
        // ASSERT_TRUE can only be used in a function returning void, so parsing sits here and not
        // in ReadGraph, which returns a pointer. On a parse error the test is marked failed and
        // the position is not moved to the new document.
        ASSERT_TRUE(reader.Parse(json.data(), json.size(), *mpDocument)) << json;
        mCurrent = mpDocument->GetRoot();
        mIndex = 0;
    }

    // Reads every record of an object graph; the reader keeps them. Returns the root.
    IQVSerializable* ReadGraph(const std::string& json) {
        // Works in three passes: create the objects, fill them, then call PostDeserialize. The
        // root is still owned by the reader, so the pointer returned must not outlive it unless
        // the caller takes a reference.
        Open(json);
        const KQJSONValueRef objects = mCurrent["objects"];
        const size_t n = objects.GetArrayLength();
        mObjects.assign(n, nullptr);
        for (size_t i = 0; i < n; ++i) {
            const KQStringA type = KQTextWToA(KQStringSpanW(objects[i]["_type"].AsString()));
            // A type name that is not registered leaves its slot null. The slot still counts, so
            // the numbers of the records after it stay right; references to it read as null.
            if (const QVSerializationTypeDef* def = QVSerializationFindType(type.c_str()))
                mObjects[i] = QVSerializationCreateObject(*def);
        }
        // Filling starts once the objects exist, because a record may refer to a later one or back
        // to itself. Record 1 naming record 3 finds the object in its slot even though that
        // object's members are not read yet.
        for (size_t i = 0; i < n; ++i) {
            if (mObjects[i]) {
                mCurrent = objects[i];
                mIndex = 0;
                QVDeserializer d(*this, 0);
                mObjects[i]->Deserialize(d);
            }
        }
        // Runs after the filling loop, so a record that looks at its neighbours here finds them
        // with their members already read.
        for (auto& obj : mObjects) {
            if (obj)
                obj->PostDeserialize();
        }
        return n ? mObjects[0].get() : nullptr;
    }

    bool OpenObject(const char* name) override {
        // The child is fetched before Push, since fetching an array element advances mIndex and
        // the advanced value is the one to save. After Close, reading then goes on with the next
        // element. The level is pushed even when the child is not an object, so a false result
        // still needs its Close.
        const KQJSONValueRef child = NextChild(name);
        Push(child);
        return child.IsObject();
    }
    uint32 OpenArray(const char* name) override {
        const KQJSONValueRef child = name ? mCurrent[name] : NextChild(nullptr);
        Push(child);
        // Reset after Push has saved the outer index, so that a nested array starts at its first
        // element without disturbing the array around it.
        mIndex = 0;
        return (uint32)child.GetArrayLength();
    }
    void Close() override {
        mCurrent = mStack.back().first;
        mIndex = mStack.back().second;
        mStack.pop_back();
    }
    bool ReadStringA(const char* name, KQStringA& s) override {
        const KQJSONValueRef v = NextChild(name);
        // A value of another kind empties the string and reports false. A caller that wants to
        // keep its old text therefore has to read into a temporary and go by the result.
        s = v.IsString() ? KQTextWToA(KQStringSpanW(v.AsString(), v.GetStringLength())) : KQStringA();
        return v.IsString();
    }
    bool ReadStringW(const char* name, KQStringW& s) override {
        const KQJSONValueRef v = NextChild(name);
        s = v.IsString() ? KQStringW(v.AsString(), v.GetStringLength()) : KQStringW();
        return v.IsString();
    }
    bool ReadBool(const char* name, bool& b) override {
        const KQJSONValueRef v = NextChild(name);
        b = v.AsBool();
        return v.IsBool();
    }
    bool ReadInt64(const char* name, sint64& n) override {
        return ReadInteger(name, n, [](const char* s, char** end) { return (sint64)strtoll(s, end, 10); });
    }
    bool ReadUint64(const char* name, uint64& n) override {
        return ReadInteger(name, n, [](const char* s, char** end) { return (uint64)strtoull(s, end, 10); });
    }
    bool ReadDouble(const char* name, double& d) override {
        // Reports success whatever the member holds; a missing one simply reads as 0.0, which
        // ConvertsStoredValuesToTheRequestedType checks.
        d = NextChild(name).ConvertToReal();
        return true;
    }
    bool ReadObject(const char* name, const QVSerializationTypeDef* expected, IQVSerializable*& out) override {
        const KQJSONValueRef v = NextChild(name);
        // Accepts 0 up to the number of records. With two records, a stored 9 fails here, as do a
        // missing member and a value that is not an integer; out is then left as the caller set
        // it.
        if (!v.IsInt() || v.AsInt64() < 0 || (uint64)v.AsInt64() > mObjects.size())
            return false;
        const sint64 number = v.AsInt64();
        IQVSerializable* obj = number ? mObjects[number - 1].get() : nullptr;
        // Compares the addresses of the type definitions, which works because a type has a single
        // registered definition. Without the check, a caller that trusts the expected type would
        // cast a record of another class.
        if (obj && expected && &obj->GetSerializationType() != expected)
            return false;
        out = obj;
        return true;
    }
    bool ReadInlineObject(const char* name, const QVSerializationTypeDef*, int depth, IQVSerializable*& out) override {
        const KQJSONValueRef v = NextChild(name);
        out = nullptr;
        // An explicit null is a successful read of no object, unlike a number or an unknown type
        // name, which fail below.
        if (v.IsNull())
            return true;
        const KQStringA type = KQTextWToA(KQStringSpanW(v["_type"].AsString()));
        const QVSerializationTypeDef* def = v.IsObject() ? QVSerializationFindType(type.c_str()) : nullptr;
        if (!def)
            return false;
        // Holding the new object in a counted pointer frees it if reading its members throws, for
        // example when nesting goes too deep. On success release() passes that one reference to
        // the caller, who must release it.
        kqrefptr<IQVSerializable> obj = QVSerializationCreateObject(*def);
        Push(v);
        // The child gets its own deserializer on the same reader, one level deeper. This running
        // depth is what QVDeserializer tests against its nesting limit.
        QVDeserializer d(*this, depth + 1);
        obj->Deserialize(d);
        Close();
        out = obj.release();
        return true;
    }
    // JsonGraphWriter drops bulk data, so there is none to give back. Buffer contents still
    // survive a round trip, because they travel through the ordinary calls as the elements of an
    // array.
    bool ReadFixedBulkData(void*, uint32) override { return false; }
    bool ReadVariableBulkData(kqfastvector<uint8>&) override { return false; }

private:
    // In an object the name selects the member and mIndex is not used; in an array the name is
    // ignored and the index moves on, even past the end. At any other value, or with a null name
    // in an object, the result is an empty reference, which reads as a missing value.
    KQJSONValueRef NextChild(const char* name) {
        if (mCurrent.IsObject())
            return name ? mCurrent[name] : KQJSONValueRef();
        if (mCurrent.IsArray())
            return mCurrent[(size_t)mIndex++];
        return KQJSONValueRef();
    }

    void Push(const KQJSONValueRef& v) {
        mStack.emplace_back(mCurrent, mIndex);
        mCurrent = v;
    }

    template<class T, class Parse>
    bool ReadInteger(const char* name, T& n, Parse parse) {
        const KQJSONValueRef v = NextChild(name);
        n = 0;
        if (v.IsInt()) {
            // Plain JSON integers are cast, and a negative number read as uint64 wraps: -1 becomes
            // 2^64-1.
            n = (T)v.AsInt64();
            return true;
        }
        if (!v.IsString())
            return false;
        const KQStringA s = KQTextWToA(KQStringSpanW(v.AsString(), v.GetStringLength()));
        char* end = nullptr;
        errno = 0;
        n = parse(s.c_str(), &end);
        // The whole string must be consumed. For "12x" parsing stops at the x, so the result is
        // false although n already holds 12; the reader test expects 0 there, so callers have to
        // go by the return value.
        return end == s.c_str() + s.size();
    }

    // The current value and the saved positions refer into this document, so it has to live as
    // long as they are in use. Open replaces it and sets mCurrent again.
    std::unique_ptr<KQJSONDocument> mpDocument;
    KQJSONValueRef mCurrent;
    uint32 mIndex = 0;
    std::vector<std::pair<KQJSONValueRef, uint32>> mStack;
    std::vector<kqrefptr<IQVSerializable>> mObjects;
};

// Deep equality of two parsed JSON values, member order included; numbers by value.
::testing::AssertionResult SameJson(const KQJSONValueRef& a, const KQJSONValueRef& b, const std::string& path) {
    // Numbers are handled before the kinds are compared, since 1 and 1.0 may be parsed as
    // different kinds and still count as equal here.
    if (a.IsNumber() && b.IsNumber()) {
        if (a.ConvertToReal() == b.ConvertToReal())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << path << ": " << a.ConvertToReal() << " vs " << b.ConvertToReal();
    }
    // From here on both values have the same kind, so the checks below test the kind of a alone.
    if (a.GetType() != b.GetType())
        return ::testing::AssertionFailure() << path << ": kinds differ";
    if (a.IsBool() && a.AsBool() != b.AsBool())
        return ::testing::AssertionFailure() << path << ": booleans differ";
    if (a.IsString() && wcscmp(a.AsString(), b.AsString()))
        return ::testing::AssertionFailure() << path << ": strings differ";
    if (a.IsArray()) {
        if (a.GetArrayLength() != b.GetArrayLength())
            return ::testing::AssertionFailure() << path << ": lengths differ";
        for (size_t i = 0; i < a.GetArrayLength(); ++i) {
            // The path grows with each level, so the first difference is reported by its place,
            // for example "$.objects[0].pot[3]".
            auto r = SameJson(a[i], b[i], path + "[" + std::to_string(i) + "]");
            if (!r)
                return r;
        }
    }
    if (a.IsObject()) {
        const KQJSONMember* ma = a.GetFirstMember();
        const KQJSONMember* mb = b.GetFirstMember();
        // Members carry a token that belongs to their own document's name table. The same name can
        // have different tokens in two documents, so the names are looked up and compared as text.
        const KQJSONNameTable& ta = a.GetDocument()->mNameTable;
        const KQJSONNameTable& tb = b.GetDocument()->mNameTable;
        for (; ma && mb; ma = ma->mpNext, mb = mb->mpNext) {
            const KQStringA name = KQTextWToU8(KQStringSpanW(ta.GetName(ma->mToken)));
            if (wcscmp(ta.GetName(ma->mToken), tb.GetName(mb->mToken)))
                return ::testing::AssertionFailure() << path << ": member " << name.c_str() << " out of place";
            auto r = SameJson(KQJSONValueRef(a.GetDocument(), &ma->mValue), KQJSONValueRef(b.GetDocument(), &mb->mValue),
                              path + "." + name.c_str());
            if (!r)
                return r;
        }
        // The loop stops when either list runs out; a member left over on one side means that the
        // objects differ in size.
        if (ma || mb)
            return ::testing::AssertionFailure() << path << ": member counts differ";
    }
    return ::testing::AssertionSuccess();
}

std::string ReadTextFile(const char* relative) {
    const auto path = std::filesystem::path(QVTestSourceDir(__FILE__)) / "data" / relative;
    std::ifstream f(path, std::ios::binary);
    // A missing file marks the test failed but does not stop it: ASSERT_TRUE is not available in a
    // function that returns a string. The caller then gets an empty string.
    EXPECT_TRUE(f.good()) << path;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------
// Registry, exceptions and record defaults

TEST(SerializationRegistry, RecordTypesRegisterUnderTheirClassNames) {
    const kqrefptr<QVSaveStatePokey> pokey(new QVSaveStatePokey);
    const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);

    for (const char* name : {"QVSaveStatePokey", "QVSaveStatePokeyInternal", "QVSaveStateMemoryBuffer"}) {
        const QVSerializationTypeDef* def = QVSerializationFindType(name);
        ASSERT_NE(def, nullptr) << name;
        EXPECT_STREQ(def->mpName, name);
        EXPECT_EQ(def->mHash, KQHashString32(name));
    }
    EXPECT_EQ(QVSerializationFindType("QVSaveStatePokey"), QVSerializationTypeRef<QVSaveStatePokey>);
    EXPECT_EQ(&pokey->GetSerializationType(), QVSerializationTypeRef<QVSaveStatePokey>);
    EXPECT_EQ(&buffer->GetSerializationType(), QVSerializationTypeRef<QVSaveStateMemoryBuffer>);

    // Names match exactly.
    EXPECT_EQ(QVSerializationFindType("qvsavestatepokey"), nullptr);
    EXPECT_EQ(QVSerializationFindType("QVSaveStatePoke"), nullptr);
    EXPECT_EQ(QVSerializationFindType(""), nullptr);

    // FNV-1: multiply, then XOR.
    EXPECT_EQ(QVSerializationHashName(""), 0x811C9DC5u);
    // The start value 0x811C9DC5 times the prime 0x01000193 is 0x050C5D1F modulo 2^32, and XOR
    // with 'a' (0x61) gives 0x050C5D7E. With the XOR first the result would be 0xE40C292C, so this
    // value tells the two orders apart.
    EXPECT_EQ(QVSerializationHashName("a"), 0x050C5D7Eu);

    // Each type is listed once.
    const auto& registry = QVGetSerializationRegistry();
    std::set<std::string> names;
    for (const QVSerializationTypeDef* def : registry)
        EXPECT_TRUE(names.insert(def->mpName).second) << def->mpName;
}

// Registration lasts for the process, so the checks hold however often the test runs.
TEST(SerializationRegistry, RegisteringTwiceKeepsTheFirstDefinition) {
    // The registry stores pointers to definitions and outlives the test body, so both definitions
    // and the reference must be static.
    static constexpr QVSerializationTypeDef def1("SerializationTestTwice", &QVSerializationTypeDef::Factory<SerializationTestLeaf>);
    static constexpr QVSerializationTypeDef def2("SerializationTestTwice", &QVSerializationTypeDef::Factory<SerializationTestLeaf>);
    static const QVSerializationTypeDef* ref = nullptr;
    const auto count = [](const QVSerializationTypeDef* def) {
        const kqfastvector<const QVSerializationTypeDef*>& registry = QVGetSerializationRegistry();
        return std::count(registry.begin(), registry.end(), def);
    };

    QVSerializationRegisterType(ref, def1);
    // Taken after the first registration, which adds an entry the first time the test runs in a
    // process but not on a repeat. The two calls below must then leave the size alone in either
    // case.
    const size_t registered = QVGetSerializationRegistry().size();
    QVSerializationRegisterType(ref, def1);
    QVSerializationRegisterType(ref, def2);
    EXPECT_EQ(ref, &def1);
    EXPECT_EQ(QVGetSerializationRegistry().size(), registered);
    EXPECT_EQ(count(&def1), 1);
    EXPECT_EQ(count(&def2), 0);
    EXPECT_EQ(QVSerializationFindType("SerializationTestTwice"), &def1);
}

TEST(SerializationRegistry, CreatedObjectsHoldOneReferenceAndDefaults) {
    const kqrefptr<IQVSerializable> obj = QVSerializationCreateObject(*QVSerializationFindType("QVSaveStatePokeyInternal"));
    ASSERT_TRUE(obj);
    // AddRef and Release return the new count. Reaching 2 shows that obj held the single
    // reference, so creating an object leaves no extra one behind that would leak it.
    EXPECT_EQ(obj->AddRef(), 2);
    EXPECT_EQ(obj->Release(), 1);
    const auto* internal = static_cast<QVSaveStatePokeyInternal*>(obj.get());
    EXPECT_EQ(internal->output_flip_flops, 0x3F);
    EXPECT_EQ(internal->poly17_offset, 0u);
}

TEST(SerializationExceptions, CarryTheirFixedMessages) {
    const char* const serialization = "A serialization error has occurred.";
    // Throwing the derived type and catching the base checks the inheritance as well as the text.
    try {
        throw QVSerializationCastException();
    } catch (const QVSerializationException& e) {
        EXPECT_STREQ(e.c_str(), serialization);
    }
    EXPECT_STREQ(QVSerializationTooComplexException().c_str(), serialization);
    EXPECT_STREQ(QVSerializationNullReferenceException().c_str(), serialization);
    EXPECT_STREQ(QVInvalidSaveStateException().c_str(), "The saved state data is invalid.");
    EXPECT_STREQ(QVInvalidSaveStateException().wc_str(), L"The saved state data is invalid.");
    EXPECT_STREQ(QVUnsupportedSaveStateException().c_str(),
                 "The saved state uses features unsupported by this version of Quelvan and cannot be loaded.");

    // The save-state exceptions are not serialization errors.
    const KQException& base = QVInvalidSaveStateException();
    // The reference extends the temporary's life and keeps its real type, so a null result from
    // the cast shows that the class does not derive from QVSerializationException.
    EXPECT_EQ(dynamic_cast<const QVSerializationException*>(&base), nullptr);
}

TEST(SerializationRecord, DefaultsOfTheRecordBase) {
    const kqrefptr<SerializationTestLeaf> leaf(new SerializationTestLeaf);
    EXPECT_EQ(leaf->AsInterface(0xD3F2A4FE), static_cast<IQVObjectState*>(leaf.get()));
    EXPECT_EQ(leaf->AsInterface(0xD3F2A4FF), nullptr);
    EXPECT_EQ(leaf->AsInterface(0), nullptr);
    EXPECT_EQ(leaf->GetDirectPackagingPath(), nullptr);
    EXPECT_FALSE(leaf->SupportsDirectDeserialization());

    // A recognizable non-null marker that is not dereferenced. Finding it unchanged afterwards
    // shows that Difference reports false without touching its output.
    IQVDeltaObject* delta = reinterpret_cast<IQVDeltaObject*>(leaf.get());
    EXPECT_FALSE(leaf->Difference(*leaf, &delta));
    EXPECT_EQ(delta, reinterpret_cast<IQVDeltaObject*>(leaf.get()));

    KQMemoryBufferStream stream;
    EXPECT_THROW(leaf->SerializeDirect(stream), QVSerializationException);
    EXPECT_THROW(leaf->SerializeDirectAndRelease(stream), QVSerializationException);
    EXPECT_THROW(leaf->DeserializeDirect(stream, 0), QVSerializationException);
}

TEST(SerializationRecord, LoadersCastTheRecordTheyAreHanded) {
    const kqrefptr<QVSaveStatePokey> pokey(new QVSaveStatePokey);
    const kqrefptr<QVSaveStatePokeyInternal> internal(new QVSaveStatePokeyInternal);

    // Null passes through as null, so a loader can tell an absent state from one of the wrong
    // type, which throws.
    EXPECT_EQ(QVCastObjectState<QVSaveStatePokey>(nullptr), nullptr);
    EXPECT_EQ(QVCastObjectState<QVSaveStatePokey>(pokey.get()), pokey.get());
    EXPECT_THROW(QVCastObjectState<QVSaveStatePokey>(internal.get()), QVSerializationCastException);
}

// ---------------------------------------------------------------------------------------------
// Front ends

// Logs every output call.
class RecordingOutput final : public IQVSerializationOutput {
public:
    void CreateMember(const char* name) override { Log("M:" + std::string(name)); }
    void OpenArray(bool compact) override { Log(compact ? "[c" : "["); }
    void CloseArray() override { Log("]"); }
    void OpenObject(const char* name) override { Log("{" + std::string(name ? name : "")); }
    void CloseObject() override { Log("}"); }
    void WriteStringA(KQStringSpanA s) override { Log("SA:" + std::string(s.data(), s.size())); }
    void WriteStringW(KQStringSpanW s) override { Log("SW:" + std::string(KQTextWToU8(s).c_str())); }
    void WriteBool(bool v) override { Log(v ? "B:1" : "B:0"); }
    void WriteInt64(sint64 v) override { Log("I:" + std::to_string(v)); }
    void WriteUint64(uint64 v) override { Log("U:" + std::to_string(v)); }
    void WriteDouble(double v) override { Log("D:" + std::to_string(v)); }
    void WriteObject(IQVSerializable* obj) override { Log(obj ? "R:obj" : "R:0"); }
    void WriteNullInlineObject() override { Log("N"); }
    void WriteBulkData(const void*, uint32 n) override { Log("X:" + std::to_string(n)); }

    // Puts one space between entries and none at the front, so the expected strings in the tests
    // must match in spacing too.
    void Log(const std::string& s) { calls += calls.empty() ? s : " " + s; }

    std::string calls;
};

TEST(SerializationWriter, WritesEachValueTypeThroughItsOutputCall) {
    RecordingOutput out;
    QVSerializer s(out);

    s.Write("b", true);
    s.Write("i8", (sint8)-1);
    s.Write("i16", (sint16)-300);
    // long is a type of its own beside sint32 and sint64, so it needs its own check that it
    // reaches the signed 64-bit call.
    s.Write("l", (long)-5);
    s.Write("u16", (uint16)65535);
    s.Write("u64", ~(uint64)0);
    s.Write("f", 0.5f);
    s.Write("sa", KQStringSpanA("narrow"));
    s.Write("sw", KQStringW(L"wide"));
    // A literal decays to a pointer, and in overload resolution the built-in conversion from
    // pointer to bool beats a user-defined one to a string span. Expecting "SA:text" guards
    // against the literal being written as true.
    s.Write("lit", "text");
    EXPECT_EQ(out.calls,
              "M:b B:1 M:i8 I:-1 M:i16 I:-300 M:l I:-5 M:u16 U:65535 M:u64 U:18446744073709551615 M:f D:0.500000 "
              "M:sa SA:narrow M:sw SW:wide M:lit SA:text");
}

TEST(SerializationWriter, WritesArraysAsCompactArrays) {
    RecordingOutput out;
    QVSerializer s(out);

    const char chars[] = {-1, 'A'};
    // The -1 is widened with its sign to 64 bits and then written unsigned, which gives
    // 18446744073709551615. That expected value relies on wchar_t being signed; the low bits read
    // back as -1.
    const wchar_t wchars[] = {(wchar_t)-1, L'B'};
    const uint8 bytes[] = {255, 0};
    const sint32 ints[] = {-7};
    const double reals[] = {1.5};
    const KQStringA strings[] = {KQStringA("x"), KQStringA("")};
    const KQStringSpanW spans[] = {KQStringSpanW(L"y")};
    s.Transfer("c", chars, 2);
    s.Transfer("w", wchars, 2);
    s.Transfer("u", bytes, 2);
    s.Transfer("i", ints, 1);
    s.Transfer("d", reals, 1);
    s.Transfer("s", strings, 2);
    s.Transfer("sw", spans, 1);
    // A count of zero still creates the member and an empty array, so a reader can tell an empty
    // array from an absent one.
    s.Transfer("e", bytes, 0);
    EXPECT_EQ(out.calls,
              "M:c [c I:-1 I:65 ] "
              "M:w [c U:18446744073709551615 U:66 ] "
              "M:u [c U:255 U:0 ] "
              "M:i [c I:-7 ] "
              "M:d [c D:1.500000 ] "
              "M:s [c SA:x SA: ] "
              "M:sw [c SW:y ] "
              "M:e [c ]");
}

TEST(SerializationWriter, WritesReferencesAndInlineObjects) {
    RecordingOutput out;
    QVSerializer s(out);
    const kqrefptr<SerializationTestLeaf> leaf(new SerializationTestLeaf);
    leaf->value = 7;

    s.WriteReference("r", leaf);
    s.WriteReference("n", nullptr);
    // With a null name the value is written without a member before it, which is the form for
    // array elements. The inline calls below follow the same rule, for null objects as well.
    s.WriteReference(nullptr, leaf);
    s.WriteInlineReference("in", leaf);
    s.WriteInlineReference("none", nullptr);
    s.WriteInlineReference(nullptr, nullptr);
    s.WriteInlineReference(nullptr, leaf);
    EXPECT_EQ(out.calls,
              "M:r R:obj M:n R:0 R:obj "
              "{in M:_type SA:SerializationTestLeaf M:value U:7 } "
              "M:none N N "
              "{ M:_type SA:SerializationTestLeaf M:value U:7 }");
}

TEST(SerializationReader, ConvertsStoredValuesToTheRequestedType) {
    JsonGraphReader in;
    in.Open(R"({"u8": 300, "s8": -129, "f": 0.1, "big": "-1", "n": 5, "t": true, "s": "h\u00e9",
               "r": 0, "notnum": "12x", "real": 2.5})");
    QVDeserializer d(in, 0);

    // Integers keep their low bits and are not clamped: 300 - 256 = 44, and for s8 below, -129 +
    // 256 = 127.
    EXPECT_EQ(d.Read<uint8>("u8"), 44);
    EXPECT_EQ(d.Read<sint8>("s8"), 127);
    EXPECT_EQ(d.Read<float>("f"), 0.1f);
    EXPECT_EQ(d.Read<double>("f"), 0.1);
    EXPECT_EQ(d.Read<uint64>("big"), ~(uint64)0);
    EXPECT_EQ(d.Read<sint64>("big"), -1);
    EXPECT_EQ(d.Read<char>("n"), 5);
    EXPECT_EQ(d.Read<wchar_t>("n"), 5);
    EXPECT_TRUE(d.Read<bool>("t"));
    EXPECT_STREQ(d.Read<KQStringW>("s").c_str(), L"h\u00e9");
    // The narrow conversion has no character for the accented letter and puts a question mark in
    // its place, while the wide read above keeps it.
    EXPECT_STREQ(d.Read<KQStringA>("s").c_str(), "h?");

    // Missing members and members of another kind read as 0, false or empty.
    EXPECT_EQ(d.Read<uint32>("missing"), 0u);
    EXPECT_EQ(d.Read<uint32>("notnum"), 0u);
    // A real number is not cut down to an integer: 2.5 reads as 0, not 2, because the stored value
    // is not of integer kind.
    EXPECT_EQ(d.Read<sint32>("real"), 0);
    EXPECT_EQ(d.Read<double>("missing"), 0.0);
    EXPECT_FALSE(d.Read<bool>("n"));
    EXPECT_TRUE(d.Read<KQStringA>("n").empty());

    EXPECT_EQ(d.ReadReference("r", nullptr), nullptr);
    EXPECT_EQ(d.ReadReference("missing", nullptr), nullptr);
}

TEST(SerializationReader, TransfersArraysElementByElement) {
    JsonGraphReader in;
    in.Open(R"({"two": [300, -1], "reals": [0.1, 3], "strings": ["a", 5, "c"], "big": ["-1", 16777216]})");
    QVDeserializer d(in, 0);

    // Elements beyond a shorter array become 0; integers keep their low bits.
    uint8 bytes[4] = {9, 9, 9, 9};
    // Asks for four elements of a two-element array. The nines filled in beforehand make it
    // visible that the last two are really written as 0 and not just left alone.
    d.Transfer("two", bytes, 4);
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);

    float reals[3] = {9, 9, 9};
    d.Transfer("reals", reals, 3);
    EXPECT_EQ(reals[0], 0.1f);
    EXPECT_EQ(reals[1], 3.0f);
    EXPECT_EQ(reals[2], 0.0f);

    uint64 big[2] = {};
    d.Transfer("big", big, 2);
    EXPECT_EQ(big[0], ~(uint64)0);
    EXPECT_EQ(big[1], 16777216u);

    // A string element that is missing or not a string leaves the caller's string alone.
    KQStringA strings[4] = {KQStringA("1"), KQStringA("2"), KQStringA("3"), KQStringA("4")};
    d.Transfer("strings", strings, 4);
    EXPECT_STREQ(strings[0].c_str(), "a");
    EXPECT_STREQ(strings[1].c_str(), "2");
    EXPECT_STREQ(strings[2].c_str(), "c");
    EXPECT_STREQ(strings[3].c_str(), "4");

    // An absent array reads as all zeros; the reader stays at the object afterwards.
    sint16 none[2] = {5, 5};
    d.Transfer("absent", none, 2);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);
    EXPECT_EQ(d.Read<uint32>("two"), 0u);  // an array is not a number

    // With a null name the elements come from the array the caller opened.
    sint32 ints[2] = {};
    // Finding the array by name also shows that the failed transfer of "absent" closed the level
    // it opened. This time the caller opens the array and must close it itself.
    EXPECT_EQ(d.OpenArray("two"), 2u);
    d.Transfer(nullptr, ints, 2);
    d.Close();
    EXPECT_EQ(ints[0], 300);
    EXPECT_EQ(ints[1], -1);
}

TEST(SerializationReader, InlineObjectsNestAtMostOneHundredDeep) {
    JsonGraphReader in;
    in.Open(R"({"in": {"_type": "SerializationTestLeaf", "value": 7}, "none": null, "bad": 3})");
    const kqrefptr<SerializationTestLeaf> keep(new SerializationTestLeaf);  // registers the type

    // The depth is passed in directly, so the limit is tested without building a deep document: a
    // deserializer at depth 100 may still read an inline object, one at 101 throws.
    QVDeserializer at100(in, 100);
    IQVSerializable* obj = at100.ReadInlineReference("in", QVSerializationTypeRef<SerializationTestLeaf>);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(&obj->GetSerializationType(), QVSerializationTypeRef<SerializationTestLeaf>);
    EXPECT_EQ(static_cast<SerializationTestLeaf*>(obj)->value, 7u);
    // A count of 0 shows that the caller owned the only reference; obj is gone after this line.
    EXPECT_EQ(obj->Release(), 0);

    EXPECT_EQ(at100.ReadInlineReference("none", nullptr), nullptr);
    EXPECT_EQ(at100.ReadInlineReference("bad", nullptr), nullptr);

    QVDeserializer at101(in, 101);
    EXPECT_THROW(at101.ReadInlineReference("in", nullptr), QVSerializationTooComplexException);
}

// ---------------------------------------------------------------------------------------------
// Whole graphs through JSON

kqrefptr<SerializationTestNode> MakeNode(const char* name) {
    kqrefptr<SerializationTestNode> n(new SerializationTestNode);
    n->name = name;
    return n;
}

TEST(SerializationRoundTrip, SaveLoadSaveGivesIdenticalJson) {
    // a -> b -> c -> a (cycle), a -> c (shared), c -> c (self); a and b share one buffer;
    // a holds an inline chain d -> e whose e refers back to b.
    auto a = MakeNode("a"), b = MakeNode("b"), c = MakeNode("c"), d = MakeNode("d"), e = MakeNode("e");
    a->next = b;
    a->other = c;
    b->next = c;
    c->next = a;
    c->other = c;
    a->inner = d;
    d->inner = e;
    e->next = b;
    a->buffer = new QVSaveStateMemoryBuffer;
    a->buffer->GetWriteBuffer() = {1, 2, 3, 250};
    b->buffer = a->buffer;
    c->buffer = new QVSaveStateMemoryBuffer;  // empty

    // Includes a character beyond U+FFFF, which takes four bytes in UTF-8, so the conversions in
    // both directions have to handle more than short sequences.
    a->wide_name = L"\u00e9t\u00e9 \U0001F600";
    a->flag = true;
    a->s8 = -128;
    a->s16 = -32768;
    a->s32 = -16777216;
    a->s64 = std::numeric_limits<sint64>::min();
    a->u8 = 255;
    a->u16 = 65535;
    a->u32 = 0xFFFFFFFF;
    a->u64 = ~(uint64)0;
    a->f = 0.1f;
    a->d = 1.0 / 3.0;
    a->chars[0] = -5;
    a->chars[1] = 'z';
    a->wchars[0] = (wchar_t)-1;
    a->wchars[1] = L'\u00e9';
    a->s8_array[0] = -2;
    a->u16_array[1] = 40000;
    a->s64_array[0] = -16777216;
    a->s64_array[1] = 16777215;
    // Has only the top bit set, so it passes through the signed writer call as the smallest sint64
    // and must come back as 2^63.
    a->u64_array[0] = 1ull << 63;
    a->float_array[1] = -2.5e-7f;
    a->double_array[0] = 6.02214076e23;
    a->strings[0] = "first";
    a->wide_strings[1] = L"\u03a9";
    b->u32 = 12345;

    JsonGraphWriter writer1;
    const std::string json1 = writer1.Write(*a);

    JsonGraphReader reader;
    auto* loaded = static_cast<SerializationTestNode*>(reader.ReadGraph(json1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(&loaded->GetSerializationType(), QVSerializationTypeRef<SerializationTestNode>);

    JsonGraphWriter writer2;
    const std::string json2 = writer2.Write(*loaded);
    // Equal text also means equal shape, since record numbers follow the order of first mention. A
    // shared record loaded as two copies would get an additional number and entry.
    EXPECT_EQ(json1, json2);

    // The graph keeps its shape: shared records stay one object, cycles close.
    SerializationTestNode* lb = loaded->next;
    SerializationTestNode* lc = loaded->other;
    ASSERT_TRUE(lb && lc);
    EXPECT_STREQ(lb->name.c_str(), "b");
    EXPECT_STREQ(lc->name.c_str(), "c");
    EXPECT_EQ(lb->next.get(), lc);
    EXPECT_EQ(lc->next.get(), loaded);
    EXPECT_EQ(lc->other.get(), lc);
    EXPECT_EQ(lb->buffer.get(), loaded->buffer.get());
    ASSERT_TRUE(loaded->inner && loaded->inner->inner);
    EXPECT_STREQ(loaded->inner->inner->name.c_str(), "e");
    EXPECT_EQ(loaded->inner->inner->next.get(), lb);

    // Values survive, including the extremes of each type.
    EXPECT_TRUE(loaded->flag);
    EXPECT_EQ(loaded->s64, std::numeric_limits<sint64>::min());
    EXPECT_EQ(loaded->u64, ~(uint64)0);
    EXPECT_EQ(loaded->u32, 0xFFFFFFFFu);
    EXPECT_EQ(loaded->f, 0.1f);
    EXPECT_EQ(loaded->d, 1.0 / 3.0);
    EXPECT_EQ(loaded->wchars[0], (wchar_t)-1);
    EXPECT_EQ(loaded->u64_array[0], 1ull << 63);
    EXPECT_STREQ(loaded->wide_name.c_str(), L"\u00e9t\u00e9 \U0001F600");
    EXPECT_EQ(lb->u32, 12345u);
    const kqfastvector<uint8>& bytes = loaded->buffer->GetReadBuffer();
    // Copied into a standard vector so that it can be compared with a literal list, and printed if
    // the two differ.
    EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.end()), (std::vector<uint8>{1, 2, 3, 250}));
    EXPECT_TRUE(lc->buffer && lc->buffer->GetReadBuffer().empty());

    // Each record is listed once: a, b, c, the two buffers.
    KQJSONDocument doc;
    KQJSONReader parser;
    ASSERT_TRUE(parser.Parse(json1.data(), json1.size(), doc));
    // Serializing a mentions b (2), c (3) and its buffer (4); c later adds its empty buffer (5).
    // The inline d and e take no numbers, and the reference from e to b reuses 2.
    EXPECT_EQ(doc.GetRoot()["objects"].GetArrayLength(), 5u);

    // Both graphs contain cycles that would keep their nodes alive after the local references go.
    // This must come after the last check, since it removes the links being tested.
    UnlinkGraph(loaded);
    UnlinkGraph(a);
}

TEST(SerializationRoundTrip, PokeyRecordsMatchTheJsonMadeByPython) {
    const std::string fixture = ReadTextFile("serialization/pokey_state.json");

    JsonGraphReader reader;
    auto* pokey = static_cast<QVSaveStatePokey*>(reader.ReadGraph(fixture));
    ASSERT_NE(pokey, nullptr);
    ASSERT_EQ(&pokey->GetSerializationType(), QVSerializationTypeRef<QVSaveStatePokey>);
    EXPECT_EQ(pokey->audf[3], 0x40);
    EXPECT_EQ(pokey->audc[0], 0xA1);
    EXPECT_EQ(pokey->irqst, 0xF7);
    EXPECT_EQ(pokey->skstat, 0xFF);
    EXPECT_EQ(pokey->kbcode, 0x3F);
    EXPECT_EQ(pokey->pot[7], 228);
    EXPECT_FALSE(pokey->stereo_pair);
    ASSERT_TRUE(pokey->internal_state);
    const QVSaveStatePokeyInternal& in = *pokey->internal_state;
    EXPECT_EQ(in.poly17_offset, 131070u);
    EXPECT_EQ(in.timer_counters[1], 256u);
    EXPECT_EQ(in.two_tone_reset_counters[1], 6u);
    EXPECT_TRUE(in.serin_deferred_load);
    EXPECT_FALSE(in.serin_waiting_for_start_bit);
    EXPECT_EQ(in.serout_event_time, 1000000u);
    EXPECT_TRUE(in.pot_scan_active);
    EXPECT_EQ(in.pot_charge_levels[7], 70u);
    EXPECT_EQ(in.renderer_poly9_offset, 510);
    EXPECT_EQ(in.output_flip_flops, 0x15);

    // Written back, the records give the same document: every member, name and order.
    JsonGraphWriter writer;
    const std::string json = writer.Write(*pokey);
    KQJSONDocument ours, theirs;
    KQJSONReader parser1, parser2;
    ASSERT_TRUE(parser1.Parse(json.data(), json.size(), ours));
    ASSERT_TRUE(parser2.Parse(fixture.data(), fixture.size(), theirs));
    // Compares the parsed documents and not the text, so spacing and the spelling of numbers may
    // differ between the two sources.
    EXPECT_TRUE(SameJson(ours.GetRoot(), theirs.GetRoot(), "$"));
}

TEST(SerializationRoundTrip, MissingMembersKeepRecordDefaults) {
    JsonGraphReader reader;
    // The document holds two records, so the reference 9 is out of range, while 2 exists but is a
    // QVSaveStatePokeyInternal where a QVSaveStatePokey is expected. ReadObject refuses both, and
    // the record still loads its other members.
    auto* pokey = static_cast<QVSaveStatePokey*>(reader.ReadGraph(
        R"({"objects": [{"_type": "QVSaveStatePokey", "irqst": 3, "internal_state": 9, "stereo_pair": 2},
                        {"_type": "QVSaveStatePokeyInternal"}]})"));
    ASSERT_NE(pokey, nullptr);
    EXPECT_EQ(pokey->irqst, 3);
    EXPECT_EQ(pokey->audctl, 0);
    // A number beyond the records and a record of another type read as null.
    EXPECT_FALSE(pokey->internal_state);
    EXPECT_FALSE(pokey->stereo_pair);
}

// ---------------------------------------------------------------------------------------------
// QVSaveStateMemoryBuffer

class FakeDeferredReader final : public kqrefcounted<IQVDeferredDirectDeserializer> {
public:
    void DeserializeDirect(IQVSerializable& obj) const override {
        // Counted before the possible throw, so a failed fetch shows up as an attempt too;
        // FailedDeferredReadDropsTheReader relies on that. The counter is mutable because the
        // method is const.
        ++reads;
        if (fail)
            throw KQException("fetch failed");
        KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
        // Delivers the bytes by calling back into the object's own direct loading, as a real
        // reader would from its stored data.
        obj.DeserializeDirect(stream, (uint32)bytes.size());
    }
    void Prefetch() override { ++prefetches; }

    std::vector<uint8> bytes{7, 8, 9};
    mutable int reads = 0;
    int prefetches = 0;
    bool fail = false;
};

TEST(SerializationMemoryBuffer, EmptyBufferIsAnEmptyDataArray) {
    const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
    RecordingOutput out;
    QVSerializer s(out);
    buffer->Serialize(s);
    EXPECT_EQ(out.calls, "M:data [c ]");

    JsonGraphReader in;
    in.Open(R"({"data": []})");
    QVDeserializer d(in, 0);
    const kqrefptr<QVSaveStateMemoryBuffer> loaded(new QVSaveStateMemoryBuffer);
    // Old contents put in first, so that an empty result proves loading replaces them and neither
    // keeps nor appends.
    loaded->GetWriteBuffer() = {1, 2};
    loaded->Deserialize(d);
    EXPECT_TRUE(loaded->GetReadBuffer().empty());
    EXPECT_EQ(loaded->GetDirectPackagingPath(), nullptr);
    EXPECT_TRUE(loaded->SupportsDirectDeserialization());
}

TEST(SerializationMemoryBuffer, DeferredReadHappensOnceOnFirstUse) {
    const kqrefptr<FakeDeferredReader> deferred(new FakeDeferredReader);
    {
        const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
        buffer->DeserializeDirectDeferred(*deferred);
        EXPECT_EQ(deferred->AddRef(), 3);  // ours, the buffer's and this one
        deferred->Release();

        // Prefetching is passed on to the reader as a hint and does not fetch: the read count is
        // still 0 until GetReadBuffer is called.
        buffer->PrefetchReadBuffer();
        EXPECT_EQ(deferred->prefetches, 1);
        EXPECT_EQ(deferred->reads, 0);

        const kqfastvector<uint8>& bytes = buffer->GetReadBuffer();
        EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.end()), (std::vector<uint8>{7, 8, 9}));
        EXPECT_EQ(&buffer->GetReadBuffer(), &bytes);
        EXPECT_EQ(bytes.size(), 3u);
        EXPECT_EQ(deferred->reads, 1);

        // The reader was dropped after its one read.
        EXPECT_EQ(deferred->AddRef(), 2);
        deferred->Release();
        buffer->PrefetchReadBuffer();
        EXPECT_EQ(deferred->prefetches, 1);

        buffer->ReleaseReadBuffer();
        EXPECT_TRUE(buffer->GetReadBuffer().empty());
        // Zero capacity shows that the storage itself was given back, not merely that the size was
        // set to 0.
        EXPECT_EQ(buffer->GetReadBuffer().capacity(), 0u);
    }

    // A buffer destroyed with its reader pending releases it; a second reader replaces the first.
    {
        const kqrefptr<FakeDeferredReader> second(new FakeDeferredReader);
        const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
        buffer->DeserializeDirectDeferred(*deferred);
        buffer->DeserializeDirectDeferred(*second);
        // Checked while the buffer still exists, so the drop comes from the replacement by the
        // second reader and not from the buffer's destructor.
        EXPECT_EQ(deferred->AddRef(), 2);
        deferred->Release();
    }
    EXPECT_EQ(deferred->AddRef(), 2);
    deferred->Release();
}

TEST(SerializationMemoryBuffer, FailedDeferredReadDropsTheReader) {
    const kqrefptr<FakeDeferredReader> deferred(new FakeDeferredReader);
    deferred->fail = true;
    const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
    buffer->GetWriteBuffer() = {4};
    buffer->DeserializeDirectDeferred(*deferred);

    // The fetch happens inside GetReadBuffer, so its exception reaches whoever first asks for the
    // bytes.
    EXPECT_THROW(buffer->GetReadBuffer(), KQException);
    EXPECT_EQ(deferred->AddRef(), 2);
    deferred->Release();
    // The second call does not try again: the reader was dropped along with the failure, and the
    // byte set before the deferred load is still there.
    EXPECT_EQ(buffer->GetReadBuffer().size(), 1u);
    EXPECT_EQ(deferred->reads, 1);
}

TEST(SerializationMemoryBuffer, DirectBytesGoThroughStreams) {
    const kqrefptr<QVSaveStateMemoryBuffer> buffer(new QVSaveStateMemoryBuffer);
    buffer->mpDirectPackagingPath = L"memory.bin";
    EXPECT_STREQ(buffer->GetDirectPackagingPath(), L"memory.bin");
    buffer->GetWriteBuffer() = {10, 20, 30};

    KQMemoryBufferStream out;
    buffer->SerializeDirect(out);
    EXPECT_EQ(buffer->GetReadBuffer().size(), 3u);
    // Writes the same three bytes again and then empties the buffer, where the plain
    // SerializeDirect above leaves them in place. The stream therefore holds the sequence twice,
    // six bytes in total.
    buffer->SerializeDirectAndRelease(out);
    EXPECT_TRUE(buffer->GetReadBuffer().empty());
    ASSERT_EQ(out.Length(), 6);
    EXPECT_EQ(memcmp(out.GetData(), "\x0A\x14\x1E\x0A\x14\x1E", 6), 0);

    const kqrefptr<QVSaveStateMemoryBuffer> loaded(new QVSaveStateMemoryBuffer);
    KQMemoryStream in(out.GetData(), 6);
    // The length comes from the caller, not from what the stream has left: 4 of the 6 bytes are
    // taken, 10, 20, 30 and the first 10 of the second copy.
    loaded->DeserializeDirect(in, 4);
    EXPECT_EQ(loaded->GetReadBuffer().size(), 4u);
    EXPECT_EQ(loaded->GetReadBuffer()[3], 10);

    // Fewer bytes than announced: the stream's exception.
    KQMemoryStream shortStream(out.GetData(), 2);
    EXPECT_THROW(loaded->DeserializeDirect(shortStream, 3), KQIOReadPastEOFException);
}

}  // namespace serialization_test
