// Key-binding tables: a key with modifiers bound to a command name, the settings form of a table
// (its differences from a default table, one string value per accelerator) and the text by which
// a binding is shown.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

class KQRegistryKey;
struct KQAccelToCommandEntry;

enum : uint32 {
    kKQUIAccelModifier_Ctrl = 0x01,
    kKQUIAccelModifier_Shift = 0x02,
    kKQUIAccelModifier_Alt = 0x04,
    kKQUIAccelModifier_Extended = 0x08,
    kKQUIAccelModifier_Release = 0x10,
};

// Virtual keys use the Windows numbering ('A' = 0x41, F1 = 0x70, Enter 0x0D, ...).
struct KQUIAccelerator {
    uint32 mVirtKey;
    uint32 mModifiers;
};

// Tag of an accelerator: modifiers << 16 | virtual key.
inline uint32 KQUIAccelTag(const KQUIAccelerator& accel) {
    return (accel.mModifiers << 16) + accel.mVirtKey;
}

struct KQAccelTableEntry {
    const char* mpCommand;  // owned by the table that holds the entry
    uint32 mCommandId;
    KQUIAccelerator mAccel;
};

class KQAccelTableDefinition {
public:
    struct TaggedAccel {
        uint32 mTag;
        const KQAccelTableEntry* mpEntry;
    };

    KQAccelTableDefinition() = default;
    KQAccelTableDefinition(const KQAccelTableDefinition& src);
    KQAccelTableDefinition& operator=(const KQAccelTableDefinition& src);
    ~KQAccelTableDefinition();

    void Swap(KQAccelTableDefinition& other) noexcept;
    void Clear();

    size_t GetSize() const { return mEntries.size(); }
    const KQAccelTableEntry& operator[](size_t index) const { return mEntries[index]; }

    // The first entry with exactly this key and these modifiers, or null.
    const KQAccelTableEntry* operator()(const KQUIAccelerator& accel) const;

    // Copies the entry and its command name; throws KQAllocationFailedException when the name
    // cannot be copied (the table is then unchanged).
    void Add(const KQAccelTableEntry& entry);
    void AddRange(const KQAccelTableEntry* entries, size_t count);
    void RemoveAt(size_t index);

    // Appends a tag for every entry and sorts the list by tag.
    void BuildTaggedList(kqfastvector<TaggedAccel>& out) const;

    // Writes the differences from the defaults and deletes stale accelerator values.
    void Save(KQRegistryKey& key, const KQAccelTableDefinition& defaults) const;
    // Stored bindings first, in the store's order, then the defaults that no stored value
    // removes or rebinds.
    void Load(KQRegistryKey& key, const KQAccelTableDefinition& defaults, const KQAccelToCommandEntry* commands,
              uint32 count);

private:
    kqfastvector<KQAccelTableEntry> mEntries;
};

// Parses a settings value name as an accelerator tag: up to eight hexadecimal digits and nothing
// after them. False for anything else.
bool KQAccelParseTagName(const char* name, uint32& tag);

// "Ctrl+", "Alt+", "Shift+" and the key's name; empty for virtual key 0.
void KQUIGetAcceleratorString(const KQUIAccelerator& accel, KQStringW& out);
