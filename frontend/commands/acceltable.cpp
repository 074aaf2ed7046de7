/*
 * Holds key bindings in a table that owns a heap copy of each command name, and converts such a
 * table to and from registry values. Save and Load are a pair built on the accelerator tag: Save
 * merges two tag-sorted lists and stores just the differences from a default table, with an empty
 * string for a default that is gone, and Load lays those values over the defaults again. Pointers
 * handed out, whether by lookup or in a tagged list, point into the table's own storage, so they
 * hold until that table is next changed.
 */
#include <frontend/commands/acceltable.h>

#include <frontend/commands/uicommands.h>

#include <base/exception.h>
#include <base/registry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace acceltable {

// The copy comes from malloc, so it has to be released with free, as Clear, RemoveAt and the
// failure path of Add do. The length includes the terminator.
char* DuplicateName(const char* name) {
    const size_t n = strlen(name) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (!copy)
        throw KQAllocationFailedException(n);
    memcpy(copy, name, n);
    return copy;
}

bool TagLess(const KQAccelTableDefinition::TaggedAccel& a, const KQAccelTableDefinition::TaggedAccel& b) {
    return a.mTag < b.mTag;
}

// One line of the settings form: a tag and its command, or null for a removed default.
struct Difference {
    // A tag occurs at most once in a table without duplicate accelerators, and the name is
    // borrowed from a live entry, so a Difference must not outlive the Save call that builds it.
    uint32 mTag;
    const char* mpCommand;
};

// Eight digits and the terminator fit the 16 bytes. Ctrl+B has modifiers 0x01 and key 0x42, so its
// tag 0x00010042 becomes "00010042", which KQAccelParseTagName turns back into the same number.
void FormatTagName(char (&buf)[16], uint32 tag) {
    snprintf(buf, sizeof buf, "%08x", tag);
}

}  // namespace acceltable

KQAccelTableDefinition::KQAccelTableDefinition(const KQAccelTableDefinition& src) {
    AddRange(src.mEntries.data(), src.mEntries.size());
}

// Copies first and swaps afterwards, so an allocation failure leaves this table as it was; the old
// entries are freed when the local copy goes out of scope.
KQAccelTableDefinition& KQAccelTableDefinition::operator=(const KQAccelTableDefinition& src) {
    if (this != &src) {
        KQAccelTableDefinition copy(src);
        Swap(copy);
    }
    return *this;
}

KQAccelTableDefinition::~KQAccelTableDefinition() {
    Clear();
}

void KQAccelTableDefinition::Swap(KQAccelTableDefinition& other) noexcept {
    std::swap(mEntries, other.mEntries);
}

void KQAccelTableDefinition::Clear() {
    for (KQAccelTableEntry& entry : mEntries)
        free(const_cast<char*>(entry.mpCommand));
    mEntries.clear();
}

// The modifiers are compared whole, Extended and Release bits included, so the press and the
// release of one key are two different accelerators.
const KQAccelTableEntry* KQAccelTableDefinition::operator()(const KQUIAccelerator& accel) const {
    for (const KQAccelTableEntry& entry : mEntries) {
        if (entry.mAccel.mVirtKey == accel.mVirtKey && entry.mAccel.mModifiers == accel.mModifiers)
            return &entry;
    }
    return nullptr;
}

// The name is duplicated before the vector grows. Until push_back succeeds nothing else owns that
// duplicate, hence the free before the exception is passed on.
void KQAccelTableDefinition::Add(const KQAccelTableEntry& entry) {
    KQAccelTableEntry copy = entry;
    copy.mpCommand = acceltable::DuplicateName(entry.mpCommand);
    try {
        mEntries.push_back(copy);
    } catch (...) {
        free(const_cast<char*>(copy.mpCommand));
        throw;
    }
}

void KQAccelTableDefinition::AddRange(const KQAccelTableEntry* entries, size_t count) {
    mEntries.reserve(mEntries.size() + count);
    for (size_t i = 0; i < count; ++i)
        Add(entries[i]);
}

