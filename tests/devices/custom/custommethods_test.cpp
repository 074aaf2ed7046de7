// The script methods of the custom device's objects: segment arithmetic against a numpy model
// (segment_model.py), the methods called through their bindings from compiled scripts, thread
// scheduling, the emulator command hook, the SIO checksums, and on the whole machine a ca65
// program (roms/customsio.s) whose SIO commands are answered by command scripts and by a
// raw-mode script.
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceuiservices.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <devices/cartridge/cartridgeport.h>
#include <devices/custom/customdevice.h>
#include <devices/port/portdevices.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>
#include <sio/cio/ciohook.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace custommethods_test {

// The pointer from QVCreateDeviceCustom carries a reference that belongs to the caller. The smart
// pointer takes its own reference first and Release then drops the creation one, so the returned
// pointer is what keeps the device alive. Releasing before wrapping could destroy the device.
kqrefptr<QVDeviceCustom> MakeDevice(bool allowUnsafe = false) {
    QVPropertySet settings;
    settings.SetString("path", L"test.qvdevice");
    settings.SetBool("allowunsafe", allowUnsafe);
    IQVDevice* device = nullptr;
    QVCreateDeviceCustom(settings, &device);
    kqrefptr<QVDeviceCustom> custom(static_cast<QVDeviceCustom*>(device));
    device->Release();
    return custom;
}

// An empty string means the text loaded; otherwise the loader's message comes back as UTF-8.
// Callers can compare with "" and have a failing load print its reason, or search the message for
// an expected part.
std::string Load(QVDeviceCustom& device, const std::string& text) {
    KQStringW error;
    if (device.LoadFromText(text.data(), text.size(), error))
        return "";
    return KQTextWToU8(error.c_str(), -1).c_str();
}

// Names and values are parallel arrays, so the index of the name is the index of the value. The
// result refers to the domain's own storage: tests read script results through it and also write
// to it, as when "order" is set back to 0 or "a1" and "a2" are passed in.
sint32& Global(QVDeviceCustom& device, const char* name) {
    QVVMDomain& d = device.GetDomain();
    for (size_t i = 0; i < d.mGlobalVariableNames.size(); ++i) {
        if (!strcmp(d.mGlobalVariableNames[i], name))
            return d.mGlobalVariables[i];
    }
    ADD_FAILURE() << "no global " << name;
    // ADD_FAILURE records the failure but does not leave the function, so something must still be
    // returned. A static gives the reference a target that outlives the call.
    static sint32 dummy;
    return dummy;
}

const QVVMFunction& Function(QVDeviceCustom& device, const char* name) {
    for (const QVVMFunction* f : device.GetDomain().mFunctions) {
        // The function table can hold null entries and functions without a name, so both are
        // tested before the strings are compared.
        if (f && f->mpName && !strcmp(f->mpName, name))
            return *f;
    }
    ADD_FAILURE() << "no function " << name;
    return *device.GetDomain().mFunctions[0];
}

// Moves the scheduler on by n ticks, stopping at each event on the way so that it is processed at
// its own tick. With n = 100 and the next event 30 ticks off, the first step is 30, the event
// runs, and the remaining 70 are measured against whatever event is then next.
void Advance(QVScheduler& s, uint64 n) {
    while (n) {
        const uint32 step = (uint32)std::min<uint64>(n, s.GetTicksToNextEvent());
        s.mCountdown += (sint32)step;
        n -= step;
        // The countdown runs upward and reaches zero when an event is due. The test comes after
        // the step, so an event that falls exactly on the last requested tick is still processed
        // before returning; the thread test counts on this.
        if (s.mCountdown == 0)
            s.ProcessNextEvent();
    }
}

// Two digits make one byte, so "0aff" gives 0x0A, 0xFF. An empty string gives an empty vector, and
// an odd last digit is left out by the division.
std::vector<uint8> FromHex(const std::string& hex) {
    std::vector<uint8> v(hex.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (uint8)std::stoi(hex.substr(i * 2, 2), nullptr, 16);
    return v;
}

// The model prints one case per line: operation, source name, table name, the operation's
// integers, then segments A and B before the call and A after it, in hex. Each case is rebuilt
// here, run through the C++ method and compared with the model's result.
TEST(CustomSegmentMethods, MatchTheNumpyModel) {
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/segment_model.py 142 900", &out), 0);
    std::istringstream lines(out);
    std::string line;
    int cases = 0, changed = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string op, srcName, tabName;
        f >> op >> srcName >> tabName;
        // The number of integers depends on the operation and must agree with what the model
        // prints. With a wrong count the hex fields would be read as integers, or integers as hex.
        std::vector<sint32> args(op == "translate" ? 4 : op == "copy_rect" ? 6 : 2);
        for (sint32& a : args)
            f >> a;
        std::string ha, hb, hafter;
        f >> ha >> hb >> hafter;
        std::vector<uint8> a = FromHex(ha), b = FromHex(hb);
        const std::vector<uint8> expected = FromHex(hafter);
        // The segments point straight into the vectors, so whatever the method writes shows up in
        // a and b without copying back. A is the destination in each case.
        QVDeviceCustomSegment A{}, B{};
        A.mpData = a.data();
        A.mSize = (uint32)a.size();
        B.mpData = b.data();
        B.mSize = (uint32)b.size();
        // The source and the table may each be A itself. Those cases cover reading from the
        // segment that is being written, where the order of reads and writes can change the
        // result.
        QVDeviceCustomSegment* src = srcName == "A" ? &A : &B;
        QVDeviceCustomSegment* tab = tabName == "A" ? &A : &B;
        if (op == "translate")
            A.VMCallTranslate(args[0], src, args[1], args[2], tab, args[3]);
        else if (op == "copy_rect")
            A.VMCallCopyRect(args[0], args[1], src, args[2], args[3], args[4], args[5]);
        else
            A.VMCallReverseBits(args[0], args[1]);
        // Only the start of the line is printed on failure, which shows the operation and its
        // arguments without the long hex dumps.
        ASSERT_EQ(a, expected) << line.substr(0, 80);
        EXPECT_EQ(b, FromHex(hb)) << "the source is never written";
        // A case counts as changed when A differs from its starting bytes. The bounds after the
        // loop use this to prove that the generated arguments reach both calls that act and calls
        // that are refused.
        changed += a != FromHex(ha);
        ++cases;
    }
    // Without this count, a model that printed nothing would skip the loop and its comparisons
    // altogether.
    EXPECT_EQ(cases, 900);
    EXPECT_GT(changed, 200) << "enough cases act";
    EXPECT_LT(changed, 800) << "enough cases are refused";
}

