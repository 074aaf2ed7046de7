/*
 * Tests QVPropertySet, which holds named values of several types, converts between them and writes
 * itself as name=value text. The conversion tests walk tables, storing one property per row and
 * reading it through the getters; starting values and defaults that differ from the expected
 * result show whether an output was written. Parsing stores every value as a string, so the
 * round-trip tests compare through the getter of the original type. Those tests share one set of
 * awkward values, which goes straight from writer to parser in one test and through a shell in the
 * other.
 */
#include <core/propertyset.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/enumtable.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace propertyset_test {

// The complete message expected when a set cannot be written as command line text; the tests
// compare it word for word.
const wchar_t kNotForCommandLine[] =
    L"The settings for this device cannot be specified from the command line and must be imported as a file "
    L"instead.";

// Building a std::wstring from a null pointer is undefined, so null gets a visible text of its
// own. A missing string therefore also compares unequal to an empty one.
std::wstring Str(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(L"(null)"); }

// Compares the stored bytes because == is too weak for a round trip: -0.0 == 0.0 holds although
// the sign bit differs. Meant for plain number types without padding.
template<class T>
bool SameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct Listed {
    std::string mName;
    QVPropertyType mType;
};

// EnumProperties takes a callback with a void pointer, so the lambda captures nothing and reaches
// the vector through the context. The entries keep the order of enumeration, which the ordering
// test relies on.
std::vector<Listed> List(const QVPropertySet& set) {
    std::vector<Listed> out;
    set.EnumProperties(
        [](const char* name, const QVPropertyValue& value, void* context) {
            static_cast<std::vector<Listed>*>(context)->push_back({name, value.mType});
        },
        &out);
    return out;
}

// Runs fn and returns the message of the KQException it throws; "(no exception)" otherwise.
template<class F>
std::wstring ThrownMessage(F&& fn) {
    try {
        fn();
    } catch (const KQException& e) {
        // The text is copied into the returned string before the exception object goes away.
        // Exceptions of other types are not caught here and fail the calling test.
        return e.wc_str();
    }
    return L"(no exception)";
}

TEST(PropertySetTest, SetReplaceUnsetAndClear) {
    QVPropertySet set;
    set.SetString("path", L"abc");
    // Names are case sensitive: "Path" is a second property beside "path", and removing it further
    // down leaves "path" in place.
    set.SetInt32("Path", 5);
    EXPECT_STREQ(set.GetString("path", nullptr), L"abc");
    EXPECT_EQ(set.GetInt32("Path", 0), 5);

    // An int32 over a string frees the string; the string getter then gives the default,
    // while the decimal text is still available through the conversion.
    set.SetInt32("path", -12);
    EXPECT_EQ(set.GetProperty("path")->mType, kQVPropertyType_Int32);
    EXPECT_STREQ(set.GetString("path", L"dflt"), L"dflt");
    // A marker value: a failed TryGetString must leave the pointer as it was.
    const wchar_t* out = L"untouched";
    EXPECT_FALSE(set.TryGetString("path", out));
    EXPECT_STREQ(out, L"untouched");
    KQStringW text(L"old");
    EXPECT_TRUE(set.TryConvertToString("path", text));
    EXPECT_STREQ(text.c_str(), L"-12");

    // A string set from its own stored text, and a null text.
    set.SetString("s", L"self");
    // The argument points at the text being replaced, so the setter has to copy it before
    // releasing the old value.
    set.SetString("s", set.GetString("s", nullptr));
    EXPECT_STREQ(set.GetString("s", nullptr), L"self");
    // A null text is stored as an empty string, so the property exists and the getter does not
    // fall back to its default.
    set.SetString("n", nullptr);
    EXPECT_STREQ(set.GetString("n", nullptr), L"");

    set.Unset("Path");
    // Removing a name that is not in the set does nothing.
    set.Unset("missing");
    EXPECT_EQ(set.GetProperty("Path"), nullptr);
    EXPECT_NE(set.GetProperty("path"), nullptr);
    set.Clear();
    EXPECT_TRUE(List(set).empty());
    // The text still holds "-12" from above. Unlike TryGetString, a failed conversion to text
    // empties its output.
    EXPECT_FALSE(set.TryConvertToString("path", text));
    EXPECT_TRUE(text.empty());
}

TEST(PropertySetTest, CopyIsDeepAndMoveEmptiesSource) {
    QVPropertySet a;
    a.SetString("s", L"first");
    a.SetDouble("d", 2.5);

    QVPropertySet b(a);
    // Different addresses show that the copy owns its text; otherwise changing or destroying one
    // set would affect the other.
    EXPECT_NE(b.GetString("s", nullptr), a.GetString("s", nullptr));
    b.SetString("s", L"second");
    EXPECT_STREQ(a.GetString("s", nullptr), L"first");

    QVPropertySet c;
    // Present only in the target, so its absence after the assignment shows that assigning
    // replaces the contents and does not merge them.
    c.SetBool("x", true);
    c = b;
    EXPECT_EQ(c.GetProperty("x"), nullptr);
    EXPECT_STREQ(c.GetString("s", nullptr), L"second");

    QVPropertySet d(std::move(a));
    // The moved-from set is read on purpose: the class has to leave it empty and usable.
    EXPECT_TRUE(List(a).empty());
    EXPECT_STREQ(d.GetString("s", nullptr), L"first");
    EXPECT_EQ(d.GetDouble("d", 0), 2.5);
}

