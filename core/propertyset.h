// Property sets: the typed name-to-value bags that carry every device's settings. Values keep
// the type they were set with; the typed getters convert between types, so a setting that
// arrives as text (command line) or as a double (settings JSON) reads back as an integer, a
// boolean or an enumeration. A set also has a one-line text form, name=value pairs separated
// by commas, used to put a device's settings on a command line and to read them back.
//
// Names are compared byte for byte (Path and path are two properties). Every operation that
// visits all properties does so in ascending byte order of the names, so the text form and
// anything else built by enumeration is the same for equal sets, copies included.
#pragma once

#include <base/hashtable.h>
#include <base/string.h>
#include <base/stringhash.h>
#include <base/types.h>

struct QVEnumLookupTable;

enum QVPropertyType : uint32 {
    kQVPropertyType_None,
    kQVPropertyType_Bool,
    kQVPropertyType_Int32,
    kQVPropertyType_Uint32,
    kQVPropertyType_Float,
    kQVPropertyType_Double,
    kQVPropertyType_String,
};

// One typed value. A string value is an owned NUL-terminated wide text: copying a value copies
// it, destroying the value frees it.
struct QVPropertyValue {
    QVPropertyValue() noexcept { mValue.mDouble = 0; }
    QVPropertyValue(const QVPropertyValue& src);
    QVPropertyValue(QVPropertyValue&& src) noexcept;
    ~QVPropertyValue() { Reset(); }

    QVPropertyValue& operator=(const QVPropertyValue& src);
    QVPropertyValue& operator=(QVPropertyValue&& src) noexcept;

    // Back to type none, freeing a string.
    void Reset() noexcept;

    QVPropertyType mType = kQVPropertyType_None;
    union {
        bool mBool;
        sint32 mInt32;
        uint32 mUint32;
        float mFloat;
        double mDouble;
        wchar_t* mpString;
    } mValue;
};

class QVPropertySet {
public:
    // Every setter creates the property or replaces its value of whatever type.
    void SetBool(const char* name, bool value);
    void SetInt32(const char* name, sint32 value);
    void SetUint32(const char* name, uint32 value);
    void SetFloat(const char* name, float value);
    void SetDouble(const char* name, double value);
    // Stores a copy of the text; null stores the empty string.
    void SetString(const char* name, const wchar_t* text);
    // Stores the table's name for the value as a string; a value the table lacks stores "".
    void SetEnum(const QVEnumLookupTable& table, const char* name, uint32 value);

    void Unset(const char* name);
    void Clear();

    // The stored value, or null when absent. Valid until the property is set or removed.
    const QVPropertyValue* GetProperty(const char* name) const;

    // Calls fn once for every property, in name order. fn must not change the set.
    void EnumProperties(void (*fn)(const char* name, const QVPropertyValue& value, void* context),
                        void* context) const;

    // Typed getters. TryGetX is true when the property exists and converts to the type, and
    // writes the output only then; GetX returns the converted value or the default. Numbers
    // convert to bool as non-zero; to integers when in range (reals truncate toward zero).
    // Strings convert by their text: booleans 0, 1, false, true; integers in C form or "$"
    // hexadecimal; reals in plain decimal form (IsValidFPNumber). Blanks around the text are
    // allowed; anything else after the value makes the conversion fail.
    bool TryGetBool(const char* name, bool& out) const;
    bool TryGetInt32(const char* name, sint32& out) const;
    bool TryGetUint32(const char* name, uint32& out) const;
    bool TryGetFloat(const char* name, float& out) const;
    bool TryGetDouble(const char* name, double& out) const;
    // String properties only; hands out the stored text itself.
    bool TryGetString(const char* name, const wchar_t*& out) const;

    bool GetBool(const char* name, bool defaultValue) const;
    sint32 GetInt32(const char* name, sint32 defaultValue) const;
    uint32 GetUint32(const char* name, uint32 defaultValue) const;
    float GetFloat(const char* name, float defaultValue) const;
    double GetDouble(const char* name, double defaultValue) const;
    const wchar_t* GetString(const char* name, const wchar_t* defaultValue) const;

    // A string property parsed as a name of the table (ignoring case); the table's default or
    // the given default when the property is missing, is not a string or names no entry.
    uint32 GetEnum(const QVEnumLookupTable& table, const char* name) const;
    uint32 GetEnum(const QVEnumLookupTable& table, const char* name, uint32 defaultValue) const;
    bool TryGetEnum(const QVEnumLookupTable& table, const char* name, uint32& out) const;

    // The value as text: bool "1"/"0", integers in decimal, floats with 8 significant digits
    // (9 where 8 would not read back as the same float), doubles with 17, strings unchanged.
    // False, with the text emptied, when the property is missing or of type none.
    bool TryConvertToString(const char* name, KQStringW& text) const;

    // The one-line text form: name=value pairs, comma-separated, in name order. A value that
    // contains a comma or starts with a blank or a double quote is enclosed in double quotes;
    // double quotes inside a value are doubled. Throws KQException when a property cannot be
    // written so that it reads back the same: a name that is not an identifier, a value of type
    // none, a float or double that is not finite, or text with a control character.
    KQStringW ToCommandLineString() const;

    // Adds the pairs of the text form as string properties, replacing earlier values. Malformed
    // text throws KQException ("Invalid device parameter: ..." or "Invalid device parameter
    // name: ...") and leaves the set as it was.
    void ParseFromCommandLineString(const wchar_t* text);

    // Blanks, optional sign, digits with an optional fraction (a digit on at least one side of
    // the point), an optional exponent, blanks. No hexadecimal, infinity or NaN.
    static bool IsValidFPNumber(const wchar_t* text);

    // The text as one word for a POSIX shell: unchanged when it is non-empty and made only of
    // characters no shell treats specially, otherwise wrapped in single quotes with each single
    // quote written as '\''. For putting a device argument (tag and text form) on a command line.
    static KQStringW QuoteForShell(const KQStringSpanW& text);

private:
    using Map = kqhashmap<KQStringA, QVPropertyValue, kqhash<KQStringA>, kqstringpred>;

    QVPropertyValue& Slot(const char* name);

    Map mProperties;
};
