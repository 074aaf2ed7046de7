// The XEP80 as the device "xep80": its port setting, the interfaces it answers, its video
// output and printer port in a machine's device manager, and its save state, which resumes a
// reply or a received word at the cycles an uninterrupted run gives.
#include <devices/pbi/xep80device.h>
#include <devices/pbi/xep80savestate.h>

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/printeroutput.h>
#include <core/printeroutputs.h>
#include <core/propertyset.h>
#include <core/serializer.h>
#include <devices/port/portdevices.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

#include "support/fakeports.h"
#include "support/recordingprinter.h"
#include <base/inflate.h>
#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <core/savestatepackage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xep80_device_test {

// Drives the interface at three levels: as a bare device from its factory, as a device added to a
// headless machine, and as an emulator core in Rig with a scheduler and fake ports. Most tests
// hand words straight to OnReceiveByte, skipping the serial line; the resume test sends them bit
// by bit to check timing. Save states usually take the whole way through ThroughDocument, so the
// package format is tested along with the state. Other tests fill in a record by hand to reach
// values that a running interface would not produce.
kqrefptr<QVDeviceXEP80> MakeDevice() {
    IQVDevice* raw = nullptr;
    EXPECT_TRUE(QVCreateDeviceXEP80(QVPropertySet(), &raw));
    kqrefptr<QVDeviceXEP80> dev(static_cast<QVDeviceXEP80*>(raw));
    // The factory's own reference goes only after the smart pointer has taken one, so the device
    // stays alive and the returned pointer is its sole owner.
    raw->Release();
    return dev;
}

std::wstring Blurb(IQVDevice& dev) {
    KQStringW text;
    dev.GetSettingsBlurb(text);
    return text.c_str();
}

TEST(XEP80Device, PortSetting) {
    auto dev = MakeDevice();
    QVPropertySet settings;
    dev->GetSettings(settings);
    // A device created from empty properties sits on port 2.
    EXPECT_EQ(settings.GetUint32("port", 0), 2u);
    EXPECT_EQ(Blurb(*dev), L"Port 2");
    QVDeviceInfo info;
    dev->GetDeviceInfo(info);
    ASSERT_NE(info.mpDef, nullptr);
    EXPECT_STREQ(info.mpDef->mpTag, "xep80");

    struct Case {
        uint32 value;
        uint32 port;
    };
    // Values outside 1 to 4 wrap instead of failing: 0 becomes 4 and 5 becomes 1, as ((value - 1)
    // & 3) + 1 gives.
    for (const Case& c : {Case{1, 1}, Case{4, 4}, Case{0, 4}, Case{5, 1}, Case{3, 3}}) {
        QVPropertySet in;
        in.SetUint32("port", c.value);
        EXPECT_TRUE(dev->SetSettings(in));
        QVPropertySet out;
        dev->GetSettings(out);
        EXPECT_EQ(out.GetUint32("port", 0), c.port) << c.value;
        EXPECT_EQ(Blurb(*dev), L"Port " + std::to_wstring(c.port));
        // Each port has four bits of the output word, and the interface listens to the lowest of
        // them: port 3 gives 1 << 8.
        EXPECT_EQ(dev->GetEmulator().GetOutputMask(), 1u << (4 * (c.port - 1)));
    }
}