TEST(PropertySetTest, EnumeratesInNameOrderForCopiesToo) {
    QVPropertySet set;
    std::vector<std::string> names;
    // 17 and 40 have no common factor, so (i * 17) % 40 yields each number from 0 to 39 once, in
    // mixed order: 0, 17, 34, 11 and so on. The names are thus unique and not inserted in sorted
    // order.
    for (int i = 0; i < 40; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "p%02d", (i * 17) % 40);
        set.SetInt32(name, i);
        names.push_back(name);
    }
    set.SetBool("Z", true);  // upper case sorts before lower case
    names.push_back("Z");
    std::sort(names.begin(), names.end());

    const QVPropertySet copy(set);
    // The cast gives both pointers the same const type, which the braced list needs for its
    // element type to be deduced.
    for (const QVPropertySet* s : {static_cast<const QVPropertySet*>(&set), &copy}) {
        const std::vector<Listed> listed = List(*s);
        // An assertion and not an expectation, because the loop below indexes both vectors by the
        // same count.
        ASSERT_EQ(listed.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(listed[i].mName, names[i]);
    }
}

// Typed values converted by the getters. nullopt: the conversion fails and the getter returns
// its default.
struct ValueCase {
    const char* mLabel;
    void (*mSet)(QVPropertySet&);
    std::optional<bool> mBool;
    std::optional<sint32> mInt32;
    std::optional<uint32> mUint32;
    // Also the expected result for GetFloat, after conversion to float.
    std::optional<double> mDouble;
};

// Reals lose their fraction toward zero, but the range is judged on the value before that. So
// 2147483647.5 is no int32 although its whole part is INT32_MAX, while as uint32 it gives
// 2147483647. In the same way -0.5 reads as int32 0 but is refused as uint32 for being negative.
// In the "float 2^32" row the literal 4294967295.0f rounds to 4294967296, one past the uint32
// range. Any nonzero value is true, -0.5 included.
const ValueCase kValueCases[] = {
    {"bool true", [](QVPropertySet& s) { s.SetBool("v", true); }, true, 1, 1u, 1.0},
    {"bool false", [](QVPropertySet& s) { s.SetBool("v", false); }, false, 0, 0u, 0.0},
    {"int32 -1", [](QVPropertySet& s) { s.SetInt32("v", -1); }, true, -1, std::nullopt, -1.0},
    {"int32 0", [](QVPropertySet& s) { s.SetInt32("v", 0); }, false, 0, 0u, 0.0},
    {"uint32 2^31-1", [](QVPropertySet& s) { s.SetUint32("v", 0x7FFFFFFF); }, true, INT32_MAX, 0x7FFFFFFFu,
     2147483647.0},
    {"uint32 2^31", [](QVPropertySet& s) { s.SetUint32("v", 0x80000000); }, true, std::nullopt, 0x80000000u,
     2147483648.0},
    {"double 3.9", [](QVPropertySet& s) { s.SetDouble("v", 3.9); }, true, 3, 3u, 3.9},
    {"double -3.9", [](QVPropertySet& s) { s.SetDouble("v", -3.9); }, true, -3, std::nullopt, -3.9},
    {"double -0.5", [](QVPropertySet& s) { s.SetDouble("v", -0.5); }, true, 0, std::nullopt, -0.5},
    {"double 3e9", [](QVPropertySet& s) { s.SetDouble("v", 3e9); }, true, std::nullopt, 3000000000u, 3e9},
    {"double 5e9", [](QVPropertySet& s) { s.SetDouble("v", 5e9); }, true, std::nullopt, std::nullopt, 5e9},
    {"double -2^31", [](QVPropertySet& s) { s.SetDouble("v", -2147483648.0); }, true, INT32_MIN, std::nullopt,
     -2147483648.0},
    {"double 2^31-0.5", [](QVPropertySet& s) { s.SetDouble("v", 2147483647.5); }, true, std::nullopt,
     2147483647u, 2147483647.5},
    {"double 2^32-1", [](QVPropertySet& s) { s.SetDouble("v", 4294967295.0); }, true, std::nullopt,
     4294967295u, 4294967295.0},
    {"double 2^32", [](QVPropertySet& s) { s.SetDouble("v", 4294967296.0); }, true, std::nullopt, std::nullopt,
     4294967296.0},
    {"float 0", [](QVPropertySet& s) { s.SetFloat("v", 0.0f); }, false, 0, 0u, 0.0},
    {"float 2.75", [](QVPropertySet& s) { s.SetFloat("v", 2.75f); }, true, 2, 2u, 2.75},
    {"float 2^32", [](QVPropertySet& s) { s.SetFloat("v", 4294967295.0f); }, true, std::nullopt, std::nullopt,
     4294967296.0},
    {"missing", [](QVPropertySet&) {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
};

TEST(PropertySetTest, ConvertsBetweenValueTypes) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.mLabel);
        QVPropertySet set;
        c.mSet(set);

        // Each TryGet output starts with a value that must survive a failure, and each getter gets
        // a different default, so the two ways of failing are checked apart. For "int32 -1" read
        // as uint32, u stays 77 and GetUint32 gives 55.
        bool b = true;
        EXPECT_EQ(set.TryGetBool("v", b), c.mBool.has_value());
        EXPECT_EQ(b, c.mBool.value_or(true));
        EXPECT_EQ(set.GetBool("v", false), c.mBool.value_or(false));

        sint32 i = 77;
        EXPECT_EQ(set.TryGetInt32("v", i), c.mInt32.has_value());
        EXPECT_EQ(i, c.mInt32.value_or(77));
        EXPECT_EQ(set.GetInt32("v", -55), c.mInt32.value_or(-55));

        uint32 u = 77;
        EXPECT_EQ(set.TryGetUint32("v", u), c.mUint32.has_value());
        EXPECT_EQ(u, c.mUint32.value_or(77));
        EXPECT_EQ(set.GetUint32("v", 55), c.mUint32.value_or(55));

        EXPECT_EQ(set.GetDouble("v", -1234.5), c.mDouble.value_or(-1234.5));
        EXPECT_EQ(set.GetFloat("v", -1234.5f), (float)c.mDouble.value_or(-1234.5));
        // No row stores a string, and the string getter does not convert, so it gives the default
        // in every row.
        EXPECT_STREQ(set.GetString("v", L"dflt"), L"dflt");
    }
}

