#include <debugger/inspect/chipdump.h>

#include <core/device.h>
#include <core/devicemanager.h>
#include <cpu/cpuconsole.h>

namespace chipdump {

// Each line to the debugger console, ended with a line feed.
class ConsoleLines final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override {
        QVConsoleWrite(line);
        QVConsoleWrite("\n");
    }
};

}  // namespace chipdump

void QVConsoleCmdDumpInterface(QVCmdWords& words, QVDeviceManager& devices, uint32 id,
                               const QVChipDumpAdapter& dump) {
    words.CheckEnd();
    chipdump::ConsoleLines output;
    bool first = true;
    // A copy: a dump must not see the cached list change under it.
    const kqfastvector<void*> list = devices.GetInterfaceList(0, false, false, false);
    for (void* p : list) {
        IQVDevice* device = static_cast<IQVDevice*>(p);
        void* chip = device->AsInterface(id);
        if (!chip)
            continue;
        if (!first)
            output.WriteLine("");
        first = false;
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        output("%ls:", info.mpDef && info.mpDef->mpName ? info.mpDef->mpName : L"");
        dump(chip, output);
    }
}