TEST(XEP80Device, Interfaces) {
    auto dev = MakeDevice();
    dev->Init();
    IQVDevice& d = *dev;
    // Each answer is compared with the compiler's conversion to that base, because the bases of
    // one object can have different addresses.
    EXPECT_EQ(d.AsInterface(0x01FCE103), static_cast<IQVDeviceVideoOutput*>(dev.get()));
    EXPECT_EQ(d.AsInterface(0x20DD4EA7), static_cast<IQVDeviceSnapshot*>(dev.get()));
    EXPECT_EQ(d.AsInterface(QVDeviceInterfaceId("qddd")), static_cast<IQVDeviceDiagnostics*>(dev.get()));
    EXPECT_EQ(d.AsInterface(QVDeviceInterfaceId("qdpt")), static_cast<IQVDeviceParent*>(dev.get()));
    EXPECT_EQ(d.AsInterface(QVDeviceInterfaceId("qdsc")), static_cast<IQVDeviceScheduling*>(dev.get()));
    EXPECT_EQ(d.AsInterface(QVDeviceInterfaceId("qdmm")), nullptr);
    IQVDeviceParent& parent = *dev;
    EXPECT_EQ(parent.GetDeviceBusIdByIndex(0), 0);
    // There is a single bus. Past it, the index lookup gives -1 and the id lookup gives null.
    EXPECT_EQ(parent.GetDeviceBusIdByIndex(1), -1);
    ASSERT_NE(parent.GetDeviceBusById(0), nullptr);
    EXPECT_EQ(parent.GetDeviceBusById(1), nullptr);
    EXPECT_STREQ(parent.GetDeviceBusById(0)->GetBusTag(), "parport");
    EXPECT_STREQ(parent.GetDeviceBusById(0)->GetSupportedType(0), "parallel");
    IQVDeviceVideoOutput& video = *dev;
    EXPECT_STREQ(video.GetName(), "xep80");
    EXPECT_STREQ(video.GetDisplayName(), L"XEP80");
    dev->Shutdown();
}

// Without a manager there is no print-out service: printer-mode bytes are dropped.
TEST(XEP80Device, PrinterBytesWithoutAPrintOutManager) {
    auto dev = MakeDevice();
    dev->Init();
    QVXEP80Emulator& xep = dev->GetEmulator();
    // $1DD switches to printer mode; the characters after it go to the printer side instead of the
    // screen.
    xep.OnReceiveByte(0x1DD);
    ASSERT_TRUE(xep.IsPrinterMode());
    for (uint32 c : {'O', 'K'})
        xep.OnReceiveByte(c);
    // $9B is what the first cell holds before any character arrives, so nothing was written to the
    // screen.
    EXPECT_EQ(xep.GetVRAM()[0], 0x9B);
    dev->Shutdown();
}

using RecordingPrinter = QVTestRecordingPrinter;

// Adds the device to a whole machine, so that the services it looks up through the device manager,
// video output and print-outs, are really there.
class XEP80DeviceMachine : public ::testing::Test {
protected:
    void SetUp() override {
        QVBindPortDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        QVPropertySet settings;
        settings.SetUint32("port", 2);
        // The factories must be bound and the devices registered by now, or the manager could not
        // create one from its tag.
        mpDevice = dm.AddDevice("xep80", settings, false);
        ASSERT_NE(mpDevice, nullptr);
        mpXEP80 = dynamic_cast<QVDeviceXEP80*>(mpDevice);
        ASSERT_NE(mpXEP80, nullptr);
    }
    void TearDown() override { mpMachine.reset(); }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    IQVDeviceVideoManager& Videos() {
        // The service comes back untyped, so the cast has to match the service id.
        return *static_cast<IQVDeviceVideoManager*>(Sim().GetDeviceManager()->GetService(kQVServiceID_VideoOutputManager));
    }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    // Both pointers name the same device without owning it. They go stale once the device is
    // removed or the machine is reset.
    IQVDevice* mpDevice = nullptr;
    QVDeviceXEP80* mpXEP80 = nullptr;
};

