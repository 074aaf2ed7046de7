// Lines typed at the debugger's assembler prompt: every byte is untrusted. The input is split
// at line feeds and each line, copied into a buffer of exactly its size, goes through
// ProcessSubCommand on a fake host with a few symbols. Nothing may crash or read outside the
// line, an error line writes nothing, and every accepted line writes exactly the bytes its
// printed line accounts for (all of them when four or fewer, more than four after a "+"), at the
// address it printed.
#include <cpu/cpuconsole.h>
#include <debugger/assembler/lineassembler.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Host final : public IQVLineAssemblerHost {
public:
    sint32 ResolveSymbol(const char* name) override {
        if (!strcmp(name, "start"))
            return 0x2000;
        if (!strcmp(name, "far"))
            return 0x123456;
        for (const std::string& l : mLabels)
            if (l == name)
                return 0x4000;
        return -1;
    }
    void AddCustomSymbol(uint32, uint32, const char* name, uint32, uint16) override {
        if (mLabels.size() < 64)
            mLabels.push_back(name);
    }
    void WriteGlobalMemory(uint32 address, const void*, uint32 length) override {
        mWriteAddress = address;
        mWritten += length;
        ++mWriteCalls;
    }

    std::vector<std::string> mLabels;
    uint32 mWriteAddress = 0;
    uint32 mWritten = 0;
    uint32 mWriteCalls = 0;
};

std::string gOutput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVConsoleSetOutput([](const char* s) { gOutput += s; });
    Host host;
    QVDebuggerCmdAssemble* cmd = new QVDebuggerCmdAssemble(0x2000, &host);
    cmd->AddRef();
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && data[end] != '\n')
            ++end;
        const size_t len = end - pos;
        char* line = (char*)malloc(len + 1);
        memcpy(line, data + pos, len);
        line[len] = 0;
        pos = end + 1;

        gOutput.clear();
        host.mWritten = 0;
        host.mWriteCalls = 0;
        const uint32 before = cmd->GetAddress();
        const bool more = cmd->ProcessSubCommand(line);
        free(line);
        if (!more)
            break;
        const uint32 after = cmd->GetAddress();
        if (gOutput.compare(0, 7, "ERROR: ") == 0) {
            if (host.mWritten || after != before)
                abort();
            continue;
        }
        if (gOutput.empty()) {  // a comment
            if (host.mWritten)
                abort();
            continue;
        }
        // "AAAA:" or "BB:AAAA:", then " %02X" per printed byte and "+" after the fourth.
        unsigned bank = 0, offset = 0;
        size_t p;
        if (sscanf(gOutput.c_str(), "%2X:%4X:", &bank, &offset) == 2 && gOutput[2] == ':') {
            p = 8;
        } else {
            bank = 0;
            if (sscanf(gOutput.c_str(), "%4X:", &offset) != 1)
                abort();
            p = 5;
        }
        const uint32 printed = (bank << 16) | offset;
        unsigned shown = 0;
        while (shown < 4 && p + 2 < gOutput.size() && gOutput[p] == ' ' && isxdigit((unsigned char)gOutput[p + 1])) {
            p += 3;
            ++shown;
        }
        const bool plus = gOutput[p] == '+';
        if (plus ? host.mWritten <= 4 : host.mWritten != shown)
            abort();
        if (host.mWriteCalls > 1 || (host.mWriteCalls && host.mWriteAddress != printed))
            abort();
        if (after != ((printed + host.mWritten) & 0xFFFFFF))
            abort();
    }
    cmd->Release();
    QVConsoleSetOutput({});
    return 0;
}
