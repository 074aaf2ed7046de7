#include <core/hostutil.h>

#include <base/exception.h>
#include <base/string.h>
#include <base/text.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QVEnumLookupEntry kProcessEfficiencyEntries[] = {
    QVEnumEntry("default", QVProcessEfficiencyMode::Default),
    QVEnumEntry("performance", QVProcessEfficiencyMode::Performance),
    QVEnumEntry("efficiency", QVProcessEfficiencyMode::Efficiency),
};

constexpr QVEnumLookupTable kProcessEfficiencyTable =
    QVMakeEnumLookupTable(kProcessEfficiencyEntries, QVProcessEfficiencyMode::Default);

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVProcessEfficiencyMode>() {
    return kProcessEfficiencyTable;
}

void QVFileSetReadOnlyAttribute(const wchar_t* path, bool readOnly) {
    if (!path || !*path)
        throw KQException("No path.");

    const KQStringA u8 = KQTextWToU8(path, -1);
    struct stat st;
    if (stat(u8.c_str(), &st) != 0)
        throw KQException("Unable to stat %s: %s", u8.c_str(), strerror(errno));

    mode_t mode = st.st_mode & 07777;
    if (readOnly)
        mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;

    if (chmod(u8.c_str(), mode) != 0)
        throw KQException("Unable to change read-only flag on %s: %s", u8.c_str(), strerror(errno));
}

void QVGenerateGuid(uint8 out[16]) {
    if (getentropy(out, 16) != 0)
        throw KQException("System entropy source unavailable; cannot generate GUID.");

    out[6] = (uint8)((out[6] & 0x0F) | 0x40);
    out[8] = (uint8)((out[8] & 0x3F) | 0x80);
}