// An index past the end is ignored. Entries after the removed one move down by one, which matters
// to a caller that is looping by index.
void KQAccelTableDefinition::RemoveAt(size_t index) {
    if (index >= mEntries.size())
        return;
    free(const_cast<char*>(mEntries[index].mpCommand));
    mEntries.erase(mEntries.begin() + index);
}

// Only the part appended here is sorted; what the list held before stays in front. The sort is
// stable, so entries that share a tag keep their table order.
void KQAccelTableDefinition::BuildTaggedList(kqfastvector<TaggedAccel>& out) const {
    const size_t first = out.size();
    for (const KQAccelTableEntry& entry : mEntries)
        out.push_back(TaggedAccel{KQUIAccelTag(entry.mAccel), &entry});
    std::stable_sort(out.begin() + first, out.end(), acceltable::TagLess);
}

bool KQAccelParseTagName(const char* name, uint32& tag) {
    unsigned value = 0;
    char extra = 0;
    // The extra %c detects trailing text: "00010042" converts one item and passes, while
    // "00010042x" converts two and fails. The tag is left untouched on failure.
    if (sscanf(name, "%8x%c", &value, &extra) != 1)
        return false;
    tag = value;
    return true;
}

void KQAccelTableDefinition::Save(KQRegistryKey& key, const KQAccelTableDefinition& defaults) const {
    using acceltable::Difference;
    kqfastvector<TaggedAccel> defaultList;
    kqfastvector<TaggedAccel> liveList;
    defaults.BuildTaggedList(defaultList);
    BuildTaggedList(liveList);

    kqfastvector<Difference> diffs;
    size_t d = 0;
    size_t l = 0;
    // A merge over two sorted lists. If File.BootImage moves from Alt+B (00040042) to Ctrl+B
    // (00010042), the live tag is smaller and is recorded with its command; the default tag then
    // has no partner and is recorded with null.
    while (d < defaultList.size() && l < liveList.size()) {
        const TaggedAccel& def = defaultList[d];
        const TaggedAccel& live = liveList[l];
        if (def.mTag < live.mTag) {
            diffs.push_back(Difference{def.mTag, nullptr});
            ++d;
        } else if (live.mTag < def.mTag) {
            diffs.push_back(Difference{live.mTag, live.mpEntry->mpCommand});
            ++l;
        } else {
            // Both tables have this tag, so it is stored only if the command differs. Names that
            // differ just in case count as equal.
            if (strcasecmp(def.mpEntry->mpCommand, live.mpEntry->mpCommand))
                diffs.push_back(Difference{live.mTag, live.mpEntry->mpCommand});
            ++d;
            ++l;
        }
    }
    for (; l < liveList.size(); ++l)
        diffs.push_back(Difference{liveList[l].mTag, liveList[l].mpEntry->mpCommand});
    for (; d < defaultList.size(); ++d)
        diffs.push_back(Difference{defaultList[d].mTag, nullptr});

    // Stale values: collected first, since removing shifts the enumeration.
    kqfastvector<uint32> stale;
    {
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next()) {
            uint32 tag = 0;
            // Value names that are not tags belong to something else under the same key and are
            // left alone.
            if (!KQAccelParseTagName(name, tag))
                continue;
            const bool used = std::any_of(diffs.begin(), diffs.end(),
                                          [tag](const Difference& diff) { return diff.mTag == tag; });
            if (!used)
                stale.push_back(tag);
        }
    }
    char name[16];
    for (uint32 tag : stale) {
        acceltable::FormatTagName(name, tag);
        key.removeValue(name);
    }
    for (const Difference& diff : diffs) {
        acceltable::FormatTagName(name, diff.mTag);
        // The empty string is how a removed default is stored. Without it, the next Load would
        // find no value for the tag and bring the default back.
        key.setString(name, diff.mpCommand ? diff.mpCommand : "");
    }
}