TEST(CustomSegmentMethods, RangesAndByteOrder) {
    // Each byte holds its own offset, so a value that is read tells where it came from.
    std::vector<uint8> bytes(16);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8)i;
    QVDeviceCustomSegment s{};
    s.mpData = bytes.data();
    s.mSize = 16;
    EXPECT_EQ(s.VMCallReadByte(-1), 0);
    EXPECT_EQ(s.VMCallReadByte(16), 0);
    EXPECT_EQ(s.VMCallReadByte(15), 15);
    EXPECT_EQ(s.VMCallReadWord(15), 0) << "the second byte is outside";
    // Bytes 14 and 15 are 0x0E and 0x0F. The plain word takes its low byte first, giving 0x0F0E,
    // and the reversed word takes its high byte first, giving 0x0E0F.
    EXPECT_EQ(s.VMCallReadWord(14), 0x0F0E);
    EXPECT_EQ(s.VMCallReadRevWord(14), 0x0E0F);
    // The reversed write puts 0x12 at offset 0 and 0x34 at offset 1, which the plain read then
    // sees as 0x3412.
    s.VMCallWriteRevWord(0, 0x1234);
    EXPECT_EQ(s.VMCallReadWord(0), 0x3412);
    // The five calls that follow must leave this snapshot intact. A range that does not fit is
    // refused whole, not clipped: the first fill would touch offsets 10 to 16 of a 16-byte
    // segment, and it may not write even the six bytes that exist.
    const std::vector<uint8> before = bytes;
    s.VMCallFill(10, 0xEE, 7);  // one past the end: nothing at all
    s.VMCallFill(3, 0xEE, 0);
    s.VMCallXorConst(-1, 0xFF, 2);
    // Here it is the source range that fails: 8 + 9 = 17 is past the end, although the destination
    // 0 to 8 would fit.
    s.VMCallCopy(0, &s, 8, 9);
    // Offset plus length is 0xFFFFFFFE, which is -2 as a signed 32-bit number. A range check that
    // added the two as signed values and compared the sum with the size would let this through.
    s.VMCallFill(0x7FFFFFFF, 0, 0x7FFFFFFF);
    EXPECT_EQ(bytes, before);
    // An overlapping copy within one segment acts as if through a temporary buffer.
    s.VMCallCopy(2, &s, 0, 8);
    // Offsets 2 to 9 must get the old bytes 0 to 7. A plain forward loop would overwrite bytes 2
    // and 3 before reading them, so byte 4 would become 0x12 instead of 2.
    EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8>{before[0], before[1], before[0], before[1], 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.VMCallGetLength(), 16);
}

TEST(CustomLayerMethods, OffsetsSegmentsModesAndAddresses) {
    // Declared before the device, so it is destroyed after it; the device is given a pointer to
    // it. The tests that use a local scheduler keep the same order.
    QVMemoryManager memory;
    memory.Init();
    auto device = MakeDevice();
    device->InitMemMap(&memory);
    ASSERT_EQ(Load(*device, R"(Segment s: { size: 1024 };
Segment t: { size: 512 };
MemoryLayer l: { address: $8000, size: 256, segment: { source: s, mode: "r" }, name: "L" };
)"),
              "");
    QVDeviceCustomSegment& s = *device->FindSegment("s");
    QVDeviceCustomSegment& t = *device->FindSegment("t");
    // Each byte is its 256-byte page number combined with a mark for the segment, 0x10 for s and
    // 0x20 for t. A single CPU read therefore tells both which segment and which page the layer
    // shows: 0x13 is page 3 of s, 0x21 is page 1 of t.
    for (uint32 i = 0; i < s.mSize; ++i)
        s.mpData[i] = (uint8)(i >> 8 | 0x10);
    for (uint32 i = 0; i < t.mSize; ++i)
        t.mpData[i] = (uint8)(i >> 8 | 0x20);
    QVDeviceCustomMemoryLayer& l = *device->GetMemoryLayers()[0];
    ASSERT_TRUE(l.mpLayer);
    EXPECT_EQ(memory.CPUReadByte(0x8000), 0x10);
    // This is the largest offset that works: the segment has 1024 bytes and the layer covers 256,
    // so 1024 - 256 = 0x300.
    l.VMCallSetOffset(0x300);
    EXPECT_EQ(memory.CPUReadByte(0x8000), 0x13);
    // Three refused offsets in a row must keep the last good one. The read at $80FF then reaches
    // the last byte of s, 0x300 + 0xFF = 0x3FF.
    l.VMCallSetOffset(0x80);   // not a multiple of 256
    l.VMCallSetOffset(-256);
    l.VMCallSetOffset(0x400);  // past the largest offset
    EXPECT_EQ(memory.CPUReadByte(0x80FF), 0x13);
    l.VMCallSetSegmentAndOffset(&t, 0x100);
    EXPECT_EQ(memory.CPUReadByte(0x8000), 0x21);
    // 0x200 + 256 is more than the 512 bytes of t. The call is refused as a whole, and the layer
    // keeps showing t at 0x100.
    l.VMCallSetSegmentAndOffset(&t, 0x200);  // leaves less than the layer's size
    EXPECT_EQ(memory.CPUReadByte(0x8000), 0x21);
    // The sum is 0x10000, the first address past the 16-bit space. The next call's $9080 is not on
    // a 256-byte boundary. Both are refused, so mAddress remains $8000.
    l.VMCallSetBaseAddress(0x10000 - 256 + 256);
    l.VMCallSetBaseAddress(0x9080);
    EXPECT_EQ(l.mAddress, 0x8000u);
    l.VMCallSetBaseAddress(0x9000);
    EXPECT_EQ(memory.CPUReadByte(0x9000), 0x21);
    // What the CPU reads where nothing is mapped is not fixed here, so the test asks only that the
    // segment's value is gone.
    EXPECT_NE(memory.CPUReadByte(0x8000), 0x21) << "moved away";
    // The first argument switches reads. Turning them off and on again brings back 0x21 without a
    // new offset or address, so the layer keeps its segment, offset and base while it is disabled.
    l.VMCallSetModes(0, 0);
    EXPECT_NE(memory.CPUReadByte(0x9000), 0x21) << "reads off";
    l.VMCallSetModes(1, 0);
    EXPECT_EQ(l.mEnableModes, kQVMemoryAccessMode_AR);
    EXPECT_EQ(memory.CPUReadByte(0x9000), 0x21);
    device->Shutdown();
}

TEST(CustomSIOMethods, ChecksumsWrapTheCarry) {
    QVDeviceCustomSIO sio;
    EXPECT_EQ(sio.VMCallGetRecvChecksum(), 0);
    // The field holds a plain running sum, and the getter folds it: 0x100 becomes 0x00 plus the
    // carry 1, hence 0x01.
    sio.mReceiveChecksum = 0xFF + 0x01;
    EXPECT_EQ(sio.VMCallGetRecvChecksum(), 0x01);
    // A frame followed by its correct SIO checksum byte.
    const uint8 frame[] = {0x31, 0x52, 0xFF, 0xFF, 0x80};
    // Two sums of the same frame: sum never folds, while c folds after each byte as the SIO
    // checksum does. 0x31 + 0x52 = 0x83, each 0xFF leaves 0x83 after its carry, and 0x83 + 0x80 =
    // 0x103 folds to 0x04. The plain sum is 0x301, which folds to the same 0x04.
    uint32 sum = 0, c = 0;
    for (uint8 b : frame) {
        sum += b;
        c += b;
        c = (c & 0xFF) + (c >> 8);
    }
    // The received sum also contains the checksum byte: 0x301 + 0x04 = 0x305. The check passes
    // when the sum without the last byte folds to that last byte.
    sio.mReceiveChecksum = sum + c;
    sio.mLastReceivedByte = (uint8)c;
    EXPECT_EQ(sio.VMCallCheckRecvChecksum(), 1);
    // The wrong byte goes into both fields, as if it had really been received: 0x306 - 0x05 is
    // still 0x301, which folds to 0x04 and not to 0x05.
    sio.mLastReceivedByte = (uint8)(c + 1);
    sio.mReceiveChecksum = sum + c + 1;
    EXPECT_EQ(sio.VMCallCheckRecvChecksum(), 0);
    sio.VMCallResetRecvChecksum();
    EXPECT_EQ(sio.VMCallCheckRecvChecksum(), 1) << "nothing received: 0 is its own checksum";
    // 0xFE plus the carry 1 gives 0xFF. The fold stops there, so a full byte stays 0xFF and does
    // not become 0.
    sio.mSendChecksum = 0x1FE;
    EXPECT_EQ(sio.VMCallGetSendChecksum(), 0xFF);
}