// NaN is not equal to zero and so counts as true, but it has no integer value, so the integer
// getters return their default. The real getters pass it on, which isnan has to check because NaN
// compares unequal to itself.
TEST(PropertySetTest, NaNReadsAsTrueAndAsNoInteger) {
    QVPropertySet set;
    set.SetDouble("d", std::numeric_limits<double>::quiet_NaN());
    set.SetFloat("f", std::numeric_limits<float>::quiet_NaN());
    for (const char* name : {"d", "f"}) {
        EXPECT_TRUE(set.GetBool(name, false));
        EXPECT_EQ(set.GetInt32(name, 9), 9);
        EXPECT_EQ(set.GetUint32(name, 9), 9u);
        EXPECT_TRUE(std::isnan(set.GetDouble(name, 0)));
    }
}

// String values read through the text rules. nullopt: the conversion fails. A failed boolean or
// signed conversion may still deliver the value it read before the trailing text (mBoolLeft,
// mInt32Left), and a real out of range the library's value (mFloatLeft); every other failure
// leaves the output as it was.
struct TextCase {
    const wchar_t* mText;
    std::optional<bool> mBool;
    std::optional<sint32> mInt32;
    std::optional<uint32> mUint32;
    std::optional<double> mDouble;
    std::optional<float> mFloat;
    // These three default to nullopt, so a row needs them only when a failed conversion still
    // delivers something.
    std::optional<bool> mBoolLeft = std::nullopt;
    std::optional<sint32> mInt32Left = std::nullopt;
    std::optional<float> mFloatLeft = std::nullopt;  // a real out of range leaves the library's value
};

// A short name that keeps the rows of the table below readable.
constexpr std::nullopt_t no = std::nullopt;

// The same text can read differently by type. "010" is octal 8 as an integer but 10 as a real, and
// as a boolean it reads the leading 0, then fails on the rest and leaves false. "$" and "0x"
// introduce hexadecimal for integers only. "10" fails as a boolean but leaves true from its first
// digit; " -2e10 " fails as int32 and leaves -2. The words true and false are accepted in lower
// case only.
const TextCase kTextCases[] = {
    {L" true ", true, no, no, no, no},
    {L"false", false, no, no, no, no},
    {L"TRUE", no, no, no, no, no},
    {L"1", true, 1, 1u, 1.0, 1.0f},
    {L" 0 ", false, 0, 0u, 0.0, 0.0f},
    {L"10", no, 10, 10u, 10.0, 10.0f, true},
    {L"$7FFFFFFF", no, INT32_MAX, 0x7FFFFFFFu, no, no},
    {L"$80000000", no, no, 0x80000000u, no, no},
    {L" $ffffffff ", no, no, 0xFFFFFFFFu, no, no},
    {L"$100000000", no, no, no, no, no},
    {L"$", no, no, no, no, no},
    {L"$-1", no, no, no, no, no},
    {L" 0x10 ", no, 16, 16u, no, no, false},
    {L"010", no, 8, 8u, 10.0, 10.0f, false},
    {L"-2147483648", no, INT32_MIN, no, -2147483648.0, -2147483648.0f},
    {L"2147483648", no, no, 2147483648u, 2147483648.0, 2147483648.0f},
    {L"-1", no, -1, no, -1.0, -1.0f},
    {L"4294967296", no, no, no, 4294967296.0, 4294967296.0f},
    {L"99999999999999999999", no, no, no, 1e20, 1e20f},
    {L"", no, no, no, no, no},
    {L"   ", no, no, no, no, no},
    {L"1.5", no, no, no, 1.5, 1.5f, true, 1},
    {L" -2e10 ", no, no, no, -2e10, -2e10f, no, -2},
    {L"1e", no, no, no, no, no, true, 1},
    {L"4.9406564584124654e-324", no, no, no, std::numeric_limits<double>::denorm_min(), no, no, 4, 0.0f},
    {L"1.4012985e-45", no, no, no, 1.4012985e-45, std::numeric_limits<float>::denorm_min(), true, 1},
    {L"inf", no, no, no, no, no},
    {L"nan", no, no, no, no, no},
};

