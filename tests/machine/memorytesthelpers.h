// Shared pieces of the machine tests: console capture and a small register-file device that
// answers through a handler layer and logs its accesses.
#pragma once

#include <cpu/cpuconsole.h>
#include <machine/memorymanager.h>

#include <string>
#include <vector>

// Collects everything written to the debugger console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        QVConsoleSetOutput([this](const char* text) { mText += text; });
    }
    ~ConsoleCapture() { QVConsoleSetOutput({}); }

    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string mText;
};

// Reads return (address & 0xFF) ^ mXor, except that addresses whose low byte is in
// [mDeclineFrom, mDeclineTo) are declined; writes are logged and taken unless declined.
struct TestRegisters {
    struct Access {
        uint32 address;
        uint8 value;
        bool write;
        bool operator==(const Access&) const = default;
    };

    sint32 Read(uint32 address) {
        mLog.push_back({address, 0, false});
        return Declines(address) ? -1 : (sint32)((address & 0xFF) ^ mXor);
    }
    sint32 DebugRead(uint32 address) const { return Declines(address) ? -1 : (sint32)((address & 0xFF) ^ mXor); }
    bool Write(uint32 address, uint8 value) {
        mLog.push_back({address, value, true});
        return !Declines(address);
    }
    bool Declines(uint32 address) const { return (address & 0xFF) >= mDeclineFrom && (address & 0xFF) < mDeclineTo; }

    QVMemoryHandlerTable Table(bool pass) {
        QVMemoryHandlerTable t;
        t.mbPassReads = pass;
        t.mbPassAnticReads = pass;
        t.mbPassWrites = pass;
        t.mpThis = this;
        t.BindDebugReadHandler<&TestRegisters::DebugRead>();
        t.BindReadHandler<&TestRegisters::Read>();
        t.BindWriteHandler<&TestRegisters::Write>();
        return t;
    }

    uint8 mXor = 0;
    uint32 mDeclineFrom = 0;
    uint32 mDeclineTo = 0;
    std::vector<Access> mLog;
};