TEST_F(XEP80DeviceMachine, VideoOutputAndPortMove) {
    EXPECT_EQ(Videos().GetOutputByName("xep80"), static_cast<IQVDeviceVideoOutput*>(mpXEP80));
    QVXEP80Emulator& xep = mpXEP80->GetEmulator();
    EXPECT_EQ(xep.GetOutputMask(), 1u << 4);

    // Port 2 to port 3: the same device watches bit 8.
    QVPropertySet settings;
    settings.SetUint32("port", 3);
    // The port changes on a live device: the listening bit moves, while the video output stays
    // registered as the same object.
    EXPECT_TRUE(mpDevice->SetSettings(settings));
    EXPECT_EQ(xep.GetOutputMask(), 1u << 8);
    EXPECT_EQ(Videos().GetOutputByName("xep80"), static_cast<IQVDeviceVideoOutput*>(mpXEP80));

    // The video info follows the interface.
    IQVDeviceVideoOutput& video = *mpXEP80;
    const QVDeviceVideoInfo& info = video.GetVideoInfo();
    EXPECT_TRUE(info.mbSignalValid);
    EXPECT_FALSE(info.mbSignalPassThrough);
    EXPECT_NEAR(info.mVertScanRate, 59.80, 0.005);
    EXPECT_EQ(info.mTextColumns, 80);
    EXPECT_EQ(info.mTextRows, 25);
    // 80 columns of 7 pixels make 560, and 25 rows of 10 lines make 250.
    EXPECT_EQ(info.mDisplayArea, (KQRect<sint32>{0, 0, 560, 250}));
    const uint32 activity = video.GetActivityCounter();
    xep.OnReceiveByte('A');
    // A changed counter is how a viewer can tell that there is something new to draw.
    EXPECT_NE(video.GetActivityCounter(), activity);
    EXPECT_EQ(video.GetActivityCounter() & 1, 0u);
    video.UpdateFrame();
    EXPECT_EQ(video.GetFrameBuffer().width, 560);
    uint8 text[4] = {};
    EXPECT_EQ(video.ReadRawText(text, 0, 0, 1), 1);
    EXPECT_EQ(text[0], 'A');
    // x is limited to 80, one past the last column, so a caret can stand after the text; y 10 is
    // the first line of row 1.
    EXPECT_EQ(video.PixelToCaretPos({10000, 10}), (QVVideoPoint{80, 1}));

    Sim().GetDeviceManager()->RemoveDevice(mpDevice);
    // Removing the device also takes its output off the video manager's list.
    EXPECT_EQ(Videos().GetOutputByName("xep80"), nullptr);
}

TEST_F(XEP80DeviceMachine, PrinterPort) {
    QVPrinterOutputManager& manager = *Sim().GetPrinterOutputManager();
    QVXEP80Emulator& xep = mpXEP80->GetEmulator();
    xep.OnReceiveByte(0x1DD);
    for (uint32 c : {'O', 'K'})
        xep.OnReceiveByte(c);
    // The two bytes share one print-out, which carries the device's name.
    ASSERT_EQ(manager.GetOutputCount(), 1u);
    const QVPrinterOutput& out = *manager.GetOutput(0);
    EXPECT_STREQ(out.GetName(), L"XEP80");
    EXPECT_EQ(std::wstring(out.GetTextPointer(0), out.GetLength()), L"OK");
    EXPECT_EQ(xep.GetVRAM()[0], 0x9B) << "printer-mode bytes are not shown";

    // A printer on the port takes the bytes; the print-out gets no more.
    kqrefptr<RecordingPrinter> printer(new RecordingPrinter);
    IQVDeviceBus& bus = *static_cast<IQVDeviceParent*>(mpXEP80)->GetDeviceBusById(0);
    // From here on, out must not be used: the print-out it refers to is released once a real
    // printer takes over.
    bus.AddChildDevice(printer.get());
    xep.OnReceiveByte('!');
    EXPECT_EQ(printer->mBytes, std::vector<uint8>{'!'});
    EXPECT_EQ(manager.GetOutputCount(), 0u) << "the print-out was released";
    // The printer is a local and is gone before TearDown destroys the machine, so it leaves the
    // bus first.
    bus.RemoveChildDevice(printer.get());
}

// ---- save states --------------------------------------------------------------------------

