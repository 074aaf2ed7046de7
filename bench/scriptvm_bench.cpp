// The device-script interpreter: an arithmetic loop of one million iterations in hand-assembled
// bytecode (12 instructions a pass: loads, add, xor, stores, count down, backward
// branch). The goal is at least 100 million instructions a second ("items_per_second").
#include <devices/custom/vm/vmbytecode.h>
#include <devices/custom/vm/vmdomain.h>

#include <base/string.h>

#include <benchmark/benchmark.h>

#include <cstring>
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

}  // namespace
