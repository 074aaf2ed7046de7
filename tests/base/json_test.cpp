/*
 * Exercises the JSON reader, its document, name table and value pool. Text goes through
 * KQJSONReader::Parse into a KQJSONDocument, and the tests then look at the tree through
 * KQJSONValueRef, starting at GetRoot, or at the pool and name table directly. Members carry name
 * tokens that the document's name table turns back into text, so a value is read together with its
 * document. Dump writes a document out again, which lets differently encoded or formatted inputs
 * be compared as strings.
 */
#include <support/testpaths.h>
#include <base/json.h>
#include <base/jsonwriter.h>

#include <base/exception.h>
#include <base/stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace json_test {

std::string FixturePath(const char* name) {
    return (std::filesystem::path(QVTestSourceDir(__FILE__)) / "data" / "json" / name).string();
}

std::string ReadFixture(const char* name) {
    // Binary mode keeps line ends and zero bytes as they are, which the encoding fixtures depend
    // on.
    std::ifstream f(FixturePath(name), std::ios::binary);
    // An ASSERT cannot be used in a function that returns a value, so a missing fixture records a
    // failure and the text comes back empty.
    EXPECT_TRUE(f.good()) << name;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Uses a new reader per call, so nothing carries over from earlier text. The length is passed
// explicitly, which lets NUL bytes inside the text reach the reader.
bool Parse(const std::string& text, KQJSONDocument& doc) {
    KQJSONReader reader;
    return reader.Parse(text.data(), text.size(), doc);
}

bool Parses(const std::string& text) {
    KQJSONDocument doc;
    return Parse(text, doc);
}

// Built from pointer and length, so a string such as a, NUL, b keeps its three characters.
std::wstring Text(const KQJSONValueRef& v) { return std::wstring(v.AsString(), v.GetStringLength()); }

// The document written compactly as UTF-8.
std::string Dump(const KQJSONDocument& doc) {
    KQMemoryBufferStream stream;
    {
        // The inner scope ends the writer and the flushed output before the stream's bytes are
        // read below.
        KQJSONStreamOutput out(&stream);
        KQJSONWriter writer;
        writer.Begin(&out, true);
        KQJSONWriteValue(writer, doc.mRoot, doc.mNameTable);
        writer.End();
        out.Flush();
    }
    return std::string((const char*)stream.GetData(), (size_t)stream.Length());
}

// Returns the message of the KQParseException that f throws. The fallback text matches none of the
// expected messages, so a call that does not throw shows up as a mismatch; an exception of another
// type passes through and fails the test.
std::string Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const KQParseException& e) {
        return e.c_str();
    }
    return "(nothing thrown)";
}
TEST(JSONReader, AcceptsAndRejects) {
    // The accepted grammar is not quite standard JSON. A root must be an object or array, "1."
    // needs no digits after the point, an exponent without a sign is refused, and whatever follows
    // the root is left unread.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"{}", true},
        {"[]", true},
        {" \r\n\t[ \n]", true},
        {"{} trailing text is not examined", true},
        {"[1.5e+3, 1., -0, 0.25E-2, true, false, null, \"\", {}, []]", true},
        {"", false},
        {" \n ", false},
        {"1", false},
        {"\"x\"", false},
        {"null", false},
        {"[1,]", false},
        {"[,1]", false},
        {"[1 2]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{a:1}", false},
        {"{\"a\":}", false},
        {"{,}", false},
        {"[tru]", false},
        {"[truex]", false},
        {"[nul]", false},
        {"[0123]", false},
        {"[-]", false},
        {"[-a]", false},
        {"[.5]", false},
        {"[+1]", false},
        {"[1e5]", false},  // an exponent needs its sign
        {"[\"a\tb\"]", false},
        {"[\"a\nb\"]", false},
        {"[\"\\u12G4\"]", false},
        {"[\"\\u12\"]", false},
        {"[\"abc", false},
        {"[\"abc\\", false},
        {"[1", false},
        {"{\"a\":1", false},
        {"[", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parses(c.text), c.ok) << c.text;

    // A NUL inside the text is a character, not the end.
    EXPECT_FALSE(Parses(std::string("[1\0]", 4)));
    // The explicit lengths are needed: built from the pointer alone, the string would end at the
    // NUL.
    EXPECT_FALSE(Parses(std::string("[\"a\0\"]", 6)));
}

TEST(JSONReader, RootValues) {
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(" {} ", doc));
    EXPECT_TRUE(doc.GetRoot().IsObject());
    EXPECT_EQ(doc.GetRoot().GetMemberCount(), 0u);
    // An empty object has no member list, so the head pointer is null.
    EXPECT_EQ(doc.GetRoot().GetFirstMember(), nullptr);

    KQJSONDocument doc2;
    ASSERT_TRUE(Parse("[]", doc2));
    EXPECT_TRUE(doc2.GetRoot().IsArray());
    EXPECT_EQ(doc2.GetRoot().GetArrayLength(), 0u);
}

