// The custom device away from the machine: every message of the description handlers with its
// line and column (cases from faulty_descriptions.py, an independent generator), segment fills,
// options, event handlers and resets, the thread scheduler's sleep queue on a scheduler of its
// own, the status dump, loading from files (size limit, retries, settings), hot reload and the
// parking of children of removed buses.
#include "support/fakeindicators.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <core/configvar.h>
#include <core/consoleoutput.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <devices/custom/customdevice.h>
#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace customdevice_test {

// Builds the device through its factory with just a path and the hot-reload flag set. Nothing is
// read here: the file is opened at Init(), so tests that call LoadFromText can use the default
// path without such a file existing, and the name then serves as the prefix of the error messages.
// The static_cast relies on this factory producing a QVDeviceCustom.
kqrefptr<QVDeviceCustom> MakeDevice(const char* path = "test.qvdevice", bool hotReload = false) {
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(path, -1).c_str());
    settings.SetBool("hotreload", hotReload);
    IQVDevice* device = nullptr;
    QVCreateDeviceCustom(settings, &device);
    kqrefptr<QVDeviceCustom> custom(static_cast<QVDeviceCustom*>(device));
    // The smart pointer holds its own reference by now, so the one handed out by the factory is
    // given back. Releasing before that pointer exists could destroy the device; not releasing
    // would leak it.
    device->Release();
    return custom;
}

// Turns the load result into one string: empty for success, otherwise the message in UTF-8.
// Callers compare with "" so that a failing test prints the message itself. A load replaces the
// previous description, which lets a test load several texts into one device.
std::string Load(QVDeviceCustom& device, const std::string& text) {
    KQStringW error;
    if (device.LoadFromText(text.data(), text.size(), error))
        return "";
    return KQTextWToU8(error.c_str(), -1).c_str();
}

// Decodes two hex digits to a byte, so "4A0A" gives "J" and a line feed. An odd last digit is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string s;
    // Written as i + 1 < size because size() - 1 would wrap to a huge value for an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return s;
}

// Finds a script variable by name; names and values are parallel arrays with the same index. The
// result refers to the domain's own storage, so a test can both read and set the variable. Look it
// up again after a load, since the new description brings its own variables.
sint32& Global(QVDeviceCustom& device, const char* name) {
    QVVMDomain& d = device.GetDomain();
    for (size_t i = 0; i < d.mGlobalVariableNames.size(); ++i) {
        if (!strcmp(d.mGlobalVariableNames[i], name))
            return d.mGlobalVariables[i];
    }
    ADD_FAILURE() << "no global " << name;
    static sint32 none;
    // The failure is already recorded, so the caller gets a dummy to go on with. It is static to
    // outlive the call, and zeroed each time so that a value written through an earlier result
    // does not come back.
    return none = 0;
}

// Finds a compiled function by name for starting it on a thread by hand. Entries that are null or
// have no name are skipped. Callers dereference the result at once, so the name has to be declared
// in the text just loaded.
const QVVMFunction* Function(QVDeviceCustom& device, const char* name) {
    for (const QVVMFunction* f : device.GetDomain().mFunctions) {
        if (f && f->mpName && !strcmp(f->mpName, name))
            return f;
    }
    ADD_FAILURE() << "no function " << name;
    return nullptr;
}

// Runs the scheduler on by n ticks, firing the events that fall due.
void Advance(QVScheduler& s, uint64 n) {
    // Each step is cut to the distance to the next event, so time does not jump over one and every
    // event runs at its own tick. With an event 100 ticks away, Advance(99) leaves it pending and
    // Advance(1) fires it: an event due exactly at the end of the span still runs. mCountdown
    // counts up towards zero, hence the addition.
    while (n) {
        const uint32 step = (uint32)std::min<uint64>(n, s.GetTicksToNextEvent());
        s.mCountdown += (sint32)step;
        n -= step;
        if (s.mCountdown == 0)
            s.ProcessNextEvent();
    }
}

class Lines final : public QVConsoleOutput {
public:
    // Stores a copy of the text, so the lines can be checked after the dump has returned.
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

TEST(CustomDescription, EveryHandlerMessageHasItsTextAndPosition) {
    std::string out;
    // The generator has to exit with 0 before its output is used. It prints a case per line: row,
    // column, then the message and the description in hex, because both may hold spaces or line
    // breaks that the >> extraction would split at.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/faulty_descriptions.py", &out), 0);
    std::istringstream lines(out);
    std::string line;
    size_t cases = 0;
    // One device takes all the cases in turn, so a failed load also has to leave it able to take
    // the next text.
    auto device = MakeDevice();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        uint32 row = 0, column = 0;
        std::string message, text;
        fields >> row >> column >> message >> text;
        message = FromHex(message);
        text = FromHex(text);
        const std::string expected = "test.qvdevice(" + std::to_string(row) + "," + std::to_string(column) + "): " + message;
        EXPECT_EQ(Load(*device, text), expected) << text;
        EXPECT_FALSE(device->IsLoaded());
        ++cases;
    }
    // Guards against a generator that prints little or nothing: the loop would then pass without
    // having checked much.
    EXPECT_GT(cases, 100u);
}

TEST(CustomDescription, SegmentsFillWithTheirPatterns) {
    struct Case {
        const char* mpInit;
        std::vector<uint8> mExpected;
    };
    // A pattern restarts when it runs out and is cut off at the segment's size. Words are stored
    // low byte first and -1 fills its whole element with ones: five bytes of the words [-1, 2] are
    // FF FF 02 00 and then FF, the first half of the repeated first word. Without a pattern the
    // segment is zero.
    const Case cases[] = {
        {"size: 5, init_pattern: [1, 2]", {1, 2, 1, 2, 1}},
        {"size: 5, init_pattern_word: [$1234]", {0x34, 0x12, 0x34, 0x12, 0x34}},
        {"size: 6, init_pattern: [1, 2, 3, 4]", {1, 2, 3, 4, 1, 2}},
        {"size: 7, init_pattern: [1, 2, 3]", {1, 2, 3, 1, 2, 3, 1}},
        {"size: 4, init_pattern: \"ab\"", {0x61, 0x62, 0x61, 0x62}},
        {"size: 3, init_pattern: [-1]", {0xFF, 0xFF, 0xFF}},
        {"size: 3, init_pattern: 7", {7, 7, 7}},
        {"size: 3", {0, 0, 0}},
        {"size: 5, init_pattern_word: [-1, 2]", {0xFF, 0xFF, 2, 0, 0xFF}},
    };
    auto device = MakeDevice();
    for (const Case& c : cases) {
        ASSERT_EQ(Load(*device, std::string("Segment s: { ") + c.mpInit + " };"), "") << c.mpInit;
        const QVDeviceCustomSegment* s = device->FindSegment("s");
        ASSERT_TRUE(s);
        EXPECT_EQ(std::vector<uint8>(s->mpData, s->mpData + s->mSize), c.mExpected) << c.mpInit;
    }
}

TEST(CustomDescription, ColdResetRefillsVolatileSegmentsOnly) {
    auto device = MakeDevice();
    ASSERT_EQ(Load(*device, "Segment v: { size: 2, init_pattern: 1 }; Segment n: { size: 2, init_pattern: 1, persistence: \"nonvolatile\" };"), "");
    // 9 differs from the pattern's 1, so afterwards 1 means the segment was refilled and 9 means
    // it was left alone.
    device->FindSegment("v")->mpData[0] = 9;
    device->FindSegment("n")->mpData[0] = 9;
    device->ColdReset();
    EXPECT_EQ(device->FindSegment("v")->mpData[0], 1);
    EXPECT_EQ(device->FindSegment("n")->mpData[0], 9);
}

