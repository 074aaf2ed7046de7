#include <debugger/search/memorysearch.h>

#include <cpu/debugtarget.h>

void QVSearchScan(const IQVDebugTarget& target, uint32 start, uint32 length, const QVSearchPattern& pattern,
                  const kqfunction<bool()>& checkBreak, const kqfunction<void(uint32 address)>& found) {
    const uint32 n = (uint32)pattern.size();
    if (!n || length < n)
        return;
    const uint32 tag = start & 0xF0000000;
    const uint8* pat = pattern.data();
    // The pattern index that failed at the previous offset is tried first: scanning for a
    // pattern whose first byte is common, the rare byte that failed usually fails again.
    uint32 last = 0;
    for (uint32 i = 0; i < length; ++i) {
        if (checkBreak && checkBreak())
            return;
        const uint32 offset = (start + i) & 0xFFFFFF;
        bool match = true;
        for (uint32 k = last; k < n; ++k) {
            if (target.DebugReadByte(((offset + k) & 0xFFFFFF) | tag) != pat[k]) {
                last = k;
                match = false;
                break;
            }
        }
        if (match) {
            for (uint32 k = 0; k < last; ++k) {
                if (target.DebugReadByte(((offset + k) & 0xFFFFFF) | tag) != pat[k]) {
                    last = k;
                    match = false;
                    break;
                }
            }
        }
        if (match)
            found(offset | tag);
    }
}
