#include <core/propertyset.h>

#include <base/exception.h>
#include <base/text.h>
#include <base/vector.h>
#include <core/enumtable.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

namespace {

const char kNotForCommandLine[] =
    "The settings for this device cannot be specified from the command line and must be imported as a file "
    "instead.";

wchar_t* DuplicateText(const wchar_t* s) {
    const size_t n = std::wcslen(s);
    wchar_t* p = new wchar_t[n + 1];
    std::wmemcpy(p, s, n + 1);
    return p;
}

bool IsAsciiLetter(uint32 c) { return (c | 0x20) - 'a' < 26; }
bool PropertyIsDigit(uint32 c) { return c - '0' < 10; }

// A name the text form can carry: an ASCII letter or "_", then letters, digits or "_".
template<class T>
bool IsParameterName(const T* s, size_t n) {
    if (!n || !(IsAsciiLetter((uint32)s[0]) || s[0] == '_'))
        return false;
    for (size_t i = 1; i < n; ++i) {
        const uint32 c = (uint32)s[i];
        if (!(IsAsciiLetter(c) || PropertyIsDigit(c) || c == '_'))
            return false;
    }
    return true;
}

const wchar_t* SkipBlanks(const wchar_t* p) {
    while (*p == L' ')
        ++p;
    return p;
}

// Only blanks from p to the end.
bool AtEndAfterBlanks(const wchar_t* p) { return !*SkipBlanks(p); }

bool ParseBoolText(const wchar_t* s, bool& out) {
    s = SkipBlanks(s);
    bool v;
    if (*s == L'0' || *s == L'1') {
        v = *s == L'1';
        ++s;
    } else if (!std::wcsncmp(s, L"false", 5)) {
        v = false;
        s += 5;
    } else if (!std::wcsncmp(s, L"true", 4)) {
        v = true;
        s += 4;
    } else {
        return false;
    }
    // The value is delivered before the rest is checked: "1x" reads as true but reports
    // failure, so a getter with a default still returns true.
    out = v;
    return AtEndAfterBlanks(s);
}

// Blanks, then "$" and hexadecimal digits or the C library's base-0 form (signed or unsigned
// as asked), then blanks. mValid is false for malformed text and for values beyond 64 bits
// (beyond 32 bits after "$"); the caller checks the range of its type.
struct IntText {
    bool mValid;
    bool mNumber;  // a number was read, whatever follows it
    sint64 mSigned;
    uint64 mUnsigned;
};

IntText ParseIntText(const wchar_t* s, bool isSigned) {
    IntText r{false, false, 0, 0};
    s = SkipBlanks(s);
    const wchar_t* end;
    if (*s == L'$') {
        ++s;
        uint64 v = 0;
        const wchar_t* p = s;
        for (;; ++p) {
            const uint32 c = (uint32)*p;
            uint32 d;
            if (PropertyIsDigit(c))
                d = c - '0';
            else if ((c | 0x20) - 'a' < 6)
                d = (c | 0x20) - 'a' + 10;
            else
                break;
            v = (v << 4) | d;
            if (v > 0xFFFFFFFFu)
                return r;
        }
        if (p == s)
            return r;
        r.mSigned = (sint64)v;
        r.mUnsigned = v;
        end = p;
    } else {
        wchar_t* e;
        errno = 0;
        if (isSigned) {
            const long long v = std::wcstoll(s, &e, 0);
            r.mSigned = v;
        } else {
            const unsigned long long v = std::wcstoull(s, &e, 0);
            r.mUnsigned = v;
        }
        if (e == s || errno == ERANGE)
            return r;
        end = e;
    }
    r.mNumber = true;
    r.mValid = AtEndAfterBlanks(end);
    return r;
}

// Like booleans, a signed number is delivered before the trailing text is checked ("12abc"
// gives 12 and failure); a conversion error or a value out of range leaves the output alone.
bool ParseInt32Text(const wchar_t* s, sint32& out) {
    const IntText t = ParseIntText(s, true);
    if (!t.mNumber || t.mSigned < INT32_MIN || t.mSigned > INT32_MAX)
        return false;
    out = (sint32)t.mSigned;
    return t.mValid;
}

bool ParseUint32Text(const wchar_t* s, uint32& out) {
    const IntText t = ParseIntText(s, false);
    if (!t.mValid || t.mUnsigned > UINT32_MAX)
        return false;
    out = (uint32)t.mUnsigned;
    return true;
}

// The output receives the converted value; a range error reports failure with the library's
// overflow or underflow value left in it. The library also reports a range error for
// subnormal results it read correctly; only an infinite or zero result has lost the value.
template<class T>
bool ParseRealText(const wchar_t* s, T& out) {
    if (!QVPropertySet::IsValidFPNumber(s))
        return false;
    errno = 0;
    T v;
    if constexpr (sizeof(T) == sizeof(float))
        v = std::wcstof(s, nullptr);
    else
        v = std::wcstod(s, nullptr);
    out = v;
    return !(errno == ERANGE && (std::isinf(v) || v == 0));
}

bool RealToInt32(double v, sint32& out) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        return false;
    out = (sint32)v;
    return true;
}