// An interface on its own scheduler and port manager, stepped cycle by cycle; the edges of its
// line are recorded with their cycle.
struct Rig {
    Rig() {
        mScheduler.SetRate(3579545, 2);
        mXep.Init(&mScheduler, &mPorts);
        // Takes the level after Init as the starting point, so that setting up the line doesn't
        // count as an edge.
        mLast = mPorts.mInput;
    }
    ~Rig() { mXep.Shutdown(); }

    // One machine cycle. The scheduler counts up towards zero and runs its next event on reaching
    // it; the line is looked at afterwards, so an edge gets the number of the cycle that caused
    // it.
    void Step() {
        if (++mScheduler.mCountdown == 0)
            mScheduler.ProcessNextEvent();
        ++mNow;
        // Only the interface's own input bit counts. A change made outside Step, such as by
        // LoadState, is recorded at the next Step unless the caller updates mLast.
        if ((mPorts.mInput ^ mLast) & mXep.GetInputMask()) {
            mLast = mPorts.mInput;
            mEdges.emplace_back(mNow, (mPorts.mInput & mXep.GetInputMask()) != 0);
        }
    }
    void Run(uint64 n) {
        for (uint64 i = 0; i < n; ++i)
            Step();
    }
    // Sets the computer's side of the line, leaving the output bits of the other ports as they
    // are.
    void Line(bool high) {
        const uint32 mask = mXep.GetOutputMask();
        mPorts.Output(high ? (mPorts.mOutputs | mask) : (mPorts.mOutputs & ~mask));
    }
    // Sends a word at 114.55 cycles a bit (start, nine data bits, stop).
    void Send(uint32 word, uint32 bits = 11) {
        // Every edge is worked out from the start of the word, so rounding doesn't add up: bit 3
        // begins at cycle 344 (343.65 rounded), where three bits of 115 would give 345.
        const uint64 t0 = mNow;
        for (uint32 i = 0; i < bits; ++i) {
            while (mNow < t0 + (uint64)(114.55 * i + 0.5))
                Step();
            // Start bit low, then the nine data bits from the lowest up, then the stop bit high.
            // The function returns as soon as the stop level is set, about 1146 cycles after the
            // start, without waiting for that bit to end.
            Line(i == 0 ? false : i == 10 ? true : ((word >> (i - 1)) & 1) != 0);
        }
    }
    bool LineHigh() const { return (mPorts.mInput & mXep.GetInputMask()) != 0; }

    // The interface is declared after the scheduler and the ports it was given, so it is destroyed
    // before them.
    QVScheduler mScheduler;
    QVTestFakePorts mPorts;
    QVXEP80Emulator mXep;
    uint64 mNow = 0;
    uint32 mLast = 0;
    std::vector<std::pair<uint64, bool>> mEdges;
};

