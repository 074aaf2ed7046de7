// The display names of the firmware types, grouped into the four categories the firmware
// windows offer, the names of the specific firmware roles, and the orders of the firmware
// lists: the manager's rows and the known-firmware audit's rows.
#pragma once

#include <base/types.h>
#include <machine/firmware.h>

#include <cstddef>
#include <vector>

struct FwTypeEntry {
    uint32 mType;
    const char* mpName;
};

struct FwCategory {
    const char* mpName;
    const FwTypeEntry* mpTypes;
    size_t mCount;
};

inline constexpr size_t kFwCategoryCount = 4;
extern const FwCategory kFwCategories[kFwCategoryCount];

// Names of the specific roles 1-7, at role - 1.
extern const char* const kFwSpecificNames[kQVSpecificFirmwareTypeCount - 1];

// The catalogue's display name; "(Unknown)" for every id no category lists.
const char* GetFirmwareTypeName(QVFirmwareType type);
// The same for any id, so that ids beyond the type range also read "(Unknown)".
const char* GetFirmwareTypeName(uint32 type);

struct FwTypeComboEntry {
    int mType;
    const char* mpName;
};

// The catalogue's types in category order, built on the first call and kept for the process.
const std::vector<FwTypeComboEntry>& BuildFwTypeCombo();
// The position of a type in the combo list, -1 when the catalogue does not list it.
int FindFwTypeComboIndex(uint32 type);

// C-locale strcasecmp: ASCII letters folded, other bytes by value.
int FwCompareNoCase(const char* a, const char* b);

// A row of the firmware manager's list.
struct FwListRowKey {
    uint32 mType;
    uint64 mId;  // 0: the "- No firmware -" placeholder
    const char* mpLabel;
};
// Type display name, then type id, then real rows before the placeholder, then the label.
bool FwManagerRowLess(const FwListRowKey& a, const FwListRowKey& b);
// Type display name, then known firmware name.
bool FwAuditRowLess(const char* typeNameA, const char* knownNameA, const char* typeNameB, const char* knownNameB);
