// What a CPU core asks at an instruction start whose address its breakpoint map flags. The
// debugger implements it; the core calls it from inside its run operation and reads its own
// state again afterwards, since the handler may change it.
#pragma once

#include <base/types.h>

class IQVCPUBreakpointHandler {
public:
    // True stops the core before the instruction at pc.
    virtual bool CheckBreakpoint(uint32 pc) = 0;

protected:
    ~IQVCPUBreakpointHandler() = default;
};
