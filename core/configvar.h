// Configuration variables: expert tuning values that any source file declares as a global
// object with a dotted lower-case name, a default and an optional change callback:
//
//     QVConfigVarInt32 g_QVCVScanlinesPerAdvance("sim.scanlines_per_advance", 32);
//
// The user edits them as text on the advanced-configuration page. A value set explicitly is
// kept under the settings key "Config Vars" below the application key, as one integer per
// variable; stored values that no variable claims are kept as names so that they can be shown
// and deleted. Main thread only.
#pragma once

#include <base/registry.h>
#include <base/string.h>
#include <base/types.h>

#include <cstddef>

enum QVConfigVarType : int {
    kQVConfigVarType_Bool = 1,
    kQVConfigVarType_Int32 = 2,
    kQVConfigVarType_Float = 3,
    kQVConfigVarType_RGBColor = 4,
};

// The opened "Config Vars" key that variables load from.
using QVConfigVariableRegKey = KQRegistryAppKey;

class QVConfigVar {
public:
    QVConfigVar(const char* name, void (*callback)());
    QVConfigVar(const QVConfigVar&) = delete;
    QVConfigVar& operator=(const QVConfigVar&) = delete;

    virtual QVConfigVarType GetVarType() const = 0;
    // Loads the stored value; true when the value changed. Marks the variable as set.
    virtual bool FromPersistence(QVConfigVariableRegKey& key) = 0;
    // Parses and assigns; false, changing nothing, when the text is not accepted.
    virtual bool FromString(const char* text) = 0;
    virtual KQStringA ToString() const = 0;
    // Forgets the stored value and returns to the default.
    virtual void Unset() = 0;

    void NotifyChanged() const {
        if (mpCallback)
            mpCallback();
    }

    const char* mpName;
    void (*mpCallback)();
    bool mbSet;  // set explicitly or loaded, and stored under "Config Vars"

protected:
    // Variables are static objects, never destroyed through this class.
    ~QVConfigVar() = default;
};

template<QVConfigVarType T, class V>
class QVConfigVarT : public QVConfigVar {
public:
    QVConfigVarT(const char* name, V defaultValue, void (*callback)() = nullptr)
        : QVConfigVar(name, callback), mValue(defaultValue), mDefault(defaultValue) {}

    operator V() const { return mValue; }

    // Marks the variable as set and stores the value; the callback runs when it changed.
    // Assigning the current value to a variable that is already set does nothing.
    QVConfigVarT& operator=(V value);

    QVConfigVarType GetVarType() const override { return T; }
    bool FromPersistence(QVConfigVariableRegKey& key) override;
    void Unset() override;
    virtual void SaveValue() const;

    V mValue;
    V mDefault;

protected:
    ~QVConfigVarT() = default;
};

extern template class QVConfigVarT<kQVConfigVarType_Bool, bool>;
extern template class QVConfigVarT<kQVConfigVarType_Int32, int>;
extern template class QVConfigVarT<kQVConfigVarType_Float, float>;
extern template class QVConfigVarT<kQVConfigVarType_RGBColor, unsigned int>;

// Text "true"/"false" (any case) or "1"/"0".
class QVConfigVarBool final : public QVConfigVarT<kQVConfigVarType_Bool, bool> {
public:
    using QVConfigVarT::QVConfigVarT;
    using QVConfigVarT::operator=;
    bool FromString(const char* text) override;
    KQStringA ToString() const override;
};

// Text: one decimal integer, optionally followed by white space.
class QVConfigVarInt32 final : public QVConfigVarT<kQVConfigVarType_Int32, int> {
public:
    using QVConfigVarT::QVConfigVarT;
    using QVConfigVarT::operator=;
    bool FromString(const char* text) override;
    KQStringA ToString() const override;
};

// Stored as the IEEE bit pattern; text: one finite number.
class QVConfigVarFloat final : public QVConfigVarT<kQVConfigVarType_Float, float> {
public:
    using QVConfigVarT::QVConfigVarT;
    using QVConfigVarT::operator=;
    bool FromString(const char* text) override;
    KQStringA ToString() const override;
};

// 0xRRGGBB; text "#RRGGBB" or "#RGB".
class QVConfigVarRGBColor final : public QVConfigVarT<kQVConfigVarType_RGBColor, unsigned int> {
public:
    using QVConfigVarT::QVConfigVarT;
    using QVConfigVarT::operator=;
    bool FromString(const char* text) override;
    KQStringA ToString() const override;
};

// Every declared variable, in static-construction order.
void QVGetConfigVars(QVConfigVar**& array, size_t& count);
// Names of stored values that no variable claimed when they were loaded.
void QVGetUndefinedConfigVars(const KQStringA*& array, size_t& count);
// Deletes the stored value of such a name and forgets the name (exact, case-sensitive match).
void QVUnsetUndefinedConfigVar(const char* name);
// Returns every variable to its default, unset, and deletes every stored value, claimed or not.
void QVResetConfigVars();
// Loads every variable from the settings; called once after the settings file is read.
void QVLoadConfigVars();
