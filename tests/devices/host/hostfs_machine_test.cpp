// The host folder devices in the whole machine with our built-in OS, over a temporary folder
// that the test fills and reads back: boot sectors call CIOV on H1:, H7: and D1: (open in each
// mode, get and put, a listing, rename, make and change directory, the current directory,
// NOTE, POINT, length, delete), and a PCLink client calls SIOV on device $6F (fopen, fread,
// fwrite, chdir, getcwd, ffirst, fnext).
#include "support/osmachine.h"
#include "support/ciomachine.h"
#include "support/testfiles.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/host/hostfs.h>
#include <devices/host/pclink.h>
#include <machine/simulator.h>
#include <sio/cio/ciohook.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hostfs_machine_test {

std::string Bytes(QVHeadlessMachine& m, uint16 address, uint16 len) {
    std::string s;
    for (uint16 i = 0; i < len; ++i)
        s += (char)m.Peek((uint16)(address + i));
    return s;
}

// Boot sectors from drive 1 of the SIO bench; runs until $0600 reads $42.
void BootAndRun(QVHeadlessMachine& machine, QVSIOManager& bus, const std::vector<uint8>& sectors) {
    const auto drive = QVTestBootDrive(bus, sectors);
    for (int frame = 0; frame < 1200 && machine.Peek(0x600) != 0x42; ++frame)
        machine.RunFrames(1);
}

// A machine with the built-in OS and one device of the kind, made with the settings.
std::unique_ptr<QVHeadlessMachine> MakeMachine(QVTestBusFactory& factory, const char* tag,
                                               const QVPropertySet& settings) {
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    if (!machine || !factory.mpBus)
        return nullptr;
    QVBindHostDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    if (!devices.AddDevice(tag, settings, false))
        return nullptr;
    machine->Sim().ColdReset();
    return machine;
}

TEST(HostFSMachine, BootSectorsWorkOnAHostFolderThroughCIO) {
    QVTestTempDir dir("qvhostmachine");
    ASSERT_TRUE(dir.ok());
    std::ofstream(dir / "in.bin", std::ios::binary) << "abcdefghij";
    std::ofstream(dir / "lines.txt", std::ios::binary) << "ab\r\ncd\n";
    std::ofstream(dir / "gone.one", std::ios::binary) << "1";
    std::ofstream(dir / "gone.two", std::ios::binary) << "2";

    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/hostcio.rom"));
    ASSERT_EQ(sectors.size(), 896u);

    QVPropertySet settings;
    settings.SetBool("readonly", false);
    settings.SetBool("fakedisk", true);
    settings.SetString("path1", KQTextU8ToW((dir / "").c_str(), -1).c_str());
    settings.SetString("path2", KQTextU8ToW((dir / "").c_str(), -1).c_str());
    QVTestBusFactory factory;
    auto machine = MakeMachine(factory, "hostfs", settings);
    ASSERT_TRUE(machine);

    BootAndRun(*machine, *factory.mpBus, sectors);
    ASSERT_EQ(machine->Peek(0x600), 0x42);

    const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 1, 136, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 165, 1, 1, 1, 1, 1, 1, 1, 167, 1, 1, 1};
    std::vector<int> statuses;
    for (uint16 i = 0; i < expected.size(); ++i)
        statuses.push_back(machine->Peek((uint16)(0x601 + i)));
    EXPECT_EQ(statuses, expected);

    // Get, NOTE (sector 0, byte 3), POINT to byte 7 and the rest (CIO reads on past the end:
    // 136), length 10.
    EXPECT_EQ(Bytes(*machine, 0x3400, 6), "abchij");
    EXPECT_EQ(Bytes(*machine, 0x0640 + 5 * 3, 3), std::string("\0\0\3", 3));
    EXPECT_EQ(Bytes(*machine, 0x0640 + 8 * 3, 3), std::string("\x0a\0\0", 3));
    // H7: translates line ends.
    EXPECT_EQ(Bytes(*machine, 0x3410, 3), "ab\x9B");
    EXPECT_EQ(Bytes(*machine, 0x3420, 3), "cd\x9B");
    // The listing's first lines, in name order.
    EXPECT_EQ(Bytes(*machine, 0x3440, 18), "  GONE    ONE 001\x9B");
    EXPECT_EQ(Bytes(*machine, 0x3460, 18), "  GONE    TWO 001\x9B");
    // The current directory after XIO 41.
    EXPECT_EQ(Bytes(*machine, 0x3480, 5), std::string(">sub\0", 5));
    // D1: is the first folder.
    EXPECT_EQ(Bytes(*machine, 0x34A0, 2), "ab");

    // What the machine left in the folder.
    // Written, renamed, appended to, updated in place, locked (so not renamed) and unlocked.
    EXPECT_EQ(QVTestReadFile(dir / "new.txt"),
              (std::vector<uint8>{'J', 'E', 'L', 'L', 'O', 0x9B, 'H', 'E', 'L', 'L', 'O'}));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
    EXPECT_NE(std::filesystem::status(dir / "new.txt").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
    EXPECT_EQ(QVTestReadFile(dir / "sub/inner.txt"), (std::vector<uint8>{'H', 'E', 'L', 'L', 'O'}));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.one"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.two"));
    EXPECT_TRUE(std::filesystem::exists(dir / "in.bin"));

    QVBindDeviceFactory("hostfs", nullptr);
}

