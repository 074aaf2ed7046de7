// The chip status commands (".via", ".riot", ".fdc", ".ctc"): every attached device that holds a
// chip of the type answers its interface id with the chip, and the chip's status lines are
// printed under the device's name.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/consoleoutput.h>
#include <debugger/search/cmdwords.h>

class QVDeviceManager;

// The interface ids a device answers with its chip.
enum : uint32 {
    kQVChipIID_VIA6522 = 0x24018162,
    kQVChipIID_RIOT6532 = 0x52494F54,  // 'RIOT'
    kQVChipIID_FDC = 0x46444320,       // 'FDC '
    kQVChipIID_CTC = 0x63746320,       // 'ctc '
};

using QVChipDumpAdapter = kqfunction<void(void* chip, QVConsoleOutput& output)>;

// Throws "Extraneous argument: %s" when a word is left. Then, for every attached device in the
// manager's order that answers AsInterface(id): an empty line before all but the first, "%ls:"
// with the display name of the device's definition, and the adapter's lines. All lines go to the
// debugger console.
void QVConsoleCmdDumpInterface(QVCmdWords& words, QVDeviceManager& devices, uint32 id,
                               const QVChipDumpAdapter& dump);

// The same over a chip class T with its interface id (T::kTypeID) and DumpStatus.
template<class T>
void QVConsoleCmdDumpInterface(QVCmdWords& words, QVDeviceManager& devices) {
    QVConsoleCmdDumpInterface(words, devices, T::kTypeID,
                              [](void* chip, QVConsoleOutput& output) { static_cast<T*>(chip)->DumpStatus(output); });
}