// The record through a save-state package and back; the package's root document and member
// names go to the optional outputs.
kqrefptr<QVSaveStateXEP80> ThroughDocument(const QVXEP80Emulator& xep, std::string* json = nullptr,
                                           std::vector<std::string>* members = nullptr) {
    kqrefptr<QVSaveStateXEP80> s(new QVSaveStateXEP80);
    xep.SaveState(*s);
    KQMemoryBufferStream out;
    {
        // The inner scope destroys the writer and the serializer before the stream's bytes are
        // copied. Finalize is needed to write the archive's directory, without which it couldn't
        // be opened.
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> w(QVCreateSaveStateSerializer(L"savestate.json"));
        w->Serialize(*zip, *s);
        zip->Finalize();
    }
    const std::vector<uint8> bytes(out.GetData(), out.GetData() + out.Length());
    KQMemoryStream in(bytes.data(), (uint32)bytes.size());
    KQZipArchive zip;
    zip.Init(&in);
    for (int i = 0; members && i < zip.GetFileCount(); ++i)
        members->emplace_back(zip.GetFileInfo(i).mRawFileName.c_str());
    if (json) {
        const int i = zip.FindFile("savestate.json");
        // If the document isn't found, json stays as the caller passed it.
        if (i >= 0) {
            std::unique_ptr<IKQInflateStream> m(zip.OpenDecodedStream(i, false));
            // Read fills the buffer in place, so the string first needs its full unpacked size.
            json->resize(zip.GetFileInfo(i).mUncompressedSize);
            m->Read(json->data(), (sint32)json->size());
        }
    }
    std::unique_ptr<IQVSaveStateDeserializer> r(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    r->Deserialize(zip, &root, nullptr);
    // The cast relies on the package having just been written from this record type. As in
    // MakeDevice, the smart pointer takes its reference before the raw one is released; a null
    // root gives a null result, which callers check.
    kqrefptr<QVSaveStateXEP80> loaded(static_cast<QVSaveStateXEP80*>(root));
    if (root)
        root->Release();
    return loaded;
}

// Saves at each cycle offset into a character's exchange, loads into a second interface whose
// scheduler stands elsewhere, and compares what both lines do from then on, and the state
// they end in.
TEST(XEP80SaveState, ResumesAtTheCyclesOfAnUninterruptedRun) {
    // 'Z' in column 79 wraps and answers two words ($180, $1E1); the offsets fall in the
    // received word, between its stop sample and the reply, in the first and the second reply
    // word, and in the last stop bits.
    for (uint64 at : {500u, 1260u, 1500u, 2211u, 2900u, 3100u, 3700u}) {
        SCOPED_TRACE(at);
        Rig a;
        // The odd start, and the 12345 cycles of the second rig, put the two schedulers at
        // unrelated times, so a state that stored absolute times would fail.
        a.Run(37);
        a.mXep.OnReceiveByte('A');
        a.Run(5000);
        // $14F puts the cursor in column $4F = 79, the last one, so that the next character wraps.
        a.mXep.OnReceiveByte(0x14F);
        a.Run(100);
        // From here the list holds just the edges that belong to the answer to 'Z'.
        a.mEdges.clear();
        const uint64 t0 = a.mNow;
        a.Send('Z');
        while (a.mNow < t0 + at)
            a.Step();
        const kqrefptr<QVSaveStateXEP80> saved = ThroughDocument(a.mXep);
        ASSERT_TRUE(saved);
        const bool lineAtSave = a.LineHigh();
        // Edges before this index happened before the save, so the second rig can't have seen
        // them.
        const size_t edgesAtSave = a.mEdges.size();
        // the rest of the character's bits, then the reply
        const uint64 end = t0 + 6000;
        Rig b;
        b.Run(12345);
        b.mXep.LoadState(*saved);
        EXPECT_EQ(b.LineHigh(), lineAtSave);
        // Loading may have changed the line level. Taking it over here keeps the next Step from
        // recording a false edge.
        b.mLast = b.mPorts.mInput;
        // Both rigs are stepped together from now on, so this difference stays fixed and later
        // turns the second rig's cycles into the first one's.
        const uint64 shift = b.mNow - a.mNow;
        b.mEdges.clear();
        // Both computers keep sending what is left of the character.
        for (uint32 i = 0; i < 11; ++i) {
            const uint64 edge = t0 + (uint64)(114.55 * i + 0.5);
            if (edge <= a.mNow)
                continue;
            const bool level = i == 0 ? false : i == 10 ? true : ((uint32)'Z' >> (i - 1)) & 1;
            while (a.mNow < edge) {
                a.Step();
                b.Step();
            }
            a.Line(level);
            b.Line(level);
        }
        while (a.mNow < end) {
            a.Step();
            b.Step();
        }
        // What the uninterrupted run did after the save is the reference for the resumed one.
        std::vector<std::pair<uint64, bool>> expected(a.mEdges.begin() + (ptrdiff_t)edgesAtSave, a.mEdges.end());
        for (auto& e : b.mEdges)
            e.first -= shift;
        EXPECT_EQ(b.mEdges, expected);
        // $180, sent lowest bit first, is seven zeros and two ones: with the start bit the line
        // falls once and rises once. $1E1 begins with a one, so the line falls, rises, falls and
        // rises again. That makes 2 + 4 = 6.
        EXPECT_EQ(a.mEdges.size(), 6u) << "both reply words";
        // The latest save may come after the last edge, with nothing left to compare; the earlier
        // ones must have some, or the comparison would prove nothing.
        if (at < 3500) {
            EXPECT_FALSE(expected.empty());
        }
        EXPECT_FALSE(b.mXep.IsTransmitting());
        // The character went into the last cell of row 0, and the cursor wrapped to the start of
        // row 1.
        EXPECT_EQ(b.mXep.GetVRAM()[79], 'Z');
        EXPECT_EQ(b.mXep.GetX(), 0);
        EXPECT_EQ(b.mXep.GetY(), 1);
    }
}

TEST(XEP80SaveState, RecordKeepsTheInterfacesState) {
    Rig a;
    // 50 Hz text; "HI", latch B $1B (an escape, so the B after it shows), extra $42, the
    // internal set, reverse video, a blinking cursor
    for (uint32 w : {0x1D7u, 0x48u, 0x49u, 0x1Bu, 0x1F5u, 0x42u, 0x1E4u, 0x1D6u, 0x1DFu, 0x1DAu}) {
        a.mXep.OnReceiveByte(w);
        a.Run(4000);
    }
    std::string doc;
    std::vector<std::string> members;
    const auto s = ThroughDocument(a.mXep, &doc, &members);
    ASSERT_TRUE(s);
    // Screen memory travels as a binary member of its own beside the JSON document.
    EXPECT_NE(std::find(members.begin(), members.end(), "xep80-vram.bin"), members.end());
    Rig b;
    b.mXep.LoadState(*s);
    // Checking fixed values on both sides shows that the commands took effect in the first place;
    // comparing the two alone would pass if neither had changed.
    for (const QVXEP80Emulator* x : {&a.mXep, &b.mXep}) {
        SCOPED_TRACE(x == &a.mXep ? "saved" : "loaded");
        EXPECT_EQ(x->GetX(), 3);
        EXPECT_EQ(x->GetAttrLatch(1), 0x1B);
        EXPECT_EQ(x->GetExtraByte(), 0x42);
        EXPECT_TRUE(x->IsInternalCharSet());
        EXPECT_TRUE(x->IsReverseVideo());
        EXPECT_TRUE(x->IsCursorBlink());
        EXPECT_TRUE(x->Is50Hz());
        EXPECT_EQ(x->GetLinesPerRow(), 12u);
        EXPECT_EQ(x->GetRowPointers()[5], 0x45);
    }
    EXPECT_EQ(b.mXep.GetTimingChain(), a.mXep.GetTimingChain());
    EXPECT_EQ(std::vector<uint8>(b.mXep.GetVRAM(), b.mXep.GetVRAM() + 8192),
              std::vector<uint8>(a.mXep.GetVRAM(), a.mXep.GetVRAM() + 8192));
    EXPECT_FLOAT_EQ(b.mXep.GetVerticalRate(), a.mXep.GetVerticalRate());
    a.mXep.UpdateFrame();
    b.mXep.UpdateFrame();
    const KQPixmap& fa = a.mXep.GetFrameBuffer();
    const KQPixmap& fb = b.mXep.GetFrameBuffer();
    ASSERT_EQ(fa.height, fb.height);
    // Compares 70 bytes a row, which is 560 pixels at one bit each. Going row by row with each
    // picture's own pitch leaves out any padding.
    for (sint32 y = 0; y < fa.height; ++y)
        ASSERT_EQ(std::memcmp((const uint8*)fa.data + y * fa.pitch, (const uint8*)fb.data + y * fb.pitch, 70), 0) << y;

    // The members in their order.
    size_t at = 0;
    for (const char* key : {"\"x\"", "\"y\"", "\"scroll_x\"", "\"left_margin\"", "\"right_margin\"", "\"burst_mode\"",
                            "\"escape_mode\"", "\"list_mode\"", "\"printer_mode\"", "\"last_char\"", "\"extra_byte\"",
                            "\"attr_latch_a\"", "\"attr_latch_b\"", "\"vcr\"", "\"begd\"", "\"endd\"", "\"home\"",
                            "\"curs\"", "\"srow\"", "\"baud\"", "\"psr\"", "\"umx\"", "\"tcp\"", "\"timing_chain\"",
                            "\"row_ptrs\"", "\"recv_shifter\"", "\"recv_bit_index\"", "\"recv_cycles_to_next_edge\"",
                            "\"xmit_queue\"", "\"xmit_shifter\"", "\"xmit_bit_index\"", "\"xmit_cycles_to_next_edge\"",
                            "\"vram\""}) {
        // Each search starts at the previous hit, so a member that is present but out of order is
        // not found. The quotes in the keys keep "x" from matching inside "scroll_x".
        const size_t found = doc.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " after " << at;
        at = found;
    }
    EXPECT_EQ(s->mVCR & 0xC0, 0x00) << "internal set: bit 7 clear";
    EXPECT_EQ(s->mTimingChain[13], 15);
}

// A graphics-mode state loaded into an interface in text mode draws 8-pixel bytes with the
// graphics timing.
TEST(XEP80SaveState, GraphicsModeStateGetsItsCharacterWidth) {
    Rig a;
    a.mXep.OnReceiveByte(0x199);
    a.Run(4000);
    // In graphics mode this byte is eight pixels, not a character; it is checked in the drawn
    // frame below.
    a.mXep.OnReceiveByte(0xF0);
    a.Run(4000);
    const auto s = ThroughDocument(a.mXep);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mVCR & 0xC0, 0xC0);
    Rig b;
    // Confirms that the second interface starts with text cells, so the width of 8 further down
    // can only come from loading.
    ASSERT_EQ(b.mXep.GetCharWidth(), 7u);
    b.mXep.LoadState(*s);
    EXPECT_TRUE(b.mXep.IsGraphicsMode());
    EXPECT_EQ(b.mXep.GetCharWidth(), 8u);
    EXPECT_TRUE(b.mXep.IsSignalValid());
    EXPECT_NEAR(b.mXep.GetHorizontalRate(), 16129.03, 0.01);
    EXPECT_NEAR(b.mXep.GetVerticalRate(), 59.74, 0.005);
    b.mXep.UpdateFrame();
    // 320 pixels are 40 bytes of 8.
    EXPECT_EQ(b.mXep.GetFrameBuffer().width, 320);
    // The first byte of the bitmap is the data byte itself: four pixels set, four clear.
    EXPECT_EQ(((const uint8*)b.mXep.GetFrameBuffer().data)[0], 0xF0);
}

