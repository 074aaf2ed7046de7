/*
 * Feeds byte buffers to the type detector and fixture files to the automatic loader, then checks
 * what comes back: the kind, the path, the write-back flag and the text of an exception. The
 * detection table needs no files. The loading tests share one helper that reads a fixture into
 * memory and gathers every output of a load in one record. A load context carries the requested
 * kind in and the found kind out, so a context used twice must be set again between loads. The
 * tape loader and the save-state reader sit in global slots, which the tests fill and must empty
 * again.
 */
#include <media/blobimage.h>
#include <media/cart/cartridgeimage.h>
#include <media/disk/diskimage.h>
#include <media/imageload.h>

#include <base/stream.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <core/savestatefile.h>
#include <core/savestateinfo.h>
#include <core/savestatepackage.h>
#include <core/savestatereader.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include "mediatesthelpers.h"

#include <cstring>

namespace imageload_test {

// Takes the bytes by value, so a case can pass a braced list, and the stream reads this copy for
// as long as the call lasts.
QVImageType Detect(const wchar_t* name, std::vector<uint8> bytes) {
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    const QVImageType type = QVDetectImageType(name, stream);
    // Detection has to leave the stream at its start, because the loader chosen afterwards reads
    // the same stream from the first byte. A case that decides by name alone must not move it
    // either.
    EXPECT_EQ(stream.Pos(), 0);
    return type;
}

// The characters of the literal (zeros included) in a buffer of `size` bytes.
template<size_t N>
std::vector<uint8> Bytes(const char (&text)[N], size_t size = 16) {
    // The rest of the buffer stays zero, and N - 1 drops the literal's own terminator.
    // "RIFF\0\0\0\0WAVE" has 12 characters: with size 16 all are copied and four zeros follow,
    // while with size 11 the final E is cut off and the header no longer counts as a tape.
    std::vector<uint8> b(size);
    memcpy(b.data(), text, std::min(N - 1, size));
    return b;
}

// Everything one load gives back. The fields start at the values of a load that wrote nothing, so
// after an exception or a declined load a test can still check that they are untouched.
struct Loaded {
    std::string message;  // "no exception" on success
    bool result = false;
    kqrefptr<IQVImage> image;
    KQStringW path;
    bool canUpdate = false;
};
TEST(ImageDetection, ByNameAndFirstBytes) {
    // 128 zero bytes match none of the signatures, so a case that uses them is settled by its name
    // or not at all.
    const std::vector<uint8> zeros(128);
    const struct {
        const wchar_t* name;
        std::vector<uint8> bytes;
        QVImageType type;
    } cases[] = {
        // Decided by the name alone, before reading (even five bytes).
        {L"a.bin", {1, 2, 3, 4, 5}, kQVImageType_Cartridge},
        {L"a.ROM", {}, kQVImageType_Cartridge},
        {L"a.a52", {}, kQVImageType_Cartridge},
        {L"a.xfd", zeros, kQVImageType_Disk},
        {L"a.arc", {}, kQVImageType_Disk},
        {L"a.zip", zeros, kQVImageType_Zip},
        {L"a.gz", {}, kQVImageType_GZip},
        {L"a.atz", {}, kQVImageType_GZip},
        {L"dir.zip/a.xex", {1, 2, 3, 4, 5}, kQVImageType_None},  // the file name's extension counts
        // Fewer than six bytes read: nothing.
        {L"a.xex", {0xFF, 0xFF, 0, 0x20, 0}, kQVImageType_None},
        {L"a.dat", zeros, kQVImageType_None},
        {nullptr, zeros, kQVImageType_None},
        // By content.
        {L"a.dat", {0x1F, 0x8B, 8, 0, 0, 0}, kQVImageType_GZip},
        {L"a.dat", Bytes("PK\x03\x04"), kQVImageType_Zip},
        {L"a.dat", {0xFF, 0xFF, 0, 0, 0, 0}, kQVImageType_Program},
        {L"a.dat", Bytes("AT8X"), kQVImageType_Disk},
        {L"a.dat", Bytes("\x01\x02P2"), kQVImageType_Disk},
        {L"a.dat", Bytes("\x01\x02P3"), kQVImageType_Disk},
        {L"a.dat", {0x96, 0x02, 0, 0, 0, 0}, kQVImageType_Disk},
        {L"a.dat", Bytes("RIFF\0\0\0\0WAVE"), kQVImageType_Tape},
        {L"a.dat", Bytes("RIFF\0\0\0\0WAVE", 11), kQVImageType_None},
        {L"a.dat", Bytes("fLaC"), kQVImageType_Tape},
        {L"a.dat", Bytes("OggS"), kQVImageType_Tape},
        {L"a.dat", Bytes("FUJI"), kQVImageType_Tape},
        {L"a.dat", Bytes("CART"), kQVImageType_Cartridge},
        {L"a.dat", Bytes("QelSave\r\n\x1a\0\x80", 12), kQVImageType_SaveState},
        {L"a.dat", Bytes("QelSave\r\n\x1a\0\x81", 12), kQVImageType_None},
        {L"a.dat", Bytes("SAP\r\nAUTHOR \"x\""), kQVImageType_SAP},
        {L"a.SAP", Bytes("SAP\r\nNAME \"x\""), kQVImageType_SAP},
        {L"a.dat", Bytes("SAP\r\nNAME \"x\""), kQVImageType_None},
        {L"a.xex", Bytes("SAP\r\nNAME \"x\""), kQVImageType_Program},
        {L"a.dat", Bytes("Vgm "), kQVImageType_VGM},
        // Then by extension.
        {L"a.xex", zeros, kQVImageType_Program},
        {L"a.OBX", zeros, kQVImageType_Program},
        {L"a.exe", zeros, kQVImageType_Program},
        {L"a.com", zeros, kQVImageType_Program},
        {L"a.bas", zeros, kQVImageType_BasicProgram},
        {L"a.atr", zeros, kQVImageType_Disk},
        {L"a.dcm", zeros, kQVImageType_Disk},
        {L"a.cas", zeros, kQVImageType_Tape},
        {L"a.wav", zeros, kQVImageType_Tape},
        {L"a.car", zeros, kQVImageType_Cartridge},
        {L"a.sap", zeros, kQVImageType_None},
        {L"a.vgm", zeros, kQVImageType_None},
        {L"a.atx", zeros, kQVImageType_None},
    };
    // The name may be null, and the label must not convert it then.
    for (const auto& c : cases)
        EXPECT_EQ(Detect(c.name, c.bytes), c.type) << (c.name ? KQTextWToU8(c.name, -1).c_str() : "(null)");

    // The lookup by extension differs from full detection: .atx is a disk here, though zeros named
    // a.atx are not identified above, and .zip is nothing here, though that name alone makes a zip
    // file above. The extension must come with its dot.
    EXPECT_EQ(QVGetImageTypeForFileExtension(L".ATX"), kQVImageType_Disk);
    EXPECT_EQ(QVGetImageTypeForFileExtension(L".vgz"), kQVImageType_VGM);
    EXPECT_EQ(QVGetImageTypeForFileExtension(L".zip"), kQVImageType_None);
    EXPECT_EQ(QVGetImageTypeForFileExtension(L"xex"), kQVImageType_None);

    // 1 stands for the data half of a pair and 2 for the audio half. The double extension is
    // compared without regard to case and needs a name before it, so ".data.cas" alone is 0, as is
    // a null name.
    EXPECT_EQ(QVDetectPairedImageType(L"tape.data.cas"), 1);
    EXPECT_EQ(QVDetectPairedImageType(L"x.DATA.CAS"), 1);
    EXPECT_EQ(QVDetectPairedImageType(L".data.cas"), 0);
    EXPECT_EQ(QVDetectPairedImageType(L"tape.audio.ogg"), 2);
    EXPECT_EQ(QVDetectPairedImageType(L".audio.ogg"), 0);
    EXPECT_EQ(QVDetectPairedImageType(L"tape.cas"), 0);
    EXPECT_EQ(QVDetectPairedImageType(nullptr), 0);
}

// Tests read the fixtures through Path() and write the small files they need beside them.
class ImageLoading : public QVMediaFixtureTest {
protected:
    ImageLoading() : QVMediaFixtureTest("qvload", "container_fixtures.py") {}

