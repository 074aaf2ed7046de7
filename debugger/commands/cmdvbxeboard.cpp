/*
 * Connects the console's VBXE commands to the emulator core of an attached device. A single static
 * adapter forwards each call to that core, and the attach and detach functions decide when it is
 * installed. The forwarding does not test the core pointer, so the adapter is installed only after
 * the pointer is set.
 */
#include <debugger/commands/cmdvbxeboard.h>

#include <debugger/commands/cmdvbxe.h>
#include <devices/pbi/vbxedevice.h>

namespace cmdvbxeboard {

class Board final : public IQVDebuggerVBXEBoard {
public:
    void DumpStatus() override { mpCore->DumpStatus(); }
    void DumpXDL() override { mpCore->DumpXDL(); }
    void DumpXDLHistory(QVConsoleOutput& out) override { mpCore->DumpXDLHistory(out); }
    void DumpBlitList(sint32 start, bool compact) override { mpCore->DumpBlitList(start, compact); }
    sint32 TryMapCPUAddressToLocal(uint16 address) const override { return mpCore->TryMapCPUAddressToLocal(address); }
    uint32 GetRawPaletteAndSEL(uint32 palette[1024]) const override { return mpCore->GetRawPaletteAndSEL(palette); }
    bool IsBlitLoggingEnabled() const override { return mpCore->IsBlitLoggingEnabled(); }
    void SetBlitLoggingEnabled(bool enabled, bool compact) override { mpCore->SetBlitLoggingEnabled(enabled, compact); }

    // Borrowed from the attached device. Null also means that the adapter is free to take a board.
    QVVBXEEmulator* mpCore = nullptr;
};

Board gBoard;

}  // namespace cmdvbxeboard

void QVDebuggerAttachVBXEDevice(IQVDevice* device) {
    using cmdvbxeboard::gBoard;
    auto* board = dynamic_cast<QVVBXEDevice*>(device);
    // While one board is held, further ones are ignored; they are not remembered for when the
    // first goes.
    if (!board || gBoard.mpCore)
        return;
    gBoard.mpCore = &board->GetCore();
    QVDebuggerSetVBXEBoard(&gBoard);
}

void QVDebuggerDetachVBXEDevice(IQVDevice* device) {
    using cmdvbxeboard::gBoard;
    auto* board = dynamic_cast<QVVBXEDevice*>(device);
    // The detach of a board that was passed over must not uninstall the one in use.
    if (!board || gBoard.mpCore != &board->GetCore())
        return;
    gBoard.mpCore = nullptr;
    QVDebuggerSetVBXEBoard(nullptr);
}
