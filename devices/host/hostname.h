// The host folder name codec: machine names (8-bit, separators '\' or '>', wildcards '*' and
// '?') to relative host paths, and host file names to the names the machine sees, in short
// (8.3, A-Z 0-9 _) or long form (64 characters a component, case kept, space to '{').
//
// A relative host path joins its components with '\' and never begins or ends with one. A
// host entry whose name is a reserved device name, or (long form) whose machine name begins
// with '!', carries one extra '!' in front; encoding drops one leading '!' or '$'.
#pragma once

#include <base/string.h>

// Appends the machine name to path, which holds the prefix to build on (normally the unit's
// current directory). False when the name is not valid; the path is then partly written.
bool QVHostDeviceParseFilename(const char* name, bool allowEmpty, bool allowWildcards, bool allowPath,
                               bool lowerCase, bool longNames, KQStringW& path);

// Appends the machine form of a host name. hashMarks: a name that does not fit is shortened
// and marked with '_' and two base-32 digits of its FNV-1a hash. Short names always hold one '.'.
void QVHostDeviceEncodeName(KQStringA& out, const wchar_t* hostName, bool hashMarks, bool longNames);

// Whether the part before the first '.' is one of the reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) (any case).
bool QVHostDeviceIsDevice(const wchar_t* name);

// The new name of a wildcard rename: the existing name seen through the pattern.
void QVHostDeviceMergeWildPath(KQStringW& out, const wchar_t* existing, const wchar_t* pattern);
