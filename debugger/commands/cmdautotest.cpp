// The test-automation command table and its simple commands: assertions, the device tree, UI
// commands through the host, descriptions and macros. The waits and the frame analysis are in
// cmdautotestscreen.cpp.
#include <debugger/commands/cmdautotest.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/text.h>
#include <core/debuggerhost.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <machine/options.h>
#include <machine/simulator.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>

KQStringA g_QVAutotestDesc;
std::vector<size_t> g_QVAutotestDescBreaks;
sint32 g_QVAutotestDescColumnSize = 0;

namespace cmdautotest {

// Macro name to text: a NUL, then each recorded line with its NUL.
std::unordered_map<std::string, std::string> g_macros;

QVDeviceManager& Devices() {
    QVDeviceManager* devices = QVDebuggerCmdSimulator().GetDeviceManager();
    if (!devices)
        throw KQException("No machine is running.");
    return *devices;
}

// Scripts run without a host in tools and tests: then there are no UI commands and no frames.
IQVDebuggerHost* Host() { return QVGetDebuggerHost(); }

QVDebuggerUICommandInfo FindUICommand(const KQStringA& name) {
    QVDebuggerUICommandInfo info;
    IQVDebuggerHost* host = Host();
    if (!host || !host->GetUICommand(name.c_str(), info))
        throw KQException("Unknown UI command: %s", name.c_str());
    return info;
}

void PrintEntry(int indent, const char* tag, const wchar_t* name) {
    KQStringA line;
    line.sprintf("%*s/%s", indent, "", tag);
    while (line.size() < 25)
        line += ' ';
    QVConsolePrintfImpl("%s%ls\n", line.c_str(), name ? name : L"");
}

void ListDevice(IQVDevice* device, int indent) {
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    PrintEntry(indent, info.mpDef ? info.mpDef->mpTag : "", info.mpDef ? info.mpDef->mpName : L"");

    auto* parent = static_cast<IQVDeviceParent*>(device->AsInterface(IQVDeviceParent::kTypeID));
    if (!parent)
        return;
    for (uint32 k = 0;; ++k) {
        const sint32 id = parent->GetDeviceBusIdByIndex(k);
        if (id < 0)
            break;
        IQVDeviceBus* bus = parent->GetDeviceBusById(id);
        if (!bus)
            continue;
        PrintEntry(indent + 2, bus->GetBusTag(), bus->GetBusName());
        kqfastvector<IQVDevice*> children;
        bus->GetChildDevices(children);
        for (IQVDevice* child : children)
            ListDevice(child, indent + 4);
    }
}

void RunUICommandInState(QVDebuggerCmdParser& parser, bool wantOn) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;
    const QVDebuggerUICommandInfo info = FindUICommand(name.mName);
    if (!info.mbAvailable || !info.mbHasState)
        return;
    // Off runs a command that is on; on runs one in any other state.
    if (info.mbOn != wantOn)
        Host()->ExecuteUICommand(name.mName.c_str());
}

// Records the lines typed after .autotest_createmacro until an empty one; nothing recorded runs.
class MacroRecorder final : public kqrefcounted<IQVDebuggerActiveCommand> {
public:
    explicit MacroRecorder(const char* name) : mName(name) {}

    bool IsBusy() const override { return false; }
    const char* GetPrompt() override { return "Macro"; }
    void BeginCommand(IQVDebugger*) override { mText.assign(1, '\0'); }
    void EndCommand() override { g_macros[mName] = mText; }
    bool ProcessSubCommand(const char* line) override {
        if (!line || !*line)
            return false;
        QVConsolePrintfImpl("%s\n", line);
        mText += line;
        mText += '\0';
        return true;
    }

private:
    std::string mName;
    std::string mText;
};

}  // namespace cmdautotest

uint32 QVAutotestTakeNumber32(QVDebuggerCmdParser& parser, KQStringA& text) {
    // Plain hexadecimal words above $7FFFFFFF are beyond the signed range the parser checks.
    if (parser.GetArgumentCount() > 0) {
        const char* word = parser.GetArguments()[0];
        unsigned long long v = 0;
        char extra = 0;
        if (word[0] != '-' && sscanf(word, "%llx%c", &v, &extra) == 1 && v <= 0xFFFFFFFFull) {
            text = word;
            parser.RemoveArgument(0);
            return (uint32)v;
        }
    }
    QVDebuggerCmdExprNum value(true, true, INT32_MIN, INT32_MAX);
    parser >> value;
    text = value.mOriginalText;
    return (uint32)value.mValue;
}