// Records a machine would never save: rows, queues and bit counters out of range, a link
// with no time left, rates the timing bytes make extreme.
TEST(XEP80SaveState, OutOfRangeRecords) {
    {
        Rig r;
        QVSaveStateXEP80 s;
        s.mY = 30;
        s.mRowPtrs[0] = 0;
        s.mXmitQueue = {0x141, 0x142, 0x143, 0x144, 0x145};
        s.mXmitBitIndex = 13;
        s.mRecvBitIndex = 200;
        s.mRecvCyclesToNextEdge = 1e30f;
        s.mXmitCyclesToNextEdge = -5.0f;
        s.mTimingChain[0] = 0xFF;
        s.mTimingChain[4] = 0xFF;
        s.mPSR = 0xFF;
        s.mBaud = 0xFF;
        s.mUMX = 0x20;
        r.mXep.LoadState(s);
        // Row 30 lies beyond the 25 text rows, and loading turns it into row 0.
        EXPECT_EQ(r.mXep.GetY(), 0);
        // The bad bit index ends the transmission, and the queued words are not sent either.
        EXPECT_FALSE(r.mXep.IsTransmitting());
        EXPECT_FALSE(r.mXep.IsSignalValid());
        r.Run(100000);
        EXPECT_TRUE(r.LineHigh());
        // mLast still holds the level from before loading, so a line left low by LoadState itself
        // would also be recorded here.
        EXPECT_TRUE(r.mEdges.empty());
        r.mXep.UpdateFrame();  // not valid: nothing drawn, nothing read
    }
    {
        // A received word waiting only for its stop sample: loading takes it at once.
        Rig r;
        QVSaveStateXEP80 s;
        // Leaves room to the right of column 0, so the cursor moves on to column 1 instead of
        // wrapping.
        s.mRightMargin = 79;
        s.mTimingChain[1] = 0x4F;
        s.mRecvBitIndex = 11;
        s.mRecvShifter = 0x200 | 'Q';
        s.mRecvCyclesToNextEdge = 0.2f;  // rounds to no time
        // Gives every text row memory of its own, with row 0 at the start of VRAM, where the
        // character is looked for.
        for (uint8 i = 0; i < 25; ++i)
            s.mRowPtrs[i] = i;
        r.mXep.LoadState(s);
        // No cycle has been run: LoadState itself finished the word and handled the character.
        EXPECT_EQ(r.mXep.GetVRAM()[0], 'Q');
        EXPECT_EQ(r.mXep.GetX(), 1);
        EXPECT_TRUE(r.mXep.IsTransmitting()) << "the cursor report follows";
    }
    {
        // A reply word half sent with no time left goes on at once.
        Rig r;
        QVSaveStateXEP80 s;
        s.mXmitQueue = {0x1E0};
        // $181 * 2 + $1C00 = $1F02: bit 0 is the low start bit, bits 1 to 9 hold the word $181,
        // and bits 10 to 12 are high for the stop.
        s.mXmitShifter = (uint16)(0x181 * 2 + 0x1C00);
        s.mXmitBitIndex = 1;
        s.mXmitCyclesToNextEdge = -1.0f;
        r.mXep.LoadState(s);
        // Checked before any Step, so LoadState must have put the start bit on the line.
        EXPECT_FALSE(r.LineHigh()) << "the start bit went out";
        // Long enough for the rest of this word and for the queued $1E0.
        r.Run(3000);
        ASSERT_FALSE(r.mEdges.empty());
        EXPECT_FALSE(r.mXep.IsTransmitting());
    }
}

