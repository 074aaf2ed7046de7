// The device-script interpreter: an arithmetic loop of one million iterations in hand-assembled
// bytecode (12 instructions a pass: loads, add, xor, stores, count down, backward
// branch). The goal is at least 100 million instructions a second ("items_per_second").
// Also the compiler on a generated description of about 1 MB (goal: under 0.5 s).
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmcompiler.h>
#include <devices/custom/vm/vmdomain.h>

#include <base/string.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Op = QVVMOpcode;

void Emit(std::vector<uint8>& code, Op op) {
    code.push_back((uint8)op);
}
void Emit(std::vector<uint8>& code, Op op, uint8 operand) {
    code.push_back((uint8)op);
    code.push_back(operand);
}

void BM_ScriptVMArithmeticLoop(benchmark::State& state) {
    constexpr sint32 kIterations = 1000000;
    constexpr uint64 kInstructionsPerPass = 12;

    // local0 = n; do { local1 = (local1 + local0) ^ 3; } while (--local0); return local1;
    std::vector<uint8> code;
    Emit(code, Op::PushInt32);
    code.resize(code.size() + 4);
    memcpy(&code[1], &kIterations, 4);
    Emit(code, Op::StoreLocal, 0);
    const size_t loop = code.size();
    Emit(code, Op::LoadLocal, 1);
    Emit(code, Op::LoadLocal, 0);
    Emit(code, Op::Add);
    Emit(code, Op::PushInt8, 3);
    Emit(code, Op::Xor);
    Emit(code, Op::StoreLocal, 1);
    Emit(code, Op::LoadLocal, 0);
    Emit(code, Op::PushInt8, 1);
    Emit(code, Op::Sub);
    Emit(code, Op::Dup);
    Emit(code, Op::StoreLocal, 0);
    Emit(code, Op::JnzShort, 0);
    code.back() = (uint8)(sint8)((sint32)loop - (sint32)code.size());
    Emit(code, Op::LoadLocal, 1);
    Emit(code, Op::ReturnInt);

    QVVMDomain domain;
    QVVMFunction fn{};
    fn.mpName = "bench";
    fn.mReturnType = kQVVMTypeInt;
    fn.mpBytecode = code.data();
    fn.mBytecodeLength = (uint32)code.size();
    fn.mLocalSlots = 2;
    KQStringA error;
    if (!QVVMValidateFunction(fn, domain, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool ranAway = false;
    domain.mInfiniteLoopHandler = [&](const char*) { ranAway = true; };

    QVVMThread thread;
    thread.Init(domain);
    sint32 result = 0;
    for (auto _ : state) {
        result = thread.RunInt(fn);
        benchmark::DoNotOptimize(result);
    }
    if (ranAway)
        state.SkipWithError("the loop ran away");
    state.SetItemsProcessed((int64_t)state.iterations() * kIterations * kInstructionsPerPass);
}
BENCHMARK(BM_ScriptVMArithmeticLoop)->Unit(benchmark::kMillisecond);

// A description of about 1 MB: globals and constants, 250 functions of loops, conditions and
// expressions, event bindings whose scripts compile later, and option data.
std::string MakeDescription() {
    std::string text = "// generated\n";
    for (int i = 0; i < 200; ++i)
        text += "int g" + std::to_string(i) + " = " + std::to_string(i * 7) + "; const int k" + std::to_string(i) +
                " = (" + std::to_string(i) + " << 3) | 5;\n";
    std::string body;
    for (int j = 0; j < 40; ++j) {
        const std::string g = "g" + std::to_string(j * 5 % 200);
        body += "    a = (a + " + g + ") ^ k" + std::to_string(j) + "; b += a & 0xFF;\n"
                "    if (a > b && b != 3 || !a) { b = b * 3 - (a >> 2); } else { b -= 1; }\n"
                "    while (b > 100) { b = b / 2 - 1; if (b == 7) break; }\n";
    }
    for (int f = 0; f < 250; ++f)
        text += "function int f" + std::to_string(f) + "() {\n    int a = " + std::to_string(f) + ", b = 1;\n" + body +
                "    return a + b;\n}\n";
    while (text.size() < 1000000)
        text += "event \"e\": function { int x = 1; loop { x += x * 3 - 1; if (x > 1000) break; } g1 = x; };\n"
                "option \"o\": { name: \"device\", list: [1, 2, 3, { a: -1, b: $ff }], flag: true };\n";
    return text;
}

void BM_ScriptCompile1MB(benchmark::State& state) {
    const std::string text = MakeDescription();
    for (auto _ : state) {
        QVVMDomain domain;
        QVVMCompiler compiler(domain);
        compiler.SetBindEventHandler([](QVVMCompiler& c, const char*, const QVVMScriptFragment& fragment) {
            return c.DeferCompile(kQVVMTypeVoid, fragment, 0, 0) != nullptr;
        });
        if (!compiler.CompileFile(text.data(), text.size()) || !compiler.CompileDeferred()) {
            state.SkipWithError(compiler.GetError());
            return;
        }
        benchmark::DoNotOptimize(domain.mFunctions.size());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ScriptCompile1MB)->Unit(benchmark::kMillisecond);

}  // namespace