TEST(PropertySetTest, ConvertsTextAndLeavesOutputOnFailure) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(::testing::PrintToString(Str(c.mText)));
        QVPropertySet set;
        set.SetString("v", c.mText);

        // A boolean has no spare value to serve as a marker, so both starting values are tried;
        // with one alone, an unwanted write of that same value would go unnoticed.
        for (const bool start : {false, true}) {
            bool b = start;
            EXPECT_EQ(set.TryGetBool("v", b), c.mBool.has_value());
            EXPECT_EQ(b, c.mBool ? *c.mBool : c.mBoolLeft.value_or(start));
        }

        sint32 i = 77;
        EXPECT_EQ(set.TryGetInt32("v", i), c.mInt32.has_value());
        EXPECT_EQ(i, c.mInt32 ? *c.mInt32 : c.mInt32Left.value_or(77));
        // The getter returns whatever the failed conversion left behind, not always the default:
        // "1.5" gives 1, while an empty text gives -55.
        EXPECT_EQ(set.GetInt32("v", -55), c.mInt32 ? *c.mInt32 : c.mInt32Left.value_or(-55));

        // There is no "left" column for uint32: a failed unsigned conversion must keep the 77 even
        // where the signed one delivers a number.
        uint32 u = 77;
        EXPECT_EQ(set.TryGetUint32("v", u), c.mUint32.has_value());
        EXPECT_EQ(u, c.mUint32.value_or(77));

        double d = 77.0;
        EXPECT_EQ(set.TryGetDouble("v", d), c.mDouble.has_value());
        EXPECT_EQ(d, c.mDouble.value_or(77.0));

        float f = 77.0f;
        EXPECT_EQ(set.TryGetFloat("v", f), c.mFloat.has_value());
        // The two real types can disagree on one text: "4.9406564584124654e-324" is the smallest
        // double but too small for a float, so the float conversion fails and leaves 0.
        EXPECT_EQ(f, c.mFloat ? *c.mFloat : c.mFloatLeft.value_or(77.0f));
        EXPECT_EQ(set.GetFloat("v", -5.0f), c.mFloat ? *c.mFloat : c.mFloatLeft.value_or(-5.0f));

        // Text stays text for the string getter.
        EXPECT_STREQ(set.GetString("v", nullptr), c.mText);
    }
}

// Texts whose value is delivered although the conversion reports failure: a boolean or signed
// number followed by other characters, and a real out of range (the library's overflow or
// underflow value). The getters with a default therefore return these values.
TEST(PropertySetTest, PartialConversionsDeliverTheirValue) {
    const double inf = std::numeric_limits<double>::infinity();
    QVPropertySet set;

    set.SetString("v", L"truex");
    bool b = false;
    EXPECT_FALSE(set.TryGetBool("v", b));
    EXPECT_TRUE(b);

    set.SetString("v", L"1x");
    EXPECT_TRUE(set.GetBool("v", false));
    sint32 i = 77;
    EXPECT_FALSE(set.TryGetInt32("v", i));
    EXPECT_EQ(i, 1);

    set.SetString("v", L"12abc");
    // The conversion fails on "abc" but has already delivered 12, which replaces the default of
    // -5.
    EXPECT_EQ(set.GetInt32("v", -5), 12);
    uint32 u = 77;
    EXPECT_FALSE(set.TryGetUint32("v", u));
    EXPECT_EQ(u, 77u);
    // Reals deliver nothing when other characters follow the number, so the default comes back.
    EXPECT_EQ(set.GetDouble("v", 2.5), 2.5);

    // 1e99 fits a double but exceeds the largest float, about 3.4e38. The float read fails and
    // leaves infinity, while the double read succeeds.
    set.SetString("v", L"1e99");
    float f = 1.0f;
    EXPECT_FALSE(set.TryGetFloat("v", f));
    EXPECT_EQ(f, (float)inf);
    EXPECT_EQ(set.GetDouble("v", 0.0), 1e99);

    set.SetString("v", L"1e999");
    double d = 1.0;
    EXPECT_FALSE(set.TryGetDouble("v", d));
    EXPECT_EQ(d, inf);

    // Smaller than the smallest double, so the result underflows to zero; d is set back to 1.0
    // first so that the write can be seen.
    set.SetString("v", L"1e-400");
    d = 1.0;
    EXPECT_FALSE(set.TryGetDouble("v", d));
    EXPECT_EQ(d, 0.0);
}