// A method record as a signature: result, then parameters, with i an integer, t a string, f a
// function, s a Segment, m an Image and p a SoundParams.
std::string Signature(const QVVMExternalMethod& m) {
    std::string sig;
    // The type list has one entry more than there are arguments, because entry 0 is the result.
    // That is why the loop includes mArgCount itself.
    for (uint32 i = 0; i <= m.mArgCount; ++i) {
        const QVVMTypeInfo& t = *m.mpTypes[i];
        // A kind or class without a letter stays '?', so the comparison with the expected
        // signature fails and shows the position of the unknown type.
        char c = '?';
        switch (t.mKind) {
            case QVVMTypeKind::Void: c = 'v'; break;
            case QVVMTypeKind::Int: c = 'i'; break;
            case QVVMTypeKind::String: c = 't'; break;
            case QVVMTypeKind::FunctionPointer: c = 'f'; break;
            case QVVMTypeKind::Object:
                // Classes are told apart by the address of their static class record, not by name.
                c = t.mpClass == &QVDeviceCustomSegment::kVMObjectClass       ? 's'
                    : t.mpClass == &QVDeviceCustomImage::kVMObjectClass       ? 'm'
                    : t.mpClass == &QVDeviceCustomSoundParams::kVMObjectClass ? 'p'
                                                                              : '?';
                break;
            default: break;
        }
        sig += c;
        // The bracket goes in after the result, so void with two integers reads "v(ii)" and a
        // method without parameters reads "i()".
        if (i == 0)
            sig += '(';
    }
    return sig + ')';
}

// Every script-visible class with its methods in table order: name, signature and flags (bits
// 0-7 the suspension mask, 0x100 static, 0x200 unsafe).
TEST(CustomScriptMethods, EveryClassListsItsMethods) {
    struct Method {
        const char* mpName;
        const char* mpSignature;
        uint32 mFlags;
    };
    struct Class {
        const QVVMObjectClass& mClass;
        const char* mpName;
        std::vector<Method> mMethods;
    };
    // Methods are compared by position, so adding, removing or reordering a binding means changing
    // this table too. The flags are sums of the bits described above: sleep's 0x1FF is static with
    // all eight suspension bits, and run_command's 0x2FF is unsafe with all eight. SIODevice's
    // empty list checks that it has no methods.
    const Class classes[] = {
        {QVDeviceCustomThreadObject::kVMObjectClass, "Thread",
         {{"is_running", "i()", 0}, {"run", "v(f)", 0}, {"interrupt", "v()", 0}, {"sleep", "v(i)", 0x1FF},
          {"join", "v()", 0xFF}}},
        {QVDeviceCustomCondition::kVMObjectClass, "Condition",
         {{"wait", "v()", 0xFF}, {"signal", "v()", 0}, {"broadcast", "v()", 0}}},
        {QVDeviceCustomSegment::kVMObjectClass, "Segment",
         {{"get_length", "i()", 0}, {"clear", "v(i)", 0}, {"fill", "v(iii)", 0}, {"xor_const", "v(iii)", 0},
          {"reverse_bits", "v(ii)", 0}, {"translate", "v(isiisi)", 0}, {"copy", "v(isii)", 0},
          {"copy_rect", "v(iisiiii)", 0}, {"read_byte", "i(i)", 0}, {"write_byte", "v(ii)", 0},
          {"read_word", "i(i)", 0}, {"write_word", "v(ii)", 0}, {"read_rev_word", "i(i)", 0},
          {"write_rev_word", "v(ii)", 0}}},
        {QVDeviceCustomMemoryLayer::kVMObjectClass, "MemoryLayer",
         {{"set_offset", "v(i)", 0}, {"set_segment_and_offset", "v(si)", 0}, {"set_modes", "v(ii)", 0},
          {"set_readonly", "v(i)", 0}, {"set_base_address", "v(i)", 0}}},
        {QVDeviceCustomNetwork::kVMObjectClass, "Network", {{"send_message", "i(ii)", 0}, {"post_message", "i(ii)", 0}}},
        {QVDeviceCustomSIO::kVMObjectClass, "SIO",
         {{"ack", "v()", 0}, {"nak", "v()", 0}, {"error", "v()", 0}, {"complete", "v()", 0},
          {"send_frame", "v(sii)", 0x02}, {"recv_frame", "v(i)", 0x02}, {"delay", "v(i)", 0x02},
          {"enable_raw", "v(i)", 0}, {"set_proceed", "v(i)", 0}, {"set_interrupt", "v(i)", 0},
          {"command_asserted", "i()", 0}, {"motor_asserted", "i()", 0}, {"send_raw_byte", "v(ii)", 0x04},
          {"recv_raw_byte", "i()", 0x04}, {"wait_command", "i()", 0x04}, {"wait_command_off", "i()", 0x04},
          {"wait_motor_changed", "i()", 0x04}, {"reset_recv_checksum", "v()", 0}, {"reset_send_checksum", "v()", 0},
          {"get_recv_checksum", "i()", 0}, {"check_recv_checksum", "i()", 0}, {"get_send_checksum", "i()", 0},
          {"set_external_clock", "v(ii)", 0}}},
        {QVDeviceCustomSIODevice::kVMObjectClass, "SIODevice", {}},
        {QVDeviceCustomPBIDevice::kVMObjectClass, "PBIDevice", {{"assert_irq", "v()", 0}, {"negate_irq", "v()", 0}}},
        {QVDeviceCustomClock::kVMObjectClass, "Clock",
         {{"capture_local_time", "v()", 0}, {"local_year", "i()", 0}, {"local_month", "i()", 0},
          {"local_day", "i()", 0}, {"local_day_of_week", "i()", 0}, {"local_hour", "i()", 0},
          {"local_minute", "i()", 0}, {"local_second", "i()", 0}}},
        {QVDeviceCustomConsole::kVMObjectClass, "Console",
         {{"set_console_button_state", "v(ii)", 0x100}, {"set_key_state", "v(ii)", 0x100}, {"push_break", "v()", 0x100}}},
        {QVDeviceCustomControllerPort::kVMObjectClass, "ControllerPort",
         {{"set_paddle_a", "v(i)", 0}, {"set_paddle_b", "v(i)", 0}, {"set_trigger", "v(i)", 0}, {"set_dirs", "v(i)", 0}}},
        {QVDeviceCustomDebug::kVMObjectClass, "Debug", {{"log", "v(t)", 0x100}, {"log_int", "v(ti)", 0x100}}},
        {QVDeviceCustomEmulatorObj::kVMObjectClass, "Emulator", {{"run_command", "v(t)", 0x2FF}}},
        {QVDeviceCustomImage::kVMObjectClass, "Image",
         {{"clear", "v(i)", 0}, {"get_pixel", "i(ii)", 0}, {"put_pixel", "v(iii)", 0}, {"fill_rect", "v(iiiii)", 0},
          {"invert_rect", "v(iiii)", 0}, {"blt", "v(iimiiii)", 0}, {"blt_expand_1", "v(iisiiiiii)", 0},
          {"blt_tile_map", "v(iimiisiiii)", 0}}},
        {QVDeviceCustomVideoOutput::kVMObjectClass, "VideoOutput",
         {{"set_par", "v(ii)", 0}, {"set_image", "v(m)", 0}, {"mark_active", "v()", 0}, {"set_pass_through", "v(i)", 0},
          {"set_text_area", "v(ii)", 0}, {"set_copy_text_source", "v(sii)", 0}}},
        {QVDeviceCustomSoundParams::kVMObjectClass, "SoundParams",
         {{"set_pan", "v(ii)", 0}, {"set_volume", "v(ii)", 0}, {"set_rate", "v(ii)", 0}, {"set_looping", "v(i)", 0}}},
        {QVDeviceCustomSound::kVMObjectClass, "Sound", {{"play", "v(p)", 0}, {"stop_all", "v()", 0}}},
        {QVDeviceCustomSerialPort::kVMObjectClass, "SerialPort",
         {{"read", "i(i)", 0}, {"read_wait", "i(i)", 0xFF}, {"write", "v(ii)", 0}, {"wait_error", "i()", 0xFF},
          {"baud_to_cycles_per_byte", "i(i)", 0}}},
        {QVDeviceCustomPrinterPort::kVMObjectClass, "PrinterPort", {{"write_raw", "v(i)", 0}, {"write_unicode", "v(i)", 0}}},
    };
    for (const Class& c : classes) {
        SCOPED_TRACE(c.mpName);
        EXPECT_STREQ(c.mClass.mpClassName, c.mpName);
        // The lengths must agree before the loop indexes both tables. A mismatch ends the whole
        // test, so the classes after it are not compared in that run.
        ASSERT_EQ(c.mClass.mMethodCount, c.mMethods.size());
        for (size_t i = 0; i < c.mMethods.size(); ++i) {
            const QVVMExternalMethod& m = c.mClass.mpMethods[i];
            EXPECT_STREQ(m.mpName, c.mMethods[i].mpName);
            EXPECT_EQ(Signature(m), c.mMethods[i].mpSignature) << m.mpName;
            EXPECT_EQ(m.mFlags, c.mMethods[i].mFlags) << m.mpName;
            EXPECT_TRUE(m.mpThunk) << m.mpName;
        }
    }
}