TEST(JSONReader, Numbers) {
    // i holds the expected integer and r the expected real; the one that does not apply is 0.
    // Whole numbers stay integers while they fit sint64, so 9223372036854775807 is an integer and
    // 9223372036854775808 a real. A point or an exponent makes a real even of a whole value, as in
    // 2e+0.
    const struct {
        const char* text;
        bool isInt;
        sint64 i;
        double r;
    } cases[] = {
        {"0", true, 0, 0},
        {"-0", true, 0, 0},
        {"42", true, 42, 0},
        {"-17", true, -17, 0},
        {"9223372036854775807", true, INT64_MAX, 0},
        {"9223372036854775808", false, 0, 9223372036854775808.0},
        {"-9223372036854775808", true, INT64_MIN, 0},
        {"-9223372036854775809", false, 0, -9223372036854775809.0},
        {"18446744073709551616", false, 0, 18446744073709551616.0},
        {"123456789012345678901234567890", false, 0, 123456789012345678901234567890.0},
        {"1.5e+3", false, 0, 1500.0},
        {"1.", false, 0, 1.0},
        {"-2.5", false, 0, -2.5},
        {"0.1", false, 0, 0.1},
        {"1E-2", false, 0, 0.01},
        {"2e+0", false, 0, 2.0},
        {"1.7976931348623157e+308", false, 0, 1.7976931348623157e+308},
        {"4.9406564584124654e-324", false, 0, 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        KQJSONDocument doc;
        // The brackets are needed because a bare number is not accepted as a root.
        ASSERT_TRUE(Parse(std::string("[") + c.text + "]", doc)) << c.text;
        const KQJSONValueRef v = doc.GetRoot()[0];
        if (c.isInt) {
            ASSERT_TRUE(v.IsInt()) << c.text;
            EXPECT_EQ(v.AsInt64(), c.i) << c.text;
            EXPECT_EQ(v.ConvertToReal(), (double)c.i) << c.text;
        } else {
            ASSERT_TRUE(v.IsReal()) << c.text;
            EXPECT_EQ(v.AsDouble(), c.r) << c.text;
            EXPECT_EQ(v.ConvertToReal(), c.r) << c.text;
        }
    }

    KQJSONDocument doc;
    ASSERT_TRUE(Parse("[-0.0, 1e+999]", doc));
    // Compared by sign bit, since -0.0 == 0.0 would hide a lost sign. Without the point, "-0" is
    // the integer 0, as in the table above.
    EXPECT_TRUE(std::signbit(doc.GetRoot()[0].AsDouble()));
    // A number too large for a double still parses and becomes infinity.
    EXPECT_TRUE(std::isinf(doc.GetRoot()[1].AsDouble()));
}

TEST(JSONReader, Strings) {
    // A backslash before a character with no escape meaning yields that character, so \q gives q.
    // The expectations count code points and need a wchar_t of 32 bits: the pair D83D DE00 becomes
    // the single character 1F600.
    const struct {
        const char* json;
        std::wstring expected;
    } cases[] = {
        {R"("a\u0041b")", L"aAb"},
        {R"("x\fy")", L"x\fy"},
        {R"("\b\f\n\r\t\/\"\\\q")", L"\b\f\n\r\t/\"\\q"},
        {R"("\u00e9\u00E9\u20ac")", L"\u00e9\u00e9\u20ac"},
        {R"("a\u0000b")", std::wstring(L"a\0b", 3)},
        {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", L"caf\u00e9 \u20ac \U0001F600"},
        // Escaped surrogate pairs join into one code point.
        {R"("\uD83D\uDE00")", L"\U0001F600"},
        {R"("\ud83d\ude00!")", L"\U0001F600!"},
        // A surrogate without its partner is kept as it stands.
        {R"("\uD83Dx")", std::wstring{(wchar_t)0xD83D, L'x'}},
        {R"("\uD83D")", std::wstring{(wchar_t)0xD83D}},
        {R"("\uDE00\uD83D")", std::wstring{(wchar_t)0xDE00, (wchar_t)0xD83D}},
        {R"("\uD83D\uD83D\uDE00")", std::wstring{(wchar_t)0xD83D, (wchar_t)0x1F600}},
        {R"("\uD83D\n")", std::wstring{(wchar_t)0xD83D, L'\n'}},
        {R"("\uD83D\u0041")", std::wstring{(wchar_t)0xD83D, L'A'}},
        {"\"\"", L""},
    };
    for (const auto& c : cases) {
        KQJSONDocument doc;
        ASSERT_TRUE(Parse(std::string("[") + c.json + "]", doc)) << c.json;
        const KQJSONValueRef v = doc.GetRoot()[0];
        ASSERT_TRUE(v.IsString()) << c.json;
        EXPECT_EQ(Text(v), c.expected) << c.json;
        // The text is terminated after its counted length, even when it holds a NUL further in.
        EXPECT_EQ(v.AsString()[v.GetStringLength()], L'\0') << c.json;
    }

    // Strings longer than the reader's first text buffer and than a pool block.
    const std::string big(10000, 'z');
    KQJSONDocument doc;
    // The same long text serves as name and value, so both paths have to cope with it.
    ASSERT_TRUE(Parse("{\"" + big + "\":\"" + big + "\"}", doc));
    const std::wstring wbig(10000, L'z');
    EXPECT_EQ(Text(doc.GetRoot()[wbig.c_str()]), wbig);
}

TEST(JSONReader, RepeatedMemberKeepsFirstPositionAndLastValue) {
    KQJSONDocument doc;
    // "a" repeats with the same type, while "c" changes from an object to an array, so the old
    // value must be replaced as a whole and not merged.
    ASSERT_TRUE(Parse(R"({"a": 1, "a": 2, "b": 3, "c": {"x": 1}, "c": [5]})", doc));
    const KQJSONValueRef root = doc.GetRoot();
    EXPECT_EQ(root.GetMemberCount(), 3u);
    // Walks the member list itself, because lookups by name would not show the order or a leftover
    // duplicate.
    const KQJSONMember* m = root.GetFirstMember();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(doc.mNameTable.GetName(m->mToken), L"a");
    EXPECT_EQ(m->mValue.mInt, 2);
    m = m->mpNext;
    EXPECT_STREQ(doc.mNameTable.GetName(m->mToken), L"b");
    EXPECT_EQ(m->mValue.mInt, 3);
    m = m->mpNext;
    EXPECT_STREQ(doc.mNameTable.GetName(m->mToken), L"c");
    EXPECT_TRUE(root["c"].IsArray());
    EXPECT_EQ(root["c"][0].AsInt64(), 5);
    EXPECT_EQ(m->mpNext, nullptr);
}

TEST(JSONReader, LookupsYieldNullWhenMissing) {
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(R"({"arr": [10, 20, 30], "s": "text", "o": {"inner": true}, "n": null, "r": 2.5})", doc));
    const KQJSONValueRef root = doc.GetRoot();

    EXPECT_TRUE(root["missing"].IsNull());
    // An index past the end or below zero gives null instead of failing. So does indexing a
    // string, or looking up a name in an array, as checked below.
    EXPECT_TRUE(root["arr"][5].IsNull());
    EXPECT_TRUE(root["arr"][-1].IsNull());
    EXPECT_EQ(root["arr"][(size_t)2].AsInt64(), 30);
    EXPECT_TRUE(root["s"]["x"].IsNull());
    EXPECT_TRUE(root["s"][0].IsNull());
    EXPECT_TRUE(root["arr"]["s"].IsNull());
    // Known to the document but absent from this object.
    EXPECT_TRUE(root["o"]["arr"].IsNull());
    EXPECT_TRUE(root["o"]["inner"].AsBool());
    EXPECT_TRUE(root[L"o"][L"inner"].AsBool());
    // Looking the tokens up first gives the same result as passing the names.
    EXPECT_TRUE(root[doc.mNameTable.GetToken("o")][doc.mNameTable.GetToken(L"inner")].AsBool());
    // Token 0 is what GetToken returns for an unknown name, so it must match no member.
    EXPECT_TRUE(root[KQJSONNameToken{}].IsNull());
    // Compares addresses: a failed lookup refers to the one shared null value, not to a new null.
    EXPECT_EQ(root["missing"].GetValue(), &KQJSONValue::null);

    EXPECT_EQ(root.GetMemberCount(), 5u);
    EXPECT_EQ(root["arr"].GetMemberCount(), 0u);
    EXPECT_EQ(root["r"].ConvertToReal(), 2.5);
    // ConvertToReal widens an integer, whereas a string gives 0.0 and is not parsed as a number.
    EXPECT_EQ(root["arr"][1].ConvertToReal(), 20.0);
    EXPECT_EQ(root["s"].ConvertToReal(), 0.0);

    // Payload reads of another type give neutral values.
    EXPECT_EQ(root["s"].AsInt64(), 0);
    EXPECT_STREQ(root["arr"].AsString(), L"");
    EXPECT_EQ(root["r"].GetArrayLength(), 0u);

    sint64 sum = 0;
    for (const KQJSONValueRef e : root["arr"].AsArray())
        sum += e.AsInt64();
    EXPECT_EQ(sum, 60);

    // A default reference is the null value too.
    const KQJSONValueRef none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_TRUE(none["x"].IsNull());
    EXPECT_EQ(none.GetLineNumber(), 0u);
}

