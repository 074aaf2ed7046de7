/*
 * Checks the names that QVDecodeSIOCommand gives for SIO device and command bytes. One test sweeps
 * the device bytes except $4F with every command byte and takes its expected names from kGroups.
 * The other covers $4F, where the name also depends on two auxiliary bytes. Names are compared as
 * exact text, so rewording one in the decoder means changing it here too.
 */
#include <core/siocommand.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace siocommand_test {

struct Group {
    // Both ends are inclusive, so a group for a single device repeats its byte, as in 0x45, 0x45.
    uint8 firstDevice, lastDevice;
    // Expected for a command that names does not list. The 0x6F group uses a bare "?", the same
    // result as a device in no group.
    const char* fallback;
    std::vector<std::pair<uint8, const char*>> names;
};

// The ranges must stay disjoint, because the lookup keeps the last group that matches. Gaps count
// as well: 0x44 lies between two groups and must decode to "?".
const Group kGroups[] = {
    {0x31, 0x3F, "Disk: ?",
     {{0x21, "Disk: Format"},
      {0x22, "Disk: Format medium-density"},
      {0x28, "Disk: Happy head positioning test recalibrate"},
      {0x29, "Disk: Happy head positioning test seek"},
      {0x2D, "Disk: Happy RPM test"},
      {0x3F, "Disk: Get high-speed index"},
      {0x48, "Disk: Happy drive control"},
      {0x4E, "Disk: Read PERCOM block"},
      {0x4F, "Disk: Write PERCOM block"},
      {0x50, "Disk: Write sector"},
      {0x51, "Disk: Quiet"},
      {0x52, "Disk: Read sector"},
      {0x53, "Disk: Get status"},
      {0x54, "Disk: Happy RAM test"},
      {0x57, "Disk: Write sector with verify"},
      {0x58, "Disk: Execute code (Indus GT)"},
      {0x66, "Disk: Format skewed"},
      {0x70, "Disk: Write sector (Happy high speed)"},
      {0x72, "Disk: Read sector (Happy high speed)"},
      {0x77, "Disk: Write sector with verify (Happy high speed)"},
      {0xA1, "Disk: Format with high-speed skew"},
      {0xA2, "Disk: Format medium-density (high speed)"},
      {0xA3, "Disk: Format boot tracks with normal skew (Synchromesh)"},
      {0xD0, "Disk: Write sector (high speed)"},
      {0xD2, "Disk: Read sector (high speed)"},
      {0xD3, "Disk: Get status (high speed)"},
      {0xD7, "Disk: Write sector with verify (high speed)"},
      {0xE6, "Disk: Format skewed (high speed)"}}},
    {0x40, 0x43, "Printer: ?", {{0x53, "Printer: Get status"}, {0x57, "Printer: Write"}}},
    {0x45, 0x45, "APE: ?", {{0x93, "APE: Read clock"}}},
    {0x46, 0x46, "AspeQt: ?", {{0x93, "AspeQt: Read clock"}}},
    {0x50, 0x53, "850: ?",
     {{0x21, "850: Load relocator"},
      {0x26, "850: Load handler"},
      {0x41, "850: Control"},
      {0x42, "850: Configure"},
      {0x53, "850: Get status"},
      {0x57, "850: Write block"},
      {0x58, "850: Stream"}}},
    {0x58, 0x58, "1030: ?", {{0x3C, "1030: Get handler"}}},
    {0x6F, 0x6F, "?",
     {{0x3F, "PCLink: Get high-speed index"},
      {0x50, "PCLink: Put"},
      {0x52, "PCLink: Read"},
      {0x53, "PCLink: Get status"},
      {0xD0, "PCLink: Put (high speed)"},
      {0xD2, "PCLink: Read (high speed)"},
      {0xD3, "PCLink: Get status (high speed)"}}},
};

// Every device and command byte outside the poll device: listed commands give their name,
// everything else the group's fallback, and devices of no group "?". The auxiliary pointer is
// null, so any read of it outside a poll would fault.
TEST(SIOCommand, EveryDeviceAndCommand) {
    // The counters are int because a uint8 would wrap from 255 to 0 and the loop would not end.
    for (int device = 0; device < 256; ++device) {
        if (device == 0x4F)
            continue;
        const Group* group = nullptr;
        for (const Group& g : kGroups)
            if (device >= g.firstDevice && device <= g.lastDevice)
                group = &g;

        for (int command = 0; command < 256; ++command) {
            // A string makes the check below compare text, not pointers. Device 0x35 starts with
            // "Disk: ?"; command 0x52 replaces it with "Disk: Read sector", while 0x00 keeps it.
            std::string expected = group ? group->fallback : "?";
            if (group) {
                for (const auto& [cmd, name] : group->names)
                    if (cmd == command)
                        expected = name;
            }
            EXPECT_EQ(QVDecodeSIOCommand(uint8(device), uint8(command), nullptr), expected)
                << std::hex << "device $" << device << " command $" << command;
        }
    }
}

TEST(SIOCommand, Polls) {
    // The rows pin the edges under command 0x40. An aux2 of 0x01 or 0x09 gives a type 4 poll, 0x0A
    // does not. Poll reset and null poll need both bytes to match: 0x4F with 0x4E gives "?". The
    // last two rows use aux values that name a poll under 0x40 but must not under another command.
    static const struct {
        uint8 command, aux1, aux2;
        const char* name;
    } kCases[] = {
        {0x40, 0x00, 0x00, "Type 3 poll"},
        {0x40, 0x4F, 0x4F, "Poll reset"},
        {0x40, 0x4E, 0x4E, "Null poll"},
        {0x40, 0x00, 0x05, "Type 4 poll"},
        {0x40, 0x00, 0x01, "Type 4 poll"},
        {0x40, 0x77, 0x09, "Type 4 poll"},
        {0x40, 0x00, 0x0A, "?"},
        {0x40, 0x05, 0x00, "?"},
        {0x40, 0x4F, 0x4E, "?"},
        {0x40, 0x4E, 0x00, "?"},
        {0x40, 0x01, 0x01, "Type 4 poll"},
        {0x41, 0x00, 0x00, "?"},
        {0x53, 0x00, 0x05, "?"},
    };
    for (const auto& c : kCases) {
        // Order matters: 0x00, 0x05 is a type 4 poll, but 0x05, 0x00 is "?".
        const uint8 aux[2] = {c.aux1, c.aux2};
        // STREQ compares characters, where EXPECT_EQ on two char pointers would compare addresses.
        // The int casts print the bytes as numbers.
        EXPECT_STREQ(QVDecodeSIOCommand(0x4F, c.command, aux), c.name)
            << std::hex << int(c.command) << ' ' << int(c.aux1) << ' ' << int(c.aux2);
    }

    // Aux bytes are not read for other commands of the poll device.
    EXPECT_STREQ(QVDecodeSIOCommand(0x4F, 0x3F, nullptr), "?");
}

}  // namespace siocommand_test