TEST(CustomDescription, OptionsAndObjectsThatLoad) {
    auto device = MakeDevice();
    for (const char* port : {"1024", "49150"}) {
        ASSERT_EQ(Load(*device, std::string("option \"network\": { port: ") + port + " };"), "");
        EXPECT_EQ(device->GetNetworkPort(), (uint16)std::stoi(port));
    }
    ASSERT_EQ(Load(*device, "option \"name\": \"Widget\";"), "");
    KQStringW blurb;
    device->GetSettingsBlurb(blurb);
    EXPECT_EQ(blurb, KQStringW(L"Widget"));

    ASSERT_EQ(Load(*device, "PBIDevice p: { device_id: 128, has_irq: 1 };"), "");
    EXPECT_EQ(device->GetPBIDeviceId(), 128);
    QVPBIDeviceInfo info{};
    device->GetPBIDeviceInfo(info);
    EXPECT_TRUE(info.mbHasIrq);

    ASSERT_EQ(Load(*device, "Image i: { width: 2048, height: 2048 };"), "");
    ASSERT_EQ(device->GetImages().size(), 1u);
    const KQPixmap& px = device->GetImages()[0]->mBuffer;
    EXPECT_EQ(px.width, 2048);
    // Pixel 2047 is the last one of the first row, which shows that the fill reaches the full
    // width of the largest image tried here.
    EXPECT_EQ(((const uint32*)px.data)[2047], QVDeviceCustomImage::kInitialPixel);

    // The first object takes all the defaults, which are centred and at full volume. The second
    // shows the scaling: the script gives hundredths, so pan -100 becomes -1.0, volume 50 becomes
    // 0.5 and rate 1000 becomes 10.0.
    ASSERT_EQ(Load(*device, "SoundParams a; SoundParams b: { pan: -100, volume: 50, rate: 1000, looping: 1 };"), "");
    ASSERT_EQ(device->GetObjects().size(), 2u);
    const auto* a = static_cast<const QVDeviceCustomSoundParams*>(device->GetObjects()[0].get());
    const auto* b = static_cast<const QVDeviceCustomSoundParams*>(device->GetObjects()[1].get());
    EXPECT_EQ(a->mPan, 0.0f);
    EXPECT_EQ(a->mVolume, 1.0f);
    EXPECT_EQ(b->mPan, -1.0f);
    EXPECT_EQ(b->mVolume, 0.5f);
    EXPECT_EQ(b->mRate, 10.0f);
    EXPECT_TRUE(b->mbLooping);

    // Commands listed after "default" conflict; before it they keep their own answer.
    ASSERT_EQ(Load(*device, "SIODevice d: { device_id: $31, device_count: 4, commands: [{ id: $52, auto_transfer: [1] },"
                            " { id: $53, copy_from: $52, allow_accel: 0 }, { id: \"default\" }] };"), "")
        << "copy_from a command";
    // device_count 4 from $31 covers $31 to $34; $35 is the first id past the range.
    for (uint32 id = 0x31; id <= 0x34; ++id)
        EXPECT_TRUE(device->GetSIODevice((uint8)id));
    EXPECT_FALSE(device->GetSIODevice(0x35));
    const QVDeviceCustomSIODevice* d = device->GetSIODevice(0x31);
    EXPECT_EQ(d->mpCommands[0x53], d->mpCommands[0x52]) << "a copy shares the record";
    // allow_accel: 0 is written on $53, yet it shows on $52 too, because the copy and its source
    // are one record. Changing an option on a copied command changes the command it was copied
    // from.
    EXPECT_FALSE(d->mpCommands[0x52]->mbAllowAccel);
    // "default" fills the commands that have no entry of their own, from $00 to $FF with one
    // common record, and leaves $52 as it was. This default has no transfer, so its record carries
    // no data.
    EXPECT_NE(d->mpCommands[0x00], d->mpCommands[0x52]);
    EXPECT_EQ(d->mpCommands[0x00], d->mpCommands[0xFF]);
    EXPECT_FALSE(d->mpCommands[0x00]->mpData);
}

TEST(CustomDescription, MemoryLayerBindingsAndModes) {
    auto device = MakeDevice();
    ASSERT_EQ(Load(*device, R"(int v;
MemoryLayer w: { address: $FF00, size: 256, control: [{ address: $FF10, mode: "w", variable: "v" }], name: "w" };
MemoryLayer c: { address: $8000, size: 256, control: [
    { address: $8000, size: 4, mode: "r", data: 9 },
    { address: $8004, size: 4, mode: "r", copy_from: $8010 },
    { address: $8010, size: 2, mode: "r", copy_from: $8002 }
], name: "c" };
MemoryLayer l: { address: $B000, size: $1000, control: [{ address: $B000, mode: "r", data: 1 }], cart_mode: "auto", name: "l" };)"),
              "");
    const auto& layers = device->GetMemoryLayers();
    ASSERT_EQ(layers.size(), 3u);
    // The enabled accesses follow from the kinds of binding present: a layer with write bindings
    // alone gets the value 1, and one with read bindings alone gets 6.
    EXPECT_EQ(layers[0]->mEnableModes, 1) << "a write-only binding";
    EXPECT_EQ(layers[1]->mEnableModes, 6);
    // The copy of unbound entries is unbound; the later copy sees the data entries.
    EXPECT_EQ(layers[1]->mpReadTable[4].mKind, QVDeviceCustomBinding::kUnbound);
    // Bindings are applied in the order they are listed. When $8004 copies $8010, that entry is
    // still empty; when $8010 and $8011 then copy $8002 and $8003, they find the constant 9 set by
    // the first entry. Swapping the two copy entries in the description would change the result.
    EXPECT_EQ(layers[1]->mpReadTable[0x10].mKind, QVDeviceCustomBinding::kConstant);
    EXPECT_EQ(layers[1]->mpReadTable[0x11].mArg, 9u);
    // The layer covers just $B000-$BFFF, the upper half of the $A000-$BFFF cartridge window, and
    // that is enough for the automatic mode to count it as the left window.
    EXPECT_TRUE(layers[2]->mbLeftWindow);
    uint32 start = 0, end = 0;
    // The end of the range is exclusive: $B000 + $1000 = $C000. An index past the last layer
    // returns false.
    ASSERT_TRUE(device->GetMappedRange(2, start, end));
    EXPECT_EQ(start, 0xB000u);
    EXPECT_EQ(end, 0xC000u);
    EXPECT_FALSE(device->GetMappedRange(3, start, end));
}

