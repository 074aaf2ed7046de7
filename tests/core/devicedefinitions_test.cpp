// The built-in device kinds, and the placeholder devices that stand in for kinds whose
// devices are not built yet.

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceuiservices.h>
#include <core/propertyset.h>

#include <base/text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devicedefinitions_test {

std::string Narrow(const wchar_t* s) {
    const KQStringA u = KQTextWToU8(KQStringSpanW(s));
    return std::string(u.c_str(), u.size());
}

// Every kind in registration order: tag, configuration tag (empty: none), display name and
// flags (2 internal, 4 hidden).
const char* const kExpectedRows[] = {
        "modem|modem|Modem|0",
        "blackbox|blackbox|BlackBox|1",
        "blackboxfloppy|blackboxfloppy|Black Box Floppy Board|0",
        "mio|mio|MIO|1",
        "harddisk|harddisk|Hard disk|0",
        "hdphysdisk|harddisk|Hard disk image (physical disk)|0",
        "hdrawimage|harddisk|Hard disk image (raw file)|0",
        "hdvhdimage|harddisk|Hard disk image (VHD file)|0",
        "rtime8||R-Time 8|0",
        "covox|covox|Covox|0",
        "xep80|xep80|XEP80|0",
        "slightsid||SlightSID|0",
        "dragoncart|dragoncart|DragonCart|0",
        "sioclock||SIO Real-Time Clock|0",
        "testsiopoll3||SIO Type 3 Poll Test Device|0",
        "testsiopoll4||SIO Type 4 Poll Test Device|0",
        "testsiohs||SIO High Speed Test Device|0",
        "pclink|pclink|PCLink|0",
        "hostfs|hostfs|Host device (H:)|0",
        "printer|printer|Printer (P:)|0",
        "850|850|850 Interface Module|0",
        "850full|850full|850 Interface Module (full emulation)|0",
        "835|835|835 Modem|0",
        "1030|1030|1030 Modem|0",
        "xm301|835|XM301 Modem|0",
        "sx212|sx212|SX212 Modem|0",
        "midimate||DedaVive|0",
        "sdrive||SDrive|0",
        "sio2sd||SIO2SD|0",
        "veronica|veronica|Veronica|0",
        "rverter||R-Verter|0",
        "soundboard|soundboard|SoundBoard|0",
        "pocketmodem|pocketmodem|Pocket Modem|0",
        "kmkjzide|kmkjzide|KMK/JZ IDE v1|1",
        "kmkjzide2|kmkjzide2|KMK/JZ IDE v2|1",
        "myide-d1xx||MyIDE (internal)|0",
        "myide-d5xx||MyIDE (cartridge)|0",
        "myide2|myide2|MyIDE-II|1",
        "side||SIDE|0",
        "side2||SIDE 2|0",
        "side3|side3|SIDE 3|0",
        "pbidisk|pbidisk|PBI Disk Patch|6",
        "diskdrive810|diskdrive810|810 disk drive (full emulation)|0",
        "diskdrive810archiver|diskdrive810archiver|810 Archiver disk drive (full emulation)|0",
        "diskdrivehappy810|diskdrivehappy810|Happy 810 disk drive (full emulation)|0",
        "diskdrive1050|diskdrive1050|1050 disk drive (full emulation)|0",
        "diskdriveusdoubler|diskdriveusdoubler|US Doubler disk drive (full emulation)|0",
        "diskdrivespeedy1050|diskdrivespeedy1050|Speedy 1050 disk drive (full emulation)|0",
        "diskdrivespeedyxf|diskdrivespeedyxf|Speedy XF disk drive (full emulation)|0",
        "diskdrivehappy1050|diskdrivehappy1050|Happy 1050 disk drive (full emulation)|0",
        "diskdrivesuperarchiver|diskdrivesuperarchiver|Super Archiver disk drive (full emulation)|0",
        "diskdrivesuperarchiverbw|diskdrivesuperarchiverbw|Super Archiver disk drive with BitWriter (full emulation)|0",
        "diskdrivetoms1050|diskdrivetoms1050|TOMS 1050 disk drive (full emulation)|0",
        "diskdrivetygrys1050|diskdrivetygrys1050|Tygrys 1050 disk drive (full emulation)|0",
        "diskdrive1050duplicator|diskdrive1050duplicator|1050 Duplicator disk drive (full emulation)|0",
        "diskdrive1050turbo|diskdrive1050turbo|1050 Turbo disk drive (full emulation)|0",
        "diskdrive1050turboii|diskdrive1050turboii|1050 Turbo II disk drive (full emulation)|0",
        "diskdriveisplate|diskdriveisplate|I.S. Plate disk drive (full emulation)|0",
        "diskdriveindusgt|diskdriveindusgt|Indus GT disk drive (full emulation)|0",
        "diskdrivexf551|diskdrivexf551|XF551 disk drive (full emulation)|0",
        "diskdriveatr8000|diskdriveatr8000|ATR8000 disk drive (full emulation)|0",
        "diskdrivepercom|diskdrivepercom|Percom RFD disk drive (full emulation)|0",
        "diskdrivepercomat|diskdrivepercomat|Percom AT-88 disk drive (full emulation)|0",
        "diskdrivepercomatspd|diskdrivepercomatspd|Percom AT88-SPD disk drive (full emulation)|0",
        "diskdrive810turbo|diskdrive810turbo|810 Turbo disk drive (full emulation)|0",
        "diskdriveamdc|diskdriveamdc|Amdek AMDC-I/II disk drive (full emulation)|0",
        "diskdrive815|diskdrive815|815 disk drive (full emulation)|0",
        "browser||Browser (B:)|0",
        "vbxe|vbxe|VideoBoard XE|0",
        "xelcf||XEL-CF|0",
        "xelcf3||XEL-CF3|0",
        "rapidus||Rapidus|1",
        "warpos||APE Warp+ OS 32-in-1|1",
        "custom|custom|Custom|0",
        "hdvirtfat16|hdvirtfat16|Virtual FAT16 hard disk|0",
        "hdvirtfat32|hdvirtfat32|Virtual FAT32 hard disk|0",
        "hdvirtsdfs|hdvirtsdfs|Virtual SDFS hard disk|0",
        "hdtempwritefilter||Temporary write filter|0",
        "1090||1090 80 Column Video Card|0",
        "bit3||Bit 3 Full-View 80|0",
        "computereyes|computereyes|ComputerEyes Video Acquisition System|0",
        "videogenerator||Video generator|0",
        "videostillimage|videostillimage|Video still image|0",
        "simcovox||SimCovox|0",
        "1400xl|1400xl|1400XL V:/T: Hardware|2",
        "1450xldisk||1450XLD Disk Controller|0",
        "1450xldiskfull||1450XLD Disk Controller (full emulation)|0",
        "1450xltongdiskfull||1450XLD \"TONG\" Disk Controller (full emulation)|0",
        "1030full|1030full|1030 Modem (full emulation)|0",
        "835full|835full|835 Modem (full emulation)|0",
        "sioserial||SIO serial adapter|0",
        "mpp1000e|pocketmodem|MPP-1000E|0",
        "820|820|820 Printer|0",
        "820full|820full|820 40-Column Printer (full emulation)|0",
        "1025|1025|1025 Printer|0",
        "1025full||1025 80-Column Printer (full emulation)|0",
        "1029|1029|1029 Printer|0",
        "1029full||1029 80-Column Printer (full emulation)|0",
        "825||825 80-Column Printer|0",
        "1020|1020|1020 Color Printer|0",
        "thepill||The Pill|0",
        "multiplexer|multiplexer|Multiplexer|0",
        "pipeserial|pipeserial|Named pipe serial port|0",
        "karinmaxidrive|karinmaxidrive|Karin Maxi Drive|0",
        "exeloader|exeloader|EXE Loader|0",
        "corvus|corvus|Corvus Disk Interface|0",
        "loopback||Loopback|0",
        "parfilewriter|parfilewriter|File Writer|0",
        "netserial|netserial|Networked serial port|0",
        "serialsplitter||Serial port splitter|0",
        "supersalt||SuperSALT Test Assembly|0",
        "par2ser||Parallel to serial adapter|0",
        "vgmplayer||VGM Player|2",
        "debug|debug|Debug Link Device|0",
};

