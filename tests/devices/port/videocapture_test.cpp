// The video generator's test picture against a float32 model (tests/devices/port/videomodel.py;
// pixels whose centre lies within 0.01 of an edge excused) and the ComputerEyes digitizer on a
// recording PIA: threshold, sync timing and the comparator bits of a capture of the generator's
// picture, checked against the same model.
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <devices/pbi/videostillimage.h>
#include <devices/port/computereyes.h>
#include <devices/port/portdevices.h>
#include <devices/port/videogenerator.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace videocapture_test {

// Returns two planes of 640 * 480 bytes: the model's grey levels, then a flag for each pixel too
// near an edge to compare. A failed run is reported with EXPECT, because ASSERT cannot be used in
// a function that returns a value, so the caller has to check the size. The file is read before
// dir goes out of scope.
std::vector<uint8> ModelPicture() {
    QVTestTempDir dir("qvvideomodel");
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/videomodel.py picture " +
                                   (dir / "picture.bin") + " 2>&1",
                               &out),
              0)
        << out;
    return QVTestReadFile(dir / "picture.bin");
}

TEST(VideoGenerator, PictureMatchesTheModel) {
    QVDeviceVideoGenerator gen;
    gen.Init();
    const std::vector<uint8> model = ModelPicture();
    ASSERT_EQ(model.size(), 2u * 640 * 480);
    int excused = 0, mismatches = 0;
    for (size_t i = 0; i < 640 * 480; ++i) {
        if (model[640 * 480 + i]) {
            ++excused;
            continue;
        }
        if (gen.GetPicture()[i] != model[i] && ++mismatches <= 5)
            ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640 << ": " << (int)gen.GetPicture()[i] << " vs "
                          << (int)model[i];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(excused, 1000);
    EXPECT_EQ(gen.GetPicture()[240 * 640 + 320], 255);
    EXPECT_EQ(gen.GetPicture()[0], 0);
}

TEST(VideoGenerator, Samples) {
    QVDeviceVideoGenerator gen;
    gen.Init();
    QVDeviceInfo info;
    gen.GetDeviceInfo(info);
    EXPECT_STREQ(info.mpDef->mpTag, "videogenerator");
    EXPECT_TRUE(gen.IsSaveStateAgnostic());
    EXPECT_NE(gen.AsInterface(IQVDeviceVideoSource::kTypeID), nullptr);

    // x = 360.55 is the middle of column 320, since (360.55 - 8) * 0.90909094 = 320.5. Rows
    // outside 0-479 give black.
    EXPECT_EQ(gen.ReadVideoSample(360.55f, 240), 0xFFFFFFu) << "the centre";
    EXPECT_EQ(gen.ReadVideoSample(360.55f, -1), 0u);
    EXPECT_EQ(gen.ReadVideoSample(360.55f, 480), 0u);
    // Between two pixel centres the level blends: find an edge of the outer triangle on row
    // 240 and check the half-way sample against its two pixels.
    const uint8* row = gen.GetPicture() + 240 * 640;
    // edge starts at 1 so that it has a left neighbour, and reaches 640 if the row has no step
    // from black to light, which the assertion catches.
    int edge = 1;
    while (edge < 640 && !(row[edge - 1] == 0 && row[edge] != 0))
        ++edge;
    ASSERT_LT(edge, 640);
    // Pixel centre n lies at p = 256 n: x = (256 n + 128 - 0.5 + 128) / 256 / 0.90909094 + 8.
    auto xAt = [](double p) { return (float)((p + 128 - 0.5 + 0.25) / 256.0 / 0.90909094 + 8.0); };
    // p counts 1/256 of a pixel, so multiples of 256 give one pixel unblended. Half-way, a level
    // of 255 next to black becomes (255 * 128 + 128) >> 8 = 128, and multiplying by 0x010101
    // repeats it in three bytes as 0x808080.
    EXPECT_EQ(gen.ReadVideoSample(xAt(256.0 * (edge - 1)), 240), 0u);
    EXPECT_EQ(gen.ReadVideoSample(xAt(256.0 * edge), 240), row[edge] * 0x010101u);
    const uint32 half = (row[edge] * 128 + 128) >> 8;
    EXPECT_EQ(gen.ReadVideoSample(xAt(256.0 * (edge - 1) + 128), 240), half * 0x010101u);
    // Both points lie more than a whole pixel beyond the outermost centres, 0 and 639 * 256 =
    // 163584, so nothing of the picture blends in.
    EXPECT_EQ(gen.ReadVideoSample(xAt(-300), 100), 0u) << "left of the picture";
    EXPECT_EQ(gen.ReadVideoSample(xAt(164000), 100), 0u) << "right of the picture";
}

// ---- ComputerEyes -----------------------------------------------------------------------------

class FakePIA final : public IQVDevicePIA {
public:
    int AllocInput() override { return 0; }
    void FreeInput(int) override {}
    void SetInput(int, uint32) override {}
    uint32 GetOutputState() const override { return mOutputs; }
    // Keeps one callback and the mask it asked for. The index 3, like the token 9 below, is
    // arbitrary but fixed: freeing with another number leaves the callback in place.
    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        mpFn = fn;
        mpData = data;
        mMask = changeMask;
        return 3;
    }
    void ModifyOutputMask(int, uint32 changeMask) override { mMask = changeMask; }
    void FreeOutput(int index) override {
        if (index == 3)
            mpFn = nullptr;
    }
    uint32 RegisterDynamicInput(bool portB, const kqfunction<uint8()>& fn) override {
        mbPortB = portB;
        mInput = fn;
        return 9;
    }
    void UnregisterDynamicInput(bool, uint32 token) override {
        if (token == 9)
            mInput = nullptr;
    }

    // The callback runs only if a watched bit changed, but it gets the full state. mOutputs is
    // stored first, so GetOutputState gives the new value from inside the callback.
    void Output(uint32 state) {
        const uint32 changed = (state ^ mOutputs) & mMask;
        mOutputs = state;
        if (changed && mpFn)
            mpFn(mpData, state);
    }

    QVPIAOutputFn mpFn = nullptr;
    void* mpData = nullptr;
    uint32 mMask = 0;
    uint32 mOutputs = 0xFF;
    // Starts as true, so the false that the Threshold test sees must come from the registration.
    bool mbPortB = true;
    kqfunction<uint8()> mInput;
};