TEST(XEP80SaveState, DeviceLoadsOnlyItsRecord) {
    auto dev = MakeDevice();
    QVSnapshotContext context;
    IQVDeviceSnapshot& snap = *dev;
    // Saved while the screen is still empty. The 'Z' sent afterwards makes a state left alone and
    // a state restored look different.
    kqrefptr<IQVObjectState> own = snap.SaveState(context);
    ASSERT_TRUE(own);
    EXPECT_STREQ(own->GetSerializationType().mpName, "QVSaveStateXEP80");
    kqrefptr<QVSaveStateMemoryBuffer> other(new QVSaveStateMemoryBuffer);
    dev->GetEmulator().OnReceiveByte('Z');
    // The wrong record type has to be refused before anything is changed, which the next line
    // checks.
    EXPECT_THROW(snap.LoadState(other.get(), context), QVSerializationCastException);
    EXPECT_EQ(dev->GetEmulator().GetVRAM()[0], 'Z') << "left unchanged";
    snap.LoadState(own.get(), context);
    EXPECT_EQ(dev->GetEmulator().GetVRAM()[0], 0x9B);
    // A null state is a record of zeros.
    snap.LoadState(nullptr, context);
    // Not the same as a fresh interface, whose first cell holds $9B.
    EXPECT_EQ(dev->GetEmulator().GetVRAM()[0], 0);
    EXPECT_EQ(dev->GetEmulator().GetRightMargin(), 0);
}

}  // namespace xep80_device_test