bool RealToUint32(double v, uint32& out) {
    if (!(v >= 0.0 && v <= 4294967295.0))
        return false;
    out = (uint32)v;
    return true;
}

template<class T>
bool ConvertToReal(const QVPropertyValue& pv, T& out) {
    switch (pv.mType) {
        case kQVPropertyType_Bool:
            out = pv.mValue.mBool ? (T)1 : (T)0;
            return true;
        case kQVPropertyType_Int32:
            out = (T)pv.mValue.mInt32;
            return true;
        case kQVPropertyType_Uint32:
            out = (T)pv.mValue.mUint32;
            return true;
        case kQVPropertyType_Float:
            out = (T)pv.mValue.mFloat;
            return true;
        case kQVPropertyType_Double:
            out = (T)pv.mValue.mDouble;
            return true;
        case kQVPropertyType_String:
            return ParseRealText(pv.mValue.mpString, out);
        default:
            return false;
    }
}

using Entry = std::pair<const KQStringA, QVPropertyValue>;

struct CommandLineBuilder {
    const QVPropertySet* mpSet;
    KQStringW mText;
    KQStringW mValue;
    bool mFirst = true;
};

void AppendProperty(const char* name, const QVPropertyValue& value, void* context) {
    CommandLineBuilder& b = *static_cast<CommandLineBuilder*>(context);

    // The parser accepts identifiers only, and the text of a value that is not finite would
    // not read back as a number.
    if (!IsParameterName(name, std::strlen(name)))
        throw KQException(kNotForCommandLine);
    if ((value.mType == kQVPropertyType_Float && !std::isfinite(value.mValue.mFloat)) ||
        (value.mType == kQVPropertyType_Double && !std::isfinite(value.mValue.mDouble)))
        throw KQException(kNotForCommandLine);
    if (!b.mpSet->TryConvertToString(name, b.mValue))
        throw KQException(kNotForCommandLine);

    if (!b.mFirst)
        b.mText += L',';
    b.mFirst = false;
    for (const char* p = name; *p; ++p)
        b.mText += (wchar_t)*p;
    b.mText += L'=';

    // Quoted when a comma would end the value early, or when a leading blank (skipped by the
    // parser) or a leading double quote (an opening quote to the parser) would be misread.
    const KQStringW& v = b.mValue;
    const bool quote = v.find(L',') != KQStringW::npos || (!v.empty() && (v[0] == L' ' || v[0] == L'"'));
    if (quote)
        b.mText += L'"';
    for (const wchar_t c : v) {
        if ((uint32)c < 0x20)
            throw KQException(kNotForCommandLine);
        if (c == L'"')
            b.mText += L'"';
        b.mText += c;
    }
    if (quote)
        b.mText += L'"';
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QVPropertyValue::QVPropertyValue(const QVPropertyValue& src) : mType(src.mType), mValue(src.mValue) {
    if (mType == kQVPropertyType_String)
        mValue.mpString = DuplicateText(src.mValue.mpString);
}

QVPropertyValue::QVPropertyValue(QVPropertyValue&& src) noexcept : mType(src.mType), mValue(src.mValue) {
    src.mType = kQVPropertyType_None;
}

QVPropertyValue& QVPropertyValue::operator=(const QVPropertyValue& src) {
    if (this != &src) {
        QVPropertyValue tmp(src);
        *this = std::move(tmp);
    }
    return *this;
}

QVPropertyValue& QVPropertyValue::operator=(QVPropertyValue&& src) noexcept {
    if (this != &src) {
        Reset();
        mType = src.mType;
        mValue = src.mValue;
        src.mType = kQVPropertyType_None;
    }
    return *this;
}

void QVPropertyValue::Reset() noexcept {
    if (mType == kQVPropertyType_String)
        delete[] mValue.mpString;
    mType = kQVPropertyType_None;
    mValue.mDouble = 0;
}

// ---------------------------------------------------------------------------------------------

QVPropertyValue& QVPropertySet::Slot(const char* name) {
    QVPropertyValue& v = mProperties.insert_as(name).first->second;
    v.Reset();
    return v;
}

void QVPropertySet::SetBool(const char* name, bool value) {
    QVPropertyValue& v = Slot(name);
    v.mType = kQVPropertyType_Bool;
    v.mValue.mBool = value;
}

void QVPropertySet::SetInt32(const char* name, sint32 value) {
    QVPropertyValue& v = Slot(name);
    v.mType = kQVPropertyType_Int32;
    v.mValue.mInt32 = value;
}

void QVPropertySet::SetUint32(const char* name, uint32 value) {
    QVPropertyValue& v = Slot(name);
    v.mType = kQVPropertyType_Uint32;
    v.mValue.mUint32 = value;
}

void QVPropertySet::SetFloat(const char* name, float value) {
    QVPropertyValue& v = Slot(name);
    v.mType = kQVPropertyType_Float;
    v.mValue.mFloat = value;
}

void QVPropertySet::SetDouble(const char* name, double value) {
    QVPropertyValue& v = Slot(name);
    v.mType = kQVPropertyType_Double;
    v.mValue.mDouble = value;
}

void QVPropertySet::SetString(const char* name, const wchar_t* text) {
    // Copied before the slot is cleared: the text may be this property's own.
    wchar_t* copy = DuplicateText(text ? text : L"");
    QVPropertyValue* v;
    try {
        v = &Slot(name);
    } catch (...) {
        delete[] copy;
        throw;
    }
    v->mType = kQVPropertyType_String;
    v->mValue.mpString = copy;
}

void QVPropertySet::SetEnum(const QVEnumLookupTable& table, const char* name, uint32 value) {
    const KQStringW text = KQTextAToW(QVEnumToString(table, value), -1);
    SetString(name, text.c_str());
}

void QVPropertySet::Unset(const char* name) {
    const auto it = mProperties.find_as(name);
    if (it != mProperties.end())
        mProperties.erase(it);
}

void QVPropertySet::Clear() { mProperties.clear(); }

const QVPropertyValue* QVPropertySet::GetProperty(const char* name) const {
    const auto it = mProperties.find_as(name);
    return it != mProperties.end() ? &it->second : nullptr;
}

void QVPropertySet::EnumProperties(void (*fn)(const char* name, const QVPropertyValue& value, void* context),
                                   void* context) const {
    kqfastvector<const Entry*> entries;
    entries.reserve(mProperties.size());
    for (const Entry& e : mProperties)
        entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->first.span() < b->first.span(); });
    for (const Entry* e : entries)
        fn(e->first.c_str(), e->second, context);
}

