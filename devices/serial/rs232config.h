// The configuration record shared by the serial peripherals that reach a host connection: the
// modem engine, its TCP driver and the 850's channels. Copied whole between them.
#pragma once

#include <base/string.h>
#include <base/types.h>

enum class QVRS232DeviceMode : uint32 {
    kNormal = 0,
    k1030 = 1,   // the host device drives the hook state and dialling
    kSX212 = 2,  // matched rates, 300/1200 baud, the speed line in the status
};

struct QVRS232Config {
    QVRS232DeviceMode mDeviceMode = QVRS232DeviceMode::kNormal;
    bool mbTelnetEmulation = true;
    bool mbTelnetLFConversion = true;
    bool mbAllowOutbound = true;
    bool mbRequireMatchedDTERate = false;
    bool mbExtendedBaudRates = false;  // used by the 850
    bool mbListenForIPv6 = true;
    bool mbDisableThrottling = false;
    uint32 mListenPort = 0;
    uint32 mConnectionSpeed = 9600;
    uint32 mEmulationLevel = 0;  // used by the 850
    KQStringA mDialAddress;
    KQStringA mDialService;
    uint8 mNetworkMode = 2;  // 0 none, 1 minimal (dialling sounds), 2 full (and the handshake)
    KQStringA mTerminalType;
    // Where the answering side listens: empty for every interface, else a numeric address
    // (IPv4 for the first, IPv6 for the second).
    KQStringA mListenAddress;
    KQStringA mListenAddress6;
};
