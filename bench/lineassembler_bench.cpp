// The debugger's line assembler: 10,000 typed lines (every operand form, stacked commands,
// pseudo-instructions and labels) assembled and printed into a console sink; the goal is under
// 100 ms for the 10,000.
#include <cpu/cpuconsole.h>
#include <debugger/assembler/lineassembler.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Gives the assembler a symbol table but no memory: written bytes are counted, not stored.
class BenchHost final : public IQVLineAssemblerHost {
public:
    // -1 means the name is unknown.
    sint32 ResolveSymbol(const char* name) override {
        const auto it = mSymbols.find(name);
        return it == mSymbols.end() ? -1 : it->second;
    }
    void AddCustomSymbol(uint32 address, uint32, const char* name, uint32, uint16) override {
        // Defining a name again replaces its address, as happens to "loop" on each pass through
        // kLines.
        mSymbols[name] = (sint32)address;
    }
    void WriteGlobalMemory(uint32, const void*, uint32 length) override { mBytes += length; }

    std::map<std::string, sint32> mSymbols;
    uint64 mBytes = 0;
};

// The first line defines "loop", which later lines jump back to, so the order matters. The
// benchmark's % 20 is the length of this table.
const char* const kLines[] = {
    "loop: lda ($12),y",  "sta $d40a",         "LDA:RNE $D40B",     "ldx #$10",        "dex:bne *-1",
    "mva #1 $80",         "mwa #$1234 $82",    "inw $82",           "cpw $80 #$4000",  "jne loop",
    "lda $1000,x+",       "adc [$20],y",       "jsl $123456",       "mvn $01,$02",     "sbw $80 #$0102 $84",
    "clc:adc #(2+3)*4/2", "seq:inx",           "phr",               "plr",             "bra loop",
};

void BM_AssembleTenThousandLines(benchmark::State& state) {
    uint64 printed = 0;
    // The sink holds a reference to the local printed, so it has to be replaced before this
    // function returns.
    QVConsoleSetOutput([&](const char* s) { printed += strlen(s); });
    for (auto _ : state) {
        BenchHost host;
        QVDebuggerCmdAssemble* cmd = new QVDebuggerCmdAssemble(0x2000, &host);
        cmd->AddRef();
        for (int i = 0; i < 10000; ++i) {
            // Starts each round of 20 lines at $2000 again, so "loop" keeps one address. These 500
            // extra commands are not in the item count.
            if (i % 20 == 0)
                cmd->ProcessSubCommand("ORG $2000");
            cmd->ProcessSubCommand(kLines[i % 20]);
        }
        benchmark::DoNotOptimize(host.mBytes);
        // Dropped before host goes out of scope, as the assembler was given a pointer to it.
        cmd->Release();
    }
    QVConsoleSetOutput({});
    state.SetItemsProcessed((int64_t)state.iterations() * 10000);
    benchmark::DoNotOptimize(printed);
}
BENCHMARK(BM_AssembleTenThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