// ---------------------------------------------------------------------------------------------

bool QVPropertySet::TryGetBool(const char* name, bool& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    if (!pv)
        return false;
    switch (pv->mType) {
        case kQVPropertyType_Bool:
            out = pv->mValue.mBool;
            return true;
        case kQVPropertyType_Int32:
            out = pv->mValue.mInt32 != 0;
            return true;
        case kQVPropertyType_Uint32:
            out = pv->mValue.mUint32 != 0;
            return true;
        case kQVPropertyType_Float:
            out = pv->mValue.mFloat != 0;  // NaN is true
            return true;
        case kQVPropertyType_Double:
            out = pv->mValue.mDouble != 0;
            return true;
        case kQVPropertyType_String:
            return ParseBoolText(pv->mValue.mpString, out);
        default:
            return false;
    }
}

bool QVPropertySet::TryGetInt32(const char* name, sint32& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    if (!pv)
        return false;
    switch (pv->mType) {
        case kQVPropertyType_Bool:
            out = pv->mValue.mBool ? 1 : 0;
            return true;
        case kQVPropertyType_Int32:
            out = pv->mValue.mInt32;
            return true;
        case kQVPropertyType_Uint32:
            if (pv->mValue.mUint32 > (uint32)INT32_MAX)
                return false;
            out = (sint32)pv->mValue.mUint32;
            return true;
        case kQVPropertyType_Float:
            return RealToInt32(pv->mValue.mFloat, out);
        case kQVPropertyType_Double:
            return RealToInt32(pv->mValue.mDouble, out);
        case kQVPropertyType_String:
            return ParseInt32Text(pv->mValue.mpString, out);
        default:
            return false;
    }
}