TEST(JSONReader, RequiredAccessors) {
    KQJSONDocument doc;
    ASSERT_TRUE(Parse(R"({"a": [1, 2], "b": true, "i": -5, "s": "str", "k": null, "r": 1.5, "o": {}})", doc));
    const KQJSONValueRef root = doc.GetRoot();

    EXPECT_NO_THROW(root.RequireObject());
    EXPECT_EQ(root["i"].RequireInt(), -5);
    EXPECT_STREQ(root["s"].RequireString(), L"str");
    EXPECT_EQ(root.GetRequiredArray("a").size(), 2u);
    EXPECT_EQ(root.GetRequiredArray("a")[1].AsInt64(), 2);
    EXPECT_TRUE(root.GetRequiredBool("b"));
    EXPECT_EQ(root.GetRequiredInt64("i"), -5);
    EXPECT_STREQ(root.GetRequiredString("s"), L"str");

    // Two kinds of failure have different messages. A member that is absent or null counts as not
    // found, while a member of another type is reported as such. The GetRequired calls append the
    // member's name; the Require calls on the value itself give one message for both cases.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { root["a"].RequireObject(); }, "A required object was not found."},
        {[&] { root["zz"].RequireObject(); }, "A required object was not found."},
        {[&] { root["r"].RequireInt(); }, "A required integer was not found."},
        {[&] { root["zz"].RequireInt(); }, "A required integer was not found."},
        {[&] { root["i"].RequireString(); }, "A required string was not found."},
        {[&] { root.GetRequiredArray("o"); }, "An element was not of array type: o"},
        {[&] { root.GetRequiredArray("zz"); }, "A required array element was not found: zz"},
        {[&] { root.GetRequiredBool("i"); }, "An element was not of boolean type: i"},
        {[&] { root.GetRequiredBool("k"); }, "A required boolean element was not found: k"},
        {[&] { root.GetRequiredInt64("r"); }, "An element was not of integer type: r"},
        {[&] { root.GetRequiredInt64("zz"); }, "A required integer element was not found: zz"},
        {[&] { root.GetRequiredString("b"); }, "An element was not of string type: b"},
        {[&] { root.GetRequiredString("k"); }, "A required string element was not found: k"},
        {[&] { root["a"].GetRequiredString("s"); }, "A required string element was not found: s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Thrown(c.call), c.message);
}

TEST(JSONNameTable, Tokens) {
    KQJSONNameTable names;
    // Tokens count up from 1 in the order names are first added, and adding a known name returns
    // its earlier token.
    EXPECT_EQ((uint32)names.AddName(L"first"), 1u);
    EXPECT_EQ((uint32)names.AddName(L"second"), 2u);
    EXPECT_EQ((uint32)names.AddName(L"first"), 1u);
    // The length limits the text to "first", so this is the name added above and not a new one.
    EXPECT_EQ((uint32)names.AddName(L"firstly", 5), 1u);
    // Has no terminator, so the name must be taken by its length. A table that stopped at the NUL
    // would store it as "a", which the lookup of "a" below rules out.
    const wchar_t withNul[] = {L'a', 0, L'b'};
    EXPECT_EQ((uint32)names.AddName(withNul, 3), 3u);
    // The empty name is a real entry with its own token, distinct from the 0 for unknown names.
    EXPECT_EQ((uint32)names.AddName(L"", 0), 4u);

    EXPECT_EQ((uint32)names.GetToken("second"), 2u);
    EXPECT_EQ((uint32)names.GetToken(L"second"), 2u);
    EXPECT_EQ((uint32)names.GetToken("Second"), 0u);
    EXPECT_EQ((uint32)names.GetToken("a"), 0u);
    EXPECT_STREQ(names.GetName((KQJSONNameToken)2), L"second");
    EXPECT_EQ(names.GetNameLength((KQJSONNameToken)2), 6u);
    EXPECT_EQ(names.GetNameLength((KQJSONNameToken)3), 3u);
    EXPECT_STREQ(names.GetName((KQJSONNameToken)0), L"");
    // Token 5 has not been given out yet. It reads as an empty name, just as token 0 does.
    EXPECT_STREQ(names.GetName((KQJSONNameToken)5), L"");
    EXPECT_EQ(names.GetNameLength((KQJSONNameToken)5), 0u);

    // Narrow lookups widen each byte, also for names past the short-name buffer.
    const std::string longName(100, 'n');
    const std::wstring wideLong(100, L'n');
    const KQJSONNameToken t = names.AddName(wideLong.c_str());
    EXPECT_EQ(names.GetToken(longName.c_str()), t);
    names.AddName(L"caf\u00e9");
    // The byte E9 must widen to U+00E9, without sign extension and without being read as UTF-8.
    // The token is 6 because the long name took 5.
    EXPECT_EQ((uint32)names.GetToken("caf\xE9"), 6u);
}

TEST(JSONValuePool, BlockGrowthAndDedicatedBlocks) {
    KQJSONValuePool pool(false, 256, 4096, 128);

    // 8-byte allocations fill blocks of 256, 512, 1,024, 2,048 and then 4,096 bytes, each
    // less its 8-byte header.
    std::vector<size_t> perBlock;
    char* prev = (char*)pool.Allocate(8);
    size_t run = 1;
    for (int i = 0; i < 4000; ++i) {
        // Asks for 5 bytes but expects the next address 8 further on, which shows that sizes are
        // rounded up to a multiple of 8.
        char* p = (char*)pool.Allocate(5);
        EXPECT_EQ((uintptr)p % 8, 0u);
        // A gap means a new block was opened. Even blocks that happened to lie next to each other
        // would be told apart, because the header stands between their contents.
        if (p == prev + 8) {
            ++run;
        } else {
            perBlock.push_back(run);
            run = 1;
        }
        prev = p;
    }
    ASSERT_GE(perBlock.size(), 6u);
    // (256 - 8) / 8 = 31 allocations, then (512 - 8) / 8 = 63, and so on. The last two figures are
    // equal because block size stops growing at 4,096. The unfinished final run is not recorded.
    EXPECT_EQ(perBlock[0], 31u);
    EXPECT_EQ(perBlock[1], 63u);
    EXPECT_EQ(perBlock[2], 127u);
    EXPECT_EQ(perBlock[3], 255u);
    EXPECT_EQ(perBlock[4], 511u);
    EXPECT_EQ(perBlock[5], 511u);

    // Opening a block doubles the threshold with the next block size, so after the first
    // block it is 496. An allocation at or above it gets a block of its own and the current
    // block stays current; a smaller one that does not fit opens the next block.
    KQJSONValuePool pool2(false, 256, 4096, 128);
    char* a = (char*)pool2.Allocate(16);
    char* big = (char*)pool2.Allocate(496);
    memset(big, 0xAA, 496);
    // Must follow directly after a, which shows that the large allocation did not replace the
    // current block.
    char* b = (char*)pool2.Allocate(16);
    EXPECT_EQ(b, a + 16);
    char* c = (char*)pool2.Allocate(240);  // 216 bytes left: a new 512-byte block
    char* d = (char*)pool2.Allocate(8);
    EXPECT_EQ(d, c + 240);
    // The 512-byte block has 504 usable bytes, and 240 + 8 are taken, so these 256 fill it
    // exactly. An off-by-one in the fit test would open another block here.
    char* e = (char*)pool2.Allocate(256);
    EXPECT_EQ(e, d + 8);
}

TEST(JSONValuePool, Records) {
    KQJSONValuePool pool(false, 256, 4096, 128);
    KQJSONValue* v = pool.AddValue();
    EXPECT_EQ(v->mType, (uint32)KQJSONValue::kTypeNull);

    pool.AddString(*v, L"hello");
    ASSERT_EQ(v->mType, (uint32)KQJSONValue::kTypeString);
    EXPECT_EQ(v->mpString->mLength, 5u);
    EXPECT_STREQ(v->mpString->mpText, L"hello");

    KQJSONValue* e[3] = {pool.AddValue(), pool.AddValue(), pool.AddValue()};
    e[1]->mType = KQJSONValue::kTypeInt;
    e[1]->mInt = 7;
    KQJSONValue arr{};
    // The elements are passed as pointers to separately allocated values, and the array record
    // refers to them in that order.
    pool.AddArray(arr, e, 3);
    ASSERT_EQ(arr.mType, (uint32)KQJSONValue::kTypeArray);
    EXPECT_EQ(arr.mpArray->mLength, 3u);
    EXPECT_EQ(arr.mpArray->mpElements[1]->mInt, 7);

    KQJSONValue obj{};
    obj.mType = KQJSONValue::kTypeObject;
    obj.mpFirstMember = nullptr;
    // Tracks the end of the member list and starts out null. AddObjectMember links the new member
    // behind it, moves it to that member, and returns the member's value for the caller to fill
    // in.
    KQJSONMember* last = nullptr;
    pool.AddObjectMember(obj, (KQJSONNameToken)1, last)->mInt = 11;
    // Saved now, because the next call moves last on.
    KQJSONMember* first = last;
    pool.AddObjectMember(obj, (KQJSONNameToken)2, last);
    EXPECT_EQ(obj.mpFirstMember, first);
    EXPECT_EQ(first->mpNext, last);
    EXPECT_EQ(first->mValue.mInt, 11);
    EXPECT_EQ(last->mpNext, nullptr);
    EXPECT_EQ((uint32)last->mToken, 2u);
}

TEST(JSONReader, Encodings) {
    KQJSONDocument ref;
    // The plain UTF-8 file is the reference. Its text is checked directly below, so the other
    // encodings need only give the same dump.
    ASSERT_TRUE(Parse(ReadFixture("enc_utf8.json"), ref));
    const std::string expected = Dump(ref);
    EXPECT_EQ(Text(ref.GetRoot()["latin"]), L"caf\u00e9");
    EXPECT_EQ(Text(ref.GetRoot()["euro"]), L"\u20ac");
    EXPECT_EQ(Text(ref.GetRoot()["emoji"]), L"\U0001F600");
    EXPECT_EQ(Text(ref.GetRoot()["list"][4]), L"\u65e5\u672c");

    // The UTF-16 files carry the emoji as a surrogate pair, which makes one code point.
    const char* files[] = {"enc_utf8bom.json",     "enc_utf16le.json",  "enc_utf16be.json",
                           "enc_utf16le_bom.json", "enc_utf16be_bom.json", "enc_utf32le.json",
                           "enc_utf32be.json"};
    for (const char* name : files) {
        const std::string data = ReadFixture(name);
        KQJSONDocument doc;
        ASSERT_TRUE(Parse(data, doc)) << name;
        EXPECT_EQ(Dump(doc), expected) << name;

        // Bytes of an incomplete unit at the end are ignored.
        KQJSONDocument doc2;
        // For the UTF-8 file the added byte is a complete character; it passes because text after
        // the root is not examined.
        EXPECT_TRUE(Parse(data + "\x01", doc2)) << name;
    }

    // A UTF-16LE document with a BOM and no final newline keeps its last '}'.
    const std::string le = ReadFixture("enc_utf16le_bom.json");
    // Makes sure that the fixture really ends in '}', so that cutting two bytes below removes the
    // brace and not a line end.
    ASSERT_EQ(le.substr(le.size() - 2), std::string("}\0", 2));
    EXPECT_FALSE(Parses(le.substr(0, le.size() - 2)));
}

TEST(JSONReader, RejectsBadEncodings) {
    const struct {
        std::string bytes;
        const char* what;
    } cases[] = {
        {"[\"\xC0\x80\"]", "overlong NUL"},
        {"[\"\xC1\xBF\"]", "overlong 2-byte"},
        {"[\"\xE0\x9F\xBF\"]", "overlong 3-byte"},
        {"[\"\xF0\x8F\xBF\xBF\"]", "overlong 4-byte"},
        {"[\"\x80\"]", "lone continuation"},
        {"[\"\xED\xA0\x80\"]", "encoded surrogate"},
        {"[\"\xF4\x90\x80\x80\"]", "beyond U+10FFFF"},
        {"[\"\xF5\x80\x80\x80\"]", "lead byte F5"},
        {"[\"\xFF\"]", "byte FF"},
        {"[\"\xC3(\"]", "bad continuation"},
        {"[\"\xE2\x82", "cut off by the end"},
        {std::string("\xFF\xFE[\0\"\0\0\xD8\"\0]\0", 12), "UTF-16 lone high surrogate"},
        {std::string("\xFF\xFE[\0\"\0\0\xDC\0\xD8\"\0]\0", 14), "UTF-16 reversed pair"},
        {std::string("[\0\0\0\"\0\0\0\0\xD8\0\0\"\0\0\0]\0\0\0", 20), "UTF-32 surrogate"},
        {std::string("[\0\0\0\"\0\0\0\0\0\x11\0\"\0\0\0]\0\0\0", 20), "UTF-32 beyond U+10FFFF"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Parses(c.bytes)) << c.what;

    KQJSONDocument doc;
    // The counterpart to the UTF-16 cases above: the same framing with a proper pair, low byte
    // first, parses. Those cases therefore fail because of their surrogates and not their layout.
    ASSERT_TRUE(Parse(std::string("\xFF\xFE[\0\"\0\x3D\xD8\x00\xDE\"\0]\0", 14), doc));
    EXPECT_EQ(Text(doc.GetRoot()[0]), L"\U0001F600");
}

TEST(JSONReader, LineEndsFoldAcrossBuffers) {
    // The text fails at 'x' on its fourth line (line 3 from 0). Each variant places a line end
    // at every offset around the 256-character buffer boundary.
    for (const char* eol : {"\n", "\r", "\r\n"}) {
        // The line end starts at offset pad + 1, so the range covers 251 to 260. With "\r\n" and
        // pad = 254, the CR is the last character of one buffer and the LF the first of the next;
        // a reader that forgot the CR would count two lines.
        for (int pad = 250; pad < 260; ++pad) {
            const std::string text = "[" + std::string(pad, ' ') + eol + "1," + eol + eol + "  x]";
            KQJSONDocument doc;
            KQJSONReader reader;
            ASSERT_FALSE(reader.Parse(text.data(), text.size(), doc));
            // Starting values that cannot be right, so a location that was not written is noticed.
            uint32 line = 99, column = 99;
            reader.GetErrorLocation(line, column);
            EXPECT_EQ(line, 3u) << pad << " " << (int)eol[0];
            EXPECT_EQ(column, 3u) << pad << " " << (int)eol[0];
        }
    }

    // Mixed: CR CR LF is two line ends, LF CR too.
    const std::string mixed = "[\r\r\n\n\r1,\r\nx]";
    KQJSONDocument doc;
    KQJSONReader reader;
    ASSERT_FALSE(reader.Parse(mixed.data(), mixed.size(), doc));
    uint32 line, column;
    reader.GetErrorLocation(line, column);
    EXPECT_EQ(line, 5u);
    EXPECT_EQ(column, 1u);
}

TEST(JSONReader, LineNumbers) {
    // Element i stands on line 2 + 3i (from 1); strings of 300 characters get pool blocks of
    // their own, and a long run of blank lines needs a multi-byte line record.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        std::string text = std::string("[") + eol;
        std::vector<uint32> lines;
        uint32 line = 2;
        for (int i = 0; i < 600; ++i) {
            if (i)
                text += std::string(",") + eol + eol + eol;
            if (i)
                line += 3;
            if (i == 300) {
                for (int k = 0; k < 200; ++k)
                    text += eol;
                line += 200;
            }
            lines.push_back(line);
            // This test comes first, so an index that meets both conditions, such as 10, is a
            // string and not an object.
            if (i % 7 == 3)
                text += "\"" + std::string(300, 'q') + "\"";
            else if (i % 5 == 0)
                text += "{\"k\": " + std::to_string(i) + "}";
            else
                text += std::to_string(i);
        }
        text += std::string(eol) + "]";

        // The constructor argument turns line tracking on; the default document further down
        // reports 0.
        KQJSONDocument tracked(true);
        ASSERT_TRUE(Parse(text, tracked));
        const KQJSONValueRef root = tracked.GetRoot();
        ASSERT_EQ(root.GetArrayLength(), 600u);
        for (size_t i = 0; i < 600; ++i) {
            ASSERT_EQ(root[i].GetLineNumber(), lines[i]) << i << " " << (int)eol[0];
            if (root[i].IsString()) {
                // The string record is a separate allocation from the value that points to it, so
                // its line is looked up on its own.
                ASSERT_EQ(tracked.mPool.GetLineForObject(root[i].GetValue()->mpString), lines[i]) << i;
            }
        }
        // Element 5 is one of the objects, and its member is written on the same line.
        EXPECT_EQ(root[5]["k"].GetLineNumber(), lines[5]);

        KQJSONDocument plain;
        ASSERT_TRUE(Parse(text, plain));
        EXPECT_EQ(plain.GetRoot()[5].GetLineNumber(), 0u);
        // Tracking must not change what is read, only add the line numbers.
        EXPECT_EQ(Dump(plain), Dump(tracked));
    }
}

TEST(JSONReader, NestingIsBounded) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit itself is still accepted; one level more is refused.
    EXPECT_TRUE(Parses(nested(KQJSONReader::kMaxDepth)));
    EXPECT_FALSE(Parses(nested(KQJSONReader::kMaxDepth + 1)));
    EXPECT_FALSE(Parses(std::string(100000, '[')));
    // The brackets balance, so depth is the one reason to refuse this text.
    EXPECT_FALSE(Parses(nested(100000)));

    std::string objects;
    // Running up to and including kMaxDepth opens kMaxDepth + 1 objects, one too many. The text is
    // otherwise well formed, so objects must count toward the limit as arrays do.
    for (uint32 i = 0; i <= KQJSONReader::kMaxDepth; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(Parses(objects + "1" + std::string(KQJSONReader::kMaxDepth + 1, '}')));
}

// A memory limit bounds what a document takes while it is read, whatever holds it: values in
// long arrays, a long string, many distinct names, many members. Past the limit the reader
// throws with it; within it the document parses, and its pool stays within it; the reader
// reads the next document as before.
TEST(JSONReader, MemoryLimit) {
    const auto repeat = [](const std::string& head, int n, const std::function<std::string(int)>& item,
                           const std::string& tail) {
        std::string text = head;
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + item(i);
        return text + tail;
    };
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"zeros", repeat("[", 300000, [](int) { return std::string("0"); }, "]")},
        {"string", "[\"" + std::string(1 << 20, 'a') + "\"]"},
        {"names", repeat("{", 60000, [](int i) { return "\"k" + std::to_string(i) + "\":0"; }, "}")},
        {"members", repeat("[", 12000, [](int) { return std::string(R"({"a":1,"b":2,"c":3,"d":4})"); }, "]")},
    };
    constexpr size_t kSmall = 1 << 20;
    constexpr size_t kLarge = 64 << 20;
    // One reader serves all the cases, so a parse that threw has to leave it fit for the next
    // text.
    KQJSONReader reader;
    for (const auto& c : cases) {
        reader.SetMemoryLimit(kSmall);
        KQJSONDocument refused;
        // Stays 0 if nothing is thrown, and the comparison with kSmall then fails.
        size_t limit = 0;
        try {
            reader.Parse(c.text.data(), c.text.size(), refused);
        } catch (const KQJSONMemoryLimitException& e) {
            limit = e.GetLimit();
            EXPECT_STREQ(e.c_str(), "The JSON document needs more than 1048576 bytes of memory to read.");
        }
        EXPECT_EQ(limit, kSmall) << c.label;
        // The abandoned document is still readable at this point, and what it took before the
        // throw must be within the limit as well.
        EXPECT_LE(refused.mPool.GetAllocatedBytes(), kSmall) << c.label;

        reader.SetMemoryLimit(kLarge);
        KQJSONDocument read;
        EXPECT_TRUE(reader.Parse(c.text.data(), c.text.size(), read)) << c.label;
        EXPECT_LE(read.mPool.GetAllocatedBytes(), kLarge) << c.label;
        // A lower bound, so that a count stuck near zero cannot pass the two upper bounds.
        EXPECT_GT(read.mPool.GetAllocatedBytes(), kSmall / 4) << c.label;

        // Sets the small limit again after a large document. If memory from the earlier parses
        // still counted, even this short text might be refused.
        reader.SetMemoryLimit(kSmall);
        KQJSONDocument small;
        const std::string text = R"([1,{"a":"b"}])";
        EXPECT_TRUE(reader.Parse(text.data(), text.size(), small)) << c.label;
    }
}