    // Loads a fixture through a stream, under its path and name.
    Loaded Load(const std::string& name, QVImageLoadContext* context = nullptr, bool withPath = true) {
        // The message is replaced by "no exception" when the loader returns, whether it loaded the
        // image or declined it; only l.result tells these two apart.
        Loaded l;
        // The file is read whole, so the loader sees only memory and knows the host file by the
        // strings it is given.
        const std::vector<uint8> data = QVTestReadFile(Path(name));
        KQMemoryStream stream(data.data(), (uint32)data.size());
        const KQStringW path = QVTestW(Path(name));
        l.message = QVTestMessageOf([&] {
            IQVImage* image = nullptr;
            // Without a path the first argument is null, but the name is still passed, so
            // detection by extension goes on working. With a path both strings are equal, which is
            // what lets a plain disk be written back.
            l.result = QVImageLoadAuto(withPath ? path.c_str() : nullptr, path.c_str(), stream, context, &l.path,
                                       &l.canUpdate, &image);
            // The smart pointer takes a reference of its own, and the one handed over by the
            // loader is then released. Without that release each loaded image would leak. A
            // declined load leaves the pointer null.
            l.image = image;
            if (image)
                image->Release();
        });
        return l;
    }
};

TEST_F(ImageLoading, PlainFilesGoToTheirLoaders) {
    // A fresh context requests no kind, so the loader detects it and writes the result into
    // mLoadType.
    QVImageLoadContext context;
    Loaded l = Load("plain.atr", &context);
    // A failed load leaves l.image null, so the test has to stop here before it is dereferenced.
    ASSERT_EQ(l.message, "no exception");
    EXPECT_TRUE(l.result);
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Disk);
    EXPECT_EQ(context.mLoadType, kQVImageType_Disk);
    EXPECT_TRUE(l.canUpdate);
    EXPECT_EQ(l.path, QVTestW(Path("plain.atr")));
    auto* disk = static_cast<IQVDiskImage*>(l.image->AsInterface(IQVDiskImage::kTypeID));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->GetImageFormat(), kQVDiskImageFormat_ATR);
    EXPECT_TRUE(disk->IsUpdatable());

    // A requested kind overrides detection.
    context.mLoadType = kQVImageType_Program;
    // The disk's bytes are now taken as a program: the blob loader keeps them as they are and does
    // not look for a disk in them.
    l = Load("plain.atr", &context);
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Program);
    EXPECT_EQ(static_cast<IQVBlobImage*>(l.image->AsInterface(IQVBlobImage::kTypeID))->GetSize(), 92176u);

    // What nothing identifies.
    QVTestWriteFile(Path("zeros.dat"), std::vector<uint8>(128));
    // Neither the .dat extension nor the zeros say anything. The message names the file by its
    // path, so the second load, which passes only the name, gets the shorter text.
    l = Load("zeros.dat");
    EXPECT_EQ(l.message, "Unable to identify type of file: " + Path("zeros.dat") + ".");
    EXPECT_FALSE(l.canUpdate);
    l = Load("zeros.dat", nullptr, false);
    EXPECT_EQ(l.message, "Unable to identify type of file.");
    QVTestWriteFile(Path("zeros.xfd"), std::vector<uint8>(128));
    // The same 128 zeros load once the extension is .xfd, which decides by itself.
    EXPECT_EQ(Load("zeros.xfd").message, "no exception");

    // A declined cartridge load returns false with nothing written.
    QVTestWriteFile(Path("odd.rom"), std::vector<uint8>(24576, 0x55));
    QVCartLoadContext cart;
    // With this flag a cartridge whose mapper cannot be told from its bytes is not an error: the
    // load returns false and reports through the cartridge context that a mapper must be picked.
    cart.mbCaptureForMapperSelection = true;
    QVImageLoadContext withCart;
    withCart.mpCartLoadContext = &cart;
    l = Load("odd.rom", &withCart);
    ASSERT_EQ(l.message, "no exception");
    EXPECT_FALSE(l.result);
    EXPECT_EQ(l.image, nullptr);
    EXPECT_FALSE(l.canUpdate);
    EXPECT_TRUE(l.path.empty());
    EXPECT_EQ(cart.mMapperSelectionRequired, 1u);

    // Tapes go through the cassette code's slot, empty until it is filled.
    QVTestWriteFile(Path("tape.cas"), std::vector<uint8>(100));
    // The .cas extension identifies the zeros as a tape, so the failure comes from the empty slot
    // and not from detection.
    EXPECT_EQ(Load("tape.cas").message, "Tape images are not supported.");
    const QVCassetteLoadContext* seenOptions = nullptr;
    std::wstring seenPath;
    QVSetCassetteImageLoader([&](QVVFSFileView& view, const wchar_t* path, const QVCassetteLoadContext* options,
                                 IQVImage** image) {
        seenPath = path;
        seenOptions = options;
        IQVBlobImage* blob = nullptr;
        QVLoadBlobImage(kQVImageType_Tape, view.GetStream(), &blob);
        *image = blob;
    });
    const auto* options = reinterpret_cast<const QVCassetteLoadContext*>(&cart);
    QVImageLoadContext tapeContext;
    tapeContext.mpCassetteLoadContext = options;
    l = Load("tape.cas", &tapeContext);
    // The slot is emptied before the first assertion, because a failing ASSERT leaves the test at
    // once and would leave behind a loader with dangling references.
    QVSetCassetteImageLoader({});
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(seenOptions, options);
    EXPECT_EQ(seenPath, std::wstring(QVTestW(Path("tape.cas")).c_str()));
    EXPECT_EQ(tapeContext.mLoadType, kQVImageType_Tape);

    // From a host file, known by its path: a disk there can be written back.
    IQVImage* image = QVImageLoadFromFile(QVTestW(Path("plain.atr")).c_str(), nullptr);
    // The caller owns the returned reference and releases it by hand below.
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(static_cast<IQVDiskImage*>(image->AsInterface(IQVDiskImage::kTypeID))->IsUpdatable());
    image->Release();
}