bool QVPropertySet::TryGetUint32(const char* name, uint32& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    if (!pv)
        return false;
    switch (pv->mType) {
        case kQVPropertyType_Bool:
            out = pv->mValue.mBool ? 1 : 0;
            return true;
        case kQVPropertyType_Int32:
            if (pv->mValue.mInt32 < 0)
                return false;
            out = (uint32)pv->mValue.mInt32;
            return true;
        case kQVPropertyType_Uint32:
            out = pv->mValue.mUint32;
            return true;
        case kQVPropertyType_Float:
            return RealToUint32(pv->mValue.mFloat, out);
        case kQVPropertyType_Double:
            return RealToUint32(pv->mValue.mDouble, out);
        case kQVPropertyType_String:
            return ParseUint32Text(pv->mValue.mpString, out);
        default:
            return false;
    }
}

bool QVPropertySet::TryGetFloat(const char* name, float& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    return pv && ConvertToReal(*pv, out);
}

bool QVPropertySet::TryGetDouble(const char* name, double& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    return pv && ConvertToReal(*pv, out);
}

bool QVPropertySet::TryGetString(const char* name, const wchar_t*& out) const {
    const QVPropertyValue* pv = GetProperty(name);
    if (!pv || pv->mType != kQVPropertyType_String)
        return false;
    out = pv->mValue.mpString;
    return true;
}

bool QVPropertySet::GetBool(const char* name, bool defaultValue) const {
    TryGetBool(name, defaultValue);
    return defaultValue;
}

sint32 QVPropertySet::GetInt32(const char* name, sint32 defaultValue) const {
    TryGetInt32(name, defaultValue);
    return defaultValue;
}

uint32 QVPropertySet::GetUint32(const char* name, uint32 defaultValue) const {
    TryGetUint32(name, defaultValue);
    return defaultValue;
}

float QVPropertySet::GetFloat(const char* name, float defaultValue) const {
    TryGetFloat(name, defaultValue);
    return defaultValue;
}

double QVPropertySet::GetDouble(const char* name, double defaultValue) const {
    TryGetDouble(name, defaultValue);
    return defaultValue;
}

const wchar_t* QVPropertySet::GetString(const char* name, const wchar_t* defaultValue) const {
    TryGetString(name, defaultValue);
    return defaultValue;
}

uint32 QVPropertySet::GetEnum(const QVEnumLookupTable& table, const char* name) const {
    return GetEnum(table, name, table.mDefaultValue);
}

uint32 QVPropertySet::GetEnum(const QVEnumLookupTable& table, const char* name, uint32 defaultValue) const {
    TryGetEnum(table, name, defaultValue);
    return defaultValue;
}

bool QVPropertySet::TryGetEnum(const QVEnumLookupTable& table, const char* name, uint32& out) const {
    const wchar_t* text;
    if (!TryGetString(name, text))
        return false;
    const QVEnumParseResult<uint32> r = QVParseEnum(table, KQStringSpanW(text));
    if (!r.mValid)
        return false;
    out = r.mValue;
    return true;
}

// ---------------------------------------------------------------------------------------------

