/*
 * Stores the exit status first, then raises the stop flag.
 */
#include <frontend/shell/appquit.h>

bool g_QVAppStopRequested = false;
int g_QVAppExitStatus = 0;

void QVBridgeRequestAppQuit(int status) {
    g_QVAppExitStatus = status;
    g_QVAppStopRequested = true;
}
