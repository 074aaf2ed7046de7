// The temporary write filter over a Python-made base image (tests/devices/storage/basedisk.py):
// writes stay in memory and the image is unchanged; slots, chunks and the blurb; the save-state
// record through the JSON document and its size check.
#include "support/savestatedoc.h"
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "testharddisk.h"

#include <base/exception.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>
#include <core/devicedefinitions.h>
#include <core/serialization.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/tempwritefilter.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tempwritefilter_test {

using Bytes = std::vector<uint8>;

// The record as a save-state package, and the members' names and sizes.
Bytes SavePackage(IQVSerializable& root) {
    KQMemoryBufferStream out;
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
    s->Serialize(*zip, root);
    zip->Finalize();
    return Bytes(out.GetData(), out.GetData() + out.Length());
}

template<class T>
kqrefptr<T> LoadPackage(const Bytes& package, std::vector<std::pair<std::string, uint64>>* members = nullptr) {
    KQMemoryStream in(package.data(), (uint32)package.size());
    KQZipArchive zip;
    zip.Init(&in);
    if (members) {
        for (int i = 0; i < zip.GetFileCount(); ++i)
            members->emplace_back(zip.GetFileInfo(i).mRawFileName.c_str(), zip.GetFileInfo(i).mUncompressedSize);
    }
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    d->Deserialize(zip, &root, nullptr);
    kqrefptr<T> r(static_cast<T*>(root));
    if (root)
        root->Release();
    return r;
}

Bytes Pattern(uint32 seed) {
    Bytes v(512);
    for (size_t i = 0; i < 512; ++i)
        v[i] = (uint8)(seed * 31 + i * 7);
    return v;
}

class TempWriteFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mPath = mDir / "base.img";
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/basedisk.py " + mPath +
                                       " 200 2>&1",
                                   &out),
                  0)
            << out;
        mImage = QVTestReadFile(mPath);
        ASSERT_EQ(mImage.size(), 200u * 512);
        mBase = QVTestMakeHardDisk(mPath, 0, false);
        ASSERT_TRUE(mBase);
        Bus()->AddChildDevice(mBase.get());
        ASSERT_EQ(mFilter.GetSectorCount(), 200u);
    }
    void TearDown() override { mFilter.Shutdown(); }

    IQVDeviceBus* Bus() {
        return static_cast<IQVDeviceParent*>(mFilter.AsInterface(kQVDeviceIID_Parent))->GetDeviceBusById(0);
    }
    Bytes Read(uint32 lba, uint32 count = 1) {
        Bytes v(count * 512);
        mFilter.ReadSectors(v.data(), lba, count);
        return v;
    }
    Bytes Image(uint32 lba, uint32 count = 1) const {
        return Bytes(mImage.begin() + lba * 512, mImage.begin() + (lba + count) * 512);
    }
    std::wstring Blurb() {
        KQStringW s;
        mFilter.GetSettingsBlurb(s);
        return std::wstring(s.c_str());
    }

    QVTestTempDir mDir{"qvwritefilter"};
    std::string mPath;
    Bytes mImage;
    kqrefptr<IQVDevice> mBase;
    QVBlockDeviceTemporaryWriteFilter mFilter;
};

TEST_F(TempWriteFilterTest, WritesStayInMemory) {
    EXPECT_EQ(Read(10), Image(10));
    EXPECT_FALSE(mFilter.IsReadOnly());
    const Bytes data = Pattern(10);
    mFilter.WriteSectors(data.data(), 10, 1);
    EXPECT_EQ(Read(10), data);
    EXPECT_EQ(QVTestReadFile(mPath), mImage) << "the base image is unchanged";

    // Several sectors at once, modified and not.
    Bytes two = Pattern(40);
    const Bytes p41 = Pattern(41);
    two.insert(two.end(), p41.begin(), p41.end());
    mFilter.WriteSectors(two.data(), 40, 2);
    Bytes expected = Image(39);
    expected.insert(expected.end(), two.begin(), two.end());
    const Bytes tail = Image(42);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(Read(39, 4), expected);
    EXPECT_EQ(QVTestReadFile(mPath), mImage);

    // Without the base disk the written sectors stay; the others read as zeros.
    Bus()->RemoveChildDevice(mBase.get());
    EXPECT_EQ(Read(10), data);
    EXPECT_EQ(Read(11), Bytes(512, 0));
    EXPECT_EQ(mFilter.GetSectorCount(), 0u);
    EXPECT_EQ(mFilter.GetSerialNumber(), 0u);
}