TEST(DeviceDefinitionsTest, TableInRegistrationOrder) {
    struct Services final : IQVDeviceUIServices {
        void CopyTextToClipboard(const wchar_t*) override {}
        bool GetClipboardText(KQStringW&) override { return false; }
        void ShowDiskExplorer(IQVBlockDevice&, const wchar_t*) override {}
        bool CanMountVHDImage() override { return false; }
        bool IsElevationRequiredForMountVHDImage() override { return false; }
        void TemporarilyMountVHDImage(const wchar_t*, bool) override {}
        void RegisterDeviceConfigurers(QVDeviceManager& manager) override {
            mDefinitionsSeen = manager.GetDeviceDefinitions().size();
        }
        int ShowDialog(const QVDeviceUIDialog&) override { return 0; }
        void LaunchURL(const wchar_t*) override {}
        size_t mDefinitionsSeen = 0;
    } services;

    QVDeviceManager manager;
    QVSetDeviceUIServices(&services);
    QVRegisterDevices(manager);
    QVSetDeviceUIServices(nullptr);

    // The front end registers its pages once every kind is known.
    EXPECT_EQ(services.mDefinitionsSeen, 114u);

    const kqfastvector<const QVDeviceDefinition*>& defs = manager.GetDeviceDefinitions();
    ASSERT_EQ(defs.size(), std::size(kExpectedRows));
    for (size_t i = 0; i < defs.size(); ++i) {
        const QVDeviceDefinition& def = *defs[i];
        const std::string row = std::string(def.mpTag) + "|" + (def.mpConfigTag ? def.mpConfigTag : "") + "|" +
                                Narrow(def.mpName) + "|" + std::to_string(def.mFlags);
        EXPECT_EQ(row, kExpectedRows[i]) << "row " << i;
        EXPECT_NE(def.mpFactory, nullptr);
        EXPECT_EQ(QVGetBuiltInDeviceDefinition(def.mpTag), &def);
    }

    EXPECT_STREQ(manager.GetDeviceDefinition("hdvhdimage")->mpConfigTag, "harddisk");
    EXPECT_EQ(manager.GetDeviceDefinition("rtime8")->mpConfigTag, nullptr);
    EXPECT_EQ(QVGetBuiltInDeviceDefinition("nosuch"), nullptr);
}

