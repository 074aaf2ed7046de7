/*
 * Holds the one machine pointer that the UI shares, without ownership.
 */
#include <frontend/ui/uimachine.h>

namespace {
IQVUIMachine* g_pUIMachine = nullptr;
}

IQVUIMachine* QVUIGetMachine() { return g_pUIMachine; }
void QVUISetMachine(IQVUIMachine* machine) { g_pUIMachine = machine; }