TEST(CustomScriptMethods, CompileAndRunThroughTheirBindings) {
    QVScheduler scheduler;
    auto device = MakeDevice();
    device->InitScheduling(&scheduler, nullptr);
    // The script packs several results into one integer at scales that keep them apart, so each
    // global checks more than one method. In s the three-value pattern repeats over the segment,
    // so byte 4 is 2; the fill covers offsets 0 to 3 only and leaves it alone.
    ASSERT_EQ(Load(*device, R"(Segment s: { size: 512, init_pattern: [1, 2, 3] };
Segment t: { size: 256 };
int r1; int r2; int r3; int r4; int y1; int y2;
function void f() {
    s.fill(0, 7, 4);
    s.write_word(10, $1234);
    r1 = s.read_byte(3) + s.read_word(10) * 256;
    s.xor_const(0, $FF, 2);
    r2 = s.read_byte(0) + s.read_byte(1) * 256 + s.get_length() * 65536;
    t.clear(5);
    s.reverse_bits(4, 1);
    r3 = s.read_byte(4) + t.read_byte(255) * 256;
    $clock.capture_local_time();
    y1 = $clock.local_year();
    $clock.capture_local_time();
    y2 = $clock.local_month();
    Debug.log("log line");
    Debug.log_int("value ", 5);
    Console.push_break();
    r4 = $network.send_message(1, 77) + $network.post_message(1, 2) * 1000;
})"),
              "");
    Advance(scheduler, 10);
    // RunVoid runs the function on the event thread before it returns, so the globals can be read
    // straight afterwards.
    device->GetEventThread().RunVoid(Function(*device, "f"));
    EXPECT_EQ(Global(*device, "r1"), 7 + 0x1234 * 256);
    // The fill wrote 7 and the XOR with 0xFF turned bytes 0 and 1 into 0xF8. The segment's length,
    // 512, sits above them, multiplied by 65536.
    EXPECT_EQ(Global(*device, "r2"), 0xF8 + 0xF8 * 256 + 512 * 65536);
    // 2 is binary 00000010 and becomes 01000000, or 0x40. The 5 comes from the last byte of t, so
    // clear reached the whole segment.
    EXPECT_EQ(Global(*device, "r3"), 0x40 + 5 * 256) << "2 reversed";
    // The values come from the host's clock, so only lower bounds can be checked.
    EXPECT_GE(Global(*device, "y1"), 2024);
    EXPECT_GE(Global(*device, "y2"), 1);
    EXPECT_EQ(Global(*device, "r4"), 77) << "no server: the second argument, nothing posted";

    struct Case {
        const char* mpText;
        const char* mpError;
    };
    // Each text is loaded into the same device, which was made without permission for unsafe
    // calls; the first case depends on that. The last two differ in their context: an init event
    // cannot suspend, while a command script can, but not in the way sleep needs. The expected
    // text only has to occur somewhere in the reported error.
    const Case errors[] = {
        {"function void f() { $emulator.run_command(\"cold_reset\"); }",
         "Method 'run_command' is potentially unsafe, but unsafe calls have not been allowed"},
        {"Thread t; function void f() { t.sleep(5); }", "Static method 'sleep' must be called on a class instance"},
        {"function void f() { Console.push_break; }", "Expected '(' after method name"},
        {"Segment s: { size: 4 }; function void f() { s.fill(1, 2); }", "Method Segment.fill() expects 3 arguments, 2 provided"},
        {"event \"init\": function { Thread.sleep(5); };",
         "Cannot call 'sleep' as it can suspend, which is not supported by the current context"},
        {"Segment s: { size: 4 }; SIODevice d: { device_id: $31, commands: [ { id: $52, script: function { Thread.sleep(5); } } ] };",
         "Cannot call 'sleep' as it can suspend in a mode not supported by the current context"},
    };
    for (const Case& c : errors) {
        const std::string error = Load(*device, c.mpText);
        EXPECT_NE(error.find(c.mpError), std::string::npos) << c.mpText << " -> " << error;
    }
    // The text refused in the first case compiles once unsafe calls are allowed. It is only
    // loaded, never run, so no command is issued.
    auto unsafe = MakeDevice(true);
    EXPECT_EQ(Load(*unsafe, "function void f() { $emulator.run_command(\"cold_reset\"); }"), "");
    device->Shutdown();
}

TEST(CustomScriptMethods, ClockKeepsTheCaptureOfOneCycle) {
    QVScheduler scheduler;
    auto device = MakeDevice();
    device->InitScheduling(&scheduler, nullptr);
    ASSERT_EQ(Load(*device, "int s; function void f() { $clock.capture_local_time(); s = $clock.local_second() + 100 * $clock.local_minute(); }"), "");
    // The scheduler is not advanced after this, so the runs below share one machine cycle while
    // the host's time goes on.
    Advance(scheduler, 5);
    device->GetEventThread().RunVoid(Function(*device, "f"));
    const sint32 first = Global(*device, "s");
    // The host's clock moves on; within the same machine cycle the first capture stays.
    for (int i = 0; i < 3; ++i) {
        // Three pauses of 400 ms add up to at least 1.2 seconds, so the host's second changes at
        // least once. If each call took a new capture, the comparison would fail by the last pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        device->GetEventThread().RunVoid(Function(*device, "f"));
        EXPECT_EQ(Global(*device, "s"), first);
    }
    device->Shutdown();
}