TEST_F(ImageLoading, GzipStreamsAreUnpackedUnderAnInnerName) {
    const struct {
        const char* file;
        QVImageType type;
        const char* innerPathEnd;
    } cases[] = {
        {"game.atz", kQVImageType_Disk, "game.atz"},
        {"game.atr.gz", kQVImageType_Disk, "game.atr.gz"},
        {"data.xyz", kQVImageType_Program, "data.xyz"},  // data.dat, detected by content
        {"noname", kQVImageType_Program, "noname"},
        {"named.gz", kQVImageType_Disk, "named.gz"},  // the stored name inner.xfd decides
        {"music.vgz", kQVImageType_VGM, "music.vgz"},
        {"pack.zip.gz", kQVImageType_Program, "pack.zip.gz!game.xex"},
    };
    // None of these can be written back, since the loaded bytes exist only unpacked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QVImageLoadContext context;
        context.mLoadType = kQVImageType_Cartridge;  // cleared: the inner content is detected afresh
        Loaded l = Load(c.file, &context);
        ASSERT_EQ(l.message, "no exception");
        EXPECT_EQ(l.image->GetImageType(), c.type);
        EXPECT_EQ(context.mLoadType, c.type);
        EXPECT_FALSE(l.canUpdate);
        const std::string path = KQTextWToU8(l.path).c_str();
        EXPECT_EQ(path.rfind(strstr(c.file, ".zip") ? "zip://gz://" : "gz://", 0), 0u) << path;
        EXPECT_NE(path.find(c.innerPathEnd), std::string::npos) << path;
    }

    // The disk inside is known by an inner name that is not its path: it cannot be written back.
    Loaded l = Load("game.atz");
    auto* disk = static_cast<IQVDiskImage*>(l.image->AsInterface(IQVDiskImage::kTypeID));
    // The disk loads, but reports no file format, since there is no disk file of its own behind
    // it.
    EXPECT_EQ(disk->GetImageFormat(), kQVDiskImageFormat_None);
    EXPECT_FALSE(disk->IsUpdatable());

    // Without a path the nested load has none either.
    l = Load("game.atz", nullptr, false);
    ASSERT_EQ(l.message, "no exception");
    EXPECT_TRUE(l.path.empty());
}

