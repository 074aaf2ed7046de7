// The names of the PCLink protocol: 8.3 name fields, directory entries as sent, and paths
// resolved against the current directory. Pure functions over bytes and host names.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <cstddef>

// 8 name and 3 extension characters, upper case, space-padded; '?' matches one character.
struct QVPCLinkFileName {
    uint8 mName[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

    // An 11-byte field of the parameter block: a space ends a part, '*' fills it with '?'.
    bool ParseFromNet(const uint8* field);
    // A host name; false for names that are not 8.3, and for reserved device names unless
    // escaped with one leading '!' or '$' (and escaped names that are not reserved).
    bool ParseFromNative(const wchar_t* name);
    // The dotted form, with '!' in front of a reserved device name.
    void AppendNative(KQStringW& out) const;
    void AppendDotted(KQStringA& out) const;
    bool IsWild() const;
    bool IsReservedDeviceName() const;
    bool WildMatch(const QVPCLinkFileName& pattern) const;
    // The pattern over this name: '?' keeps this name's character, a space blanks the rest of
    // its part.
    QVPCLinkFileName WildMerge(const QVPCLinkFileName& pattern) const;

    friend bool operator==(const QVPCLinkFileName&, const QVPCLinkFileName&) = default;
};

// A directory entry as sent: flags, first sector, length (24 bits), name, date, time.
struct QVPCLinkDirEnt {
    uint8 mFlags = 0;
    uint16 mSector = 0;
    uint32 mLength = 0;
    QVPCLinkFileName mName;
    uint8 mDate[3] = {};  // day, month, year modulo 100
    uint8 mTime[3] = {};  // hour, minute, second

    void Encode(uint8 out[23]) const;
    void Decode(const uint8 in[23]);
};

// Resolves a parameter block path (up to 65 bytes, NUL-ended or not) against the current
// directory into the resolved form: "\NAME.EXT" per component, empty for the root. Status 1,
// 165 for a bad name, 150 above the root.
uint8 QVPCLinkResolvePathStatic(const uint8* path, size_t len, const KQStringA& current, KQStringA& resolved);