TEST(CustomScriptMethods, ThreadsRunSleepJoinAndWait) {
    QVScheduler scheduler;
    auto device = MakeDevice();
    device->InitScheduling(&scheduler, nullptr);
    // Finishing threads append a digit to order, so its decimal digits record the sequence: 12
    // means a, then b. The function start runs b before a on purpose, so that 12 can only come
    // from the thread index and not from the order of starting.
    ASSERT_EQ(Load(*device, R"(int order; int running; int joined; int self; int quick;
Thread a; Thread b; Thread c; Thread w;
Condition cv;
function void fa() { Thread.sleep(100); order = order * 10 + 1; }
function void fb() { Thread.sleep(100); order = order * 10 + 2; }
function void fc() { a.join(); b.join(); joined = order; }
function void fw() { Thread.sleep(0); quick = 1; cv.wait(); order = order * 10 + 9; }
function void fself() { self = self + 1; w.run(fself); }
function void start() { b.run(fb); a.run(fa); c.run(fc); w.run(fw); running = a.is_running() + 10 * c.is_running(); }
function void signal() { cv.signal(); }
function void restart() { w.run(fself); }
function void stop() { a.interrupt(); }
)"),
              "");
    // The sum has a 1 for a and 10 for c, so 11 means that both report running, although no tick
    // has passed since run was called.
    device->GetEventThread().RunVoid(Function(*device, "start"));
    EXPECT_EQ(Global(*device, "running"), 11) << "queued to run counts as running";
    // Threads started with run begin on the next tick. a and b therefore start their sleep at tick
    // 1 and are due at tick 101, which is why the 99 ticks below end at tick 100 with order still
    // 0.
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "quick"), 1) << "sleep(0) returns at once";
    Advance(scheduler, 99);
    EXPECT_EQ(Global(*device, "order"), 0);
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "order"), 12) << "the same wake tick: the lower thread index first";
    // c was waiting in its joins, and it gets to run one tick after the threads it waited for have
    // finished.
    Advance(scheduler, 1);
    EXPECT_EQ(Global(*device, "joined"), 12);
    // w has been waiting on the condition since its sleep(0). Once signalled it appends its 9,
    // turning 12 into 129.
    device->GetEventThread().RunVoid(Function(*device, "signal"));
    Advance(scheduler, 2);
    EXPECT_EQ(Global(*device, "order"), 129);

    // A thread that restarts itself does nothing; run from outside starts it.
    device->GetEventThread().RunVoid(Function(*device, "restart"));
    // Several ticks are given so that a thread which really restarted itself would count beyond 1.
    Advance(scheduler, 5);
    EXPECT_EQ(Global(*device, "self"), 1);

    // Interrupting a sleeping thread wakes its joiners and drops its sleep.
    device->GetEventThread().RunVoid(Function(*device, "start"));
    // The threads must have started before the interrupt: a and b are then asleep and c is waiting
    // in a.join().
    Advance(scheduler, 2);
    device->GetEventThread().RunVoid(Function(*device, "stop"));
    // order still holds 129 from the first part. It is cleared after the interrupt and long before
    // b wakes, so the only digit that can arrive is b's 2. w waits on a condition that nobody
    // signals again and adds nothing.
    Global(*device, "order") = 0;
    Advance(scheduler, 200);
    EXPECT_EQ(Global(*device, "order"), 2) << "only b finished";
    EXPECT_EQ(Global(*device, "joined"), 2) << "c ran on after a was interrupted";
    device->Shutdown();
}

// Records the UI steps and commands instead of a front end.
class UIServices final : public IQVDeviceUIServices {
public:
    void CopyTextToClipboard(const wchar_t*) override {}
    bool GetClipboardText(KQStringW&) override { return false; }
    void ShowDiskExplorer(IQVBlockDevice&, const wchar_t*) override {}
    bool CanMountVHDImage() override { return false; }
    bool IsElevationRequiredForMountVHDImage() override { return false; }
    void TemporarilyMountVHDImage(const wchar_t*, bool) override {}
    void RegisterDeviceConfigurers(QVDeviceManager&) override {}
    int ShowDialog(const QVDeviceUIDialog&) override { return 0; }
    void LaunchURL(const wchar_t*) override {}
    // The step is stored and not run, so a test chooses the moment when the front end would run
    // it, even after the device has been shut down.
    void PushUIStep(const kqfunction<void()>& step) override { mSteps.push_back(step); }
    void ExecuteCommandString(const char* command, bool flag) override {
        // The flag is written into the recorded text, so one string comparison checks both the
        // command and its flag.
        mCommands.push_back(std::string(command) + (flag ? " [flag]" : ""));
    }
    std::vector<kqfunction<void()>> mSteps;
    std::vector<std::string> mCommands;
};

TEST(CustomScriptMethods, RunCommandParksTheThreadAndQueuesTheCommand) {
    UIServices ui;
    QVSetDeviceUIServices(&ui);
    // The services are a global pointer to a local object. The destructor resets it even if an
    // ASSERT leaves the test early. Since it is declared after ui, it runs while ui still exists.
    struct Uninstall {
        ~Uninstall() { QVSetDeviceUIServices(nullptr); }
    } uninstall;
    QVScheduler scheduler;
    auto device = MakeDevice(true);
    device->InitScheduling(&scheduler, nullptr);
    ASSERT_EQ(Load(*device, R"(int after; Thread t;
function void ft() { $emulator.run_command("cold_reset!"); after = 1; }
function void fu() { $emulator.run_command("warm_reset"); after = 2; }
function void go() { t.run(ft); }
function void go2() { t.run(fu); }
function void stop() { t.interrupt(); })"),
              "");
    device->GetEventThread().RunVoid(Function(*device, "go"));
    // One tick starts the queued thread, which runs up to run_command. At that point there is a
    // step but no command yet; the command appears only when the step is called.
    Advance(scheduler, 1);
    ASSERT_EQ(ui.mSteps.size(), 1u);
    ui.mSteps[0]();
    EXPECT_EQ(ui.mCommands, std::vector<std::string>{"cold_reset [flag]"}) << "the trailing ! sets the first flag";
    // The command has been carried out by now, yet the thread stays parked: "after" would be 1 if
    // it had gone on.
    Advance(scheduler, 1000);
    EXPECT_EQ(Global(*device, "after"), 0) << "nothing resumes the thread";

    // Interrupted before the step runs: the command is cancelled. The step still holds the
    // object after the device has been torn down.
    device->GetEventThread().RunVoid(Function(*device, "go2"));
    Advance(scheduler, 1);
    ASSERT_EQ(ui.mSteps.size(), 2u);
    // The interrupt comes while the second step is still pending. Calling that step later must
    // neither add a second command nor depend on the device being up.
    device->GetEventThread().RunVoid(Function(*device, "stop"));
    device->Shutdown();
    ui.mSteps[1]();
    EXPECT_EQ(ui.mCommands.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// On the machine

class Factory final : public QVCartridgeServiceFactory {
public:
    // The headless machine asks this factory for its SIO manager and CIO hook, so the commands in
    // these tests pass through the emulator's own SIO code.
    IQVSIOManager* CreateSIOManager() override { return new QVSIOManager; }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) override {
        return QVCreateHLECIOHook(cpu, sim, memory);
    }
};

// The common head of both SIO descriptions, joined with either the command scripts or the raw ones
// so that the same program meets both kinds of answer. The cartridge fills $A000-$BFFF from the
// cart.bin that RunCart writes. rdata holds two 16-byte blocks, the first for R and the second for
// D.
const char kCartPart[] = R"(Segment cart: { size: $2000, source: "cart.bin" };
MemoryLayer cartlayer: { address: $A000, size: $2000, segment: { source: cart, mode: "ro" }, cart_mode: "auto", name: "Cart" };
Segment rdata: { size: 32, init_pattern: [$11, $22, $33, $44, $55, $66, $77, $88, $99, $AA, $BB, $CC, $DD, $EE, $F0, $0F,
                                           $C1, $C2, $C3, $C4, $C5, $C6, $C7, $C8, $C9, $CA, $CB, $CC, $CD, $CE, $CF, $D0] };
Segment wdata: { size: 16 };
int wsum;
)";

// Script commands: R sends a frame, W receives one, D answers after a delay, S is refused.
const char kCommandScripts[] = R"(SIODevice dev: { device_id: $50, commands: [
    { id: $52, script: function { $sio.ack(); $sio.complete(); $sio.send_frame(rdata, 0, 16); } },
    { id: $57, script: function { $sio.ack(); $sio.recv_frame(16); wdata.copy(0, $sio_frame, 0, 16); $sio.complete(); } },
    { id: $44, script: function { $sio.ack(); $sio.delay(100000); $sio.complete(); $sio.send_frame(rdata, 16, 16); } },
    { id: $53, script: function { $sio.nak(); } }
] };
)";

