#include <debugger/settings.h>

#include <base/registry.h>
#include <base/string.h>

namespace debuggersettings {

constexpr QVEnumLookupEntry kPredictionModeEntries[] = {
    QVEnumEntry("auto", QVDebugger816MXPredictionMode::kAuto),
    QVEnumEntry("current_context", QVDebugger816MXPredictionMode::kCurrentContext),
    QVEnumEntry("m8x8", QVDebugger816MXPredictionMode::kM8X8),
    QVEnumEntry("m8x16", QVDebugger816MXPredictionMode::kM8X16),
    QVEnumEntry("m16x8", QVDebugger816MXPredictionMode::kM16X8),
    QVEnumEntry("m16x16", QVDebugger816MXPredictionMode::kM16X16),
    QVEnumEntry("emulation", QVDebugger816MXPredictionMode::kEmulation),
};
constexpr QVEnumLookupTable kPredictionModeTable =
    QVMakeEnumLookupTable(kPredictionModeEntries, QVDebugger816MXPredictionMode::kAuto);

constexpr const char* kSettingsKey = "Settings";

// The stored byte of each value type.
template<class T>
uint8 LoadValue(const char* name, uint8 value);
template<class T>
void SaveValue(const char* name, uint8 value);

template<>
uint8 LoadValue<bool>(const char* name, uint8 value) {
    bool b = value != 0;
    QVDebuggerSettingBase::Load(name, b);
    return b;
}

template<>
void SaveValue<bool>(const char* name, uint8 value) {
    const bool b = value != 0;
    QVDebuggerSettingBase::Save(name, b);
}

template<>
uint8 LoadValue<QVDebugger816MXPredictionMode>(const char* name, uint8 value) {
    return (uint8)QVDebuggerSettingBase::LoadEnum(name, value, kPredictionModeTable);
}

template<>
void SaveValue<QVDebugger816MXPredictionMode>(const char* name, uint8 value) {
    QVDebuggerSettingBase::SaveEnum(name, value, kPredictionModeTable);
}

}  // namespace debuggersettings

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVDebugger816MXPredictionMode>() {
    return debuggersettings::kPredictionModeTable;
}

void QVDebuggerSettingBase::Load(const char* name, bool& value) {
    const KQRegistryAppKey key(debuggersettings::kSettingsKey, false, false);
    value = key.getBool(name, value);
}

void QVDebuggerSettingBase::Save(const char* name, const bool& value) {
    KQRegistryAppKey key(debuggersettings::kSettingsKey, true, false);
    key.setBool(name, value);
}

uint32 QVDebuggerSettingBase::LoadEnum(const char* name, uint32 value, const QVEnumLookupTable& table) {
    const KQRegistryAppKey key(debuggersettings::kSettingsKey, false, false);
    KQStringA text;
    if (!key.getString(name, text))
        return value;
    return QVParseEnum(table, text).mValue;
}

void QVDebuggerSettingBase::SaveEnum(const char* name, uint32 value, const QVEnumLookupTable& table) {
    KQRegistryAppKey key(debuggersettings::kSettingsKey, true, false);
    key.setString(name, QVEnumToString(table, value));
}

template<class T>
void QVDebuggerSetting<T>::Reload() {
    mValue = debuggersettings::LoadValue<T>(mpName, mValue);
}

template<class T>
void QVDebuggerSetting<T>::Store() {
    debuggersettings::SaveValue<T>(mpName, mValue);
}

template<class T>
QVDebuggerSetting<T>& QVDebuggerSetting<T>::operator=(T value) {
    if (mValue == (uint8)value)
        return *this;
    mValue = (uint8)value;
    Store();
    for (QVDebuggerSettingView<T>* view = mpFirstView; view;) {
        QVDebuggerSettingView<T>* next = view->mpNext;
        view->mValue = value;
        if (view->mOnChanged)
            view->mOnChanged();
        view = next;
    }
    return *this;
}

template<class T>
void QVDebuggerSettingView<T>::Attach(QVDebuggerSetting<T>& setting) {
    Detach();
    setting.Reload();
    mpSetting = &setting;
    mpPrev = setting.mpLastView;
    mpNext = nullptr;
    if (mpPrev)
        mpPrev->mpNext = this;
    else
        setting.mpFirstView = this;
    setting.mpLastView = this;
    mValue = (T)setting.mValue;
}

template<class T>
void QVDebuggerSettingView<T>::Detach() {
    if (!mpSetting)
        return;
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        mpSetting->mpFirstView = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        mpSetting->mpLastView = mpPrev;
    mpPrev = mpNext = nullptr;
    mpSetting = nullptr;
}

template<class T>
QVDebuggerSettingView<T>& QVDebuggerSettingView<T>::operator=(T value) {
    if (mpSetting)
        *mpSetting = value;
    return *this;
}

template class QVDebuggerSetting<bool>;
template class QVDebuggerSetting<QVDebugger816MXPredictionMode>;
template class QVDebuggerSettingView<bool>;
template class QVDebuggerSettingView<QVDebugger816MXPredictionMode>;

QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowPC("Debugger: Show PC in History", true);
QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowGlobalPC("Debugger: Show global PC in History", false);
QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowRegisters("Debugger: Show registers in History", true);
QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowSpecialRegisters("Debugger: Show special registers in History", false);
QVDebuggerSetting<bool> g_QVDbgSettingHistoryShowFlags("Debugger: Show flags in History", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowCodeBytes("Debugger: Show code bytes", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowLabels("Debugger: Show labels", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowLabelNamespaces("Debugger: Show label namespaces", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowProcedureBreaks("Debugger: Show procedure breaks", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowCallPreviews("Debugger: Show call previews", true);
QVDebuggerSetting<bool> g_QVDbgSettingShowSourceInDisasm("Debugger: Show source in disasm", false);
QVDebuggerSetting<bool> g_QVDbgSettingCollapseLoops("Debugger: Collapse loops", true);
QVDebuggerSetting<bool> g_QVDbgSettingCollapseCalls("Debugger: Collapse calls", true);
QVDebuggerSetting<bool> g_QVDbgSettingCollapseInterrupts("Debugger: Collapse interrupts", true);
QVDebuggerSetting<QVDebugger816MXPredictionMode> g_QVDbgSetting816MXPredictionMode(
    "Debugger: 816 prediction mode", QVDebugger816MXPredictionMode::kAuto);
QVDebuggerSetting<bool> g_QVDbgSetting816PredictD("Debugger: 816 predict D", true);
