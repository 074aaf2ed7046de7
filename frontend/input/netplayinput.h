// Local input on its way to online play. While capture is on (the session is in lockstep) the
// keyboards, the on-screen controls and controller port 1's controllers hand their input here
// instead of to the machine; once per frame it is packed into an input word, and both players'
// words are applied to the machine. Outside a session every routing function passes its input
// straight to the machine. Main thread only.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

class QVGTIAEmulator;
class QVPokeyEmulator;
class QVSimulator;

namespace QVNetplayInput {

// The machine capture drives (its input manager, port manager, CPU, POKEY and GTIA); null
// detaches. The host-key release runs when capture begins (every held host input let go).
void Attach(QVSimulator* sim);
void SetHostKeyRelease(void (*releaseAll)());

void BeginSession();
void EndSession();

bool IsActive();
bool IsSuppressingLocalInput();
bool ShouldSuppressWarmReset();
bool ShouldSuppressBreak();

void OnLocalKeyDown(uint8 code);
void RouteRawKeyDown(QVPokeyEmulator* pokey, uint8 code, bool immediate);
void OnLocalShiftCtrlState(bool shift, bool ctrl);
void OnLocalConsoleSwitch(uint8 bits, bool down);
void RouteConsoleSwitch(QVGTIAEmulator* gtia, uint8 bits, bool down);

// This frame's packed word (0 when not capturing); takes one queued key.
uint64 PollLocal();
void ApplyFrameInputs(const QVNetplay::NetInput& player1, const QVNetplay::NetInput& player2);

void AttachEventLogger();
void DetachEventLogger();

}  // namespace QVNetplayInput