// The same device in raw mode: a thread decodes command frames bit-timed by the bus and answers
// R and D with 16 bytes, anything else with a NAK.
const char kRawScripts[] = R"(int frames; int badsums; int offset;
Thread server;
function void send_block() {
    $sio.reset_send_checksum();
    int i = 0;
    while (i < 16) { $sio.send_raw_byte(rdata.read_byte(offset + i), 93); i = i + 1; }
    $sio.send_raw_byte($sio.get_send_checksum(), 93);
}
function void serve() {
    $sio.enable_raw(1);
    loop {
        $sio.wait_command();
        $sio.reset_recv_checksum();
        int dev = $sio.recv_raw_byte();
        int cmd = $sio.recv_raw_byte();
        int aux1 = $sio.recv_raw_byte();
        int aux2 = $sio.recv_raw_byte();
        int sum = $sio.recv_raw_byte();
        int ok = $sio.check_recv_checksum();
        $sio.wait_command_off();
        frames = frames + 1;
        if (!ok) badsums = badsums + 1;
        if (dev == $50 && ok && aux1 == $34 && aux2 == $12) {
            Thread.sleep(1000);
            if (cmd == $52 || cmd == $44) {
                $sio.send_raw_byte($41, 93);
                Thread.sleep(2000);
                $sio.send_raw_byte($43, 93);
                if (cmd == $52) offset = 0; else offset = 16;
                send_block();
            } else {
                $sio.send_raw_byte($4E, 93);
            }
        }
    }
}
event "cold_reset": function { server.run(serve); };
)";

// If the machine or the device cannot be made, the vectors stay empty, so tests must check a size
// before indexing. The two counters are filled for raw runs only.
struct MachineRun {
    std::vector<uint8> mResult;     // $0600-$0604
    std::vector<uint8> mRead;       // $3000-$301F
    std::vector<uint8> mWritten;    // wdata
    sint32 mFrames = 0;
    sint32 mBadSums = 0;
};

// Writes the cartridge and the description to a temporary directory, boots a machine with the
// device, waits for the program to finish, and copies what it left in memory and in the device
// before the device is removed.
MachineRun RunCart(const std::string& description, bool raw) {
    MachineRun run;
    QVTestTempDir dir("qvcustomsio");
    // The checks here are EXPECTs because gtest's ASSERT macros can be used only in functions that
    // return void.
    EXPECT_TRUE(dir.ok());
    const std::vector<uint8> cart = QVTestReadFile(QVTestBuildPath("tests/roms/customsio.rom"));
    EXPECT_EQ(cart.size(), 0x2000u);
    // Both files must be complete before AddDevice reads them. Each stream is a temporary, so it
    // is closed at the end of its statement.
    std::ofstream(dir / "cart.bin", std::ios::binary).write((const char*)cart.data(), (std::streamsize)cart.size());
    std::ofstream(dir / "test.qvdevice", std::ios::binary) << description;

    Factory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    if (!machine)
        return run;
    QVBindPortDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW((dir / "test.qvdevice").c_str(), -1).c_str());
    IQVDevice* device = devices.AddDevice("custom", settings, false);
    EXPECT_TRUE(device);
    if (!device)
        return run;
    auto* custom = static_cast<QVDeviceCustom*>(device);
    EXPECT_TRUE(custom->IsLoaded()) << KQTextWToU8(custom->GetLoadError().c_str(), -1).c_str();
    // The reset comes after the device is added, so the machine starts with the cartridge already
    // mapped. In raw mode it also fires the cold_reset event that starts the server thread.
    machine->Sim().ColdReset();
    // The program sets $0600 to 0x42 when it is done. The frame limit ends the loop if that never
    // happens, and the tests then fail on the first result byte.
    for (int frame = 0; frame < 3000 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    for (uint16 i = 0; i < 5; ++i)
        run.mResult.push_back(machine->Peek((uint16)(0x600 + i)));
    for (uint16 i = 0; i < 32; ++i)
        run.mRead.push_back(machine->Peek((uint16)(0x3000 + i)));
    // The bytes are copied out here because the segment belongs to the device, which is removed
    // below.
    if (QVDeviceCustomSegment* w = custom->FindSegment("wdata"))
        run.mWritten.assign(w->mpData, w->mpData + w->mSize);
    // Only the raw script declares these globals; for the command scripts the lookup would record
    // a failure.
    if (raw) {
        run.mFrames = Global(*custom, "frames");
        run.mBadSums = Global(*custom, "badsums");
    }
    devices.RemoveDevice(device);
    return run;
}

TEST(CustomDeviceMachineSIO, CommandScriptsAnswerTheOS) {
    const MachineRun run = RunCart(std::string(kCartPart) + kCommandScripts, false);
    ASSERT_EQ(run.mResult.size(), 5u);
    // After the end mark 0x42 come the SIO status codes of the four commands in the order R, W, D,
    // S: 1 is success, and 139 is what the OS reports for a NAK.
    EXPECT_EQ(run.mResult, (std::vector<uint8>{0x42, 1, 1, 1, 139})) << "R, W, D succeed; S is refused";
    const std::vector<uint8> rdata = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};
    EXPECT_EQ(std::vector<uint8>(run.mRead.begin(), run.mRead.begin() + 16), rdata) << "send_frame";
    // D sends rdata from offset 16, and its block lands right after R's, so bytes 16 to 31 run
    // from 0xC1 to 0xD0.
    EXPECT_EQ(run.mRead[16], 0xC1) << "the frame after the delay";
    EXPECT_EQ(run.mRead[31], 0xD0);
    ASSERT_EQ(run.mWritten.size(), 16u);
    // The program sends each index XORed with 0x5A, so byte 1 arrives as 0x5B. The script copies
    // the received frame into wdata before it completes the command.
    for (uint8 i = 0; i < 16; ++i)
        EXPECT_EQ(run.mWritten[i], (uint8)(i ^ 0x5A)) << "recv_frame " << (int)i;
}

TEST(CustomDeviceMachineSIO, RawModeScriptAnswersTheOS) {
    const MachineRun run = RunCart(std::string(kCartPart) + kRawScripts, true);
    ASSERT_EQ(run.mResult.size(), 5u);
    EXPECT_EQ(run.mResult[0], 0x42);
    EXPECT_EQ(run.mResult[1], 1) << "R";
    // The raw script answers only R and D with data, so here W is refused too, unlike in the
    // command-script run.
    EXPECT_EQ(run.mResult[2], 139) << "W refused";
    EXPECT_EQ(run.mResult[3], 1) << "D";
    EXPECT_EQ(run.mResult[4], 139) << "S refused";
    EXPECT_EQ(run.mRead[0], 0x11);
    EXPECT_EQ(run.mRead[15], 0x0F);
    EXPECT_EQ(run.mRead[16], 0xC1);
    EXPECT_EQ(run.mBadSums, 0);
    // Only a lower bound holds: the script counts each command frame before it looks at the device
    // number, so frames meant for other devices are included, as are repeats of refused commands.
    EXPECT_GE(run.mFrames, 4);
}

// The console, controller-port, PBI and video-output objects on the machine's own chips and
// services: what a script sets is what the OS and the registers see.
const char kInputScripts[] = R"(int a1; int a2; int frames;
ControllerPort joy: 0;
ControllerPort joy2: 1;
PBIDevice pbi: { device_id: 2, has_irq: 1 };
Image pic: { width: 4, height: 2 };
VideoOutput zeta: { display_name: "Zeta screen", composite: function { frames = frames + 1; } };
VideoOutput alpha: { display_name: "alpha screen" };
function void button() { Console.set_console_button_state(a1, a2); }
function void key() { Console.set_key_state(a1, a2); }
function void brk() { Console.push_break(); }
function void stick() { joy.set_trigger(a1); joy.set_dirs(a2); }
function void paddles() { joy2.set_paddle_a(a1); joy2.set_paddle_b(a2); }
function void irq() { if (a1) pbi.assert_irq(); else pbi.negate_irq(); }
function void show() { pic.clear($123456); pic.put_pixel(3, 1, $00FF00); alpha.set_image(pic); alpha.mark_active(); }
)";