// Digits may be absent on one side of the point but not on both, and an exponent needs at least
// one digit. Spaces around the number are accepted, a tab is not. Hexadecimal, inf and nan are
// refused although C library parsers such as wcstod accept them.
TEST(PropertySetTest, DecimalNumberGrammar) {
    for (const wchar_t* s : {L"1.", L".5", L"-2e10", L" 3 ", L"+0.5E-3", L"0", L"1.e5", L"007", L"-.0e+0"})
        EXPECT_TRUE(QVPropertySet::IsValidFPNumber(s)) << Str(s);
    for (const wchar_t* s : {L".", L"e5", L"1e", L"1e+", L"0x10", L"inf", L"nan", L"", L" ", L"1 2", L"--1",
                             L"+", L"\t1", L"1,5", L"1.5.5"})
        EXPECT_FALSE(QVPropertySet::IsValidFPNumber(s)) << Str(s);
}

TEST(PropertySetTest, ConvertsValuesToText) {
    struct Case {
        void (*mSet)(QVPropertySet&);
        const wchar_t* mText;
    };
    // Booleans are written as digits, which the integer and real conversions can read too. A float
    // gets no more digits than it needs, so 0.1f becomes "0.1", while the double 0.1 is written
    // with 17 significant digits.
    const Case cases[] = {
        {[](QVPropertySet& s) { s.SetBool("v", true); }, L"1"},
        {[](QVPropertySet& s) { s.SetBool("v", false); }, L"0"},
        {[](QVPropertySet& s) { s.SetInt32("v", INT32_MIN); }, L"-2147483648"},
        {[](QVPropertySet& s) { s.SetUint32("v", UINT32_MAX); }, L"4294967295"},
        {[](QVPropertySet& s) { s.SetFloat("v", 0.1f); }, L"0.1"},
        {[](QVPropertySet& s) { s.SetFloat("v", 1e10f); }, L"1e+10"},
        // Eight digits ("1000.0001") would read back as another float.
        {[](QVPropertySet& s) { s.SetFloat("v", 1000.00006f); }, L"1000.00006"},
        {[](QVPropertySet& s) { s.SetDouble("v", 0.1); }, L"0.10000000000000001"},
        {[](QVPropertySet& s) { s.SetDouble("v", -0.0); }, L"-0"},
        {[](QVPropertySet& s) { s.SetString("v", L"x, \"y\""); }, L"x, \"y\""},
    };
    for (const Case& c : cases) {
        QVPropertySet set;
        c.mSet(set);
        KQStringW text;
        EXPECT_TRUE(set.TryConvertToString("v", text));
        EXPECT_STREQ(text.c_str(), c.mText);
    }
}

TEST(PropertySetTest, FloatTextReadsBackAsTheSameFloat) {
    // A run of consecutive floats where eight significant digits are not always enough.
    QVPropertySet set;
    KQStringW text;
    // Floats between 512 and 1024 lie 2^-14, about 0.000061, apart, so 4096 steps cover 1000 to
    // 1000.25. The second one, about 1000.000061, would be "1000.0001" in eight digits, which is
    // nearer to the third, about 1000.000122.
    float v = 1000.0f;
    for (int i = 0; i < 4096; ++i, v = std::nextafter(v, 2000.0f)) {
        set.SetFloat("v", v);
        ASSERT_TRUE(set.TryConvertToString("v", text));
        // Replaces the float with its own text, so the getter below has to parse it and cannot
        // simply return the stored number.
        set.SetString("v", text.c_str());
        ASSERT_EQ(set.GetFloat("v", 0.0f), v) << Str(text.c_str());
    }
}

constexpr QVEnumLookupEntry kSpeedEntries[] = {QVEnumEntry("fast", 0), QVEnumEntry("slow", 1),
                                               QVEnumEntry("auto", 7)};
// The 7 is the value GetEnum returns when the property names no entry and the caller passes no
// default of its own. It is an entry value, not a position in the table.
constexpr QVEnumLookupTable kSpeedTable = QVMakeEnumLookupTable(kSpeedEntries, 7);