TEST_F(ImageLoading, GzipContentsStopBelow64MiB) {
    // The division binds first, so the script gets the folder with its closing slash and then the
    // option. The large files are made here only, as no other test needs them.
    QVTestRunMediaScript("container_fixtures.py", mDir / "" + " --large");
    // The bound is exclusive: contents of exactly 64 MiB, 67108864 bytes, fail with the same text
    // as one byte more.
    EXPECT_EQ(Load("limit_plus1.gz").message, "Gzip stream is too large (exceeds 64MB in size).");
    EXPECT_EQ(Load("limit.gz").message, "Gzip stream is too large (exceeds 64MB in size).");
    // One byte less is unpacked; the zeros inside are no known kind.
    EXPECT_EQ(Load("limit_minus1.gz").message.rfind("Unable to identify type of file: gz://", 0), 0u);
}

TEST_F(ImageLoading, ZipArchivesLoadTheFirstKnownMember) {
    QVImageLoadContext context;
    Loaded l = Load("mixed.zip", &context);
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Program);
    EXPECT_FALSE(l.canUpdate);
    // The path leads to the member and not to the archive, with the member's folder kept.
    EXPECT_EQ(l.path, QVMakeVFSPathForZipFile(QVTestW(Path("mixed.zip")).c_str(), L"dir/game.xex"));

    // A requested kind picks the first member of that kind.
    context.mLoadType = kQVImageType_Disk;
    l = Load("mixed.zip", &context);
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Disk);
    EXPECT_EQ(context.mLoadType, kQVImageType_Disk);
    // The load before wrote its own kind into the context, so each request sets it anew. No member
    // is a cartridge, and other kinds are not taken in its place.
    context.mLoadType = kQVImageType_Cartridge;
    EXPECT_EQ(Load("mixed.zip", &context).message,
              "The zip file \"" + Path("mixed.zip") + "\" does not contain a recognized file type.");

    for (const char* name : {"nothing.zip", "empty.zip"})
        EXPECT_EQ(Load(name).message, "The zip file \"" + Path(name) + "\" does not contain a recognized file type.");
    EXPECT_EQ(Load("nothing.zip", nullptr, false).message, "The zip file does not contain a recognized file type.");

    // A gzipped disk inside: both levels are unpacked.
    l = Load("disks.zip");
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Disk);
    // Read from the inside out: the member game.atz of the zip file, then the gzip stream within
    // that member.
    EXPECT_EQ(l.path, QVMakeVFSPathForGZipFile(QVMakeVFSPathForZipFile(QVTestW(Path("disks.zip")).c_str(), L"game.atz").c_str()));

    // A member that claims more than 256 MiB is refused before it is unpacked, by its name and
    // the size it claims.
    EXPECT_EQ(Load("bigmember.zip").message, "The file \"big.atr\" in the zip file declares 314572800 bytes, more "
                                             "than the 256 MiB a zip member may hold.");
}