TEST(CustomDescription, ImagesAndSoundsCountAgainstTheMemoryLimit) {
    auto device = MakeDevice();
    const int saved = g_QVCVCustomDeviceMemoryLimitMB.mValue;
    // An image takes 4 bytes a pixel, so 1024 x 1024 is 4 MB: one fits under 7 MB, two need 8 MB.
    // The second load fails at column 79, just past the closing brace of image b, and not already
    // at image a, so memory of the previous load no longer counts.
    g_QVCVCustomDeviceMemoryLimitMB.mValue = 7;
    EXPECT_EQ(Load(*device, "Image a: { width: 1024, height: 1024 };"), "");
    EXPECT_EQ(Load(*device, "Image a: { width: 1024, height: 1024 }; Image b: { width: 1024, height: 1024 };"),
              "test.qvdevice(1,79): Custom device description needs more memory than allowed.");
    // The limit is a global that later tests use too, so it has to be put back. The checks above
    // are EXPECT and not ASSERT because an ASSERT would return before this line.
    g_QVCVCustomDeviceMemoryLimitMB.mValue = saved;
}

TEST(CustomDescription, PBILayersFollowTheSelection) {
    auto device = MakeDevice();
    ASSERT_EQ(Load(*device, R"(int sel; int desel;
event "pbi_select": function { sel = sel + 1; };
event "pbi_deselect": function { desel = desel + 1; };
PBIDevice p: { device_id: 2, has_irq: 1 };
Segment s: { size: $2000 };
MemoryLayer rom: { address: $D800, size: $800, auto_pbi: 1, segment: { source: s, mode: "r" }, name: "rom" };
MemoryLayer cart: { address: $A000, size: $2000, auto_enable: "pbi", segment: { source: s, mode: "r" }, cart_mode: "auto", name: "cart" };)"),
              "");
    EXPECT_FALSE(device->IsLeftCartActive()) << "gated off until selected";
    EXPECT_FALSE(device->IsPBIOverlayActive());
    // Selecting the device switches on both kinds of gated layer: the one at $D800 tied to the
    // selection by auto_pbi and the cartridge layer with auto_enable "pbi".
    device->SelectPBIDevice(true);
    EXPECT_TRUE(device->IsLeftCartActive());
    EXPECT_TRUE(device->IsPBIOverlayActive());
    device->SelectPBIDevice(true);
    EXPECT_EQ(Global(*device, "sel"), 1) << "only changes run the handler";
    EXPECT_EQ(device->ReadPBIStatus(0x00, false), 0x00) << "no interrupt asserted";
    // With no interrupt asserted the device clears its own bit, the one equal to its id 2, and
    // passes the others on: $FF becomes $FD. The $00 above stays $00, so the bit is not set
    // either.
    EXPECT_EQ(device->ReadPBIStatus(0xFF, false), 0xFD);
    device->SelectPBIDevice(false);
    EXPECT_FALSE(device->IsLeftCartActive());
    EXPECT_EQ(Global(*device, "desel"), 1);
}

TEST(CustomDescription, EventHandlersRunAtTheirResets) {
    auto device = MakeDevice();
    ASSERT_EQ(Load(*device, R"(int inits; int colds; int warms; int stamp;
event "init": function { inits = inits + 1; };
event "cold_reset": function { colds = colds + 1; stamp = $timestamp; };
event "warm_reset": function { warms = warms + 1; };)"),
              "");
    // No scheduler is attached to this device, so the cold handler's use of $timestamp has to work
    // without one. The counts afterwards also show that the two resets keep apart: two cold resets
    // leave warms untouched, and the warm reset does not raise colds.
    device->ColdReset();
    device->ColdReset();
    device->WarmReset();
    EXPECT_EQ(Global(*device, "colds"), 2);
    EXPECT_EQ(Global(*device, "warms"), 1);
}

TEST(CustomDescription, SleepingThreadsWakeByTickThenIndex) {
    // Declared before the device so that it is destroyed after it; the device keeps a pointer to
    // it and has events queued there.
    QVScheduler scheduler;
    auto device = MakeDevice();
    device->InitScheduling(&scheduler, nullptr);
    ASSERT_EQ(Load(*device, R"(int order; int late;
Thread a; Thread b; Thread c;
function void fa() { order = order * 10 + 1; }
function void fb() { order = order * 10 + 2; }
function void fc() { late = 1; })"),
              "");
    QVVMDomain& domain = device->GetDomain();
    // The domain can hold more threads than the text declares, hence "at least". The declared ones
    // come first and in order, which the indexes below depend on.
    ASSERT_GE(domain.mThreads.size(), 3u);
    QVVMThread& a = *domain.mThreads[0];
    QVVMThread& b = *domain.mThreads[1];
    QVVMThread& c = *domain.mThreads[2];
    // StartVoid only places the function on the thread. Its body runs when the thread is woken,
    // which is why "order" is still 0 after the first 999 ticks.
    a.StartVoid(*Function(*device, "fa"));
    b.StartVoid(*Function(*device, "fb"));
    c.StartVoid(*Function(*device, "fc"));
    const uint64 now = scheduler.GetTick64();
    // b goes to sleep before a and both are due at the same tick. The scripts append a digit, so
    // 12 means a ran first and 21 would mean the queue had kept the order of the calls.
    device->SleepThread(b, now + 1000);
    device->SleepThread(a, now + 1000);
    device->SleepThread(c, now + 2500000);
    Advance(scheduler, 999);
    EXPECT_EQ(Global(*device, "order"), 0);
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "order"), 12) << "the smaller index first";
    // 1,000 ticks have passed since the threads were put to sleep; this stops one tick short of
    // 2,500,000, so an early wake-up would show as well as a late one.
    Advance(scheduler, 2500000 - 1000 - 1);
    EXPECT_EQ(Global(*device, "late"), 0);
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "late"), 1) << "woken at its tick across steps of 1,000,000 cycles";

    // A reset thread leaves the sleep queue.
    c.StartVoid(*Function(*device, "fc"));
    device->SleepThread(c, scheduler.GetTick64() + 10);
    c.Reset();
    // Index 1 is "late", the second variable declared. It is cleared after the wake-up above so
    // that a wrongly resumed thread would set it again.
    domain.mGlobalVariables[1] = 0;
    Advance(scheduler, 20);
    EXPECT_EQ(Global(*device, "late"), 0);
    device->Shutdown();
}

TEST(CustomDescription, StatusDump) {
    auto device = MakeDevice();
    ASSERT_EQ(Load(*device, "int alpha = 5; Thread worker;\nfunction void f() { alpha = 1; }"), "");
    Lines out;
    device->DumpStatus(out);
    ASSERT_GE(out.mLines.size(), 5u);
    EXPECT_EQ(out.mLines[0], "Global variables:");
    EXPECT_EQ(out.mLines[1], "    alpha                = 5");
    EXPECT_EQ(out.mLines[3], "");
    EXPECT_EQ(out.mLines[4], "Threads:");
    EXPECT_EQ(out.mLines[5], "    [ 0] worker              Stopped");
    // A thread that the description does not declare is listed too, after the declared one and
    // with a placeholder for its name.
    EXPECT_EQ(out.mLines[6], "    [ 1] <no name>           Stopped");
}

