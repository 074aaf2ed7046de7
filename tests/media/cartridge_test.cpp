/*
 * Checks how cartridge and blob images are loaded, identified, padded, checksummed and saved. Most
 * cartridge tests go through Load, which runs the loader on a fixture file and turns an exception
 * into text, so success and failure are compared alike. The load context works both ways: a test
 * sets a mode or flags in it, and the loader writes back the mode, sizes, checksum findings and
 * mapper requests, so a context is renewed wherever an earlier mode would interfere. Saved files
 * are read back and compared with the fixture bytes, and size limits are tried with a stream that
 * has a length but no data.
 */
#include <media/blobimage.h>
#include <media/cart/cartridgeimage.h>

#include <base/stream.h>
#include <core/configvar.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include "mediatesthelpers.h"

#include <cstring>
#include <filesystem>

namespace cartridge_test {

namespace fs = std::filesystem;

class CartridgeFiles : public QVMediaFixtureTest {
protected:
    CartridgeFiles() : QVMediaFixtureTest("qvcart", "cart_fixtures.py") {}

    // Loads a fixture through a file stream; the message of a failure, or "" with *out set.
    std::string Load(const std::string& name, QVCartLoadContext* context, kqrefptr<IQVCartridgeImage>& out,
                     bool* loaded = nullptr) {
        // Opening the file happens inside the lambda too, so a missing fixture shows up as a
        // message. When nothing is thrown the tests expect the text "no exception". After a throw,
        // out and *loaded keep their former values.
        return QVTestMessageOf([&] {
            KQFileStream file(QVTestW(Path(name)).c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
            IQVCartridgeImage* raw = nullptr;
            const bool ok = QVLoadCartridgeImage(QVTestW(Path(name)).c_str(), file, context, &raw);
            if (loaded)
                *loaded = ok;
            // The smart pointer takes its own reference before the loader's is released; the other
            // order could destroy the image in between. If the loader returned no image, out
            // becomes null.
            out = raw;
            if (raw)
                raw->Release();
        });
    }

    // The caller must keep n within the allocated buffer, which can be larger than GetImageSize:
    // the small plain ROMs report 2 or 4 KiB but fill an 8 KiB window.
    std::vector<uint8> Buffer(const IQVCartridgeImage& image, size_t n) const {
        return std::vector<uint8>(image.GetBuffer(), image.GetBuffer() + n);
    }
};
TEST_F(CartridgeFiles, LoadsHeadersAndRawImagesBySize) {
    // The .car entries get their mode from the header, the .rom entries from the file length
    // alone. Different lengths may share a mode: 2048, 3000, 4096 and 8192 bytes all become an 8
    // KiB image in mode 1.
    const struct {
        const char* name;
        int mode;
        uint32 size;
    } cases[] = {
        {"ok.car", 1, 8192},          {"zero.car", 2, 16384},         {"mapper53.car", 41, 8192},
        {"telelink.car", 36, 8448},   {"sic512.car", 53, 524288},     {"raw2048.rom", 1, 8192},
        {"raw3000.rom", 1, 8192},     {"raw4096.rom", 1, 8192},       {"raw8192.rom", 1, 8192},
        {"raw16384.rom", 2, 16384},   {"raw32768.rom", 3, 32768},     {"raw40960.rom", 24, 40960},
        {"raw65536.rom", 4, 65536},   {"raw131072.rom", 12, 131072},  {"raw524288.rom", 20, 524288},
        {"raw1048576.rom", 14, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqrefptr<IQVCartridgeImage> image;
        // Made anew for each case, because the loader stores the mode it found in mMode, and a
        // mode left there would be taken as forced by the next load.
        QVCartLoadContext context;
        ASSERT_EQ(Load(c.name, &context, image), "no exception");
        EXPECT_EQ(image->GetMode(), c.mode);
        EXPECT_EQ(image->GetImageSize(), c.size);
        EXPECT_EQ(context.mMode, c.mode);
        EXPECT_EQ(context.mMapperSelectionRequired, 0u);
        EXPECT_FALSE(image->IsDirty());
        EXPECT_STREQ(image->GetPath(), QVTestW(Path(c.name)).c_str());
        EXPECT_EQ(image->GetImageType(), kQVImageType_Cartridge);
        EXPECT_EQ(image->AsInterface(IQVCartridgeImage::kTypeID), image.get());
        // Asking for an interface the image does not have gives null, not an error.
        EXPECT_EQ(image->AsInterface(kQVImageIID_Disk), nullptr);

        // The checksums are the whole file's.
        EXPECT_EQ(QVTestCrc(image->GetImageFileCRC()), mManifest[c.name][0]);
        // The manifest keeps the CRC of each fixture in column 0 and its SHA-256 in column 1.
        EXPECT_EQ(QVTestSha(image->GetImageFileSHA256()), mManifest[c.name][1]);

        // The loaded bytes, repeated to fill a short image or padded ($FF for Telelink).
        const std::vector<uint8> file = File(c.name);
        // A header is 16 bytes and starts with "CART". The length test comes first so that memcmp
        // does not read past a tiny file.
        const bool car = file.size() > 4 && !memcmp(file.data(), "CART", 4);
        const std::vector<uint8> rom(file.begin() + (car ? 16 : 0), file.end());
        // This counts the ROM bytes read, not the size of the finished image: raw3000.rom gives
        // 3000 here and 8192 from GetImageSize.
        EXPECT_EQ(context.mImageSize, rom.size());
        const std::vector<uint8> buffer = Buffer(*image, c.size);
        const bool repeats = rom.size() == 2048 || rom.size() == 4096 || !strcmp(c.name, "sic512.car");
        for (uint32 i = 0; i < c.size; ++i) {
            // A 2048-byte ROM appears four times in 8 KiB, so offset 2048 holds rom[0] again. A
            // 3000-byte one is not repeated: from offset 3000 on the buffer holds 0.
            const uint8 expected = i < rom.size() ? rom[i] : repeats ? rom[i % rom.size()] : c.mode == 36 ? 0xFF : 0;
            ASSERT_EQ(buffer[i], expected) << i;
        }
    }

    // The small plain ROMs sit at the top of 8 KiB.
    const struct {
        const char* name;
        int mode;
        uint32 size, at;
    } small[] = {{"2k.car", 69, 2048, 0x1800}, {"4k.car", 70, 4096, 0x1000}, {"4kright.car", 71, 4096, 0x1000}};
    for (const auto& c : small) {
        SCOPED_TRACE(c.name);
        kqrefptr<IQVCartridgeImage> image;
        // The context is optional: with null the load still picks the mode from the header.
        ASSERT_EQ(Load(c.name, nullptr, image), "no exception");
        EXPECT_EQ(image->GetMode(), c.mode);
        EXPECT_EQ(image->GetImageSize(), c.size);
        const std::vector<uint8> file = File(c.name);
        // Starting from all 0xFF also checks the bytes below the ROM, which must read as $FF.
        std::vector<uint8> expected(0x2000, 0xFF);
        std::copy(file.begin() + 16, file.end(), expected.begin() + c.at);
        EXPECT_EQ(Buffer(*image, 0x2000), expected);
    }
}

TEST_F(CartridgeFiles, RearrangedModesMatchTheModel) {
    const struct {
        const char* name;
        int mode;
        const char* expected;
        uint32 size;
    } cases[] = {
        {"atrax59.rom", 59, "atrax59.expected", 65536},
        {"atrax54.rom", 54, "atrax54.expected", 131072},
        {"atrax80.rom", 80, "atrax80.expected", 131072},
        {"oss.rom", 25, "oss25.expected", 16384},
        {"oss.rom", 55, "oss55.expected", 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kqrefptr<IQVCartridgeImage> image;
        QVCartLoadContext context;
        // A raw file names no mapper, so the mode has to be forced; by size alone 65536 bytes
        // would load as mode 4. The same oss.rom is used with modes 25 and 55, each with its own
        // expected layout.
        context.mMode = c.mode;
        ASSERT_EQ(Load(c.name, &context, image), "no exception");
        EXPECT_EQ(image->GetMode(), c.mode);
        EXPECT_EQ(image->GetImageSize(), c.size);
        const std::vector<uint8> expected = File(c.expected);
        EXPECT_EQ(Buffer(*image, expected.size()), expected);
    }
}

// A stream that only claims a length, for the size limits.
class LengthOnlyStream final : public IKQRandomAccessStream {
public:
    explicit LengthOnlyStream(sint64 length) : mLength(length) {}
    const wchar_t* GetNameForError() override { return L"length only"; }
    sint64 Pos() override { return 0; }
    // Throws so that a loader which touched the data before checking the length would report
    // "read" in place of the size message.
    void Read(void*, sint32) override { throw KQException("read"); }
    sint32 ReadData(void*, sint32) override { return 0; }
    void Write(const void*, sint32) override {}
    sint64 Length() override { return mLength; }
    void Seek(sint64) override {}

private:
    sint64 mLength;
};

TEST_F(CartridgeFiles, SizesChecksumsAndMappersThatDoNotFit) {
    kqrefptr<IQVCartridgeImage> image;
    // No plain cartridge has one of these lengths. The file wrong.car joins them because its
    // failed checksum turns it into 8208 raw bytes, header included.
    for (const char* name : {"raw1000.rom", "raw24576.rom", "raw1048577.rom", "wrong.car"})
        EXPECT_EQ(Load(name, nullptr, image), "Unsupported cartridge size.") << name;
    EXPECT_EQ(Load("unknown.car", nullptr, image),
              "The selected cartridge cannot be loaded as it uses unsupported mapper mode 77.");
    // Past the largest cartridge (128 MiB and its header) nothing is read, by the length alone.
    for (const sint64 length : {134217745ll, 5ll << 30}) {
        // The limit is 134217728 + 16 = 134217744, so the first length is one byte over. The
        // second, 5368709120, does not fit in 32 bits and must still be printed in full.
        LengthOnlyStream big(length);
        IQVCartridgeImage* raw = nullptr;
        EXPECT_EQ(QVTestMessageOf([&] { QVLoadCartridgeImage(L"big.bin", big, nullptr, &raw); }),
                  "Unsupported cartridge size: " + std::to_string(length) +
                      " bytes, more than the 128 MiB and header of the largest cartridge.");
        // A load that throws must leave the caller's pointer as it was.
        EXPECT_EQ(raw, nullptr);
    }

    // A wrong checksum makes the whole file a raw image, header and all.
    QVCartLoadContext context;
    // With mode 1 forced, the odd size is no obstacle: the load takes what the mode needs, while
    // mImageSize reports all 8192 + 16 bytes.
    context.mMode = 1;
    ASSERT_EQ(Load("wrong.car", &context, image), "no exception");
    EXPECT_EQ(context.mImageSize, 8208u);
    EXPECT_EQ(image->GetBuffer()[0], 'C');
    // The context tells why, with both sums, for the message the user gets.
    uint32 sum = 0;
    for (uint32 i = 16; i < 8208; ++i)
        sum += image->GetBuffer()[i];
    EXPECT_TRUE(context.mbHeaderChecksumMismatch);
    // The header's sum 12345 is 0x3039, which is the $00003039 in the message below.
    EXPECT_EQ(context.mHeaderChecksum, 12345u);
    EXPECT_EQ(context.mComputedChecksum, sum);
    KQStringW expected;
    expected.sprintf(L"The cartridge \"wrong.car\" has a bad header checksum: the header gives $00003039, its ROM "
                     L"bytes add up to $%08X. The file is damaged or is no cartridge image.",
                     sum);
    // The message names just the part after the "!" of an archive path.
    EXPECT_EQ(std::wstring(QVDescribeCartridgeChecksumMismatch(L"zip:///x/a.zip!wrong.car", context).c_str()),
              std::wstring(expected.c_str()));
    // A good file through the same context leaves no mismatch behind.
    ASSERT_EQ(Load("ok.car", &context, image), "no exception");
    // The mismatch flag was set by the load before, so the loader has to clear it itself on each
    // use of the context.
    EXPECT_FALSE(context.mbHeaderChecksumMismatch);
    // Unless the checksum is to be ignored.
    context = QVCartLoadContext();
    // The header is now believed despite its sum: the mapper in it gives mode 1, and the 16 header
    // bytes are dropped, leaving 8192.
    context.mbIgnoreChecksum = true;
    ASSERT_EQ(Load("wrong.car", &context, image), "no exception");
    EXPECT_FALSE(context.mbHeaderChecksumMismatch);
    EXPECT_EQ(image->GetMode(), 1);
    EXPECT_EQ(context.mImageSize, 8192u);

    // An unknown mapper may load without a mode: the image is the ROM as it is.
    context = QVCartLoadContext();
    // The same file was refused above because of mapper 77. The flag turns that error into an
    // image without a mode, which the caller has to recognise by kQVCartridgeMode_None.
    context.mbAllowUnsupportedMapper = true;
    ASSERT_EQ(Load("unknown.car", &context, image), "no exception");
    EXPECT_EQ(image->GetMode(), kQVCartridgeMode_None);
    EXPECT_EQ(image->GetImageSize(), 8192u);

    // A forced mode takes the bytes it needs; one outside 1-106 is no mode at all and the
    // size decides, as without one.
    context = QVCartLoadContext();
    // A 24576-byte file fits no mode by size, but mode 2 uses the first 16384 bytes.
    context.mMode = 2;
    ASSERT_EQ(Load("raw24576.rom", &context, image), "no exception");
    EXPECT_EQ(image->GetImageSize(), 16384u);
    // Covers both edges, 0 and 107, and values far outside. The first load shows that the mode is
    // not used to force a fit, the second that size detection still works with the same context.
    for (sint32 mode : {0, -1, 107, 1000}) {
        context = QVCartLoadContext();
        context.mMode = mode;
        EXPECT_EQ(Load("raw24576.rom", &context, image), "Unsupported cartridge size.") << mode;
        ASSERT_EQ(Load("raw8192.rom", &context, image), "no exception");
        EXPECT_EQ(image->GetMode(), 1);
        EXPECT_EQ(image->GetImageSize(), 8192u);
    }
}

TEST_F(CartridgeFiles, RawImagesCanBeCapturedForModeSelection) {
    kqfastvector<uint8> buffer;
    QVCartLoadContext context;
    // The request and the buffer go together: the loader fills the caller's buffer in place of
    // building an image, so that a mode can be chosen from the bytes.
    context.mbCaptureForMapperSelection = true;
    context.mpCaptureBuffer = &buffer;
    kqrefptr<IQVCartridgeImage> image;
    // Starts as true so that the false checked below must have come from the load itself.
    bool loaded = true;
    ASSERT_EQ(Load("raw24576.rom", &context, image, &loaded), "no exception");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(image, nullptr);
    // No image and no exception: this field is how the caller learns that a mode has to be chosen.
    EXPECT_EQ(context.mMapperSelectionRequired, 1u);
    EXPECT_EQ(context.mImageSize, 24576u);
    EXPECT_EQ(std::vector<uint8>(buffer.begin(), buffer.end()), File("raw24576.rom"));
    EXPECT_EQ(QVTestSha(context.mCapturedSHA256), mManifest["raw24576.rom"][1]);

    // Up to 1 MiB and 8 KiB is captured; beyond, only the request is reported.
    QVCartLoadContext big;
    // The limit is 1048576 + 8192 = 1056768 bytes, so the second file is one byte over. The first
    // has a size that an ordinary load refuses, yet capturing it raises no error.
    big.mbCaptureForMapperSelection = true;
    big.mpCaptureBuffer = &buffer;
    ASSERT_EQ(Load("raw1048577.rom", &big, image, &loaded), "no exception");
    EXPECT_EQ(buffer.size(), 1048577u);
    // Clears what the previous capture left, so that an empty buffer and an unset hash below show
    // that this load wrote neither.
    buffer.clear();
    big.mCapturedSHA256.reset();
    ASSERT_EQ(Load("raw1056769.rom", &big, image, &loaded), "no exception");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(big.mMapperSelectionRequired, 1u);
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(big.mCapturedSHA256);

    // ".CAR" files load as usual.
    ASSERT_EQ(Load("ok.car", &context, image, &loaded), "no exception");
    // The capture request is still set in this context, but the header already settles the mode.
    // The field must fall from 1 back to 0.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(context.mMapperSelectionRequired, 0u);
}

TEST_F(CartridgeFiles, SavesWithAndWithoutHeader) {
    kqrefptr<IQVCartridgeImage> image;
    for (const char* name : {"ok.car", "2k.car", "4k.car", "4kright.car", "zero.car"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Load(name, nullptr, image), "no exception");
        // Marking the image as changed discards the stored file CRC, since the bytes may no longer
        // match the file it was taken from. A completed save clears the mark.
        image->SetDirty();
        EXPECT_FALSE(image->GetImageFileCRC());
        QVSaveCartridgeImage(image, QVTestW(Path("saved.car")).c_str(), true);
        EXPECT_FALSE(image->IsDirty());
        std::vector<uint8> expected = File(name);
        // The checksum is always written.
        if (!strcmp(name, "zero.car")) {
            // Bytes 8 to 11 of the header hold the sum of the ROM bytes, highest byte first. The
            // fixture's own four bytes are replaced here by what a save writes.
            uint32 sum = 0;
            for (size_t i = 16; i < expected.size(); ++i)
                sum += expected[i];
            expected[8] = (uint8)(sum >> 24);
            expected[9] = (uint8)(sum >> 16);
            expected[10] = (uint8)(sum >> 8);
            expected[11] = (uint8)sum;
        }
        EXPECT_EQ(File("saved.car"), expected);
        QVSaveCartridgeImage(image, QVTestW(Path("saved.rom")).c_str(), false);
        // Without the header, the file is the ROM alone. For 2k.car that is 2048 bytes, not the 8
        // KiB window the buffer holds.
        EXPECT_EQ(File("saved.rom"), std::vector<uint8>(expected.begin() + 16, expected.end()));
    }

    // Mapper 53 reads as mode 41, which is written as mapper 21.
    ASSERT_EQ(Load("mapper53.car", nullptr, image), "no exception");
    QVSaveCartridgeImage(image, QVTestW(Path("saved.car")).c_str(), true);
    // Byte 7 is the low byte of the header's mapper number. Two mappers read as this mode, so
    // saving a loaded file need not give back the same header.
    EXPECT_EQ(File("saved.car")[7], 21);

    // Blank images: modes without a mapper number save only raw; the small plain ROMs (69-71)
    // are made in their 8 KiB window, as a load makes them, and save their own bytes.
    for (int mode : {23, 63, 72, 69, 70, 71}) {
        SCOPED_TRACE(mode);
        IQVCartridgeImage* raw = nullptr;
        QVCreateCartridgeImage((QVCartridgeMode)mode, &raw);
        kqrefptr<IQVCartridgeImage> blank(raw);
        raw->Release();
        // For mode 23 this is 0, so its raw file must be empty and the check of its bytes holds
        // over nothing.
        const uint32 size = QVGetImageSizeForCartridgeType((QVCartridgeMode)mode);
        EXPECT_EQ(blank->GetImageSize(), size);
        // Removes the file of an earlier round; otherwise the check that a refused save leaves no
        // file could find that one.
        fs::remove(Path("none.car"));
        if (mode != 23 && mode != 63 && mode != 72) {
            EXPECT_TRUE(std::all_of(blank->GetBuffer(), blank->GetBuffer() + 0x2000, [](uint8 b) { return b == 0xFF; }));
            QVSaveCartridgeImage(blank, QVTestW(Path("none.car")).c_str(), true);
            const std::vector<uint8> car = File("none.car");
            ASSERT_EQ(car.size(), 16 + size);
            EXPECT_EQ(car[7], mode - 12);  // mappers 57-59
            // For mode 69 the sum is 2048 * 255 = 522240, or 0x07F800, so bytes 9 to 11 are 07, F8
            // and 00. The sums here fit in three bytes, which is why byte 8 is left out.
            EXPECT_EQ(((uint32)car[9] << 16 | (uint32)car[10] << 8 | car[11]), size * 0xFF);
        } else {
            EXPECT_EQ(QVTestMessageOf([&] { QVSaveCartridgeImage(blank, QVTestW(Path("none.car")).c_str(), true); }),
                      "This cartridge type is not supported in the .CAR file format and must be saved as a raw image.");
            // A refused save must not leave an empty or partial file behind.
            EXPECT_FALSE(fs::exists(Path("none.car")));
        }
        QVSaveCartridgeImage(blank, QVTestW(Path("none.rom")).c_str(), false);
        const std::vector<uint8> saved = File("none.rom");
        EXPECT_EQ(saved.size(), size);
        EXPECT_TRUE(std::all_of(saved.begin(), saved.end(), [](uint8 b) { return b == 0xFF; }));
    }
}

// The save replaces the file only when it is complete: a full disk (a file-size limit in a
// child process) leaves the old file byte for byte.
TEST_F(CartridgeFiles, AFailingSaveLeavesTheOldFile) {
    // Read before the failing save, as the reference for the comparison at the end.
    const std::vector<uint8> before = File("raw131072.rom");
    kqrefptr<IQVCartridgeImage> image;
    // The first function prepares the image and the second is the save under test. A 1 MiB image
    // is saved over a 128 KiB file, so writing straight into the target would have damaged it.
    EXPECT_EQ(QVTestSaveOnAFullDisk(
                  [&] {
                      IQVCartridgeImage* raw = nullptr;
                      QVLoadCartridgeImage(QVTestW(Path("raw1048576.rom")).c_str(), &raw);
                      image = raw;
                      raw->Release();
                  },
                  [&] { QVSaveCartridgeImage(image, QVTestW(Path("raw131072.rom")).c_str(), true); }),
              "File too large");
    EXPECT_EQ(File("raw131072.rom"), before);
}

TEST(CartridgeTables, MappersModesAndSizes) {
    EXPECT_EQ(QVGetCartridgeModeForMapper(0), kQVCartridgeMode_None);
    EXPECT_EQ(QVGetCartridgeModeForMapper(53), 41);
    EXPECT_EQ(QVGetCartridgeModeForMapper(21), 41);
    EXPECT_EQ(QVGetCartridgeModeForMapper(77), kQVCartridgeMode_None);
    EXPECT_EQ(QVGetCartridgeModeForMapper(160), 94);
    EXPECT_EQ(QVGetCartridgeModeForMapper(161), kQVCartridgeMode_None);
    EXPECT_EQ(QVGetCartridgeModeForMapper(-3), kQVCartridgeMode_None);
    // Mode 41 has two mappers, 21 and 53, and saves as 21.
    EXPECT_EQ(QVGetCartridgeMapperForMode((QVCartridgeMode)41, 8192), 21);
    // Modes 13 and 78 are in this list because they have no fixed mapper: they get one from the
    // configuration variables tested further down.
    for (int mode : {0, 13, 23, 63, 72, 78, 107, -1})
        EXPECT_EQ(QVGetCartridgeMapperForMode((QVCartridgeMode)mode, 0), 0) << mode;

    // Every mapper that has a mode is what that mode saves as, but for mode 41's second.
    int mapped = 0;
    for (int mapper = 1; mapper <= 160; ++mapper) {
        const QVCartridgeMode mode = QVGetCartridgeModeForMapper(mapper);
        if (!mode)
            continue;
        ++mapped;
        // Going from mapper to mode and back must return the same number; otherwise a loaded .car
        // file would be saved under a different mapper. Each mapped mode must also have a size, or
        // its image could not be sized.
        EXPECT_EQ(QVGetCartridgeMapperForMode(mode, 0), mapper == 53 ? 21 : mapper) << mapper;
        EXPECT_NE(QVGetImageSizeForCartridgeType(mode), 0u) << mode;
    }
    // Fixes the number of mapped entries, because the loop skips mappers without a mode and would
    // not notice one that went missing.
    EXPECT_EQ(mapped, 102);

    // The configurable numbers come before the table.
    g_QVCVCartTypeBB5200Alt = 7;
    // Mapper 7 belongs to mode 34 in the table, and the setting takes it over while it is
    // non-zero. The variables are global, so each is put back to 0; the checks are EXPECT, which
    // carry on after a failure, so the reset is still reached.
    EXPECT_EQ(QVGetCartridgeModeForMapper(7), 78);
    EXPECT_EQ(QVGetCartridgeMapperForMode((QVCartridgeMode)78, 0), 7);
    g_QVCVCartTypeBB5200Alt = 0;
    EXPECT_EQ(QVGetCartridgeModeForMapper(7), 34);
    g_QVCVCartTypeMaxFlash128KMyIDE = 150;
    EXPECT_EQ(QVGetCartridgeModeForMapper(150), 13);
    EXPECT_EQ(QVGetCartridgeMapperForMode((QVCartridgeMode)13, 0), 150);
    g_QVCVCartTypeMaxFlash128KMyIDE = 0;

    EXPECT_EQ(QVGetImageSizeForCartridgeType((QVCartridgeMode)36), 8448u);
    // This is 134217728 bytes, the same 128 MiB that the load limit allows before the header.
    EXPECT_EQ(QVGetImageSizeForCartridgeType((QVCartridgeMode)76), 128u << 20);
    EXPECT_EQ(QVGetImageSizeForCartridgeType((QVCartridgeMode)23), 0u);
    EXPECT_EQ(QVGetImageSizeForCartridgeType((QVCartridgeMode)107), 0u);
    // Counts past the last mode, 106, so that a number without a mode counted by mistake would
    // change the total.
    int count5200 = 0;
    for (int mode = 0; mode <= 110; ++mode)
        count5200 += QVIsCartridge5200Mode((QVCartridgeMode)mode);
    EXPECT_EQ(count5200, 11);
    EXPECT_TRUE(QVIsCartridge5200Mode((QVCartridgeMode)78));
    EXPECT_FALSE(QVIsCartridge5200Mode((QVCartridgeMode)1));
}

TEST(BlobImage, HoldsTheBytesWithinTheLimits) {
    const uint8 data[5] = {1, 2, 3, 4, 5};
    KQMemoryStream stream(data, 5);
    IQVBlobImage* raw = nullptr;
    QVLoadBlobImage(kQVImageType_Program, stream, &raw);
    // The smart pointer holds its own reference, so the creator's can be released while blob stays
    // usable. That also frees raw for the next creation below.
    kqrefptr<IQVBlobImage> blob(raw);
    raw->Release();
    EXPECT_EQ(blob->GetImageType(), kQVImageType_Program);
    EXPECT_EQ(blob->GetSize(), 5u);
    EXPECT_EQ(memcmp(blob->GetBuffer(), data, 5), 0);
    // A blob offers the SHA-256 of its bytes but no CRC, so callers must expect the CRC to be
    // unset.
    EXPECT_FALSE(blob->GetImageFileCRC());
    EXPECT_EQ(*blob->GetImageFileSHA256(), QVComputeChecksumSHA256(data, 5));
    EXPECT_EQ(blob->AsInterface(IQVBlobImage::kTypeID), blob.get());
    EXPECT_EQ(blob->AsInterface(IQVCartridgeImage::kTypeID), nullptr);

    QVCreateBlobImage(kQVImageType_SAP, data, 3, &raw);
    EXPECT_EQ(raw->GetSize(), 3u);
    EXPECT_EQ(*raw->GetImageFileSHA256(), QVComputeChecksumSHA256(data, 3));
    raw->Release();

    // The first four lengths are one byte over their limits: 1048576 + 1 for SAP and 67108864 + 1
    // for the others. The last needs 47 bits and must be printed without being cut to 32. Program,
    // VGM and BASIC images share one wording.
    const struct {
        QVImageType type;
        sint64 length;
        const char* message;
    } cases[] = {
        {kQVImageType_SAP, 1048577, "SAP module too large: 1048577 bytes, more than the 1 MiB a SAP module may hold"},
        {kQVImageType_SaveState, 67108865,
         "Save state too large: 67108865 bytes, more than the 64 MiB a save state may hold"},
        {kQVImageType_Program, 67108865,
         "Executable too large: 67108865 bytes, more than the 64 MiB an executable may hold"},
        {kQVImageType_VGM, 67108865, "Executable too large: 67108865 bytes, more than the 64 MiB an executable may hold"},
        {kQVImageType_BasicProgram, 0x7FFFFFFFFFFF,
         "Executable too large: 140737488355327 bytes, more than the 64 MiB an executable may hold"},
    };
    for (const auto& c : cases) {
        // The stream has no data to give, so the expected message can come just from the length
        // check.
        LengthOnlyStream big(c.length);
        EXPECT_EQ(QVTestMessageOf([&] { QVLoadBlobImage(c.type, big, &raw); }), c.message);
    }
}

}  // namespace cartridge_test
