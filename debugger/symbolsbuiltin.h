// The symbol stores the debugger has without any symbol file: the operating system's variables
// (computer and 5200 console), the floating-point package, the kernel vectors and the custom
// chips' registers. Each factory hands out a new writable store with one reference, its range
// set and its symbols added; a register shows its read name where it is loaded and its write
// name where it is stored.
#pragma once

class IQVSymbolStore;

void QVCreateDefaultVariableSymbolStore(IQVSymbolStore** store);
void QVCreateDefaultVariableSymbolStore5200(IQVSymbolStore** store);
void QVCreateDefaultMathPackSymbolStore(IQVSymbolStore** store);
void QVCreateDefaultKernelSymbolStore(IQVSymbolStore** store);
void QVCreateDefaultHardwareSymbolStore(IQVSymbolStore** store);
void QVCreateDefault5200HardwareSymbolStore(IQVSymbolStore** store);