// The table is emptied first, so defaults must be a different table. If an exception interrupts
// the load, the entries added up to then remain.
void KQAccelTableDefinition::Load(KQRegistryKey& key, const KQAccelTableDefinition& defaults,
                                  const KQAccelToCommandEntry* commands, uint32 count) {
    Clear();
    // Tags that the store removes or rebinds: a default on such a tag is not taken, so that a
    // rebound default cannot come back on the next save.
    kqfastvector<uint32> taken;
    KQStringA value;
    {
        KQRegistryValueIterator it(key);
        while (const char* name = it.Next()) {
            uint32 tag = 0;
            if (!KQAccelParseTagName(name, tag) || !tag)
                continue;
            if (key.getValueType(name) != 2 || !key.getString(name, value))
                continue;
            // Recorded before the test for an empty value, so that a removed default also blocks
            // its tag although it adds no entry.
            taken.push_back(tag);
            if (value.empty())
                continue;
            // Splits the tag again: 0x00040042 gives key 0x42 and modifiers 0x04, which is Alt+B.
            // The id stays 0 when no listed command has this name, and the binding is kept all the
            // same. The entry borrows the text of value, which is reused in the next round; Add
            // makes the lasting copy.
            KQAccelTableEntry entry{value.c_str(), 0, KQUIAccelerator{tag & 0xFFFF, tag >> 16}};
            for (uint32 i = 0; i < count; ++i) {
                if (!strcasecmp(commands[i].mpName, entry.mpCommand)) {
                    entry.mCommandId = commands[i].mId;
                    break;
                }
            }
            Add(entry);
        }
    }
    // The binary search below needs sorted tags.
    std::sort(taken.begin(), taken.end());
    for (const KQAccelTableEntry& entry : defaults.mEntries) {
        if (!std::binary_search(taken.begin(), taken.end(), KQUIAccelTag(entry.mAccel)))
            Add(entry);
    }
}

// Extended and Release do not show in the text, so bindings that differ only in those bits read
// the same. The prefixes have a fixed order: 'H' with Alt and Shift gives "Alt+Shift+H".
void KQUIGetAcceleratorString(const KQUIAccelerator& accel, KQStringW& out) {
    out.clear();
    const uint32 vk = accel.mVirtKey;
    if (!vk)
        return;
    if (accel.mModifiers & kKQUIAccelModifier_Ctrl)
        out += L"Ctrl+";
    if (accel.mModifiers & kKQUIAccelModifier_Alt)
        out += L"Alt+";
    if (accel.mModifiers & kKQUIAccelModifier_Shift)
        out += L"Shift+";

    wchar_t buf[16];
    const wchar_t* name = buf;
    switch (vk) {
        case 0x08: name = L"Backspace"; break;
        case 0x09: name = L"Tab"; break;
        case 0x0D: name = L"Enter"; break;
        case 0x13: name = L"Pause"; break;
        case 0x1B: name = L"Esc"; break;
        case 0x20: name = L"Space"; break;
        case 0x21: name = L"PgUp"; break;
        case 0x22: name = L"PgDn"; break;
        case 0x23: name = L"End"; break;
        case 0x24: name = L"Home"; break;
        case 0x25: name = L"Left"; break;
        case 0x26: name = L"Up"; break;
        case 0x27: name = L"Right"; break;
        case 0x28: name = L"Down"; break;
        case 0x2D: name = L"Insert"; break;
        case 0x2E: name = L"Delete"; break;
        case 0xBA: name = L";"; break;
        case 0xBB: name = L"="; break;
        case 0xBC: name = L","; break;
        case 0xBD: name = L"-"; break;
        case 0xBE: name = L"."; break;
        case 0xBF: name = L"/"; break;
        default:
            // F keys count from 0x6F, so 0x70 is F1 and 0x87 is F24. Digits and capital letters
            // have key codes equal to their character codes. Other keys appear as hexadecimal, for
            // example 0x61 as "0x61"; even a full 32-bit value fits the buffer.
            if (vk >= 0x70 && vk <= 0x87)
                swprintf(buf, 16, L"F%d", (int)(vk - 0x6F));
            else if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
                swprintf(buf, 16, L"%lc", (wint_t)vk);
            else
                swprintf(buf, 16, L"0x%02X", vk);
            break;
    }
    out += name;
}