class Services final : public IQVDeviceManager, public IQVDeviceSchedulingService {
public:
    // The clock starts at 1000 and not at 0, so a device that did not subtract its starting tick
    // would be 8000 eighth-cycles off.
    Services() {
        mScheduler.SetRate(3579545, 2);
        mScheduler.RebaseTick64(1000);
    }
    void* GetService(uint32 id) override {
        if (id == kQVServiceID_PIA)
            return static_cast<IQVDevicePIA*>(&mPIA);
        if (id == kQVServiceID_SchedulingService)
            return static_cast<IQVDeviceSchedulingService*>(this);
        return nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVScheduler* GetMachineScheduler() override { return &mScheduler; }
    QVScheduler* GetSlowScheduler() override { return nullptr; }

    QVScheduler mScheduler;
    FakePIA mPIA;
};

class ComputerEyesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEyes.SetManager(&mServices);
        mEyes.Init();
        // Taken right after Init with no time gone by, so mStart is the device's time zero, from
        // which At and CaptureTime count.
        mStart = mServices.mScheduler.GetTick64();
    }
    void TearDown() override { mEyes.Shutdown(); }

    void Attach() {
        auto* gen = new QVDeviceVideoGenerator;
        gen->AddRef();
        gen->Init();
        AttachSource(gen);
    }
    // Takes over the caller's reference: the bus keeps the source from AddChildDevice on, and the
    // release at the end drops the caller's hold.
    void AttachSource(IQVDevice* gen) {
        auto* parent = static_cast<IQVDeviceParent*>(mEyes.AsInterface(kQVDeviceIID_Parent));
        ASSERT_TRUE(parent);
        IQVDeviceBus* bus = parent->GetDeviceBusById(0);
        ASSERT_TRUE(bus);
        EXPECT_STREQ(bus->GetBusTag(), "videoin");
        EXPECT_STREQ(bus->GetSupportedType(0), "videosource");
        EXPECT_STREQ(bus->GetBusName(), L"Composite video input");
        bus->AddChildDevice(gen);
        gen->Release();
    }
    // The machine cycle closest at or after (field, line, position) of the video timing whose
    // eighth-cycle count is reachable: the field is moved on until it is.
    uint64 At(uint64 field, uint32 line, uint32 pos) {
        for (;; ++field) {
            const uint64 u = field * QVDeviceComputerEyes::kFieldUnits + line * QVDeviceComputerEyes::kLineUnits + pos;
            if (u % 8 == 0)
                return mStart + u / 8;
        }
    }
    // A machine cycle at position 500-507 of the line, outside horizontal sync: unlike At, the
    // field never moves on, so its parity stays the one asked for.
    uint64 CaptureTime(uint64 field, uint32 line) const {
        for (uint32 pos = 500;; ++pos) {
            const uint64 u = field * QVDeviceComputerEyes::kFieldUnits + line * QVDeviceComputerEyes::kLineUnits + pos;
            if (u % 8 == 0)
                return mStart + u / 8;
        }
    }
    void SetTime(uint64 t) { mServices.mScheduler.RebaseTick64(t); }
    uint8 Read() { return mServices.mPIA.mInput(); }

    Services mServices;
    QVDeviceComputerEyes mEyes;
    uint64 mStart = 0;
};