// A booted-on-demand machine with one custom device, shared by the input and video tests. If the
// machine cannot be built, the constructor returns early and mpDevice stays null, so tests check
// the pointers before using them.
struct InputMachine {
    explicit InputMachine(const std::string& description, bool add = true, bool allowUnsafe = false)
        : mbAllowUnsafe(allowUnsafe) {
        EXPECT_TRUE(mDir.ok());
        std::ofstream(mDir / "input.qvdevice", std::ios::binary) << description;
        mMachine = QVTestMakeBuiltInOSMachine(mFactory);
        if (!mMachine)
            return;
        QVBindPortDeviceFactories();
        QVRegisterDevices(Devices());
        // A test can pass add = false to prepare the machine first, for example to install
        // listeners that must see the device arrive, and then call Add itself.
        if (add)
            Add();
    }

    void Add() {
        QVPropertySet settings;
        settings.SetString("path", KQTextU8ToW((mDir / "input.qvdevice").c_str(), -1).c_str());
        settings.SetBool("allowunsafe", mbAllowUnsafe);
        mpDevice = static_cast<QVDeviceCustom*>(Devices().AddDevice("custom", settings, false));
        EXPECT_TRUE(mpDevice && mpDevice->IsLoaded())
            << (mpDevice ? KQTextWToU8(mpDevice->GetLoadError().c_str(), -1).c_str() : "no device");
    }

    QVDeviceManager& Devices() { return *mMachine->Sim().GetDeviceManager(); }
    // Runs a script function with the two arguments, then one frame.
    void Call(const char* name, sint32 a1 = 0, sint32 a2 = 0) {
        // The script functions take no parameters; their arguments travel through the globals a1
        // and a2. A description used with Call must therefore declare both, even if its functions
        // ignore them.
        Global(*mpDevice, "a1") = a1;
        Global(*mpDevice, "a2") = a2;
        mpDevice->GetEventThread().RunVoid(Function(*mpDevice, name));
        // The frame gives the chips and the OS time to notice the change, such as the keyboard
        // scan and the vertical blank handler.
        mMachine->RunFrames(1);
    }
    uint8 Peek(uint16 address) { return mMachine->Peek(address); }

    bool mbAllowUnsafe;
    // Members are destroyed in reverse order, so the machine goes before the factory it was built
    // with and before the directory that holds the description.
    QVTestTempDir mDir{"qvcustominput"};
    Factory mFactory;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    // The device manager holds the device. After RemoveDevice this pointer must not be used any
    // more.
    QVDeviceCustom* mpDevice = nullptr;
};

TEST(CustomDeviceMachineInput, ConsoleButtonsKeysAndBreak) {
    InputMachine m(kInputScripts);
    ASSERT_TRUE(m.mpDevice && m.mpDevice->IsLoaded());
    m.mMachine->Sim().ColdReset();
    // These frames let the OS boot, so that its interrupt handlers and shadow registers work when
    // the test looks at them.
    m.mMachine->RunFrames(120);
    ASSERT_EQ(m.Peek(0xD01F) & 7, 7) << "no button down";
    struct Button {
        sint32 mButton;
        uint8 mConsol;  // CONSOL's switch bits while it is down
    };
    // CONSOL's bits are 0 while a button is down: 7 without bit 1 is 6, without bit 2 is 5,
    // without bit 4 is 3. The values 3, 0 and 8 do not name exactly one of the three buttons, and
    // they leave the register at 7.
    for (const Button& b : {Button{1, 6}, Button{2, 5}, Button{4, 3}, Button{3, 7}, Button{0, 7}, Button{8, 7}}) {
        SCOPED_TRACE(b.mButton);
        m.Call("button", b.mButton, 1);
        EXPECT_EQ(m.Peek(0xD01F) & 7, b.mConsol);
        m.Call("button", b.mButton, 0);
        EXPECT_EQ(m.Peek(0xD01F) & 7, 7);
    }

    // A key goes through POKEY's scan to the OS's keyboard handler, which stores its code in CH.
    m.mMachine->Sim().DebugGlobalWriteByte(0x2FC, 0xFF);
    m.Call("key", 0x3F, 1);
    EXPECT_EQ(m.Peek(0xD209), 0x3F) << "KBCODE";
    EXPECT_EQ(m.Peek(0xD20F) & 4, 0) << "SKSTAT: a key is down";
    EXPECT_EQ(m.Peek(0x2FC), 0x3F) << "CH";
    m.Call("key", 0x3F, 0);
    EXPECT_EQ(m.Peek(0xD20F) & 4, 4) << "released";
    m.mMachine->Sim().DebugGlobalWriteByte(0x2FC, 0xFF);
    // The low byte of 0x13F is the valid code used above, so a method that merely cut the value to
    // eight bits would press that key again.
    m.Call("key", 0x13F, 1);
    m.Call("key", -1, 1);
    EXPECT_EQ(m.Peek(0xD20F) & 4, 4) << "codes outside 0-255 do nothing";
    EXPECT_EQ(m.Peek(0x2FC), 0xFF);

    // The break key raises POKEY's break interrupt; the OS's handler clears BRKKEY.
    ASSERT_NE(m.Peek(0x11), 0);
    m.Call("brk");
    EXPECT_EQ(m.Peek(0x11), 0) << "BRKKEY";
    m.Devices().RemoveDevice(m.mpDevice);
}

TEST(CustomDeviceMachineInput, ControllerPortsAndThePBIInterrupt) {
    InputMachine m(kInputScripts);
    ASSERT_TRUE(m.mpDevice && m.mpDevice->IsLoaded());
    m.mMachine->Sim().ColdReset();
    m.mMachine->RunFrames(120);
    ASSERT_EQ(m.Peek(0xD010), 1) << "TRIG0 up";
    // 0x1E cut to four bits is 0x0E. PORTA's direction bits are 0 when pressed, so only bit 0, up,
    // is active. Stick 1 uses the upper four bits, which must stay set.
    m.Call("stick", 1, 0x1E);  // only the low four bits count: up released, the others down
    EXPECT_EQ(m.Peek(0xD010), 0) << "TRIG0 down";
    EXPECT_EQ(m.Peek(0xD300) & 0x0F, 0x0E) << "PORTA: stick 0 up";
    EXPECT_EQ(m.Peek(0xD300) >> 4, 0x0F) << "stick 1 untouched";
    m.Call("stick", 0, 0x0F);
    EXPECT_EQ(m.Peek(0xD010), 1);
    EXPECT_EQ(m.Peek(0xD300), 0xFF);

    // The OS starts a pot scan every vertical blank and copies the last scan's counts to its
    // shadows PADDL0-3; port 2's paddles are POT2 and POT3.
    m.Call("paddles", 40, 200);
    // Call has already run one frame. Two more let a scan with the new positions finish and reach
    // the shadows.
    m.mMachine->RunFrames(2);
    EXPECT_EQ(m.Peek(0x272), 40) << "PADDL2";
    EXPECT_EQ(m.Peek(0x273), 200) << "PADDL3";
    // 228 is the highest count of a pot scan, which an input without a paddle runs up to.
    EXPECT_EQ(m.Peek(0x270), 228) << "no paddle on port 1";

    auto* irq = static_cast<QVIRQController*>(m.Devices().GetService(kQVServiceID_IRQController));
    ASSERT_TRUE(irq);
    const uint32 before = irq->GetAssertedMask();
    m.Call("irq", 1);
    // Only the bits that appeared with the call remain, which isolates the line given to this
    // device without fixing its number.
    const uint32 line = irq->GetAssertedMask() & ~before;
    EXPECT_NE(line, 0u) << "the device's own line";
    EXPECT_GE(line, 0x10000u);
    // The second assert followed by a single negate shows that asserts are not counted: one negate
    // is enough to release the line.
    m.Call("irq", 1);
    m.Call("irq", 0);
    EXPECT_EQ(irq->GetAssertedMask(), before) << "asserted once, negated once";
    m.Call("irq", 0);
    EXPECT_EQ(irq->GetAssertedMask(), before);
    // The line is raised once more so that the reset has something to clear.
    m.Call("irq", 1);
    m.mMachine->Sim().ColdReset();
    EXPECT_FALSE(irq->IsAsserted(line)) << "a reset negates it";
    m.Devices().RemoveDevice(m.mpDevice);

    // Without has_irq the line never moves.
    InputMachine plain("PBIDevice pbi: { device_id: 4 }; int a1; int a2; function void irq() { pbi.assert_irq(); }");
    ASSERT_TRUE(plain.mpDevice && plain.mpDevice->IsLoaded());
    auto* irq2 = static_cast<QVIRQController*>(plain.Devices().GetService(kQVServiceID_IRQController));
    // This machine's mask is taken before the call, and the call must not change it.
    const uint32 mask = irq2->GetAssertedMask();
    plain.Call("irq");
    EXPECT_EQ(irq2->GetAssertedMask(), mask);
    plain.Devices().RemoveDevice(plain.mpDevice);
}

