/*
 * Registers configuration variables, converts them between value, text and stored integer, and
 * keeps memory and settings in step. Each constructor adds its object to one list, which loading,
 * resetting and listing use. Assigning, also through FromString, marks a variable set, runs its
 * callback on a change and then saves; Unset goes back to the default. QVLoadConfigVars instead
 * takes values in through FromPersistence, which does not save, and runs the callbacks at the end.
 * Stored names without a variable go to a second list.
 */
#include <core/configvar.h>

#include <base/hash.h>
#include <base/vector.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace {

const char kConfigVarsKey[] = "Config Vars";

// The list is a function-local static because variables register from constructors of global
// objects in other source files, whose order is not fixed; the first call creates it.
kqfastvector<QVConfigVar*>& QVGetConfigVarStorage() {
    static kqfastvector<QVConfigVar*> sConfigVars;
    return sConfigVars;
}

kqvector<KQStringA>& QVGetUndefinedConfigVarStorage() {
    static kqvector<KQStringA> sUndefinedConfigVars;
    return sUndefinedConfigVars;
}

// The integer stored under "Config Vars" for each value type.
int ToStored(bool v) { return v ? 1 : 0; }
int ToStored(int v) { return v; }
int ToStored(unsigned int v) { return (int)v; }
// The bits are copied, not converted, so a fraction survives the integer storage: 1.0f is stored
// as 0x3F800000, not as 1.
int ToStored(float v) {
    uint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (int)bits;
}