// Without a known member, the first archive in an archive is searched in turn, and what it
// holds is known by the path through both.
TEST_F(ImageLoading, ArchivesOfArchivesAreSearched) {
    for (const auto& [file, member] : {std::pair{"only_archive.zip", L"inner.zip"}, {"archive_beside_text.zip", L"more.zip"}}) {
        SCOPED_TRACE(file);
        Loaded l = Load(file);
        ASSERT_EQ(l.message, "no exception");
        EXPECT_EQ(l.image->GetImageType(), kQVImageType_Program);
        EXPECT_FALSE(l.canUpdate);
        // Both archive levels appear in the path, so the same program can be named again directly.
        EXPECT_EQ(l.path, QVMakeVFSPathForZipFile(QVMakeVFSPathForZipFile(QVTestW(Path(file)).c_str(), member).c_str(),
                                                  L"game.xex"));
    }
    // A requested kind is looked for inside: the second archive is not tried.
    QVImageLoadContext context;
    context.mLoadType = kQVImageType_Disk;
    const KQStringW inner = QVMakeVFSPathForZipFile(QVTestW(Path("archive_beside_text.zip")).c_str(), L"more.zip");
    // The message names the inner archive, which shows that the search went down into more.zip and
    // ended there.
    EXPECT_EQ(Load("archive_beside_text.zip", &context).message,
              "The zip file \"" + std::string(KQTextWToU8(inner).c_str()) + "\" does not contain a recognized file type.");
    EXPECT_EQ(Load("archives_too_deep.zip").message,
              "The file is nested too deeply inside zip or gzip files (more than 3 levels).");
}