void QVConsoleCmdAutotestAssert(QVDebuggerCmdParser& parser) {
    KQStringA text;
    const uint32 value = QVAutotestTakeNumber32(parser, text);
    QVDebuggerCmdString message(false);
    parser >> message >> 0;
    if (value)
        return;
    // The rest of the script goes with the stop: a test ends at its first failed assertion.
    QVGetDebuggerObject().Break();
    throw KQException("Assertion failed: %s", message.mbValid ? message.mName.c_str() : text.c_str());
}

// The status is the program's exit status: automation tells a failed run by it.
void QVConsoleCmdAutotestExit(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdNumber status(false, INT32_MIN, INT32_MAX, 0);
    parser >> status;
    if (IQVDebuggerHost* host = cmdautotest::Host())
        host->Exit(status.mValue);
}

void QVConsoleCmdAutotestClearDevices(QVDebuggerCmdParser& parser) {
    parser >> 0;
    cmdautotest::Devices().RemoveAllDevices(false);
}

void QVConsoleCmdAutotestListDevices(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVDeviceManager& devices = cmdautotest::Devices();
    // A copy: listing asks devices for interfaces, which may refill the manager's cache.
    const kqfastvector<void*> top = devices.GetInterfaceList(0, true, false, true);
    for (void* device : top)
        cmdautotest::ListDevice(static_cast<IQVDevice*>(device), 0);
}

void QVConsoleCmdAutotestAddDevice(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName busRef(true);
    QVDebuggerCmdName tag(true);
    parser >> busRef >> tag >> 0;

    QVDeviceManager& devices = cmdautotest::Devices();
    IQVDeviceBus* bus = nullptr;
    if (busRef.mName != "/") {
        const QVDeviceManager::PathLookupResult where = devices.ParsePath(busRef.mName.c_str());
        if (!where.mbValid || !where.mpBus)
            throw KQException("Invalid bus reference: %s.", busRef.mName.c_str());
        bus = where.mpBus;
    }

    const QVDeviceDefinition* def = devices.GetDeviceDefinition(tag.mName.c_str());
    if (!def)
        throw KQException("Unknown device definition: %s.", tag.mName.c_str());

    IQVDevice* device = devices.AddDevice(def, QVPropertySet(), bus != nullptr);
    if (!device)
        throw KQException("Unable to add device %s to bus: %s.", tag.mName.c_str(), busRef.mName.c_str());
    if (bus) {
        try {
            bus->AddChildDevice(device);
            if (!device->GetParent())
                throw KQException("Unable to add device %s to bus: %s.", tag.mName.c_str(), busRef.mName.c_str());
        } catch (...) {
            devices.RemoveDevice(device);
            throw;
        }
    }
    QVConsolePrintfImpl("Added new device: %s", devices.GetPathForDevice(device).c_str());
}

void QVConsoleCmdAutotestRemoveDevice(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName path(true);
    parser >> path >> 0;

    QVDeviceManager& devices = cmdautotest::Devices();
    const QVDeviceManager::PathLookupResult where = devices.ParsePath(path.mName.c_str());
    if (!where.mbValid || !where.mpDevice)
        throw KQException("Invalid device reference: %s.\n", path.mName.c_str());
    devices.RemoveDevice(where.mpDevice);

    // The children the removed device held are no longer reachable from the top level.
    kqfastvector<IQVDevice*> orphans;
    devices.MarkAndSweep(nullptr, 0, orphans);
    for (IQVDevice* orphan : orphans)
        devices.RemoveDevice(orphan);
}

void QVConsoleCmdAutotestCmd(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;
    cmdautotest::FindUICommand(name.mName);
    cmdautotest::Host()->ExecuteUICommand(name.mName.c_str());
}

void QVConsoleCmdAutotestCmdOff(QVDebuggerCmdParser& parser) { cmdautotest::RunUICommandInState(parser, false); }

void QVConsoleCmdAutotestCmdOn(QVDebuggerCmdParser& parser) { cmdautotest::RunUICommandInState(parser, true); }

void QVConsoleCmdAutotestBootImage(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdPath path(true, false);
    parser >> path >> 0;
    if (IQVDebuggerHost* host = cmdautotest::Host())
        host->BootImage(path.mPath.c_str());
}

void QVConsoleCmdAutotestSaveImage(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString path(true);
    parser >> path >> 0;
    IQVDebuggerHost* host = cmdautotest::Host();
    if (!host || !host->SaveFrame(KQTextU8ToW(path.mName).c_str()))
        throw KQException("No framebuffer available.");
}

void QVConsoleCmdAutotestCreateMacro(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;
    kqrefptr<cmdautotest::MacroRecorder> recorder(new cmdautotest::MacroRecorder(name.mName.c_str()));
    QVGetDebuggerObject().StartActiveCommand(recorder.get());
}