TEST_F(ComputerEyesTest, Threshold) {
    // At brightness 50 the threshold is 15 * (level + 1): level 8 gives 135 and level 15 gives
    // 240. Brightness 52 takes 9 off, so level 4 gives 75 - 9 = 66. Results stop at 0 and 255; at
    // brightness 0 even level 0 reaches 255.
    struct Case {
        uint32 brightness;
        uint8 level;
        uint8 threshold;
    } cases[] = {{50, 0, 15},  {100, 0, 0}, {0, 15, 255}, {50, 8, 135}, {50, 15, 240}, {0, 0, 255},
                 {73, 3, 0},   {52, 4, 66},  {255, 0, 0}};  // 52, 4: -97 / 10 truncates to -9
    for (const Case& c : cases) {
        QVPropertySet p;
        p.SetUint32("brightness", c.brightness);
        mEyes.SetSettings(p);
        // Two writes, because a state equal to the last one would not reach the device: the first
        // two cases both have level 0, and bit 1 makes the change between them.
        mServices.mPIA.Output(0xC0 | c.level | 0x02);  // bit 1 is watched
        mServices.mPIA.Output(0xC0 | c.level);
        EXPECT_EQ(mEyes.GetThreshold(), c.threshold) << c.brightness << " " << (int)c.level;
    }
    QVPropertySet saved;
    mEyes.GetSettings(saved);
    EXPECT_EQ(saved.GetUint32("brightness", 0), 100u) << "above 100 is 100";

    // Bit 0 alone is not watched; the next change of a watched bit takes the level.
    QVPropertySet p;
    p.SetUint32("brightness", 50);
    mEyes.SetSettings(p);
    // From 0xC0 to 0x00 no bit of the mask 0x2E changes, so the device is not called: the 15 comes
    // from the new brightness and the level 0 it already held.
    mServices.mPIA.Output(0x00);
    ASSERT_EQ(mEyes.GetThreshold(), 15);
    mServices.mPIA.Output(0x01);
    EXPECT_EQ(mEyes.GetThreshold(), 15);
    // Bit 1 gets the device called, and it then takes bit 0 along: level 3 gives 15 * 4 = 60.
    mServices.mPIA.Output(0x03);
    EXPECT_EQ(mEyes.GetThreshold(), 60);
    EXPECT_EQ(mServices.mPIA.mMask, 0x2Eu);
    EXPECT_FALSE(mServices.mPIA.mbPortB);
}

