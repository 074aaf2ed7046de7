/*
 * Holds the firmware type names in four constant tables and answers name lookups, combo positions
 * and list orders from them. The lookup, the combo list and the window's type filter walk the same
 * tables through kFwCategories, so one table entry settles a type's name and its place on screen.
 * Both row orders rest on the case-folding compare, and the manager's order asks the name lookup
 * for its first key.
 */
#include <frontend/tools/firmwarecatalog.h>

#include <iterator>

namespace {

// The order of entries is the order on screen, not that of the ids: XEGS Game (18) stands before
// 5200 OS (5).
constexpr FwTypeEntry kFwTypes_Computer[] = {
    {1, "400/800 OS-A"},
    {2, "400/800 OS-B"},
    {6, "1200XL OS"},
    {3, "XL/XE OS"},
    {4, "XEGS OS"},
    {18, "XEGS Game"},
    {54, "1400XL Handler"},
    {55, "1450XLD Disk Handler"},
    {56, "1450XLD Disk Controller"},
    {57, "\"TONG\" Disk Controller"},
    {5, "5200 OS"},
    {7, "BASIC"},
};

constexpr FwTypeEntry kFwTypes_Printers[] = {
    {61, "820"},
    {62, "1025"},
    {63, "1029"},
};

constexpr FwTypeEntry kFwTypes_DiskDrives[] = {
    {23, "810"},
    {24, "Happy 810"},
    {25, "810 Archiver"},
    {44, "810 Turbo"},
    {48, "815"},
    {26, "1050"},
    {33, "1050 Duplicator"},
    {27, "US Doubler"},
    {28, "Speedy 1050"},
    {29, "Happy 1050"},
    {30, "Super Archiver"},
    {31, "TOMS 1050"},
    {32, "Tygrys 1050"},
    {34, "Indus GT"},
    {35, "1050 Turbo"},
    {36, "1050 Turbo II"},
    {42, "I.S. Plate"},
    {37, "XF551"},
    {38, "ATR8000"},
    {39, "PERCOM RFD"},
    {46, "PERCOM AT-88"},
    {47, "PERCOM AT88-SPD"},
    {45, "Amdek AMDC"},
    {66, "Speedy XF"},
};

constexpr FwTypeEntry kFwTypes_Hardware[] = {
    {9, "Ultimate1MB"},
    {11, "MyIDE-II"},
    {12, "SIDE"},
    {13, "SIDE 2"},
    {49, "SIDE 3"},
    {14, "KMK/JZ IDE"},
    {15, "KMK/JZ IDE 2 Main"},
    {16, "KMK/JZ IDE 2 SDX"},
    {17, "Black Box"},
    {65, "BB Floppy Board"},
    {19, "MIO"},
    {60, "835"},
    {64, "850"},
    {22, "1030 Download"},
    {58, "1030 Internal"},
    {59, "1030 External"},
    {40, "Rapidus Flash"},
    {41, "Rapidus Core"},
    {43, "APE Warp+"},
    {50, "1090 Firmware"},
    {51, "1090 Charset"},
    {52, "Bit3 Firmware"},
    {53, "Bit3 Charset"},
    {67, "Karin Maxi Drive"},
};

constexpr const char* kUnknownName = "(Unknown)";

}  // namespace

const FwCategory kFwCategories[kFwCategoryCount] = {
    {"Computer", kFwTypes_Computer, std::size(kFwTypes_Computer)},
    {"Printers", kFwTypes_Printers, std::size(kFwTypes_Printers)},
    {"Disk Drives", kFwTypes_DiskDrives, std::size(kFwTypes_DiskDrives)},
    {"Hardware", kFwTypes_Hardware, std::size(kFwTypes_Hardware)},
};

// Role 0 means none and has no name, hence one entry fewer than there are roles: role 4 reads
// index 3, "OS-A". A role added without a name here would leave a null pointer at the end.
const char* const kFwSpecificNames[kQVSpecificFirmwareTypeCount - 1] = {
    "BASIC rev. A", "BASIC rev. B", "BASIC rev. C", "OS-A", "OS-B", "XL/XE OS ver. 2", "XL/XE/XEGS OS ver. 4",
};

const char* GetFirmwareTypeName(uint32 type) {
    for (const FwCategory& category : kFwCategories)
        for (size_t i = 0; i < category.mCount; ++i)
            if (category.mpTypes[i].mType == type)
                return category.mpTypes[i].mpName;
    return kUnknownName;
}

const char* GetFirmwareTypeName(QVFirmwareType type) {
    return GetFirmwareTypeName((uint32)type);
}

const std::vector<FwTypeComboEntry>& BuildFwTypeCombo() {
    static std::vector<FwTypeComboEntry> v;
    // The tables are never empty, so a filled vector means built. Nothing changes it afterwards,
    // which keeps the returned reference and its positions valid.
    if (!v.empty())
        return v;
    for (const FwCategory& category : kFwCategories)
        for (size_t i = 0; i < category.mCount; ++i)
            v.push_back({(int)category.mpTypes[i].mType, category.mpTypes[i].mpName});
    return v;
}

// Positions run on across categories: type 7 closes the twelve Computer entries at 11, and type 61
// opens Printers at 12.
int FindFwTypeComboIndex(uint32 type) {
    const std::vector<FwTypeComboEntry>& combo = BuildFwTypeCombo();
    for (size_t i = 0; i < combo.size(); ++i)
        if ((uint32)combo[i].mType == type)
            return (int)i;
    return -1;
}

int FwCompareNoCase(const char* a, const char* b) {
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? (int)(c + 32) : (int)c; };
    for (;; ++a, ++b) {
        const int ca = fold((unsigned char)*a);
        const int cb = fold((unsigned char)*b);
        // A string that ends first yields 0 against a positive byte, so a prefix sorts first:
        // "810" before "810 Turbo". Two zeros end the loop with 0.
        if (ca != cb || !ca)
            return ca - cb;
    }
}

bool FwManagerRowLess(const FwListRowKey& a, const FwListRowKey& b) {
    if (a.mType != b.mType) {
        const int byName = FwCompareNoCase(GetFirmwareTypeName(a.mType), GetFirmwareTypeName(b.mType));
        if (byName)
            return byName < 0;
        // Different unlisted types all read "(Unknown)" and tie by name; the id keeps the rows of
        // one such type together.
        return a.mType < b.mType;
    }
    const bool realA = a.mId != 0;
    const bool realB = b.mId != 0;
    if (realA != realB)
        return realA;
    return FwCompareNoCase(a.mpLabel, b.mpLabel) < 0;
}

bool FwAuditRowLess(const char* typeNameA, const char* knownNameA, const char* typeNameB, const char* knownNameB) {
    const int byType = FwCompareNoCase(typeNameA, typeNameB);
    if (byType)
        return byType < 0;
    return FwCompareNoCase(knownNameA, knownNameB) < 0;
}
