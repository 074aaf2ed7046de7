// The line assembler's test host: symbols by name, labels and writes recorded into a flat
// 16 MB memory, and the console captured line by line.
#pragma once

#include <cpu/cpuconsole.h>
#include <debugger/assembler/lineassembler.h>

#include <map>
#include <string>
#include <vector>

namespace asmtest {

class FakeHost final : public IQVLineAssemblerHost {
public:
    FakeHost() : mMemory(0x1000000) {}

    sint32 ResolveSymbol(const char* name) override {
        const auto it = mSymbols.find(name);
        return it == mSymbols.end() ? -1 : it->second;
    }
    void AddCustomSymbol(uint32 address, uint32 length, const char* name, uint32 flags, uint16 fileId) override {
        mLabels.push_back({address, name});
        mSymbols[name] = (sint32)address;
        EXPECT_EQ(length, 1u);
        EXPECT_EQ(flags, 7u);
        EXPECT_EQ(fileId, 0u);
    }
    void WriteGlobalMemory(uint32 address, const void* data, uint32 length) override {
        mWrites += length;
        for (uint32 i = 0; i < length; ++i)
            mMemory[(address + i) & 0xFFFFFF] = ((const uint8*)data)[i];
    }

    std::map<std::string, sint32> mSymbols;
    std::vector<std::pair<uint32, std::string>> mLabels;
    std::vector<uint8> mMemory;
    uint32 mWrites = 0;
};

// Captures what the assembler prints while it lives.
class ConsoleCapture {
public:
    ConsoleCapture() {
        QVConsoleSetOutput([this](const char* s) { mText += s; });
    }
    ~ConsoleCapture() { QVConsoleSetOutput({}); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Take() {
        std::string t;
        t.swap(mText);
        return t;
    }

    std::string mText;
};

}  // namespace asmtest