TEST(CustomDescription, ScriptBindingsAreNotReenteredAndReadZero) {
    // A bare memory manager stands for the machine: the layer hooks into it through InitMemMap,
    // and the CPU calls below then reach the bindings by address. It is declared first so that it
    // outlives the device.
    QVMemoryManager memory;
    memory.Init();
    auto device = MakeDevice();
    device->InitMemMap(&memory);
    ASSERT_EQ(Load(*device, R"(int n;
MemoryLayer c: { address: $8000, size: 256, control: [
    { address: $8000, mode: "r", script: function { n = n + 1; return $address + 6; } },
    { address: $8001, mode: "w", script: function { n = n + $value; } }
], name: "c" };
function void busy() { n = 100; })"),
              "");
    // The script returns $8000 + 6 = $8006 and the bus takes the low byte, 6. The read has raised
    // n to 1, and the write of 10 brings it to 11.
    EXPECT_EQ(memory.CPUReadByte(0x8000), 6);
    memory.CPUWriteByte(0x8001, 10);
    EXPECT_EQ(Global(*device, "n"), 11);
    // While the event thread holds a frame, a binding script on it is dropped: reads give 0.
    QVVMThread& events = device->GetEventThread();
    // "busy" is placed on the event thread but not run, so the thread counts as occupied. Had it
    // run, n would be 100.
    events.StartVoid(*Function(*device, "busy"));
    EXPECT_EQ(memory.CPUReadByte(0x8000), 0);
    memory.CPUWriteByte(0x8001, 10);
    EXPECT_EQ(Global(*device, "n"), 11);
    events.Reset();
    EXPECT_EQ(memory.CPUReadByte(0x8000), 6);
    // 11 plus this one read. The accesses made while the thread was occupied were dropped and not
    // queued for later, and "busy" did not run.
    EXPECT_EQ(Global(*device, "n"), 12);
    device->Shutdown();
}

// Files: a folder with a description beside its sources.
class CustomFiles : public testing::Test {
protected:
    // Replaces the whole file, so a second call with the same name is how a test edits its
    // description. Binary mode keeps the bytes as given, and with them the file sizes and the
    // columns in messages.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(mDir / name, std::ios::binary) << text;
    }
    std::string Path(const std::string& name) { return mDir / name; }
    QVTestTempDir mDir{"qvcustomdev"};
};

TEST_F(CustomFiles, SourcesOpenOnlyBesideTheDescription) {
    ASSERT_TRUE(mDir.ok());
    Write("data.bin", "ABCDEFGH");
    Write("d.qvdevice", "Segment s: { size: 4, source: \"data.bin\", source_offset: 2 };");
    auto device = MakeDevice(Path("d.qvdevice").c_str());
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    // source_offset skips "AB", and the segment's size of 4 then takes "CDEF" and leaves the rest
    // of the file.
    EXPECT_EQ(std::string((const char*)device->FindSegment("s")->mpData, 4), "CDEF");

    // A link that leads out of the folder is refused.
    QVTestTempDir outside("qvcustomout");
    std::ofstream(outside / "secret.bin", std::ios::binary) << "SECRETSS";
    std::filesystem::create_symlink(outside / "secret.bin", Path("link.bin"));
    Write("d.qvdevice", "Segment s: { size: 4, source: \"link.bin\" };");
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(Path("d.qvdevice").c_str(), -1).c_str());
    // The flag does two jobs: it makes the settings differ, without which SetSettings would not
    // reload, and it shows that the link is refused even with the flag on.
    settings.SetBool("allowunsafe", true);
    device->SetSettings(settings);
    EXPECT_FALSE(device->IsLoaded());
    EXPECT_NE(std::string(KQTextWToU8(device->GetLoadError().c_str(), -1).c_str()).find("Source file must be a local filename"),
              std::string::npos);

    // A file too short for the segment fails with the stream's error.
    Write("d.qvdevice", "Segment s: { size: 16, source: \"data.bin\" };");
    // Switched back so that the settings differ again and the new text is loaded. The file has 8
    // bytes and the segment asks for 16.
    settings.SetBool("allowunsafe", false);
    device->SetSettings(settings);
    EXPECT_FALSE(device->IsLoaded());
    device->Shutdown();
}

TEST_F(CustomFiles, LoadFailuresAreStoredReportedAndRetried) {
    ASSERT_TRUE(mDir.ok());
    FakeIndicatorManager indicators;
    QVScheduler scheduler;

    // Empty path: the file system's message.
    auto device = MakeDevice("");
    device->InitIndicators(&indicators);
    device->InitScheduling(&scheduler, nullptr);
    device->Init();
    EXPECT_FALSE(device->IsLoaded());
    KQStringW text;
    // Index 0 is the load error and index 1 is past the end of the list, which is how a caller
    // finds out that there are no more. The indicator count then shows that one failed load makes
    // one report.
    EXPECT_TRUE(device->GetErrorStatus(0, text));
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(device->GetErrorStatus(1, text));
    EXPECT_EQ(indicators.Count("ReportError"), 1u);
    device->Shutdown();

    // One byte past the limit (a sparse file): the size in the message.
    {
        std::ofstream(Path("big.qvdevice"), std::ios::binary);
        // 268435456 is 2 to the power of 28, or 256 MB. Resizing sets the length without writing
        // that much data.
        std::filesystem::resize_file(Path("big.qvdevice"), 268435456);
        auto big = MakeDevice(Path("big.qvdevice").c_str());
        big->Init();
        EXPECT_EQ(KQTextWToU8(big->GetLoadError().c_str(), -1), KQStringA("Custom device description is too large: 268435456 bytes."));
        big->Shutdown();
        std::filesystem::remove(Path("big.qvdevice"));
    }

    // A broken description is retried at a cold reset, once per tick.
    Write("d.qvdevice", "int x = ;");
    auto retry = MakeDevice(Path("d.qvdevice").c_str());
    retry->InitScheduling(&scheduler, nullptr);
    retry->Init();
    EXPECT_FALSE(retry->IsLoaded());
    // rfind with position 0 tests for a prefix: the message has to begin with the full path and
    // row 1. The column is left open.
    EXPECT_EQ(std::string(KQTextWToU8(retry->GetLoadError().c_str(), -1).c_str()).rfind(Path("d.qvdevice") + "(1,", 0), 0u);
    // Moves the clock off the tick of Init(), so that the first reset below is free to try again.
    // That try still reads the broken text and uses up the tick, so the corrected file is not
    // picked up until the clock has moved on by one.
    Advance(scheduler, 5);
    retry->ColdReset();
    Write("d.qvdevice", "int x = 3;");
    retry->ColdReset();
    EXPECT_FALSE(retry->IsLoaded()) << "not twice within one tick";
    Advance(scheduler, 1);
    retry->ColdReset();
    EXPECT_TRUE(retry->IsLoaded());
    EXPECT_EQ(Global(*retry, "x"), 3);

    // The same settings again do not reload; a change of any one does.
    QVPropertySet settings;
    // Taking the device's own current settings guarantees that the first SetSettings below changes
    // nothing. x stays 3 although the file already says 4, until one flag differs.
    retry->GetSettings(settings);
    Write("d.qvdevice", "int x = 4;");
    retry->SetSettings(settings);
    EXPECT_EQ(Global(*retry, "x"), 3);
    settings.SetBool("allowunsafe", true);
    retry->SetSettings(settings);
    EXPECT_EQ(Global(*retry, "x"), 4);
    retry->Shutdown();
}

