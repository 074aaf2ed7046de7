// The P: device: a program on the built-in XL OS prints through CIO, and what it printed lands in
// the print-out "Printer (P:)" in each translation mode.
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/testpaths.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/printeroutputs.h>
#include <core/propertyset.h>
#include <devices/printer/printerdevice.h>
#include <machine/machinedevices.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace printerdevice_test {

// A missing or short ROM file fails the test here, yet the caller still gets 384 bytes, zero where
// nothing was read.
std::vector<uint8> BootSectors() {
    std::vector<uint8> v(384);
    FILE* f = fopen(QVTestBuildPath("tests/roms/printboot.rom").c_str(), "rb");
    EXPECT_TRUE(f);
    if (f) {
        EXPECT_EQ(fread(v.data(), 1, v.size(), f), v.size());
        fclose(f);
    }
    return v;
}

// One hundred characters: three whole alphabets (78) and then A to V (22).
std::wstring Letters() {
    std::wstring s;
    for (int i = 0; i < 100; ++i)
        s += (wchar_t)(L'A' + i % 26);
    return s;
}

// One translation mode and the whole text it must leave in the print-out, compared in full, line
// ends included.
struct ModeCase {
    const wchar_t* mode;  // null: not set
    std::wstring text;
};

class PrinterDeviceTest : public ::testing::TestWithParam<ModeCase> {
protected:
    // Runs even when an ASSERT leaves the test body early, so the "printer" binding does not carry
    // over into the next case.
    void TearDown() override { QVBindDeviceFactory("printer", nullptr); }
};

TEST_P(PrinterDeviceTest, ProgramPrintsThroughCIO) {
    const ModeCase& c = GetParam();
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVSimulator& sim = machine->Sim();
    QVBindPrinterDeviceFactories();
    QVDeviceManager& dm = *sim.GetDeviceManager();
    QVRegisterDevices(dm);

    QVPrinterOutputManager& manager = *sim.GetPrinterOutputManager();
    int created = 0;
    // Kept in a named variable because the manager is given its address. The same address is
    // needed again for the Remove at the end.
    kqfunction<void(QVPrinterOutput&)> onCreated = [&](QVPrinterOutput& o) {
        ++created;
        EXPECT_STREQ(o.GetName(), L"Printer (P:)");
    };
    manager.mOnAddedOutput.Add(&onCreated);

    QVPropertySet props;
    if (c.mode)
        props.SetString("translation_mode", c.mode);
    IQVDevice* printer = dm.AddDevice("printer", props, false);
    ASSERT_NE(printer, nullptr);
    // The device and its CIO patch are in place before the cold reset, so the boot that follows
    // runs with both.
    sim.SetCIOPatchEnabled('P', true);
    sim.ColdReset();

    const std::vector<uint8> sectors = BootSectors();
    const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
    EXPECT_EQ(manager.GetOutputCount(), 0u);  // made at the first put

    // Runs one frame at a time and stops once the program has stored its end marker, after at most
    // 600 frames. The ASSERT below turns a timeout into a failure before the other bytes are read.
    for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    ASSERT_EQ(machine->Peek(0x600), 0x42);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x601 + i)), 1) << i;

    // Must hold before GetOutput(0) is called on the next line.
    ASSERT_EQ(manager.GetOutputCount(), 1u);
    const QVPrinterOutput& out = *manager.GetOutput(0);
    EXPECT_EQ(std::wstring(out.GetTextPointer(0), out.GetLength()), c.text);
    EXPECT_EQ(created, 1);

    QVPropertySet saved;
    printer->GetSettings(saved);
    const wchar_t* savedMode = saved.GetString("translation_mode", nullptr);
    // An unset, default or unknown mode is not written back to the settings, while raw and
    // atasciitoutf8 read back as given. Testing c.mode first keeps wcscmp off a null pointer.
    if (c.mode && wcscmp(c.mode, L"default") && wcscmp(c.mode, L"bogus"))
        EXPECT_STREQ(savedMode, c.mode);
    else
        EXPECT_EQ(savedMode, nullptr);

    // Unhooked before onCreated goes out of scope. Removing the device then takes its print-out
    // with it, so out is not used past this point.
    manager.mOnAddedOutput.Remove(&onCreated);
    dm.RemoveDevice(printer);
    EXPECT_EQ(manager.GetOutputCount(), 0u);
}

// The unset, default and unknown modes expect the same text. In atasciitoutf8 the last line starts
// with A and a heart where the other modes have the single character U+00C1.
INSTANTIATE_TEST_SUITE_P(
    Modes, PrinterDeviceTest,
    ::testing::Values(ModeCase{nullptr, L"HELLO\n" + Letters() + L"\n\u00c1Z\n"},
                      ModeCase{L"default", L"HELLO\n" + Letters() + L"\n\u00c1Z\n"},
                      ModeCase{L"bogus", L"HELLO\n" + Letters() + L"\n\u00c1Z\n"},
                      // EOL is a control code to the print-out.
                      ModeCase{L"raw", L"HELLO" + Letters() + L"\u00c1Z"},
                      ModeCase{L"atasciitoutf8", L"HELLO\n" + Letters() + L"\nA\u2665Z\n"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
        const wchar_t* mode = info.param.mode ? info.param.mode : L"unset";
        // Narrows character by character, which is enough because the mode names are plain ASCII
        // letters and digits.
        return std::string(mode, mode + wcslen(mode));
    });

TEST(PrinterDevice, AtasciiCharacters) {
    // Codes from 0x80 up give the character of the code without its top bit: 0xC1 gives A like
    // 0x41, and 0xFB the spade of 0x7B.
    const std::pair<uint8, wchar_t> cases[] = {
        {0x00, L'\u2665'}, {0x10, L'\u2663'}, {0x14, L'\u25cf'}, {0x1f, L'\u2192'}, {0x20, L' '},
        {0x41, L'A'},      {0x60, L'\u2666'}, {0x61, L'a'},      {0x7b, L'\u2660'}, {0x7c, L'|'},
        {0x7e, L'\u25c0'}, {0x7f, L'\u25b6'}, {0xc1, L'A'},      {0x80, L'\u2665'}, {0xfb, L'\u2660'},
    };
    for (const auto& [atascii, unicode] : cases)
        EXPECT_EQ(QVAtasciiToUnicode(atascii), unicode) << (int)atascii;
}

}  // namespace printerdevice_test