bool QVPropertySet::TryConvertToString(const char* name, KQStringW& text) const {
    text.clear();
    const QVPropertyValue* pv = GetProperty(name);
    if (!pv)
        return false;
    switch (pv->mType) {
        case kQVPropertyType_Bool:
            text = pv->mValue.mBool ? L"1" : L"0";
            return true;
        case kQVPropertyType_Int32:
            text.sprintf(L"%d", pv->mValue.mInt32);
            return true;
        case kQVPropertyType_Uint32:
            text.sprintf(L"%u", pv->mValue.mUint32);
            return true;
        case kQVPropertyType_Float: {
            // Eight significant digits identify most floats; the rest need nine.
            const float v = pv->mValue.mFloat;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.8g", (double)v);
            const bool exact = !std::isfinite(v) || std::strtof(buf, nullptr) == v;
            text.sprintf(exact ? L"%.8g" : L"%.9g", (double)v);
            return true;
        }
        case kQVPropertyType_Double:
            text.sprintf(L"%.17g", pv->mValue.mDouble);
            return true;
        case kQVPropertyType_String:
            text = pv->mValue.mpString;
            return true;
        default:
            return false;
    }
}

KQStringW QVPropertySet::ToCommandLineString() const {
    CommandLineBuilder b;
    b.mpSet = this;
    EnumProperties(AppendProperty, &b);
    return std::move(b.mText);
}

void QVPropertySet::ParseFromCommandLineString(const wchar_t* text) {
    // Parsed completely before anything is stored, so that malformed text changes nothing.
    kqvector<std::pair<KQStringA, KQStringW>> parsed;

    const wchar_t* p = text;
    for (;;) {
        p = SkipBlanks(p);
        if (!*p)
            break;

        const wchar_t* const item = p;
        const wchar_t* const eq = std::wcschr(p, L'=');
        if (!eq)
            throw KQException(L"Invalid device parameter: %ls", item);

        const wchar_t* nameEnd = eq;
        while (nameEnd != item && nameEnd[-1] == L' ')
            --nameEnd;
        if (!IsParameterName(item, (size_t)(nameEnd - item)))
            throw KQException(L"Invalid device parameter name: %.*ls", (int)(nameEnd - item), item);

        KQStringA name;
        for (const wchar_t* q = item; q != nameEnd; ++q)
            name += (char)*q;

        KQStringW value;
        p = SkipBlanks(eq + 1);
        const wchar_t* const valueStart = p;
        if (*p == L'"') {
            ++p;
            for (;;) {
                if (!*p)
                    throw KQException(L"Invalid device parameter: %.*ls", (int)std::wcslen(valueStart), valueStart);
                if (*p == L'"') {
                    if (p[1] != L'"') {
                        ++p;
                        break;
                    }
                    ++p;
                }
                value += *p++;
            }
        } else {
            while (*p && *p != L',') {
                if (*p == L'"') {
                    if (p[1] != L'"')
                        throw KQException(L"Invalid device parameter: %.*ls", (int)(p + 1 - valueStart), valueStart);
                    ++p;
                }
                value += *p++;
            }
        }

        parsed.emplace_back(std::move(name), std::move(value));

        // The character that ended the value: a comma, or whatever follows a closing quote.
        if (!*p)
            break;
        ++p;
    }

    for (const auto& nv : parsed)
        SetString(nv.first.c_str(), nv.second.c_str());
}

bool QVPropertySet::IsValidFPNumber(const wchar_t* text) {
    const wchar_t* p = SkipBlanks(text);
    if (*p == L'+' || *p == L'-')
        ++p;

    bool digits = false;
    while (PropertyIsDigit((uint32)*p)) {
        ++p;
        digits = true;
    }
    if (*p == L'.') {
        ++p;
        while (PropertyIsDigit((uint32)*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return false;

    if (*p == L'e' || *p == L'E') {
        ++p;
        if (*p == L'+' || *p == L'-')
            ++p;
        if (!PropertyIsDigit((uint32)*p))
            return false;
        while (PropertyIsDigit((uint32)*p))
            ++p;
    }
    return AtEndAfterBlanks(p);
}

KQStringW QVPropertySet::QuoteForShell(const KQStringSpanW& text) {
    bool plain = !text.empty();
    for (const wchar_t c : text) {
        const uint32 u = (uint32)c;
        if (!(IsAsciiLetter(u) || PropertyIsDigit(u) || (c && std::wcschr(L"_@%+=:,./-", c)))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return KQStringW(text);

    KQStringW out;
    out.reserve(text.size() + 2);
    out += L'\'';
    for (const wchar_t c : text) {
        if (c == L'\'')
            out += L"'\\''";
        else
            out += c;
    }
    out += L'\'';
    return out;
}