TEST(DeviceDefinitionsTest, PlaceholderKeepsSettingsAndSaysItIsNotEmulated) {
    QVDeviceManager manager;
    QVRegisterDevices(manager);

    QVPropertySet settings;
    settings.SetUint32("baud", 2400);
    settings.SetString("name", L"ATZ");
    IQVDevice* modem = manager.AddDevice("modem", settings, false);
    ASSERT_NE(modem, nullptr);
    QVDeviceInfo info;
    modem->GetDeviceInfo(info);
    EXPECT_EQ(info.mpDef, manager.GetDeviceDefinition("modem"));

    KQStringW error;
    ASSERT_TRUE(modem->GetErrorStatus(0, error));
    EXPECT_STREQ(error.c_str(), kQVDeviceNotEmulatedMessage);
    EXPECT_FALSE(modem->GetErrorStatus(1, error));

    // New settings are taken in place, and a saved configuration reads back the same.
    settings.SetBool("echo", true);
    manager.ReconfigureDevice(*modem, settings);
    EXPECT_EQ(manager.GetDeviceByIndex(0), modem);
    manager.AddDevice("1400xl", QVPropertySet(), false);
    manager.AddDevice("diskdrive1050", QVPropertySet(), false);

    KQStringW saved;
    manager.SerializeDevice(nullptr, saved, true, true);
    EXPECT_EQ(Narrow(saved.c_str()),
              "[{\"tag\":\"modem\",\"params\":{\"baud\":2400,\"echo\":true,\"name\":\"ATZ\"}},{\"tag\":\"_1400xl\"},"
              "{\"tag\":\"diskdrive1050\"}]");
    manager.RemoveAllDevices(false);
    ASSERT_EQ(manager.GetDeviceCount(), 1u);
    manager.DeserializeDevices(nullptr, nullptr, saved.c_str());
    KQStringW again;
    manager.SerializeDevice(nullptr, again, true, true);
    EXPECT_STREQ(again.c_str(), L"[{\"tag\":\"_1400xl\"},{\"tag\":\"modem\",\"params\":{\"baud\":2400,\"echo\":true,"
                                L"\"name\":\"ATZ\"}},{\"tag\":\"diskdrive1050\"}]");

    manager.RemoveAllDevices(true);
}

int gBoundCalls = 0;

TEST(DeviceDefinitionsTest, BoundFactoryReplacesThePlaceholder) {
    gBoundCalls = 0;
    QVDeviceManager manager;
    QVRegisterDevices(manager);

    struct Covox final : QVDevice {
        void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = QVGetBuiltInDeviceDefinition("covox"); }
    };
    const QVDeviceDefinition::FactoryFn factory = [](const QVPropertySet&, IQVDevice** device) {
        ++gBoundCalls;
        *device = new Covox;
        (*device)->AddRef();
        return true;
    };

    EXPECT_FALSE(QVBindDeviceFactory("nosuch", factory));
    ASSERT_TRUE(QVBindDeviceFactory("covox", factory));
    IQVDevice* covox = manager.AddDevice("covox", QVPropertySet(), false);
    QVBindDeviceFactory("covox", nullptr);
    IQVDevice* placeholder = manager.AddDevice("covox", QVPropertySet(), false);

    EXPECT_EQ(gBoundCalls, 1);
    KQStringW error;
    EXPECT_FALSE(covox->GetErrorStatus(0, error));
    EXPECT_TRUE(placeholder->GetErrorStatus(0, error));
    manager.RemoveAllDevices(true);
}

}  // namespace devicedefinitions_test