TEST_F(ImageLoading, NestingStopsAtThreeContainers) {
    // The limit counts containers around the file, not the file itself: three are opened and the
    // fourth is refused.
    Loaded l = Load("nested3.gz");
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Disk);
    EXPECT_EQ(Load("nested4.gz").message, "The file is nested too deeply inside zip or gzip files (more than 3 levels).");

    // Zip and gzip levels count alike.
    l = Load("alternating3.gz");
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Disk);
    EXPECT_EQ(Load("alternating4.zip").message,
              "The file is nested too deeply inside zip or gzip files (more than 3 levels).");
}

TEST_F(ImageLoading, ZipPackagedSaveStates) {
    // A package written by the save-state writer.
    kqrefptr<QVSaveStateInfo> snapshot(new QVSaveStateInfo);
    // A value to recognise the snapshot by: it must come back below as the root object of the
    // loaded state.
    snapshot->mColdStartId = 0x1234;
    kqrefptr<QVSaveStateInfo> info(new QVSaveStateInfo);
    const std::string package = Path("state.zip");
    QVWriteSaveStateFile(QVTestW(package).c_str(), *snapshot, *info);
    // The script wraps the package just written, so it can run only after the writer.
    QVTestRunMediaScript("container_fixtures.py", mDir / "" + " --package " + package);

    QVImageLoadContext context;
    context.mLoadType = kQVImageType_SaveState2;
    // This has to come before the reader is installed, as it checks the message for an empty slot.
    EXPECT_EQ(Load("state.zip", &context).message, "Save states are not supported.");

    // Empties the reader's slot on every way out of the test, including a failed ASSERT, so that
    // later tests do not find it filled.
    struct Uninstall {
        ~Uninstall() { QVSetSaveState2Reader({}); }
    } uninstall;
    QVInitSaveStateDeserializer();

    for (const char* name : {"state.zip", "state_last.zip"}) {
        SCOPED_TRACE(name);
        // The previous load left its kind in the context; cleared, it makes the loader recognise
        // the package without being asked.
        context.mLoadType = kQVImageType_None;
        Loaded l = Load(name, &context);
        ASSERT_EQ(l.message, "no exception");
        EXPECT_EQ(context.mLoadType, kQVImageType_SaveState2);
        // Unlike other zip files, a save-state package counts as the file itself and not as a
        // container: it can be updated, and its path is that of the zip file, with no member
        // added.
        EXPECT_TRUE(l.canUpdate);
        EXPECT_EQ(l.path, QVTestW(Path(name)));
        auto* state = static_cast<IQVSaveStateImage2*>(l.image->AsInterface(IQVSaveStateImage2::kTypeID));
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(state->GetImageFileSHA256());
        auto* root = static_cast<QVSaveStateInfo*>(state->GetRoot());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->mColdStartId, 0x1234u);
    }

    // In a folder it does not count: the executable beside it loads; a save state is refused.
    Loaded l = Load("state_folder.zip");
    ASSERT_EQ(l.message, "no exception");
    EXPECT_EQ(l.image->GetImageType(), kQVImageType_Program);
    // Asking for a save state changes the failure text: empty.zip, which otherwise has no
    // recognized file type, is now said to contain no save state, as is a plain disk.
    context.mLoadType = kQVImageType_SaveState2;
    EXPECT_EQ(Load("state_folder.zip", &context).message, "The selected file does not contain a save state.");
    context.mLoadType = kQVImageType_SaveState2;
    EXPECT_EQ(Load("plain.atr", &context).message, "The selected file does not contain a save state.");
    context.mLoadType = kQVImageType_SaveState2;
    EXPECT_EQ(Load("empty.zip", &context).message, "The selected file does not contain a save state.");
}

}  // namespace imageload_test
