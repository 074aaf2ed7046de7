// Records the machine's POKEY sound as a SAP type R file: one snapshot of the nine sound
// registers (eighteen with the stereo pair) per frame at the start of vertical blank, from
// the first audible frame on. The playing time in the header is patched when recording ends.
#pragma once

#include <base/types.h>

class QVSimulatorEventManager;
class QVPokeyEmulator;
class IQVUIRenderer;

class IQVSAPWriter {
public:
    virtual ~IQVSAPWriter() = default;

    // frameRate 0 takes the PAL or NTSC rate; SECAM machines pass their own.
    virtual void Init(QVSimulatorEventManager* eventManager, QVPokeyEmulator* pokey, IQVUIRenderer* uiRenderer,
                      const wchar_t* path, bool pal, double frameRate = 0) = 0;
    virtual void Shutdown() = 0;
    virtual void CheckExceptions() = 0;
};

IQVSAPWriter* QVCreateSAPWriter();