TEST_F(ComputerEyesTest, SyncBit) {
    SetTime(At(3, 100, 50));
    EXPECT_EQ(Read(), 0xFF) << "no source: all ones";
    Attach();
    struct Case {
        uint32 line, pos;
        bool sync;
    } cases[] = {
        {3, 0, false},  {3, 885, false}, {4, 892, false}, {5, 500, false}, {3, 893, true},  {2, 10, true},
        {6, 10, true},  {9, 116, false},
        {8, 10, true},  {9, 0, false},   {9, 109, false}, {9, 117, true},  {100, 50, false}, {100, 600, true},
        {261, 60, false}, {262, 300, true},
    };
    for (const Case& c : cases) {
        SetTime(At(7, c.line, c.pos));
        const QVDeviceComputerEyes::FrameTiming t = mEyes.GetFrameTiming();
        ASSERT_EQ(t.mLine, c.line);
        // The subtraction is unsigned, so a position short of the one asked for wraps to a huge
        // number and fails too.
        ASSERT_LT(t.mPosition - c.pos, 8u);
        EXPECT_EQ(Read(), c.sync ? 0xFF : 0x7F) << c.line << " " << t.mPosition;
    }
    mEyes.ColdReset();
    EXPECT_EQ(mEyes.GetFrameTiming().mField, 0u);
    EXPECT_EQ(mEyes.GetFrameTiming().mLine, 0u);
}

// A capture of the generator's picture: the comparator bit of field k (counted from the field
// in which output 5 rose) on a line, against the model; outside fields 50-369 it reads 0.
TEST_F(ComputerEyesTest, CaptureMatchesTheModel) {
    Attach();
    QVPropertySet p;
    p.SetUint32("brightness", 50);
    mEyes.SetSettings(p);
    // 20 * 238875 + 40 * 910 + 300 = 4814200 is a multiple of 8, so At stays in field 20.
    SetTime(At(20, 40, 300));
    const uint64 startField = mEyes.GetFrameTiming().mField;
    // One write carries level and capture bit. The fake starts at 0xFF, so it is the fall of bits
    // 1 and 2 that makes it call the device.
    mServices.mPIA.Output(0x20 | 8);  // threshold 135, capture on
    ASSERT_EQ(mEyes.GetThreshold(), 135);

    struct Point {
        uint32 k, line;
    };
    std::vector<Point> points;
    // 380 fields by 6 lines are 2280 points, reaching past both ends of the range 50-369. The
    // count of more than 2000 below therefore allows fewer than 280 excused ones.
    for (uint32 k = 0; k < 380; k += 1)
        for (uint32 line : {30u, 95u, 140u, 141u, 200u, 255u})
            points.push_back({k, line});

    QVTestTempDir dir("qvcapturemodel");
    {
        std::ofstream f(dir / "points.txt");
        for (const Point& pt : points)
            f << pt.k << " " << pt.line << " 135\n";
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/videomodel.py capture " +
                                   (dir / "points.txt") + " " + (dir / "bits.txt") + " 2>&1",
                               &out),
              0)
        << out;
    std::ifstream f(dir / "bits.txt");
    int checked = 0, ones = 0, mismatches = 0;
    for (const Point& pt : points) {
        int bit = 0, excused = 0;
        // Read before the excuse is looked at: the file holds one answer per point, and skipping
        // one would shift the rest.
        ASSERT_TRUE(f >> bit >> excused);
        SetTime(CaptureTime(startField + pt.k, pt.line));
        const uint8 v = Read();
        // Positions 500-507 lie past the sync pulse, so bit 7 is 1, and the comparator's answer is
        // in bit 6.
        EXPECT_EQ(v & 0x80, 0x80);
        if (excused)
            continue;
        ++checked;
        ones += bit;
        if (((v >> 6) & 1) != bit && ++mismatches <= 5)
            ADD_FAILURE() << "field " << pt.k << " line " << pt.line << ": " << ((v >> 6) & 1) << " vs " << bit;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 2000);
    EXPECT_GT(ones, 100) << "the picture's light middle shows";

    mServices.mPIA.Output(0x08);  // capture off: bit 6 stays 1
    SetTime(At(startField + 200, 140, 500));
    EXPECT_EQ(Read() & 0x40, 0x40);
}

