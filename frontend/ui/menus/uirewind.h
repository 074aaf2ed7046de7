// Going back in time: quick rewind to the newest rewind point, and the rewind browser, a
// full-display overlay that lists the points with a preview, their run time and age, and
// restores the chosen one.
#pragma once

#include <base/types.h>

#include <string>

class IQVAutoSaveManager;
class QVSimulator;
struct QVUIState;

// The manager the UI works with (none: rewinding is unavailable).
void QVUISetRewindManager(IQVAutoSaveManager* manager);
bool QVUIIsRewindRecordingEnabled();
void QVUISetRewindRecordingEnabled(bool enable);

// Rewinds to the newest point; false when rewinding is off.
bool QVUIQuickRewind();
// Fetches the points; false when there are none (the overlay stays closed).
bool QVUIOpenRewindDialog();
void QVUIRenderRewindDialog(QVSimulator* sim, QVUIState& state);
// The selected point while the overlay is open (-1 otherwise).
int QVUIGetRewindSelection();

// "just now", "%u seconds ago", ... for an age in 100-ns units.
std::string QVUIFormatRewindAge(sint64 elapsed);
// "Runtime: h:mm:ss", with " [past cold reset]" for a point of an earlier run.
std::string QVUIFormatRewindRunTime(double seconds, bool earlierRun);