// The video outputs register with the simulator's manager, sorted by display name, and the
// manager sees their pictures, activity and frame updates; removing the device takes them out.
TEST(CustomDeviceMachineInput, VideoOutputsOnTheMachinesManager) {
    // The device is not added yet, because the listeners have to be in place before its outputs
    // register.
    InputMachine m(kInputScripts, false);
    ASSERT_TRUE(m.mMachine);
    auto* videos = static_cast<IQVDeviceVideoManager*>(m.Devices().GetService(kQVServiceID_VideoOutputManager));
    ASSERT_TRUE(videos);
    // The machine may have outputs of its own, so the counts below are relative to this one.
    const uint32 count0 = videos->GetOutputCount();
    std::vector<uint32> added, removing;
    // Listeners are registered by address. They must be named objects that live until they are
    // removed at the end, and they write to the two vectors above.
    const IQVDeviceVideoManager::IndexListener onAdded = [&](uint32 i) { added.push_back(i); };
    const IQVDeviceVideoManager::IndexListener onRemoving = [&](uint32 i) { removing.push_back(i); };
    videos->OnAddedOutput().Add(&onAdded);
    videos->OnRemovingOutput().Add(&onRemoving);

    m.Add();
    ASSERT_TRUE(m.mpDevice && m.mpDevice->IsLoaded());
    ASSERT_EQ(videos->GetOutputCount(), count0 + 2);
    IQVDeviceVideoOutput* alpha = videos->GetOutputByName("customdevice_alpha");
    IQVDeviceVideoOutput* zeta = videos->GetOutputByName("customdevice_zeta");
    ASSERT_TRUE(alpha && zeta);
    EXPECT_STREQ(alpha->GetDisplayName(), L"alpha screen");
    // zeta is declared first in the script, and a comparison by character code would put the
    // capital Z before the small a. Only sorting by display name without regard to case places
    // alpha directly in front.
    EXPECT_EQ(videos->IndexOfOutput(alpha) + 1, videos->IndexOfOutput(zeta)) << "alpha before Zeta, ignoring case";
    EXPECT_EQ(added.size(), 2u);
    EXPECT_FALSE(alpha->GetVideoInfo().mbSignalValid);

    // Clearing the counters first, and seeing -1, makes sure that the activity reported after
    // "show" comes from mark_active.
    videos->ResetActivityCounters();
    EXPECT_EQ(videos->CheckForNewlyActiveOutputs(), -1);
    m.Call("show");
    EXPECT_EQ(videos->CheckForNewlyActiveOutputs(), videos->IndexOfOutput(alpha));
    EXPECT_EQ(videos->CheckForNewlyActiveOutputs(), -1) << "seen";
    const QVDeviceVideoInfo& info = alpha->GetVideoInfo();
    EXPECT_TRUE(info.mbSignalValid);
    EXPECT_EQ(info.mDisplayArea, (KQRect<sint32>{0, 0, 4, 2}));
    const KQPixmap& frame = alpha->GetFrameBuffer();
    ASSERT_EQ(frame.width, 4);
    ASSERT_EQ(frame.height, 2);
    // Rows are pitch bytes apart, which need not equal the width times four. The row is therefore
    // found in bytes, and only then is the pixel indexed as a 32-bit value.
    const auto pixel = [&](int x, int y) { return ((const uint32*)((const uint8*)frame.data + y * frame.pitch))[x]; };
    // The script gives colours as 24-bit RGB, and the frame buffer holds them with the top byte
    // set to 0xFF.
    EXPECT_EQ(pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(pixel(3, 1), 0xFF00FF00u);
    EXPECT_EQ(*(const uint32*)zeta->GetFrameBuffer().data, 0u) << "no image: one black pixel";

    // The display side asks for a frame: the composite script runs.
    zeta->UpdateFrame();
    zeta->UpdateFrame();
    alpha->UpdateFrame();
    // Two requests to zeta make 2. alpha has no composite script and adds nothing, and the frame
    // emulated by Call did not run the script either.
    EXPECT_EQ(Global(*m.mpDevice, "frames"), 2);

    m.Devices().RemoveDevice(m.mpDevice);
    m.mpDevice = nullptr;
    EXPECT_EQ(videos->GetOutputCount(), count0);
    EXPECT_EQ(removing.size(), 2u);
    EXPECT_EQ(videos->IndexOfOutput(alpha), -1);
    // The manager lives on inside m after the listeners and their vectors go out of scope, so they
    // are taken off the lists here.
    videos->OnAddedOutput().Remove(&onAdded);
    videos->OnRemovingOutput().Remove(&onRemoving);
}

// A command from a script ends the machine's current pass at once (interrupting event 1) so
// that the main loop runs the UI step soon; the machine keeps running.
TEST(CustomDeviceMachineInput, RunCommandEndsThePassAndQueuesItsStep) {
    UIServices ui;
    QVSetDeviceUIServices(&ui);
    struct Uninstall {
        ~Uninstall() { QVSetDeviceUIServices(nullptr); }
    } uninstall;
    InputMachine m(R"(Thread t; int a1; int a2;
function void command() { $emulator.run_command("System.TogglePause!"); }
function void go() { t.run(command); }
)", true, true);
    ASSERT_TRUE(m.mpDevice && m.mpDevice->IsLoaded());
    QVSimulator& sim = m.mMachine->Sim();
    sim.ColdReset();
    m.mMachine->RunFrames(10);
    // Measures one pass of the simulator in machine cycles. The unsigned difference stays right
    // even if the timestamp wraps between the two readings.
    const auto span = [&sim] {
        const uint32 t0 = sim.GetTimestamp();
        EXPECT_EQ(sim.Advance(false), 1);
        return sim.GetTimestamp() - t0;
    };
    const uint32 plain = span();
    // A scan line is 114 cycles, so an undisturbed pass takes at least 456. This sets the scale
    // for the interrupted pass.
    EXPECT_GE(plain, 4u * 114) << "a pass runs several scan lines";
    // go only queues the thread; run_command itself is reached inside the next pass, which is the
    // one measured.
    m.mpDevice->GetEventThread().RunVoid(Function(*m.mpDevice, "go"));
    const uint32 interrupted = span();
    EXPECT_LT(interrupted, 114u) << "the thread ran at the pass's start and ended it";
    ASSERT_EQ(ui.mSteps.size(), 1u);
    EXPECT_EQ(sim.GetPendingInterruptingEvent(), 0u) << "taken by the pass";
    EXPECT_TRUE(sim.IsRunning());
    ui.mSteps[0]();
    EXPECT_EQ(ui.mCommands, std::vector<std::string>{"System.TogglePause [flag]"});
    // The interruption applies to one pass only; without this check a pending event that was never
    // cleared could go unnoticed.
    EXPECT_GE(span(), 4u * 114) << "the next pass runs whole";
    m.Devices().RemoveDevice(m.mpDevice);
}

}  // namespace custommethods_test