void QVConsoleCmdAutotestExecMacro(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;
    const auto it = cmdautotest::g_macros.find(name.mName.c_str());
    if (it == cmdautotest::g_macros.end())
        throw KQException("Unknown autotest macro: %s.", name.mName.c_str());

    // Last line first, each to the front: they run in recorded order before anything queued.
    const std::string& text = it->second;
    size_t end = text.size() - 1;  // the NUL after the last line
    while (end > 0) {
        const size_t start = text.rfind('\0', end - 1);
        QVGetDebuggerObject().QueueCommandFront(text.substr(start + 1, end - start - 1).c_str(), false);
        end = start;
    }
}

// The two flags choose display back ends this program does not have: its OpenGL display reads
// neither, so the change reaches the options and their listeners and shows nowhere.
void QVConsoleCmdAutotestSetDisplayAPI(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitchNumArg d3d9("d3d9", 0, 1);
    QVDebuggerCmdSwitchNumArg d3d11("d3d11", 0, 1);
    parser >> d3d9 >> d3d11 >> 0;
    const QVOptions previous = g_QVOptions;
    g_QVOptions.mbDisplayD3D9 = d3d9.mValue != 0;
    g_QVOptions.mbDisplay3D = d3d11.mValue != 0;
    QVOptionsRunUpdateCallbacks(&previous);
}

void QVConsoleCmdAutotestSetDesc(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString text(true);
    parser >> text >> 0;
    g_QVAutotestDesc += text.mName;
    g_QVAutotestDescBreaks.clear();
}

void QVConsoleCmdAutotestAppendDesc(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdString text(true);
    parser >> text >> 0;
    g_QVAutotestDescBreaks.push_back(g_QVAutotestDesc.size());
    g_QVAutotestDesc += text.mName;
}

void QVConsoleCmdAutotestPopDesc(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (g_QVAutotestDescBreaks.empty())
        return;
    g_QVAutotestDesc.resize(g_QVAutotestDescBreaks.back());
    g_QVAutotestDescBreaks.pop_back();
}

void QVConsoleCmdAutotestSetDescColumnSize(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprNum size(true, false, 0, 100);
    parser >> size >> 0;
    g_QVAutotestDescColumnSize = size.mValue;
}

namespace cmdautotest {

const QVDebuggerCmdDef kCommands[] = {
    {".autotest_assert", QVConsoleCmdAutotestAssert},
    {".autotest_exit", QVConsoleCmdAutotestExit},
    {".autotest_cleardevices", QVConsoleCmdAutotestClearDevices},
    {".autotest_listdevices", QVConsoleCmdAutotestListDevices},
    {".autotest_adddevice", QVConsoleCmdAutotestAddDevice},
    {".autotest_removedevice", QVConsoleCmdAutotestRemoveDevice},
    {".autotest_cmd", QVConsoleCmdAutotestCmd},
    {".autotest_cmdoff", QVConsoleCmdAutotestCmdOff},
    {".autotest_cmdon", QVConsoleCmdAutotestCmdOn},
    {".autotest_bootimage", QVConsoleCmdAutotestBootImage},
    {".autotest_checkscreen", QVConsoleCmdAutotestCheckScreen},
    {".autotest_waitscreen", QVConsoleCmdAutotestWaitScreen},
    {".autotest_wait", QVConsoleCmdAutotestWait},
    {".autotest_saveimage", QVConsoleCmdAutotestSaveImage},
    {".autotest_analyzerenderedimage", QVConsoleCmdAutotestAnalyzeRenderedImage},
    {".autotest_analyzecopiedimage", QVConsoleCmdAutotestAnalyzeCopiedImage},
    {".autotest_analyzerecordedimage", QVConsoleCmdAutotestAnalyzeRecordedImage},
    {".autotest_createmacro", QVConsoleCmdAutotestCreateMacro},
    {".autotest_execmacro", QVConsoleCmdAutotestExecMacro},
    {".autotest_setdisplayapi", QVConsoleCmdAutotestSetDisplayAPI},
    {".autotest_setdesc", QVConsoleCmdAutotestSetDesc},
    {".autotest_appenddesc", QVConsoleCmdAutotestAppendDesc},
    {".autotest_popdesc", QVConsoleCmdAutotestPopDesc},
    {".autotest_setdesccolumnsize", QVConsoleCmdAutotestSetDescColumnSize},
};

}  // namespace cmdautotest

void QVDebuggerInitAutotestCommands() {
    QVGetDebugger()->DefineCommands(cmdautotest::kCommands, std::size(cmdautotest::kCommands));
}