TEST(PropertySetTest, Enumerations) {
    QVPropertySet set;
    // An enumeration is stored as the name of its entry, not as a number, which is why the string
    // getter can read it.
    set.SetEnum(kSpeedTable, "speed", 1);
    EXPECT_STREQ(set.GetString("speed", nullptr), L"slow");
    EXPECT_EQ(set.GetEnum(kSpeedTable, "speed"), 1u);

    // Entry names are matched without regard to case, unlike property names.
    set.SetString("speed", L"FAST");
    uint32 out = 99;
    EXPECT_TRUE(set.TryGetEnum(kSpeedTable, "speed", out));
    EXPECT_EQ(out, 0u);

    // An unlisted value stores the empty string, which names no entry.
    set.SetEnum(kSpeedTable, "speed", 42);
    EXPECT_STREQ(set.GetString("speed", nullptr), L"");
    out = 99;
    EXPECT_FALSE(set.TryGetEnum(kSpeedTable, "speed", out));
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(set.GetEnum(kSpeedTable, "speed"), 7u);
    // A default given in the call takes precedence over the one in the table.
    EXPECT_EQ(set.GetEnum(kSpeedTable, "speed", 3), 3u);

    // Missing and non-string properties.
    set.SetUint32("num", 1);
    for (const char* name : {"missing", "num"}) {
        EXPECT_EQ(set.GetEnum(kSpeedTable, name), 7u);
        EXPECT_EQ(set.GetEnum(kSpeedTable, name, 0), 0u);
        EXPECT_FALSE(set.TryGetEnum(kSpeedTable, name, out));
    }
}

TEST(PropertySetTest, WritesCommandLineText) {
    QVPropertySet set;
    EXPECT_STREQ(set.ToCommandLineString().c_str(), L"");

    set.SetUint32("b", 7);
    set.SetBool("a", true);
    // "b" was set first, but the text follows the order of the names. The boolean is written as 1.
    EXPECT_STREQ(set.ToCommandLineString().c_str(), L"a=1,b=7");

    struct Case {
        const wchar_t* mValue;
        const wchar_t* mText;
    };
    // Every quote inside a value is doubled. The value is also wrapped in quotes if it contains a
    // comma or starts with a space or a quote, since the parser would otherwise split it, drop the
    // space or take the quote as an opening one. So "q with a leading quote gets one quote to
    // open, two for its own, then q and one to close. Trailing spaces and backslashes need no
    // wrapping.
    const Case cases[] = {
        {L"x,y", L"s=\"x,y\""},
        {L"x\"y", L"s=x\"\"y"},
        {L"x,\"y", L"s=\"x,\"\"y\""},
        {L"", L"s="},
        {L" lead", L"s=\" lead\""},
        {L"\"q", L"s=\"\"\"q\""},
        {L"tail ", L"s=tail "},
        {L"back\\", L"s=back\\"},
        {L"a\\\"b", L"s=a\\\"\"b"},
    };
    for (const Case& c : cases) {
        QVPropertySet one;
        one.SetString("s", c.mValue);
        EXPECT_STREQ(one.ToCommandLineString().c_str(), c.mText) << Str(c.mValue);
    }
}

TEST(PropertySetTest, RefusesWhatTheTextCannotCarry) {
    // Control characters, names the parser would not accept, and reals that are not finite.
    // Nothing is escaped or left out: the whole call is refused.
    void (*const cases[])(QVPropertySet&) = {
        [](QVPropertySet& s) { s.SetString("s", L"tab\there"); },
        [](QVPropertySet& s) { s.SetString("s", L"line\n"); },
        [](QVPropertySet& s) { s.SetInt32("a b", 1); },
        [](QVPropertySet& s) { s.SetInt32("1a", 1); },
        [](QVPropertySet& s) { s.SetInt32("", 1); },
        [](QVPropertySet& s) { s.SetDouble("d", std::numeric_limits<double>::quiet_NaN()); },
        [](QVPropertySet& s) { s.SetFloat("f", -std::numeric_limits<float>::infinity()); },
    };
    for (auto setup : cases) {
        QVPropertySet set;
        // A property that could be written, showing that a single bad one is enough to refuse the
        // set.
        set.SetBool("ok", true);
        setup(set);
        EXPECT_EQ(ThrownMessage([&] { set.ToCommandLineString(); }), kNotForCommandLine);
    }
}

