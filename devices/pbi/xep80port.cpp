// The XEP80's two controller-port slots: its line to the computer is an input slot, the
// computer's line reaches it through an output slot watching one bit. Kept apart from the link
// so that the link and command set build without the machine's port manager.
#include "xep80emulator.h"

#include <machine/portmanager.h>

void QVXEP80Emulator::AllocPortSlots() {
    if (!mpPorts)
        return;
    mInputSlot = mpPorts->AllocInput();
    mOutputSlot = mpPorts->AllocOutput(&QVXEP80Emulator::OnPortOutput, this, 0);
}

void QVXEP80Emulator::FreePortSlots() {
    if (mpPorts) {
        if (mOutputSlot >= 0)
            mpPorts->FreeOutput(mOutputSlot);
        if (mInputSlot >= 0)
            mpPorts->FreeInput(mInputSlot);
    }
    mOutputSlot = -1;
    mInputSlot = -1;
}

void QVXEP80Emulator::UpdatePortSlots() {
    if (mpPorts && mOutputSlot >= 0)
        mpPorts->ModifyOutputMask(mOutputSlot, GetOutputMask());
    SetLine(mbLineHigh);
}

void QVXEP80Emulator::SetLine(bool high) {
    mbLineHigh = high;
    if (mpPorts && mInputSlot >= 0)
        mpPorts->SetInput(mInputSlot, high ? ~0u : ~GetInputMask());
}

void QVXEP80Emulator::OnPortOutput(void* data, uint32 outputs) {
    static_cast<QVXEP80Emulator*>(data)->OnPIAOutputChanged(outputs);
}