TEST_F(TempWriteFilterTest, SlotsChunksAndBlurb) {
    EXPECT_EQ(Blurb(), L"0 dirty sectors");
    for (uint32 i = 0; i < 64; ++i)
        mFilter.WriteSectors(Pattern(i).data(), 100 + i, 1);
    EXPECT_EQ(mFilter.GetChunkCount(), 1u);
    EXPECT_EQ(mFilter.GetSlotCount(), 64u);
    mFilter.WriteSectors(Pattern(5).data(), 100, 1);
    EXPECT_EQ(mFilter.GetSlotCount(), 64u) << "a sector keeps its slot";
    EXPECT_EQ(mFilter.GetChunkCount(), 1u);
    mFilter.WriteSectors(Pattern(99).data(), 7, 1);
    EXPECT_EQ(mFilter.GetChunkCount(), 2u) << "the 65th sector";
    EXPECT_EQ(Blurb(), L"65 dirty sectors");
    for (uint32 i = 1; i < 64; ++i)
        EXPECT_EQ(Read(100 + i), Pattern(i)) << i;
    EXPECT_EQ(Read(100), Pattern(5));
    EXPECT_EQ(Read(7), Pattern(99));

    mFilter.Clear();
    EXPECT_EQ(mFilter.GetChunkCount(), 0u);
    mFilter.WriteSectors(Pattern(1).data(), 3, 1);
    mFilter.WriteSectors(Pattern(2).data(), 3, 1);
    EXPECT_EQ(Blurb(), L"1 dirty sector");
    EXPECT_EQ(Read(3), Pattern(2));
}

TEST_F(TempWriteFilterTest, SaveStateRoundTrip) {
    const uint32 lbas[] = {10, 0, 199};
    for (uint32 lba : lbas)
        mFilter.WriteSectors(Pattern(lba + 1).data(), lba, 1);
    QVSnapshotContext context;
    const kqrefptr<IQVObjectState> state = mFilter.SaveState(context);
    const QVSaveStateTempWriteFilter* record = QVCastObjectState<QVSaveStateTempWriteFilter>(state.get());
    ASSERT_TRUE(record && record->mpModifiedBlockStore);
    EXPECT_EQ(record->mpModifiedBlockStore->GetReadBuffer().size(), 1536u);
    EXPECT_STREQ(record->mpModifiedBlockStore->GetDirectPackagingPath(), L"modifiedblocks.bin");
    ASSERT_EQ(record->mModifiedBlockLBAs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const uint32 lba = record->mModifiedBlockLBAs[i];
        const Bytes bytes(record->mpModifiedBlockStore->GetReadBuffer().begin() + i * 512,
                          record->mpModifiedBlockStore->GetReadBuffer().begin() + (i + 1) * 512);
        EXPECT_EQ(bytes, Pattern(lba + 1)) << "buffer and list agree at " << i;
    }

    // Through a package and into a fresh filter over the same image.
    std::vector<std::pair<std::string, uint64>> members;
    const kqrefptr<QVSaveStateTempWriteFilter> back =
        LoadPackage<QVSaveStateTempWriteFilter>(SavePackage(*const_cast<IQVObjectState*>(state.get())), &members);
    ASSERT_TRUE(back);
    EXPECT_NE(std::find(members.begin(), members.end(), std::pair<std::string, uint64>("modifiedblocks.bin", 1536)),
              members.end());
    QVBlockDeviceTemporaryWriteFilter other;
    static_cast<IQVDeviceParent*>(other.AsInterface(kQVDeviceIID_Parent))->GetDeviceBusById(0)->AddChildDevice(mBase.get());
    other.LoadState(back.get(), context);
    EXPECT_EQ(other.GetModifiedCount(), 3u);
    for (uint32 lba = 0; lba < 200; ++lba) {
        Bytes v(512);
        other.ReadSectors(v.data(), lba, 1);
        const bool modified = lba == 0 || lba == 10 || lba == 199;
        ASSERT_EQ(v, modified ? Pattern(lba + 1) : Image(lba)) << lba;
    }
    other.Shutdown();
    EXPECT_EQ(QVTestReadFile(mPath), mImage);

    // Loading without a record clears the set; writes start again at slot 0.
    mFilter.LoadState(nullptr, context);
    EXPECT_EQ(mFilter.GetModifiedCount(), 0u);
    EXPECT_EQ(mFilter.GetChunkCount(), 0u);
    EXPECT_EQ(Read(10), Image(10));
    mFilter.WriteSectors(Pattern(3).data(), 50, 1);
    EXPECT_EQ(mFilter.GetSlotCount(), 1u);
}

