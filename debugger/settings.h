// Debugger settings: named options of the disassembly and history panes, persisted in the
// settings registry under "Settings". Each setting is one global object; a pane holds a view on
// it, which keeps a copy of the value and is told when any view or the setting itself assigns a
// new one. Reading a setting reloads it from the registry; assigning an unchanged value saves
// nothing and tells nobody.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/enumtable.h>

// How the disassembly pane picks the 65C816 M and X widths for instructions it has not seen
// execute.
enum class QVDebugger816MXPredictionMode : uint8 {
    kAuto = 0,
    kCurrentContext = 1,
    kM8X8 = 2,
    kM8X16 = 3,
    kM16X8 = 4,
    kM16X16 = 5,
    kEmulation = 6,
};

// "auto", "current_context", "m8x8", "m8x16", "m16x8", "m16x16", "emulation"; default "auto".
template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebugger816MXPredictionMode>();

class QVDebuggerSettingBase {
public:
    // Booleans as registry booleans (the current value the default), enumerations as the name
    // of their value; a stored name that matches no entry reads as the table's default.
    static void Load(const char* name, bool& value);
    static void Save(const char* name, const bool& value);
    static uint32 LoadEnum(const char* name, uint32 value, const QVEnumLookupTable& table);
    static void SaveEnum(const char* name, uint32 value, const QVEnumLookupTable& table);
};

template<class T>
class QVDebuggerSetting;

template<class T>
class QVDebuggerSettingView {
public:
    QVDebuggerSettingView() = default;
    ~QVDebuggerSettingView() { Detach(); }

    QVDebuggerSettingView(const QVDebuggerSettingView&) = delete;
    QVDebuggerSettingView& operator=(const QVDebuggerSettingView&) = delete;

    // Loads the setting's value and links the view at the end of its list.
    void Attach(QVDebuggerSetting<T>& setting);
    void Detach();
    // Called after the value changed through any view or the setting; may be empty.
    void SetOnChanged(kqfunction<void()> callback) { mOnChanged = std::move(callback); }

    operator T() const { return mValue; }
    // Assigns the setting (nothing while unattached).
    QVDebuggerSettingView& operator=(T value);

private:
    friend class QVDebuggerSetting<T>;

    QVDebuggerSettingView* mpPrev = nullptr;
    QVDebuggerSettingView* mpNext = nullptr;
    T mValue{};
    QVDebuggerSetting<T>* mpSetting = nullptr;
    kqfunction<void()> mOnChanged;
};

template<class T>
class QVDebuggerSetting : public QVDebuggerSettingBase {
public:
    QVDebuggerSetting(const char* name, T defaultValue) : mpName(name), mValue((uint8)defaultValue) {}

    QVDebuggerSetting(const QVDebuggerSetting&) = delete;
    QVDebuggerSetting& operator=(const QVDebuggerSetting&) = delete;

    const char* GetName() const { return mpName; }

    operator T() {
        Reload();
        return (T)mValue;
    }

    QVDebuggerSetting& operator=(T value);

    // Loads the value, appends the view and gives it the value.
    void AddView(QVDebuggerSettingView<T>& view) { view.Attach(*this); }

private:
    friend class QVDebuggerSettingView<T>;

    void Reload();
    void Store();

    const char* mpName;
    QVDebuggerSettingView<T>* mpFirstView = nullptr;
    QVDebuggerSettingView<T>* mpLastView = nullptr;
    uint8 mValue;
};

extern template class QVDebuggerSetting<bool>;
extern template class QVDebuggerSetting<QVDebugger816MXPredictionMode>;
extern template class QVDebuggerSettingView<bool>;
extern template class QVDebuggerSettingView<QVDebugger816MXPredictionMode>;

extern QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowPC;
extern QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowGlobalPC;
extern QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowRegisters;
extern QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowSpecialRegisters;
extern QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowFlags;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowCodeBytes;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowLabels;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowLabelNamespaces;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowProcedureBreaks;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowCallPreviews;
extern QVDebuggerSetting<bool> g_QVDbgSettingShowSourceInDisasm;
extern QVDebuggerSetting<bool> g_QVDbgSettingCollapseLoops;
extern QVDebuggerSetting<bool> g_QVDbgSettingCollapseCalls;
extern QVDebuggerSetting<bool> g_QVDbgSettingCollapseInterrupts;
extern QVDebuggerSetting<QVDebugger816MXPredictionMode> g_QVDbgSetting816MXPredictionMode;
extern QVDebuggerSetting<bool> g_QVDbgSetting816PredictD;