// The value a stored integer stands for; false when it stands for none.
bool FromStored(int stored, bool& v) {
    v = stored != 0;
    return true;
}
bool FromStored(int stored, int& v) {
    v = stored;
    return true;
}
bool FromStored(int stored, unsigned int& v) {
    v = (unsigned int)stored;
    return true;
}
bool FromStored(int stored, float& v) {
    const uint32 bits = (uint32)stored;
    if ((bits & 0x7F800000) == 0x7F800000)  // infinity or NaN
        return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// True when only white space is left.
bool OnlySpaceFrom(const char* p) {
    while (IsSpace(*p))
        ++p;
    return !*p;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QVConfigVar::QVConfigVar(const char* name, void (*callback)()) : mpName(name), mpCallback(callback), mbSet(false) {
    QVGetConfigVarStorage().push_back(this);
}

// Setting an unset variable to its current value still marks and stores it, but runs no callback.
// On a change the callback runs before the value is saved.
template<QVConfigVarType T, class V>
QVConfigVarT<T, V>& QVConfigVarT<T, V>::operator=(V value) {
    if (mbSet && value == mValue)
        return *this;

    mbSet = true;
    if (value != mValue) {
        mValue = value;
        NotifyChanged();
    }
    SaveValue();
    return *this;
}

// Runs no callback itself; the result lets QVLoadConfigVars collect callbacks for later. A stored
// integer that FromStored refuses leaves the current value in place.
template<QVConfigVarType T, class V>
bool QVConfigVarT<T, V>::FromPersistence(QVConfigVariableRegKey& key) {
    mbSet = true;
    V v;
    if (!FromStored(key.getInt(mpName, ToStored(mValue)), v) || v == mValue)
        return false;
    mValue = v;
    return true;
}

// The callback comes last, when the stored value is gone and the default is back in mValue.
template<QVConfigVarType T, class V>
void QVConfigVarT<T, V>::Unset() {
    if (mbSet) {
        mbSet = false;
        KQRegistryAppKey key(kConfigVarsKey, true, false);
        key.removeValue(mpName);
    }
    if (mValue != mDefault) {
        mValue = mDefault;
        NotifyChanged();
    }
}

template<QVConfigVarType T, class V>
void QVConfigVarT<T, V>::SaveValue() const {
    KQRegistryAppKey key(kConfigVarsKey, true, false);
    key.setInt(mpName, ToStored(mValue));
}

// The template's bodies live here and the header declares these four as extern, so a further value
// type needs a line in both places plus its own ToStored and FromStored.
template class QVConfigVarT<kQVConfigVarType_Bool, bool>;
template class QVConfigVarT<kQVConfigVarType_Int32, int>;
template class QVConfigVarT<kQVConfigVarType_Float, float>;
template class QVConfigVarT<kQVConfigVarType_RGBColor, unsigned int>;

// ---------------------------------------------------------------------------------------------

bool QVConfigVarBool::FromString(const char* text) {
    bool v;
    if (!strcasecmp(text, "true") || !std::strcmp(text, "1"))
        v = true;
    else if (!strcasecmp(text, "false") || !std::strcmp(text, "0"))
        v = false;
    else
        return false;
    *this = v;
    return true;
}

KQStringA QVConfigVarBool::ToString() const {
    return KQStringA(mValue ? "true" : "false");
}

// One decimal integer and optional trailing white space, as "%d %c" converting exactly one
// field; a number outside the 32-bit range is refused rather than wrapped.
bool QVConfigVarInt32::FromString(const char* text) {
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    // Demanding a digit right after the optional sign refuses empty text and "+ 5", and ensures
    // that strtoll has something to convert.
    const char* digits = p + (*p == '+' || *p == '-');
    if (*digits < '0' || *digits > '9')
        return false;

    char* end;
    // strtoll leaves errno alone on success, so an old ERANGE has to be cleared first.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX || !OnlySpaceFrom(end))
        return false;
    *this = (int)v;
    return true;
}

KQStringA QVConfigVarInt32::ToString() const {
    KQStringA s;
    s.sprintf("%d", mValue);
    return s;
}

bool QVConfigVarFloat::FromString(const char* text) {
    float v;
    char c;
    // The %c catches trailing text: "1.5 x" converts two fields and is refused, "1.5 " only one.
    // The finite test turns away inf and nan, which %g accepts.
    if (std::sscanf(text, "%g %c", &v, &c) != 1 || !std::isfinite(v))
        return false;
    *this = v;
    return true;
}

KQStringA QVConfigVarFloat::ToString() const {
    KQStringA s;
    // %g keeps six significant digits, so 1234567 shows as 1.23457e+06; the stored bits hold the
    // full value.
    s.sprintf("%g", (double)mValue);
    return s;
}

// "#" and exactly six or exactly three hexadecimal digits; #RGB widens to #RRGGBB.
bool QVConfigVarRGBColor::FromString(const char* text) {
    if (text[0] != '#')
        return false;
    unsigned int v = 0;
    size_t n = 0;
    for (const char* p = text + 1; *p; ++p, ++n) {
        const int d = HexDigit(*p);
        // Stopping at a seventh digit keeps v within 24 bits.
        if (d < 0 || n >= 6)
            return false;
        v = (v << 4) + (unsigned int)d;
    }
    // "#ABC" gives v = 0xABC, and the multipliers write each digit twice: 0xAA0000 + 0xBB00 + 0xCC
    // = 0xAABBCC.
    if (n == 3)
        v = ((v >> 8) & 15) * 0x110000 + ((v >> 4) & 15) * 0x1100 + (v & 15) * 0x11;
    else if (n != 6)
        return false;
    *this = v;
    return true;
}

KQStringA QVConfigVarRGBColor::ToString() const {
    KQStringA s;
    s.sprintf("#%06X", mValue);
    return s;
}

// ---------------------------------------------------------------------------------------------

void QVGetConfigVars(QVConfigVar**& array, size_t& count) {
    kqfastvector<QVConfigVar*>& vars = QVGetConfigVarStorage();
    // The caller gets the list's own memory, not a copy, so the pointer can go stale when another
    // variable registers.
    array = vars.data();
    count = vars.size();
}

void QVGetUndefinedConfigVars(const KQStringA*& array, size_t& count) {
    const kqvector<KQStringA>& names = QVGetUndefinedConfigVarStorage();
    array = names.data();
    count = names.size();
}

void QVUnsetUndefinedConfigVar(const char* name) {
    if (!name)
        return;
    kqvector<KQStringA>& names = QVGetUndefinedConfigVarStorage();
    for (KQStringA* it = names.begin(); it != names.end(); ++it) {
        if (*it == KQStringSpanA(name)) {
            KQRegistryAppKey key(kConfigVarsKey, true, false);
            key.removeValue(name);
            // The erase comes last because name may point into the entry that it destroys.
            names.erase(it);
            return;
        }
    }
}

void QVResetConfigVars() {
    // Every variable goes back to its default (its callback runs when that changes it), then
    // the key goes with every stored value, claimed or not.
    for (QVConfigVar* var : QVGetConfigVarStorage())
        var->Unset();
    QVGetUndefinedConfigVarStorage().clear();

    KQRegistryAppKey app;
    app.removeKeyRecursive(kConfigVarsKey);
}

void QVLoadConfigVars() {
    QVConfigVariableRegKey key(kConfigVarsKey, false, false);

    kqfastvector<uint32> hashes;
    {
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next())
            hashes.push_back(KQHashString32(name));
    }
    if (hashes.empty())
        return;
    std::sort(hashes.begin(), hashes.end());

    kqfastvector<uint8> matched;
    matched.resize(hashes.size(), 0);
    size_t matchedCount = 0;

    auto indexOf = [&](uint32 hash) -> size_t {
        const uint32* p = std::lower_bound(hashes.begin(), hashes.end(), hash);
        return p != hashes.end() && *p == hash ? (size_t)(p - hashes.begin()) : hashes.size();
    };

    // Callbacks wait until the loop has loaded every variable, so one that reads other variables
    // sees their loaded values.
    kqfastvector<void (*)()> callbacks;
    for (QVConfigVar* var : QVGetConfigVarStorage()) {
        const size_t i = indexOf(KQHashString32(var->mpName));
        if (i == hashes.size())
            continue;
        // A hash counts once even when two variables share a name. With two stored names and one
        // of them claimed twice, a second count would reach 2 and skip the search for the
        // unclaimed one.
        if (!matched[i]) {
            matched[i] = 1;
            ++matchedCount;
        }
        if (var->FromPersistence(key) && var->mpCallback)
            callbacks.push_back(var->mpCallback);
    }

    if (matchedCount < hashes.size()) {
        kqvector<KQStringA>& undefined = QVGetUndefinedConfigVarStorage();
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next()) {
            const size_t i = indexOf(KQHashString32(name));
            if (i == hashes.size() || !matched[i])
                undefined.push_back(KQStringA(name));
        }
    }

    // Each distinct callback once, whatever number of its variables changed.
    std::sort(callbacks.begin(), callbacks.end(), [](void (*a)(), void (*b)()) { return (uintptr)a < (uintptr)b; });
    // unique drops only neighbouring duplicates, which is why the sort comes first.
    void (**last)() = std::unique(callbacks.begin(), callbacks.end());
    for (void (**p)() = callbacks.begin(); p != last; ++p)
        (*p)();
}
