// What the UI's state switches (frontend/shell/uistateaccess.h) ask of the program: the
// simulator, its firmware, input and disk drives, the settings profiles and the window's mouse.
#pragma once

class QVSimulator;
class IQVUIStateHost;

// The program's host for the simulator (one at a time; null detaches it).
IQVUIStateHost* QVAppCreateUIStateHost(QVSimulator& sim);
void QVAppDestroyUIStateHost(IQVUIStateHost* host);
