/*
 * Defines the netplay log channel and registers it during static initialisation.
 */
#include <netplay/netplaylog.h>

QVLogChannel g_QVLCNetplay(true, 0, "NETPLAY", "Netplay session");
static const bool sNetplayLogRegistered = (QVLogRegisterChannel(&g_QVLCNetplay), true);
