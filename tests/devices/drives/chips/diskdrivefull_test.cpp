// Settings of the full-emulation disk drives: each kind reports exactly its keys, values given
// as text (as the command line and settings files hand them) survive a set and get, and values
// out of range are normalised.
#include <base/string.h>
#include <devices/drives/chips/diskdrivefull.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace diskdrivefull_test {

// Builds disk drive devices from tables, hands them property sets and checks what GetSettings
// gives back. KeyNames and Text turn a property set into standard library values that gtest can
// compare and print. The first test checks which keys exist, the second what happens to their
// values. Each row creates its own devices, so settings from one row cannot reach the next.
std::set<std::string> KeyNames(const QVPropertySet& set) {
    std::set<std::string> names;
    // The lambda captures nothing, so the result set travels through ctx; the cast must name the
    // exact type of names.
    set.EnumProperties([](const char* name, const QVPropertyValue&, void* ctx) {
        static_cast<std::set<std::string>*>(ctx)->insert(name);
    }, &names);
    return names;
}

// Converts whatever type the property is stored as, so numbers, flags and strings compare as text.
// A missing key is reported as a failure by name, and the test goes on.
std::wstring Text(const QVPropertySet& set, const char* name) {
    KQStringW text;
    EXPECT_TRUE(set.TryConvertToString(name, text)) << name;
    return std::wstring(text.c_str());
}

TEST(DiskDriveFull, EachKindReportsItsKeys) {
    // Compared as whole sets: the order in a row does not matter, and an extra key fails just as a
    // missing one does.
    const struct {
        QVDiskDriveFullKind kind;
        std::set<std::string> keys;
    } cases[] = {
        {QVDiskDriveFullKind::Standard, {"id"}},
        {QVDiskDriveFullKind::Happy810, {"id", "autospeed", "autospeedrate"}},
        {QVDiskDriveFullKind::Drive815, {"id", "accurate_invert"}},
        {QVDiskDriveFullKind::ATR8000, {"drivetype0", "drivetype1", "drivetype2", "drivetype3", "signal1", "signal2"}},
        {QVDiskDriveFullKind::Percom,
         {"id", "use1795", "ddcapable", "drivetype0", "drivetype1", "drivetype2", "drivetype3"}},
        {QVDiskDriveFullKind::AMDC, {"switches", "drive2", "extdrive0", "extdrive1"}},
        {QVDiskDriveFullKind::KarinMaxiDrive, {"hwversion", "drivetype1", "drivetype2", "sw1", "sw2", "sw3", "sw4"}},
    };
    for (const auto& c : cases) {
        kqrefptr<QVDeviceDiskDriveFull> dev(new QVDeviceDiskDriveFull(c.kind, nullptr));
        QVPropertySet out;
        // Read before any SetSettings call, so a new device must already report each key with its
        // default.
        dev->GetSettings(out);
        EXPECT_EQ(KeyNames(out), c.keys);

        // Settings that name other keys, or none, still leave every key in place.
        QVPropertySet in;
        in.SetString("unknown", L"1");
        // An unknown key is not an error: the call still succeeds.
        EXPECT_TRUE(dev->SetSettings(in));
        QVPropertySet again;
        dev->GetSettings(again);
        EXPECT_EQ(KeyNames(again), c.keys);
    }
}

// The expected text shows each normalisation: id 12 is limited to 7, text that is no number gives
// 0, and -5 for autospeedrate gives 288. The 815 takes even ids only, so 3 becomes 2 and 9 becomes
// 6. Switches given as $3FF (1023) come back as 511, and DTR comes back in lower case.
TEST(DiskDriveFull, TextValuesRoundTripAndAreNormalised) {
    const struct {
        QVDiskDriveFullKind kind;
        const char* key;
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {QVDiskDriveFullKind::Standard, "id", L"3", L"3"},
        {QVDiskDriveFullKind::Standard, "id", L"12", L"7"},
        {QVDiskDriveFullKind::Standard, "id", L"x", L"0"},
        {QVDiskDriveFullKind::Happy810, "autospeed", L"true", L"1"},
        {QVDiskDriveFullKind::Happy810, "autospeedrate", L"270.5", L"270.5"},
        {QVDiskDriveFullKind::Happy810, "autospeedrate", L"-5", L"288"},
        {QVDiskDriveFullKind::Drive815, "id", L"3", L"2"},
        {QVDiskDriveFullKind::Drive815, "id", L"9", L"6"},
        {QVDiskDriveFullKind::Drive815, "accurate_invert", L"1", L"1"},
        {QVDiskDriveFullKind::ATR8000, "drivetype2", L"3", L"3"},
        {QVDiskDriveFullKind::ATR8000, "signal1", L"DTR", L"dtr"},
        {QVDiskDriveFullKind::ATR8000, "signal1", L"cts", L"rts"},
        {QVDiskDriveFullKind::ATR8000, "signal2", L"srts", L"srts"},
        {QVDiskDriveFullKind::ATR8000, "signal2", L"cd", L"cd"},
        {QVDiskDriveFullKind::Percom, "use1795", L"1", L"1"},
        {QVDiskDriveFullKind::Percom, "ddcapable", L"0", L"0"},
        {QVDiskDriveFullKind::AMDC, "switches", L"$3FF", L"511"},
        {QVDiskDriveFullKind::AMDC, "switches", L"48", L"48"},
        {QVDiskDriveFullKind::AMDC, "extdrive1", L"2", L"2"},
        {QVDiskDriveFullKind::AMDC, "extdrive0", L"5", L"2"},
        {QVDiskDriveFullKind::AMDC, "drive2", L"true", L"1"},
        {QVDiskDriveFullKind::KarinMaxiDrive, "hwversion", L"2", L"2"},
        {QVDiskDriveFullKind::KarinMaxiDrive, "sw3", L"1", L"1"},
    };
    for (const auto& c : cases) {
        kqrefptr<QVDeviceDiskDriveFull> dev(new QVDeviceDiskDriveFull(c.kind, nullptr));
        QVPropertySet in;
        // Only the row's key is set, always as a string, so the device has to convert it to the
        // key's own type: "true" reads back as "1".
        in.SetString(c.key, c.in);
        dev->SetSettings(in);
        QVPropertySet out;
        dev->GetSettings(out);
        EXPECT_EQ(Text(out, c.key), c.out) << c.key << " " << std::wstring(c.in).size();

        // What the device reports, set again, comes back unchanged.
        kqrefptr<QVDeviceDiskDriveFull> copy(new QVDeviceDiskDriveFull(c.kind, nullptr));
        // Feeds the normalised values to a fresh device. Normalising must be stable: an 815 id of
        // 9 became 6, and 6 has to stay 6.
        copy->SetSettings(out);
        QVPropertySet out2;
        copy->GetSettings(out2);
        // Compares the complete settings, so a key the row did not set is checked as well.
        EXPECT_EQ(out2.ToCommandLineString(), out.ToCommandLineString());
    }
}

}  // namespace diskdrivefull_test