TEST(JSONReader, MemberNameFilter) {
    KQJSONDocument doc;
    KQJSONReader reader;
    // Returning false drops the member together with its whole value.
    reader.SetMemberNameFilter([](const wchar_t* name) { return wcscmp(name, L"skip") != 0; });
    const std::string text = R"({"keep": 1, "skip": {"deep": [1, 2]}, "also": 2, "skip": 3})";
    // "skip" appears twice, first with a nested object and then with a number. Both must go, and
    // the members between and around them must survive.
    ASSERT_TRUE(reader.Parse(text.data(), text.size(), doc));
    const KQJSONValueRef root = doc.GetRoot();
    EXPECT_EQ(root.GetMemberCount(), 2u);
    EXPECT_EQ(root["keep"].AsInt64(), 1);
    EXPECT_EQ(root["also"].AsInt64(), 2);
    EXPECT_TRUE(root["skip"].IsNull());
    // The name still enters the name table although its members were dropped, so a known token
    // does not prove that a member exists.
    EXPECT_NE((uint32)doc.mNameTable.GetToken("skip"), 0u);
}

TEST(JSONReader, ReaderIsReusable) {
    KQJSONReader reader;
    KQJSONDocument bad;
    const std::string broken = "[\"\xFF\"]";
    // Fails in the middle of a string, a point where leftover state could spoil the next parse.
    EXPECT_FALSE(reader.Parse(broken.data(), broken.size(), bad));
    KQJSONDocument good;
    // Starts with a byte order mark, so the reused reader has to detect the encoding afresh.
    const std::string text = "\xEF\xBB\xBF{\"a\": [1, 2]}";
    ASSERT_TRUE(reader.Parse(text.data(), text.size(), good));
    EXPECT_EQ(good.GetRoot()["a"][1].AsInt64(), 2);
    // A null pointer with length 0 is treated as empty text and refused.
    EXPECT_FALSE(reader.Parse(nullptr, 0, bad));
}