TEST_F(CustomFiles, ImagesAndSoundsFromSourceFiles) {
    ASSERT_TRUE(mDir.ok());
    // A 3 x 2 RGB PNG written by Python's zlib, and a 16-bit stereo WAV.
    const std::string png = Path("pic.png");
    // The picture is 3 x 2 with 8 bits a channel. The first row is red, green, blue; the second is
    // three times (1, 2, 3). The zero byte before each row is the PNG filter type "none".
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import struct, zlib, sys\n"
                                                        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
                                                        "rows = b'\\x00' + bytes([255, 0, 0, 0, 255, 0, 0, 0, 255]) + b'\\x00' + bytes([1, 2, 3] * 3)\n"
                                                        "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\" " +
                                   png),
              0);
    // Left and right samples alternate, giving four frames that are mixed to mono by (L + R + 1)
    // >> 1: 1 and 2 give 2, -3 and -4 give -3, the two maxima give 32767, and -32768 with 32767
    // gives 0. The third pair sums to 65535 with the rounding, so the addition needs more than 16
    // bits.
    const sint16 frames[] = {1, 2, -3, -4, 32767, 32767, -32768, 32767};
    std::string wav = "RIFF";
    const auto u32 = [](uint32 v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    const auto u16 = [](uint32 v) { return std::string{(char)v, (char)(v >> 8)}; };
    // A plain PCM header: format 1, two channels, 22,050 frames a second, 4 bytes a frame and 16
    // bits a sample. The RIFF size is the 36 header bytes that follow it plus the 16 bytes of
    // data.
    wav += u32(36 + sizeof frames) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(22050) + u32(22050 * 4) + u16(4) + u16(16);
    wav += "data" + u32(sizeof frames) + std::string((const char*)frames, sizeof frames);
    Write("snd.wav", wav);
    Write("junk.snd", "not a sound at all");
    Write("d.qvdevice", "Image i: { source: \"pic.png\" }; Sound s: { source_file: \"snd.wav\" };");
    auto device = MakeDevice(Path("d.qvdevice").c_str());
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    const KQPixmap& px = device->GetImages()[0]->mBuffer;
    ASSERT_EQ(px.width, 3);
    ASSERT_EQ(px.height, 2);
    // Pixels hold red in bits 16-23, green in 8-15 and blue in 0-7. The top byte is masked off
    // because the test makes no statement about it.
    EXPECT_EQ(((const uint32*)px.data)[0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(((const uint32*)px.data)[2] & 0xFFFFFF, 0x0000FFu);
    // pitch is the row distance in bytes, so the step to the second row is made on a byte pointer
    // before the cast to pixels.
    EXPECT_EQ(((const uint32*)((const uint8*)px.data + px.pitch))[1] & 0xFFFFFF, 0x010203u);
    const auto* sound = static_cast<const QVDeviceCustomSound*>(device->GetObjects()[0].get());
    EXPECT_EQ(sound->mSampleRate, 22050u);
    EXPECT_EQ(sound->mSamples, (std::vector<sint16>{2, -3, 32767, 0})) << "(L + R + 1) >> 1";

    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW(Path("d.qvdevice").c_str(), -1).c_str());
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {"Image i: { source: \"snd.wav\" };", "(1,29): Unsupported image file (must be PNG format)"},
             {"Sound s: { source_file: \"junk.snd\" };", "(1,35): Source audio file has unsupported format"},
         }) {
        Write("d.qvdevice", text);
        // Flipped on each pass so that the settings differ from the last ones; with equal settings
        // the second text would not be loaded. Both expected columns lie just past the closing
        // quote of the file name.
        settings.SetBool("allowunsafe", !settings.GetBool("allowunsafe", false));
        device->SetSettings(settings);
        EXPECT_EQ(std::string(KQTextWToU8(device->GetLoadError().c_str(), -1).c_str()), Path("d.qvdevice") + message);
    }
    device->Shutdown();
}

// What the device hands the serial bus in raw mode, with the tick of each byte.
class RawBus final : public IQVDeviceSIOManager {
public:
    explicit RawBus(QVScheduler& s) : mScheduler(s) {}
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override { return nullptr; }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 93; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 93; }
    uint32 GetCyclesPerBitBiClock() const override { return 0; }
    // Counted up and down and not kept as a flag, so that entering raw mode twice or leaving it
    // twice shows as a number other than 1 or 0.
    void AddRawDevice(IQVDeviceRawSIO*) override { ++mRawDevices; }
    void RemoveRawDevice(IQVDeviceRawSIO*) override { --mRawDevices; }
    void SendRawByte(uint8 c, uint32 cyclesPerBit, bool, bool, bool) override {
        // The tick is taken at the call, which makes the gaps between bytes checkable afterwards.
        mSent.push_back({mScheduler.GetTick64(), c, cyclesPerBit});
    }
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return mbCommand; }
    bool IsSIOMotorAsserted() const override { return mbMotor; }
    bool IsSIOReadyAsserted() const override { return false; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool on) override { mCalls.push_back(on ? "interrupt 1" : "interrupt 0"); }
    void SetSIOProceed(IQVDeviceRawSIO*, bool on) override { mCalls.push_back(on ? "proceed 1" : "proceed 0"); }
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32 offset, uint32 period) override {
        mCalls.push_back("clock " + std::to_string(offset) + " " + std::to_string(period));
    }

    // Hands over the log and empties it, so each check sees just the calls made since the previous
    // one.
    std::vector<std::string> TakeCalls() { return std::exchange(mCalls, {}); }

    struct Sent {
        uint64 mTick;
        uint8 mByte;
        uint32 mCyclesPerBit;
        // Lets a whole vector of sent bytes be compared at once, ticks included.
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> mSent;
    std::vector<std::string> mCalls;  // the line and clock settings
    int mRawDevices = 0;
    bool mbCommand = false;
    bool mbMotor = false;
    QVScheduler& mScheduler;
};

TEST(CustomDescription, RawSendsGoOutInTurnAndResumeTheirThreads) {
    QVScheduler scheduler;
    RawBus bus(scheduler);
    auto device = MakeDevice();
    device->InitScheduling(&scheduler, nullptr);
    device->InitSIO(&bus);
    ASSERT_EQ(Load(*device, R"(int order; int got;
Thread a; Thread b; Thread c; Thread r;
function void fa() { order = order * 10 + 1; }
function void fb() { order = order * 10 + 2; }
function void fc() { order = order * 10 + 3; }
function void fr() { got = $aux; })"),
              "");
    device->SetRawMode(true);
    EXPECT_EQ(bus.mRawDevices, 1);
    QVVMDomain& domain = device->GetDomain();
    QVVMThread& a = *domain.mThreads[0];
    QVVMThread& b = *domain.mThreads[1];
    QVVMThread& c = *domain.mThreads[2];
    QVVMThread& r = *domain.mThreads[3];
    a.StartVoid(*Function(*device, "fa"));
    b.StartVoid(*Function(*device, "fb"));
    c.StartVoid(*Function(*device, "fc"));
    const uint64 t0 = scheduler.GetTick64();
    // A byte takes ten bit times: start bit, eight data bits and stop bit. a's byte goes out at
    // once and lasts 10 x 10 = 100 cycles; b's waits for it, leaves at t0 + 100 and lasts 200.
    // Each thread resumes when its own byte is finished, so a runs at 100 and b at 300.
    device->SendRawByte(a, 0x11, 10);
    device->SendRawByte(b, 0x22, 20);
    device->SendRawByte(c, 0x33, 20);
    c.Reset();  // leaves the queue: its byte is never sent
    Advance(scheduler, 99);
    EXPECT_EQ(Global(*device, "order"), 0);
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "order"), 1) << "resumed once its ten bits are out";
    Advance(scheduler, 200);
    EXPECT_EQ(Global(*device, "order"), 12);
    // The clock now stands at t0 + 300, when the line becomes free for a third byte. Just two
    // entries here prove that c's byte left the queue together with its thread.
    EXPECT_EQ(bus.mSent, (std::vector<RawBus::Sent>{{t0, 0x11, 10}, {t0 + 100, 0x22, 20}}));

    // A received byte goes to the first waiting thread with the bit time in $aux.
    r.StartVoid(*Function(*device, "fr"));
    // Parks the thread until a byte comes in. The wait covers one byte: after the first has
    // resumed the thread, the second finds no receiver.
    device->ReceiveRawByte(r);
    device->OnReceiveByte(0x55, false, 94);
    EXPECT_EQ(Global(*device, "got"), 94);
    device->OnReceiveByte(0x56, false, 95);  // nobody waits: dropped
    EXPECT_EQ(Global(*device, "got"), 94);
    device->Shutdown();
    EXPECT_EQ(bus.mRawDevices, 0) << "teardown leaves raw mode";
}

