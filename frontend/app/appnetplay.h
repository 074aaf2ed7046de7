// The program as online play's glue reaches it: this machine, the speed controls and the local
// input capture.
#pragma once

class QVSimulator;

// Registers the program with the glue (null: detached, at shutdown).
void QVAppAttachNetplay(QVSimulator* sim);