TEST(HostFSMachine, PCLinkClientWorksOnAHostFolderThroughSIO) {
    QVTestTempDir dir("qvpclinkmachine");
    ASSERT_TRUE(dir.ok());
    std::ofstream(dir / "data.bin", std::ios::binary) << "wxyz";
    std::filesystem::create_directories(dir / "Sub/zdir");
    std::ofstream(dir / "Sub/b.txt") << "b";
    std::ofstream(dir / "Sub/A.dat") << "aa";

    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/pclinkclient.rom"));
    ASSERT_EQ(sectors.size(), 640u);
    QVPropertySet settings;
    settings.SetBool("write", true);
    settings.SetString("path", KQTextU8ToW((dir / "").c_str(), -1).c_str());
    QVTestBusFactory factory;
    auto machine = MakeMachine(factory, "pclink", settings);
    ASSERT_TRUE(machine);

    BootAndRun(*machine, *factory.mpBus, sectors);
    ASSERT_EQ(machine->Peek(0x600), 0x42);
    std::vector<int> statuses;
    for (uint16 i = 0; i < 21; ++i)
        statuses.push_back(machine->Peek((uint16)(0x601 + i)));
    EXPECT_EQ(statuses, std::vector<int>(21, 1));

    // fopen's handle and entry; fread's status and bytes.
    EXPECT_EQ(Bytes(*machine, 0x3400, 2), std::string("\x01\x08", 2));
    EXPECT_EQ(Bytes(*machine, 0x3407, 11), "DATA    BIN");
    EXPECT_EQ(Bytes(*machine, 0x3420, 4), std::string("\0\x01\x04\0", 4));
    EXPECT_EQ(Bytes(*machine, 0x3430, 4), "wxyz");
    // fwrite, chdir and getcwd.
    EXPECT_EQ(QVTestReadFile(dir / "OUT.TXT"), (std::vector<uint8>{'H', 'E', 'L', 'L', 'O'}));
    EXPECT_EQ(Bytes(*machine, 0x3440, 5), std::string("\\SUB\0", 5));
    // ffirst's header names the folder; fnext: the folder first, then the files in name order,
    // then the end.
    EXPECT_EQ(Bytes(*machine, 0x3481, 1), "\x28");
    EXPECT_EQ(Bytes(*machine, 0x3487, 11), "SUB        ");
    EXPECT_EQ(Bytes(*machine, 0x34A0, 2), "\x01\x28");
    EXPECT_EQ(Bytes(*machine, 0x34A7, 11), "ZDIR       ");
    EXPECT_EQ(Bytes(*machine, 0x34C7, 11), "A       DAT");
    EXPECT_EQ(machine->Peek(0x34E0), 1);
    EXPECT_EQ(Bytes(*machine, 0x34E7, 11), "B       TXT");

    QVBindDeviceFactory("hostfs", nullptr);
    QVBindDeviceFactory("pclink", nullptr);
}

}  // namespace hostfs_machine_test