TEST(PropertySetTest, ParsesCommandLineText) {
    QVPropertySet set;
    set.SetInt32("a", 5);
    // Spaces around a name and before a value are dropped, but those after an unquoted value
    // belong to it, so b becomes "two " with its trailing space. Inside a value, a doubled quote
    // stands for one quote.
    set.ParseFromCommandLineString(L"a=1, b = two ,c=\"x,y\",_d9=\"\",e=x\"\"y");
    const std::vector<Listed> listed = List(set);
    // Five and not six: the parsed "a" replaced the int32 set above, and its type became string.
    ASSERT_EQ(listed.size(), 5u);
    for (const Listed& l : listed)
        EXPECT_EQ(l.mType, kQVPropertyType_String) << l.mName;
    EXPECT_STREQ(set.GetString("a", nullptr), L"1");
    EXPECT_STREQ(set.GetString("b", nullptr), L"two ");
    EXPECT_STREQ(set.GetString("c", nullptr), L"x,y");
    EXPECT_STREQ(set.GetString("_d9", nullptr), L"");
    EXPECT_STREQ(set.GetString("e", nullptr), L"x\"y");

    // Later pairs replace earlier ones; blank or empty text adds nothing.
    set.ParseFromCommandLineString(L"a=7,a=8");
    EXPECT_STREQ(set.GetString("a", nullptr), L"8");
    set.ParseFromCommandLineString(L"   ");
    set.ParseFromCommandLineString(L"");
    // The count is unchanged because "a" was replaced twice and the blank texts added no property.
    EXPECT_EQ(List(set).size(), 5u);
}

TEST(PropertySetTest, MalformedTextThrowsAndChangesNothing) {
    struct Case {
        const wchar_t* mText;
        const wchar_t* mMessage;
    };
    // The message quotes the part that was refused. An unquoted value ends at a single quote, so
    // x"y is reported as x" without the y. A name is reported without the spaces after it, as in
    // a-b. Letters outside ASCII are not allowed in names, although values may contain them.
    const Case cases[] = {
        {L"a=1,=2", L"Invalid device parameter name: "},
        {L"a=\"x", L"Invalid device parameter: \"x"},
        {L"a", L"Invalid device parameter: a"},
        {L"a=1, b", L"Invalid device parameter: b"},
        {L"a=\"p\"q,b=1", L"Invalid device parameter name: ,b"},
        {L"a=x\"y,b=2", L"Invalid device parameter: x\""},
        {L"9a=1", L"Invalid device parameter name: 9a"},
        {L"a-b =1", L"Invalid device parameter name: a-b"},
        {L"caf\u00e9=1", L"Invalid device parameter name: caf\u00e9"},
    };
    for (const Case& c : cases) {
        QVPropertySet set;
        // Some texts start with a valid pair such as a=1. If pairs were stored as they were read,
        // "a" would become a string before the error came up; both its type and its value are
        // checked for that.
        set.SetInt32("a", 5);
        EXPECT_EQ(ThrownMessage([&] { set.ParseFromCommandLineString(c.mText); }), c.mMessage) << Str(c.mText);
        const std::vector<Listed> listed = List(set);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(set.GetProperty("a")->mType, kQVPropertyType_Int32);
        EXPECT_EQ(set.GetInt32("a", 0), 5);
    }
}

// A set of every value type with awkward values, written as text and parsed back: every
// property must read back bit for bit through the getter of its original type.
QVPropertySet MakeTrickySet() {
    QVPropertySet set;
    set.SetBool("b0", false);
    set.SetBool("b1", true);
    set.SetInt32("i_min", INT32_MIN);
    set.SetInt32("i_max", INT32_MAX);
    set.SetInt32("i_zero", 0);
    set.SetUint32("u_max", UINT32_MAX);
    set.SetUint32("u_zero", 0);

    // Signed zero, the ends of the normal range and the smallest denormal are where a text form is
    // most likely to lose bits. 1000.00006f needs nine significant digits, and 16777215 is 2^24 -
    // 1, which uses all 24 bits of a float's precision.
    const float floats[] = {0.1f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
                            1000.00006f, 3.0e-30f, 16777215.0f};
    for (size_t i = 0; i < std::size(floats); ++i)
        set.SetFloat(("f" + std::to_string(i)).c_str(), floats[i]);

    // 9007199254740993 is 2^53 + 1, which no double can hold, so the literal is already rounded to
    // 9007199254740992. The round trip is compared with that stored value.
    const double doubles[] = {DBL_MAX, -DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), -0.0, 0.1,
                              1.0 / 3.0, 1e300, -1e-300, 9007199254740993.0, 123456789.125};
    for (size_t i = 0; i < std::size(doubles); ++i)
        set.SetDouble(("d" + std::to_string(i)).c_str(), doubles[i]);

    // Commas, quotes and backslashes in many positions test the quoting of the text. The
    // apostrophe, $( ) and backtick test the shell quoting, and the % sequences show that values
    // are never used as a format. The non-ASCII strings include a character beyond 16 bits, a
    // no-break space and the delete character, which unlike a tab is not refused.
    const wchar_t* strings[] = {
        L"",        L"x,y",    L"\"",     L"\"x",   L"x\"",          L"a\"\"b",   L",",
        L"\"\"",    L",\"",    L"back\\", L"\\",    L"\\\"",         L"\\\\,\\", L" lead",
        L"trail ",  L" ",      L"a=b",    L"it's",  L"$(echo hi)`",  L"%ls %d",   L"x,\"y\",z\\",
        L"caf\u00e9 \u65e5\u672c \U0001F600", L"\u00a0nbsp", L"del\x7f",
    };
    for (size_t i = 0; i < std::size(strings); ++i)
        set.SetString(("s" + std::to_string(i)).c_str(), strings[i]);
    return set;
}