TEST_F(CustomFiles, RawModeGatesAndTheExternalClock) {
    ASSERT_TRUE(mDir.ok());
    // Scripts that use "sio" attach the device to the bus without declaring an SIO device.
    Write("raw.qvdevice", R"(int a1; int a2; int r;
function void raw() { $sio.enable_raw(a1); }
function void lines() { $sio.set_proceed(a1); $sio.set_interrupt(a2); }
function void clock() { $sio.set_external_clock(a1, a2); }
function void asserted() { r = $sio.command_asserted() + 10 * $sio.motor_asserted(); }
)");
    QVScheduler scheduler;
    RawBus bus(scheduler);
    bus.mbCommand = bus.mbMotor = true;
    auto device = MakeDevice(Path("raw.qvdevice").c_str());
    device->InitScheduling(&scheduler, nullptr);
    device->InitSIO(&bus);
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    ASSERT_TRUE(device->IsSIORegistered());
    // Passes arguments to a script through the globals a1 and a2, runs it to its end on the event
    // thread and returns r. Only "asserted" sets r, so the result means nothing after the other
    // functions.
    const auto call = [&device](const char* name, sint32 a1 = 0, sint32 a2 = 0) {
        Global(*device, "a1") = a1;
        Global(*device, "a2") = a2;
        device->GetEventThread().RunVoid(*Function(*device, name));
        return Global(*device, "r");
    };

    // The script puts the command line in the units digit and the motor line in the tens, so 11 is
    // both on and 1 is the command line alone.
    EXPECT_EQ(call("asserted"), 11) << "attached: the lines read without raw mode";
    bus.mbMotor = false;
    EXPECT_EQ(call("asserted"), 1);
    call("lines", 1, 1);
    call("clock", 1, 10);
    EXPECT_EQ(bus.TakeCalls(), std::vector<std::string>{}) << "raw mode off";

    call("raw", 1);
    // 7 counts as on, just like 1, and a device already in raw mode does not register a second
    // time.
    call("raw", 7);
    EXPECT_EQ(bus.mRawDevices, 1) << "entered once";
    // set_proceed(2) arrives as 1 because any value but zero switches the line on.
    call("lines", 2, 0);
    EXPECT_EQ(bus.TakeCalls(), (std::vector<std::string>{"proceed 1", "interrupt 0"}));

    // The offset is taken modulo the period into 0..period-1; a period outside 1..100,000 turns
    // the clock off.
    struct Clock {
        sint32 mOffset, mPeriod;
        const char* mpCall;
    };
    // In C++ the remainder takes the sign of the dividend, so a negative one needs the period
    // added: -1 by 3 gives -1 and then 2, and -2147483648 by 100,000 gives -83648 and then 16352.
    // A remainder of zero has to stay zero, as with -7 by 7. The lowest value is written as a
    // subtraction because 2147483648 does not fit an int.
    const Clock clocks[] = {
        {5, 3, "clock 2 3"},
        {-1, 3, "clock 2 3"},
        {-7, 7, "clock 0 7"},
        {100000, 100000, "clock 0 100000"},
        {0x7FFFFFFF, 100000, "clock 83647 100000"},
        {-0x7FFFFFFF - 1, 100000, "clock 16352 100000"},
        {-0x7FFFFFFF - 1, 1, "clock 0 1"},
        {3, 0, "clock 0 0"},
        {3, 100001, "clock 0 0"},
        {3, -5, "clock 0 0"},
    };
    for (const Clock& c : clocks) {
        call("clock", c.mOffset, c.mPeriod);
        EXPECT_EQ(bus.TakeCalls(), std::vector<std::string>{c.mpCall}) << c.mOffset << " " << c.mPeriod;
    }

    // Leaving raw mode takes the device off the bus list, and the line calls that worked a moment
    // ago are ignored again.
    call("raw", 0);
    EXPECT_EQ(bus.mRawDevices, 0);
    call("lines", 1, 1);
    EXPECT_EQ(bus.TakeCalls(), std::vector<std::string>{}) << "raw mode left";
    device->Shutdown();
}

// The device's handle on the bus: each queued step as text.
class SIOSteps final : public kqrefcounted<IQVDeviceSIOInterface> {
public:
    uint32 GetAccelTimeSkew() const override { return 0; }
    uint64 GetCommandQueueTime() const override { return 0; }
    uint64 GetCommandFrameEndTime() const override { return 0; }
    uint64 GetCommandDeassertTime() const override { return 0; }
    bool IsActiveCommandAccelerated() const override { return false; }
    void SetCommandDeassertCheckEnabled(bool) override {}
    void SetCommandTruncationEnabled(bool enable) override { mbTruncation = enable; }
    void SetReceiveByteTimeout(uint64) override {}
    void SetReceiveFrameTimeout(uint64) override {}
    void BeginCommand() override { mSteps += "begin "; }
    void SendData(const void* data, uint32 len, bool addChecksum) override {
        // Steps are separated by a trailing space, and "+sum" marks a transfer for which a
        // checksum is asked. "end" has no space after it, so a string ending in a space means a
        // command that is still open.
        mSteps += "data" + std::to_string(len) + (addChecksum ? "+sum " : " ");
        // Keeps a copy of the latest block alone; an earlier one is overwritten.
        mData.assign((const uint8*)data, (const uint8*)data + len);
    }
    void SendACK() override { mSteps += "ack "; }
    void SendNAK() override { mSteps += "nak "; }
    void SendComplete(bool) override { mSteps += "complete "; }
    void SendError(bool) override { mSteps += "error "; }
    void ReceiveData(uint32 id, uint32 len, bool autoChecksum) override {
        mSteps += "receive" + std::to_string(id) + ":" + std::to_string(len) + (autoChecksum ? "+sum " : " ");
    }
    void SetTransferRate(uint32, uint32) override {}
    void SetSynchronousTransmit(bool) override {}
    void Delay(uint32 cycles) override { mSteps += "delay" + std::to_string(cycles) + " "; }
    void InsertFence(uint32 id) override { mSteps += "fence" + std::to_string(id) + " "; }
    void FlushQueue() override {}
    void EndCommand() override { mSteps += "end"; }
    void HandleCommand(const void*, uint32, bool) override {}
    void SaveActiveCommandState(IQVObjectState** state) const override { *state = nullptr; }
    void LoadActiveCommandState(const IQVObjectState*) override {}

