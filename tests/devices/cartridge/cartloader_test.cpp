// Images written by makecart.py, raw and with the ".CAR" header, loaded by the image loader
// (which reorders the Atrax dumps, repeats nothing here, moves the small ROMs to the top of
// their 8K and makes the OSS banks) and put into a slot: the windows show the pages the steps
// expect.
#include "cartbench.h"

#include <base/stream.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <filesystem>

namespace cartloader_test {

using cartbench::Bench;

struct LoaderCase {
    QVCartridgeMode mode;
    const char* steps;
};

const LoaderCase kCases[] = {
    {kQVCartridgeMode_8K, "T:A000=@0 T:BF00=@1F"},
    {kQVCartridgeMode_2K, "T:A000=@0 T:A800=@0 T:BF00=@7"},
    {kQVCartridgeMode_4K, "T:A000=@0 T:B000=@0 T:BF00=@F"},
    {kQVCartridgeMode_RightSlot_4K, "T:8000=@0 T:9F00=@F"},
    {kQVCartridgeMode_XEGS_64K, "T:A000=@E0 W:D500=03 T:8000=@60"},
    // Bank 4 is empty; banks 5 and 6 AND two banks, so their tags name the lower page.
    {kQVCartridgeMode_OSS_034M, "T:A000=@20 T:B000=@30 W:D502=00 T:A000=FFFFFFFFFF W:D501=00 T:A100=@1 W:D505=00 "
                                "T:A200=@2 W:D508=00 T:B000=RAM"},
    {kQVCartridgeMode_SpartaDosX_64K, "W:D5E3=00 T:A000=@80 W:D5E0=00 T:BF00=@FF"},
    {kQVCartridgeMode_Atrax_SDX_64K, "T:A000=@0 W:D5E3=00 T:A000=@80 W:D5E0=00 T:BF00=@FF"},
    {kQVCartridgeMode_Atrax_SDX_128K, "W:D5F0=00 T:A000=@E0 W:D5E0=00 T:A000=@1E0 T:BF00=@1FF"},
    {kQVCartridgeMode_Atrax_128K_Raw, "W:D500=05 T:A000=@A0 T:A500=@A5 W:D500=0F T:BF00=@1FF"},
};

TEST(CartridgeLoader, MadeImagesShowTheirPages) {
    const std::filesystem::path dir = QVTestBuildPath("tests/cartloader");
    std::filesystem::create_directories(dir);
    for (const LoaderCase& c : kCases) {
        for (bool car : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << (car ? " .car" : " raw"));
            const std::string path = (dir / ("m" + std::to_string((int)c.mode) + (car ? ".car" : ".rom"))).string();
            std::string out;
            const std::string script = QVTestSourceDir(__FILE__) + "/makecart.py";
            ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " --mode " +
                                           std::to_string((int)c.mode) + (car ? " --car " : " ") + path,
                                       &out),
                      0)
                << out;
            const std::vector<uint8> file = QVTestReadFile(path);
            KQMemoryStream stream(file.data(), (uint32)file.size());
            QVCartLoadContext context;
            context.mMode = car ? 0 : c.mode;
            IQVCartridgeImage* raw = nullptr;
            ASSERT_TRUE(QVLoadCartridgeImage(L"made", stream, &context, &raw));
            kqrefptr<IQVCartridgeImage> image(raw);
            raw->Release();
            EXPECT_EQ(image->GetMode(), c.mode);
            // A header whose sum did not match would have loaded the file as a raw image.
            EXPECT_EQ(context.mImageSize, file.size() - (car ? 16 : 0));

            Bench b;
            kqrefptr<QVCartridgeEmulator> slot = b.NewSlot();
            slot->Load(image.get());
            const std::vector<cartbench::Step> steps = cartbench::Parse(c.steps);
            std::vector<std::string> expected;
            for (const cartbench::Step& s : steps)
                if (s.op == 'R' || s.op == 'T')
                    expected.push_back(s.expect);
            EXPECT_EQ(cartbench::RunSteps(b, *slot, steps), expected);
            // The file's CRC-32 as python's zlib computes it, kept for the save state.
            ASSERT_TRUE(slot->GetImageFileCRC().has_value());
            EXPECT_EQ(*slot->GetImageFileCRC(), (uint32)std::stoul(out, nullptr, 16));
            kqrefptr<QVSaveStateCartridge> state = slot->SaveState();
            EXPECT_TRUE(state->image_crc32_valid);
            EXPECT_EQ(state->image_crc32, *slot->GetImageFileCRC());
            EXPECT_TRUE(slot->GetImageFileSHA256().has_value());
            // What a save writes is what the file held after its header (the Atrax dumps aside).
            if (c.mode != 59 && c.mode != 54 && c.mode != 80) {
                for (uint32 o = 0; o < image->GetImageSize(); o += 0x3F1)
                    ASSERT_EQ(slot->DebugReadLinear(o), file[o + (car ? 16 : 0)]) << o;
            }
        }
    }
}

}  // namespace cartloader_test