void ExpectSameValues(const QVPropertySet& original, const QVPropertySet& parsed) {
    // The callback has to be a plain function, so the parsed set and the counter travel through
    // its void pointer.
    struct Context {
        const QVPropertySet* mpParsed;
        size_t mCount;
    } ctx{&parsed, 0};
    original.EnumProperties(
        [](const char* name, const QVPropertyValue& v, void* context) {
            Context& c = *static_cast<Context*>(context);
            const QVPropertySet& p = *c.mpParsed;
            ++c.mCount;
            SCOPED_TRACE(name);
            switch (v.mType) {
                case kQVPropertyType_Bool:
                    // The default is the opposite of the expected value, so a property that is
                    // missing or cannot be read fails here. The integer cases use ~ for the same
                    // purpose, since a number never equals its complement.
                    EXPECT_EQ(p.GetBool(name, !v.mValue.mBool), v.mValue.mBool);
                    break;
                case kQVPropertyType_Int32:
                    EXPECT_EQ(p.GetInt32(name, ~v.mValue.mInt32), v.mValue.mInt32);
                    break;
                case kQVPropertyType_Uint32:
                    EXPECT_EQ(p.GetUint32(name, ~v.mValue.mUint32), v.mValue.mUint32);
                    break;
                case kQVPropertyType_Float:
                    // Compared by bits so that a lost sign on -0.0 is noticed. The default 12345
                    // is none of the stored reals.
                    EXPECT_TRUE(SameBits(p.GetFloat(name, 12345.0f), v.mValue.mFloat))
                        << p.GetString(name, L"(missing)");
                    break;
                case kQVPropertyType_Double:
                    EXPECT_TRUE(SameBits(p.GetDouble(name, 12345.0), v.mValue.mDouble))
                        << p.GetString(name, L"(missing)");
                    break;
                case kQVPropertyType_String:
                    EXPECT_EQ(Str(p.GetString(name, nullptr)), Str(v.mValue.mpString));
                    break;
                // Makes a value of a type not listed above fail instead of passing unchecked.
                default:
                    ADD_FAILURE() << "unexpected type";
            }
        },
        &ctx);
    // Every original property has been looked up by name, so equal counts also rule out extra ones
    // in the parsed set.
    EXPECT_EQ(ctx.mCount, List(parsed).size());
}

TEST(PropertySetTest, TextReadsBackAsTheSameSet) {
    const QVPropertySet set = MakeTrickySet();
    const KQStringW text = set.ToCommandLineString();
    QVPropertySet parsed;
    parsed.ParseFromCommandLineString(text.c_str());
    ExpectSameValues(set, parsed);
}

TEST(PropertySetTest, QuotesForShell) {
    struct Case {
        const wchar_t* mText;
        const wchar_t* mQuoted;
    };
    // Commas, equals signs, slashes and dots need no quoting, but an empty text does, or the shell
    // would see no argument at all. Nothing can be escaped between single quotes, so each
    // apostrophe closes the quotes, is written as \' and opens them again: it's becomes 'it'\''s'.
    const Case cases[] = {
        {L"modem,baud=9600,path=/tmp/x.atr", L"modem,baud=9600,path=/tmp/x.atr"},
        {L"", L"''"},
        {L"a b", L"'a b'"},
        {L"it's", L"'it'\\''s'"},
        {L"''", L"''\\'''\\'''"},
        {L"$x\"\\", L"'$x\"\\'"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(QVPropertySet::QuoteForShell(c.mText).c_str(), c.mQuoted) << Str(c.mText);
}

// The device argument goes through a real POSIX shell and then the parser.
TEST(PropertySetTest, ShellQuotedTextSurvivesTheShell) {
    const QVPropertySet set = MakeTrickySet();
    const KQStringW arg = KQStringW(L"modem,") + set.ToCommandLineString();

    // The argument goes in as data for %s, so its own percent signs are not interpreted, and
    // without a newline in the format the output is the argument alone.
    const KQStringA command = KQStringA("printf '%s' ") + KQTextWToU8(QVPropertySet::QuoteForShell(arg));
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string received;
    char buf[4096];
    size_t n;
    // Reads until end of file before closing, so printf can finish writing and its exit status can
    // be checked.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        received.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0);

    const KQStringW decoded = KQTextU8ToW(received.c_str(), (int)received.size());
    // Compared before parsing, so a difference caused by the quoting or the shell is reported as
    // such. It also guarantees that the prefix skipped below is there.
    ASSERT_EQ(Str(decoded.c_str()), Str(arg.c_str()));

    QVPropertySet parsed;
    // Skips the six characters of "modem,", which name the device and are not part of the property
    // text.
    parsed.ParseFromCommandLineString(decoded.c_str() + 6);
    ExpectSameValues(set, parsed);
}

}  // namespace propertyset_test
