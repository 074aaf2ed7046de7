// The simulator's input services as the front end reaches them.
#include <machine/simulator.h>
#include <machine/simulatorprivate.h>

IQVInputManager* QVSimulator::GetInputManager() const { return mpPrivate ? mpPrivate->mpInputManager.get() : nullptr; }

IQVLightPenPort* QVSimulator::GetLightPenPort() const { return mpPrivate ? mpPrivate->mpLightPen.get() : nullptr; }