TEST(JSONReader, PythonDocuments) {
    for (const char* name : {"python_ascii.json", "python_utf8.json", "python_compact.json"}) {
        KQJSONDocument doc;
        ASSERT_TRUE(Parse(ReadFixture(name), doc)) << name;
        const KQJSONValueRef root = doc.GetRoot();
        EXPECT_EQ(root["ints"][6].AsInt64(), INT64_MAX) << name;
        EXPECT_EQ(root["ints"][7].AsInt64(), INT64_MIN) << name;
        // 2^64 is written as a whole number but does not fit sint64, so it arrives as a real.
        EXPECT_EQ(root["ints"][8].AsDouble(), 18446744073709551616.0) << name;
        EXPECT_EQ(root["reals"][0].AsDouble(), 0.1) << name;
        // The smallest positive double; flushing it to zero would fail here.
        EXPECT_EQ(root["reals"][4].AsDouble(), 5e-324) << name;
        EXPECT_EQ(Text(root["text"]["emoji"]), L"\U0001F600 and \U0001F680") << name;
        EXPECT_EQ(Text(root["text"]["controls"]), L"\t\n\r\b\f\x01\x1f") << name;
        EXPECT_EQ(Text(root["text"]["nul"]), std::wstring(L"a\0b", 3)) << name;
        EXPECT_EQ(Text(root[L"caf\u00e9 \U0001F600 key"]), L"non-ASCII member name") << name;
        EXPECT_EQ(root["long"].GetStringLength(), 5000u) << name;
        EXPECT_EQ(root["many"].GetArrayLength(), 300u) << name;
        EXPECT_EQ(root["many"][299].AsInt64(), 299) << name;
        EXPECT_TRUE(root["objects"][38]["even"].AsBool()) << name;
        KQJSONValueRef v = root["nested"];
        // Steps down through 20 nested arrays. A level missing on the way would give null, and the
        // integer read below would then not be 1.
        for (int i = 0; i < 20; ++i)
            v = v[0];
        EXPECT_EQ(v.AsInt64(), 1) << name;
    }

    // The three python forms hold the same value.
    KQJSONDocument a, b, c;
    ASSERT_TRUE(Parse(ReadFixture("python_ascii.json"), a));
    ASSERT_TRUE(Parse(ReadFixture("python_utf8.json"), b));
    ASSERT_TRUE(Parse(ReadFixture("python_compact.json"), c));
    // Dump writes one fixed form, so escaping and spacing in the sources drop out and just the
    // content is compared.
    EXPECT_EQ(Dump(a), Dump(b));
    EXPECT_EQ(Dump(a), Dump(c));
}

}  // namespace json_test