// A still image as the source: a PIL-made picture, white left of its centre column and black
// right of it, captured at threshold 135. Sample field k lies on x = 360 near k = 210.
TEST_F(ComputerEyesTest, CapturesAStillImage) {
    QVTestTempDir dir("qvstillcapture");
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/../pbi/stillimage_model.py make " + (dir / ".") + " 2>&1",
                               &out),
              0)
        << out;
    auto* still = new QVDeviceVideoStillImage;
    still->AddRef();
    QVPropertySet settings;
    std::wstring path;
    for (char c : dir / "halves.png")
        path += (wchar_t)c;
    settings.SetString("path", path.c_str());
    still->SetSettings(settings);
    still->Init();
    AttachSource(still);

    QVPropertySet p;
    p.SetUint32("brightness", 50);
    mEyes.SetSettings(p);
    SetTime(At(20, 40, 300));
    const uint64 startField = mEyes.GetFrameTiming().mField;
    mServices.mPIA.Output(0x20 | 8);
    ASSERT_EQ(mEyes.GetThreshold(), 135);
    int bright = 0, dark = 0;
    for (uint32 k = 55; k < 365; ++k) {
        if (k > 200 && k < 220)
            continue;
        for (uint32 line : {30u, 141u, 255u}) {
            SetTime(CaptureTime(startField + k, line));
            const bool lit = (Read() & 0x40) != 0;
            EXPECT_EQ(lit, k < 210) << "field " << k << " line " << line;
            (lit ? bright : dark) += 1;
        }
    }
    EXPECT_GT(bright, 400);
    EXPECT_GT(dark, 400);
}

TEST(ComputerEyes, DefinitionsAndBinding) {
    QVBindPortDeviceFactories();
    for (const char* tag : {"computereyes", "videogenerator", "videostillimage"}) {
        const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition(tag);
        ASSERT_TRUE(def && def->mpFactory) << tag;
        IQVDevice* device = nullptr;
        // The factory hands over a reference, which the test releases. The definition is compared
        // by address: the device must point to the built-in entry itself, not to a copy.
        ASSERT_TRUE(def->mpFactory(QVPropertySet(), &device));
        QVDeviceInfo info;
        device->GetDeviceInfo(info);
        EXPECT_EQ(info.mpDef, def);
        device->Release();
        QVBindDeviceFactory(tag, nullptr);
    }
    EXPECT_STREQ(QVGetBuiltInDeviceDefinition("computereyes")->mpName, L"ComputerEyes Video Acquisition System");
    EXPECT_STREQ(QVGetBuiltInDeviceDefinition("computereyes")->mpConfigTag, "computereyes");
}

}  // namespace videocapture_test

#include "support/busfactory.h"
#include "support/osmachine.h"

#include <core/devicemanager.h>

namespace videocapture_test {

// Made by kind on the built-in XL OS with the generator on its video bus: over a field, port A
// reads show the sync low for 893 of 910 eighth-cycles on three lines and 117 on the last
// 253.5 lines.
TEST(ComputerEyesMachine, PortAShowsTheSync) {
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine);
    QVBindPortDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    IQVDevice* eyes = devices.AddDevice("computereyes", QVPropertySet(), false);
    ASSERT_TRUE(eyes);
    machine->Sim().ColdReset();
    machine->RunFrames(60);  // the OS sets port A up as inputs
    QVPIAEmulator& pia = machine->Sim().GetPIA();
    EXPECT_EQ(pia.ReadByte(0) & 0xC0, 0xC0) << "no source yet";
    IQVDevice* gen = devices.AddDevice("videogenerator", QVPropertySet(), true);
    ASSERT_TRUE(gen);
    static_cast<IQVDeviceParent*>(eyes->AsInterface(kQVDeviceIID_Parent))->GetDeviceBusById(0)->AddChildDevice(gen);
    ASSERT_EQ(gen->GetParent(), eyes->AsInterface(kQVDeviceIID_Parent));
    machine->RunFrames(2);

    int low = 0, samples = 0;
    // 238875 / 8 = 29859.375, so these steps cover one field but for a fraction of a cycle, and it
    // hardly matters where in the field they begin.
    for (int i = 0; i < 29859; ++i) {  // a field in 1-cycle steps
        machine->RunCycles(1);
        low += !(pia.ReadByte(0) & 0x80);
        ++samples;
    }
    // (2679 + 29659.5) / 238875 is about 0.135, some 4042 low samples; the tolerance of 0.002 is
    // about 60 samples.
    EXPECT_NEAR((double)low / samples, (3 * 893 + 253.5 * 117) / 238875, 0.002);
    devices.RemoveDevice(gen);
    devices.RemoveDevice(eyes);
    QVBindDeviceFactory("computereyes", nullptr);
    QVBindDeviceFactory("videogenerator", nullptr);
}

}  // namespace videocapture_test