TEST(TempWriteFilterRecord, SizeCheck) {
    auto make = [](size_t bytes, std::initializer_list<uint32> lbas, bool buffer = true) {
        kqrefptr<QVSaveStateTempWriteFilter> r(new QVSaveStateTempWriteFilter);
        if (buffer) {
            r->mpModifiedBlockStore = new QVSaveStateMemoryBuffer;
            r->mpModifiedBlockStore->GetWriteBuffer().resize(bytes, 0x11);
        }
        r->mModifiedBlockLBAs = lbas;
        return r;
    };
    EXPECT_THROW(make(1000, {1, 2})->PostDeserialize(), QVInvalidSaveStateException);
    EXPECT_THROW(make(0, {1}, false)->PostDeserialize(), QVInvalidSaveStateException);
    EXPECT_NO_THROW(make(1024, {1, 2})->PostDeserialize());
    EXPECT_NO_THROW(make(0, {}, false)->PostDeserialize());

    // The reader refuses the bad record, with its bytes packaged or without them.
    kqrefptr<QVSaveStateTempWriteFilter> bad = make(1000, {1, 2});
    bad->mpModifiedBlockStore->mpDirectPackagingPath = L"modifiedblocks.bin";
    EXPECT_THROW(LoadPackage<QVSaveStateTempWriteFilter>(SavePackage(*bad)), QVInvalidSaveStateException);
    const std::string doc = QVTestSaveDocument(*make(0, {4}, false));
    EXPECT_THROW(QVTestReadDocument<QVSaveStateTempWriteFilter>(doc), QVInvalidSaveStateException);

    // A record of another kind.
    QVBlockDeviceTemporaryWriteFilter filter;
    QVSnapshotContext context;
    kqrefptr<QVSaveStateMemoryBuffer> wrong(new QVSaveStateMemoryBuffer);
    EXPECT_THROW(filter.LoadState(wrong.get(), context), QVSerializationCastException);
}

TEST(TempWriteFilterRecord, DefinitionAndFactory) {
    QVBindStorageDeviceFactories();
    const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition("hdtempwritefilter");
    ASSERT_TRUE(def && def->mpFactory);
    EXPECT_STREQ(def->mpName, L"Temporary write filter");
    IQVDevice* device = nullptr;
    ASSERT_TRUE(def->mpFactory(QVPropertySet(), &device));
    EXPECT_NE(device->AsInterface(IQVBlockDevice::kTypeID), nullptr);
    EXPECT_NE(device->AsInterface(IQVDeviceSnapshot::kTypeID), nullptr);
    auto* parent = static_cast<IQVDeviceParent*>(device->AsInterface(kQVDeviceIID_Parent));
    ASSERT_TRUE(parent);
    EXPECT_STREQ(parent->GetDeviceBusById(0)->GetBusTag(), "source");
    EXPECT_STREQ(parent->GetDeviceBusById(0)->GetBusName(), L"Read-only base disk");
    EXPECT_FALSE(device->IsSaveStateAgnostic());
    device->Release();
}

}  // namespace tempwritefilter_test