    // Swapping with an empty string clears the log, so the next check starts from nothing.
    std::string Take() {
        std::string s;
        s.swap(mSteps);
        return s;
    }
    std::string mSteps;
    std::vector<uint8> mData;
    bool mbTruncation = false;
};

class SIOBus final : public IQVDeviceSIOManager {
public:
    // Returns one shared handle whatever device asks. The bus keeps its own reference, so the test
    // can read the steps whether or not the device still holds the handle.
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override { return kqrefptr<IQVDeviceSIOInterface>(mpSteps.get()); }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 93; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 93; }
    uint32 GetCyclesPerBitBiClock() const override { return 0; }
    void AddRawDevice(IQVDeviceRawSIO*) override {}
    void RemoveRawDevice(IQVDeviceRawSIO*) override {}
    void SendRawByte(uint8, uint32, bool, bool, bool) override {}
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return false; }
    bool IsSIOMotorAsserted() const override { return false; }
    bool IsSIOReadyAsserted() const override { return false; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool) override {}
    void SetSIOProceed(IQVDeviceRawSIO*, bool) override {}
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32, uint32) override {}

    kqrefptr<SIOSteps> mpSteps{new SIOSteps};
};

TEST_F(CustomFiles, SIOCommandsAreAnsweredAutomaticallyOrByScript) {
    ASSERT_TRUE(mDir.ok());
    Write("d.qvdevice", R"(int dev; int cmd; int a1; int a2; int ax;
Segment s: { size: 256, init_pattern: [1, 2, 3] };
SIODevice d: { device_id: $50, commands: [
    { id: $52, auto_transfer: { segment: s, mode: "read", offset: 1, length: 4 } },
    { id: $57, auto_transfer: { segment: s, mode: "write", offset: 16, length: 2 } },
    { id: $21, script: function { dev = $device; cmd = $command; a1 = $aux1; a2 = $aux2; ax = $aux; } },
    { id: $22 }
] };)");
    SIOBus bus;
    auto device = MakeDevice(Path("d.qvdevice").c_str());
    device->InitSIO(&bus);
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    ASSERT_TRUE(device->IsSIORegistered());
    SIOSteps& steps = *bus.mpSteps;
    // Set while the device attaches itself to the bus, before any command has come in.
    EXPECT_TRUE(steps.mbTruncation);

    QVDeviceSIOCommand cmd{};
    cmd.mDevice = 0x50;
    cmd.mbStandardRate = true;
    cmd.mCommand = 0x52;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Accepted);
    // The whole answer is queued within the begin call. The data starts at offset 1 of the
    // repeating 1, 2, 3, hence 2, 3, 1, 2.
    EXPECT_EQ(steps.Take(), "begin ack complete data4+sum end");
    EXPECT_EQ(steps.mData, (std::vector<uint8>{2, 3, 1, 2}));

    cmd.mCommand = 0x57;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Accepted);
    // The steps after the receive are queued ahead of the data's arrival. The bytes reach the
    // segment later, when the bus reports frame id 1 as complete; the call below plays that part,
    // and the bytes land at the offset 16 given in the description.
    EXPECT_EQ(steps.Take(), "begin ack receive1:2+sum complete end");
    const uint8 frame[2] = {0xAB, 0xCD};
    device->OnSerialReceiveComplete(1, frame, 2, true);
    EXPECT_EQ(device->FindSegment("s")->mpData[16], 0xAB);
    EXPECT_EQ(device->FindSegment("s")->mpData[17], 0xCD);

    cmd.mCommand = 0x21;
    // $aux joins the two bytes with the first as the low one: $34 + 256 x $12 = $1234.
    cmd.mAUX[0] = 0x34;
    cmd.mAUX[1] = 0x12;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Accepted);
    EXPECT_EQ(steps.Take(), "begin end") << "a script that finishes ends the command";
    EXPECT_EQ(Global(*device, "dev"), 0x50);
    EXPECT_EQ(Global(*device, "cmd"), 0x21);
    EXPECT_EQ(Global(*device, "a1"), 0x34);
    EXPECT_EQ(Global(*device, "a2"), 0x12);
    EXPECT_EQ(Global(*device, "ax"), 0x1234);

    // Replies that need no queued steps. $22 is declared without a transfer or a script, so the
    // bus is asked to acknowledge and complete it. $99 is unknown to a device that does answer
    // this id, so it is refused with a NAK, while another id is declined altogether.
    cmd.mCommand = 0x22;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::AckAndComplete);
    cmd.mCommand = 0x99;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::NakAndEnd);
    cmd.mDevice = 0x51;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Declined);
    cmd.mDevice = 0x50;
    cmd.mCommand = 0x52;
    cmd.mbStandardRate = false;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Declined) << "not at the standard rate";
    cmd.mbStandardRate = true;
    device->SetRawMode(true);
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Declined) << "raw mode";
    // Covers all the replies since the last check: neither the simple answer, the NAK nor the
    // declined commands queued anything.
    EXPECT_EQ(steps.Take(), "");
    device->Shutdown();
}

// The command methods act only while a command is answered and only on arguments in range;
// refused calls do not suspend. A suspended command script runs on at fence 3 or when its frame
// arrives.
TEST_F(CustomFiles, CommandMethodsNeedACommandAndArgumentsInRange) {
    ASSERT_TRUE(mDir.ok());
    Write("d.qvdevice", R"(int reached; int after; int outside;
Segment s: { size: 256, init_pattern: [1, 2, 3, 4, 5] };
SIODevice d: { device_id: $50, commands: [
    { id: $23, script: function {
        $sio.send_frame(s, 0, 8193); $sio.send_frame(s, 0, 0); $sio.send_frame(s, 256, 1); $sio.send_frame(s, 253, 4);
        $sio.send_frame(s, -1, 4); $sio.recv_frame(0); $sio.recv_frame(8193); $sio.delay(0); $sio.delay($4000001);
        reached = 1;
        $sio.send_frame(s, 252, 4);
        after = 1;
        $sio.delay($4000000);
        after = 2;
    } },
    { id: $24, script: function { $sio.recv_frame(2); $sio.ack(); $sio.ack(); $sio.nak(); $sio.error(); $sio.complete(); } }
] };
function void loose() { $sio.ack(); $sio.nak(); $sio.error(); $sio.complete(); $sio.send_frame(s, 0, 4); $sio.recv_frame(4);
    $sio.delay(5); outside = 1; }
)");
    SIOBus bus;
    auto device = MakeDevice(Path("d.qvdevice").c_str());
    device->InitSIO(&bus);
    device->Init();
    ASSERT_TRUE(device->IsLoaded()) << KQTextWToU8(device->GetLoadError().c_str(), -1).c_str();
    SIOSteps& steps = *bus.mpSteps;

    // Runs the command methods on the event thread with no command open. Had one of them
    // suspended, the last statement would not have been reached and "outside" would be 0.
    device->GetEventThread().RunVoid(*Function(*device, "loose"));
    EXPECT_EQ(Global(*device, "outside"), 1) << "no command: nothing suspends";
    EXPECT_EQ(steps.Take(), "");

    QVDeviceSIOCommand cmd{};
    cmd.mDevice = 0x50;
    cmd.mbStandardRate = true;
    cmd.mCommand = 0x23;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Accepted);
    // Getting here means that nine refused calls went by without waiting: lengths 0 and 8193 for
    // sending and receiving, ranges that end past the segment's 256 bytes (256 + 1 and 253 + 4), a
    // negative offset, and delays of 0 and $4000001.
    EXPECT_EQ(Global(*device, "reached"), 1);
    EXPECT_EQ(Global(*device, "after"), 0);
    EXPECT_EQ(steps.Take(), "begin data4+sum fence3 ") << "only the frame in range, then waiting";
    // 252 + 4 = 256 just fits. The pattern has five bytes and 252 leaves a remainder of 2, so the
    // data begins with the third one, 3.
    EXPECT_EQ(steps.mData, (std::vector<uint8>{3, 4, 5, 1})) << "bytes 252-255";
    // The test plays the bus reporting that the queue has reached the fence. The script runs on
    // from send_frame, sets "after" to 1 and stops again at the longest delay allowed, $4000000 =
    // 67,108,864 cycles. The next fence lets it finish, and that ends the command.
    device->OnSerialFence(3);
    EXPECT_EQ(Global(*device, "after"), 1);
    EXPECT_EQ(steps.Take(), "delay67108864 fence3 ");
    device->OnSerialFence(3);
    EXPECT_EQ(Global(*device, "after"), 2);
    EXPECT_EQ(steps.Take(), "end");

    // After a received frame the first acknowledgement waits 1,530 cycles.
    cmd.mCommand = 0x24;
    EXPECT_EQ(device->OnSerialBeginCommand(cmd), QVSIOCommandReply::Accepted);
    // A script's receive carries id 2, where the automatic write used id 1, so the completion can
    // be told apart. No fence is queued: the arrival of the frame itself resumes the script.
    EXPECT_EQ(steps.Take(), "begin receive2:2+sum ");
    const uint8 frame[2] = {7, 8};
    device->OnSerialReceiveComplete(2, frame, 2, true);
    // The pause comes once, before the first acknowledgement; the second ack and the other replies
    // follow without one.
    EXPECT_EQ(steps.Take(), "delay1530 ack ack nak error complete end");
    device->Shutdown();
}

