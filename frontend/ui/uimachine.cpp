#include <frontend/ui/uimachine.h>

#include <frontend/ui/uilog.h>

QVLogChannel g_QVLCNetplay(false, 0, "NETPLAY", "Online play");
static const bool sUIMachineNetplayRegistered = (QVLogRegisterChannel(&g_QVLCNetplay), true);

namespace {
IQVUIMachine* g_pUIMachine = nullptr;
}

IQVUIMachine* QVUIGetMachine() { return g_pUIMachine; }
void QVUISetMachine(IQVUIMachine* machine) { g_pUIMachine = machine; }
