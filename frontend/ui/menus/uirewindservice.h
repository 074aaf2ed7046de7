// The program's rewind: the rewind manager over the running simulator, made by the service
// factory as the simulator's auto-save service, so that the rewind browser, quick rewind and
// the system configuration's switch all reach the same manager.
#pragma once

class IQVSimulatorService;
class QVSimulator;

// A service that is also the machine's IQVAutoSaveManager (owned by the simulator).
IQVSimulatorService* QVUICreateRewindService(QVSimulator& sim);
