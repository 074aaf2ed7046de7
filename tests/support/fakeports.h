// A port manager for devices on the controller ports without a PIA: one input slot whose value
// the test reads, one output slot whose callback Output() runs for a change in its mask.
#pragma once

#include <machine/portmanager.h>

class QVTestFakePorts final : public IQVDevicePortManager {
public:
    void AllocControllerPort(int, IQVDeviceControllerPort** port) override { *port = nullptr; }
    int AllocInput() override { return 5; }
    void FreeInput(int) override { mbInputFreed = true; }
    void SetInput(int, uint32 value) override { mInput = value; }
    uint32 GetOutputState() const override { return mOutputs; }
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        mpFn = fn;
        mpData = data;
        mMask = changeMask;
        return 2;
    }
    void ModifyOutputMask(int, uint32 changeMask) override { mMask = changeMask; }
    void FreeOutput(int) override { mpFn = nullptr; }

    void Output(uint32 v) {
        const uint32 changed = (v ^ mOutputs) & mMask;
        mOutputs = v;
        if (changed && mpFn)
            mpFn(mpData, v);
    }

    QVPIAOutputFn mpFn = nullptr;
    void* mpData = nullptr;
    uint32 mMask = 0;
    uint32 mOutputs = 0xFFFF;
    uint32 mInput = ~0u;
    bool mbInputFreed = false;
};