// A printer: anything that answers the printer-output id.
class FakePrinter final : public QVDevice {
public:
    void GetDeviceInfo(QVDeviceInfo&) override {}
    // Answering this id is what makes the object a printer to whoever asks. The pointer is only
    // good for a non-null test, because the class does not implement the printer interface.
    void* AsInterface(uint32 id) override { return id == IQVPrinterOutput::kTypeID ? (void*)this : QVDevice::AsInterface(id); }
};

TEST_F(CustomFiles, HotReloadKeepsAPrinterOnItsPortAndParksItWhenThePortGoes) {
    ASSERT_TRUE(mDir.ok());
    FakeIndicatorManager indicators;
    QVScheduler scheduler;
    Write("d.qvdevice", "int gen = 1; PrinterPort lpt;");
    auto device = MakeDevice(Path("d.qvdevice").c_str(), true);
    device->InitIndicators(&indicators);
    device->InitScheduling(&scheduler, nullptr);
    device->Init();
    ASSERT_TRUE(device->IsLoaded());
    ASSERT_TRUE(device->IsWatching());
    // Just the description is tracked, as it names no source files.
    EXPECT_EQ(device->GetTrackedFileCount(), 1u);

    const sint32 busId = device->GetDeviceBusIdByIndex(0);
    ASSERT_GE(busId, 0);
    EXPECT_EQ(device->GetDeviceBusIdByIndex(1), -1);
    kqrefptr<FakePrinter> printer(new FakePrinter);
    // Attaching through the bus makes the custom device the printer's parent. The test's own
    // reference keeps the printer alive through reloads and through Shutdown().
    device->GetDeviceBusById(busId)->AddChildDevice(printer.get());
    ASSERT_EQ(printer->GetParent(), static_cast<IQVDeviceParent*>(device.get()));

    // A reload that keeps the port: the printer stays on it. The watcher is polled about once
    // a second of machine time.
    Write("d.qvdevice", "int gen = 22; PrinterPort lpt;");
    // Counted from Init(), the poll is due exactly one interval later; one tick earlier the old
    // description is still in force. Each rewrite in this test also changes the file's length, so
    // the change shows in its size even if two writes share a time stamp.
    Advance(scheduler, QVDeviceCustom::kWatchPollCycles - 1);
    EXPECT_EQ(Global(*device, "gen"), 1);
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "gen"), 22);
    EXPECT_EQ(indicators.Count("SetStatusMessage(Custom device configuration reloaded.)"), 1u);
    EXPECT_EQ(printer->GetParent(), static_cast<IQVDeviceParent*>(device.get()));
    // The id is asked from the printer again, since a reload builds a new port and the number from
    // before need not hold.
    const sint32 portBus = printer->GetParentBusId();
    EXPECT_EQ(std::string(device->GetDeviceBusById(portBus)->GetBusTag()), "parport");
    EXPECT_EQ(device->GetDeviceBusIdByIndex(1), -1) << "no disconnected bus while nothing is parked";

    // A reload without it: parked on "Disconnected devices".
    Write("d.qvdevice", "int gen = 333;");
    // Polls directly, so the rest of the test does not have to run the scheduler up to the next
    // interval.
    device->PollFileWatcher();
    EXPECT_EQ(Global(*device, "gen"), 333);
    IQVDeviceBus* parked = device->GetDeviceBusById(printer->GetParentBusId());
    ASSERT_TRUE(parked);
    EXPECT_EQ(KQStringW(parked->GetBusName()), KQStringW(L"Disconnected devices"));

    // And offered back once a port returns.
    Write("d.qvdevice", "int gen = 4444; PrinterPort lpt;");
    device->PollFileWatcher();
    EXPECT_EQ(Global(*device, "gen"), 4444);
    EXPECT_EQ(std::string(device->GetDeviceBusById(printer->GetParentBusId())->GetBusTag()), "parport");
    // With the printer back on a port the extra bus is gone again, and the list ends after the
    // port.
    EXPECT_EQ(device->GetDeviceBusIdByIndex(1), -1);

    // Nothing changed: no reload.
    device->PollFileWatcher();
    // Three messages for the three loads so far, 22, 333 and 4444; polling an unchanged file added
    // none.
    EXPECT_EQ(indicators.Count("SetStatusMessage(Custom device configuration reloaded.)"), 3u);

    // A broken description is still watched, and loads once it is fixed; the printer waits.
    Write("d.qvdevice", "int gen = ;");
    device->PollFileWatcher();
    EXPECT_FALSE(device->IsLoaded());
    EXPECT_TRUE(device->IsWatching());
    // A failed load leaves the device without any port, so the printer is parked just as when the
    // port was removed on purpose.
    EXPECT_EQ(KQStringW(device->GetDeviceBusById(printer->GetParentBusId())->GetBusName()), KQStringW(L"Disconnected devices"));
    Write("d.qvdevice", "int gen = 55555; PrinterPort lpt;");
    device->PollFileWatcher();
    ASSERT_TRUE(device->IsLoaded());
    EXPECT_EQ(Global(*device, "gen"), 55555);
    EXPECT_EQ(std::string(device->GetDeviceBusById(printer->GetParentBusId())->GetBusTag()), "parport");
    device->Shutdown();
    // Shutdown detaches the children, so the printer, which the test still holds, keeps no pointer
    // to a device that is going away.
    EXPECT_FALSE(printer->GetParent());
}

}  // namespace customdevice_test
