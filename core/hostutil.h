// Small host services: the read-only permission of a host file, random version-4 identifiers
// and the name table of the process-efficiency option.
#pragma once

#include <base/types.h>
#include <core/enumtable.h>

// How the process asks the host to schedule it.
enum class QVProcessEfficiencyMode : uint32 {
    Default = 0,
    Performance = 1,
    Efficiency = 2,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVProcessEfficiencyMode>();

// Read-only clears the owner, group and other write bits; writable sets the owner write bit
// only. Other permission bits are kept. Throws KQException on a null or empty path and when
// the file's mode cannot be read or changed.
void QVFileSetReadOnlyAttribute(const wchar_t* path, bool readOnly);

// 16 bytes from the system's entropy source marked as an RFC 4122 version-4 identifier.
// Throws KQException when no entropy is available.
void QVGenerateGuid(uint8 out[16]);
