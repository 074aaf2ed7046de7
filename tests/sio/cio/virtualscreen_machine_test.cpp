// The virtual text screen in the whole machine with the built-in OS: boot sectors run CIO calls
// on E: and S: that the test hands in, keys come through POKEY's raw keys, and the screen, the
// cursor and the OS variables are compared after each step.
#include "support/ciomachine.h"

#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <sio/cio/virtualscreen.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace virtualscreen_machine_test {

class VScreenFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return mpBus = new QVSIOManager; }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) override {
        return QVCreateHLECIOHook(cpu, sim, memory);
    }
    IQVVirtualScreenHandler* CreateVirtualScreenHandler(QVCPUEmulator* cpu) override {
        return mpScreen = QVCreateVirtualScreenHandler(*cpu->GetMemory());
    }
    QVSIOManager* mpBus = nullptr;
    QVVirtualScreenHandler* mpScreen = nullptr;
};

class VScreenMachine {
public:
    bool Boot() {
        kqfastvector<uint8> kernel;
        if (!QVLoadKernelResource(174, kernel))
            return false;
        QVSetSimulatorServiceFactory(&mFactory);
        QVHeadlessMachine::Config config;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        Sim().SetVirtualScreenEnabled(true);
        QVSetSimulatorServiceFactory(nullptr);
        if (!mFactory.mpBus || !mFactory.mpScreen)
            return false;
        mpDrive = QVTestBootDrive(*mFactory.mpBus, mSectors);
        Sim().ColdReset();
        for (int frame = 0; frame < 600 && Peek(0x60B) != 0x42; ++frame)
            mpMachine->RunFrames(1);
        return Peek(0x60B) == 0x42;
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVVirtualScreenHandler& Screen() { return *mFactory.mpScreen; }
    uint8 Peek(uint16 a) { return mpMachine->Peek(a); }
    void Poke(uint16 a, uint8 v) { Sim().DebugGlobalWriteByte(a, v); }

    // Hands a CIO call to the program: IOCB, command, the buffer's bytes (at $0700) or its length.
    void Start(uint8 iocb, uint8 command, const std::string& data, uint16 length = 0, uint8 aux1 = 0,
               uint8 aux2 = 0) {
        for (size_t i = 0; i < data.size(); ++i)
            Poke((uint16)(0x700 + i), (uint8)data[i]);
        const uint16 n = length ? length : (uint16)data.size();
        const uint8 block[] = {(uint8)(iocb * 16), command, 0x00, 0x07, (uint8)n, (uint8)(n >> 8), aux1, aux2};
        for (size_t i = 0; i < sizeof block; ++i)
            Poke((uint16)(0x601 + i), block[i]);
        Poke(0x600, 1);
    }
    // Runs until the call returned; its status, or -1 when it did not within the frames.
    int Finish(int frames = 120) {
        for (int i = 0; i < frames && Peek(0x600); ++i)
            mpMachine->RunFrames(1);
        return Peek(0x600) ? -1 : Peek(0x609);
    }
    int Call(uint8 iocb, uint8 command, const std::string& data, uint16 length = 0, uint8 aux1 = 0, uint8 aux2 = 0) {
        Start(iocb, command, data, length, aux1, aux2);
        return Finish();
    }
    int Print(const std::string& text) { return Call(0, 0x0B, text); }
    void RunFrames(uint32 n) { mpMachine->RunFrames(n); }
    void Type(uint8 key) {
        Sim().GetPokey().PushRawKey(key, false);
        mpMachine->RunFrames(3);
        Sim().GetPokey().ReleaseRawKey(key, false);
        mpMachine->RunFrames(3);
    }
    std::string Row(uint32 r, uint32 from, uint32 n) {
        std::vector<uint8> buf(n);
        const sint32 got = Screen().ReadRawText(buf.data(), (sint32)from, (sint32)r, (sint32)n);
        return std::string(buf.begin(), buf.begin() + got);
    }
    std::string Buffer(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += (char)Peek((uint16)(0x700 + i));
        return s;
    }

private:
    VScreenFactory mFactory;
    std::vector<uint8> mSectors = QVTestReadBootSectors("vscreenboot");
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    std::unique_ptr<SIOBenchDevice> mpDrive;
};

TEST(VirtualScreenMachine, ProgramsPrintAndReadThroughTheOS) {
    VScreenMachine m;
    ASSERT_TRUE(m.Boot());
    // The program reopens the editor for reading and writing; the margin is widened to the
    // 80-column screen on the way back from the OS's open.
    ASSERT_EQ(m.Call(0, 0x0C, ""), 1);
    ASSERT_EQ(m.Call(0, 0x03, "E:\x9B", 0, 12), 1);
    EXPECT_FALSE(m.Screen().IsPassThroughEnabled());
    EXPECT_EQ(m.Peek(0x53), 79);

    // A record, then text that wraps past column 79 as one logical line.
    ASSERT_EQ(m.Call(0, 0x09, "HELLO\x9B"), 1);
    EXPECT_EQ(m.Row(0, 2, 5), "HELLO");
    EXPECT_EQ(m.Peek(0x54), 1);
    EXPECT_EQ(m.Peek(0x55), 2);
    ASSERT_EQ(m.Print(std::string(80, 'W') + "\x9B"), 1);
    EXPECT_EQ(m.Row(2, 2, 2), "WW");
    EXPECT_FALSE(m.Screen().IsLogicalLineStart(2));
    EXPECT_EQ(m.Peek(0x54), 3);

    // Tabs: the OS's stops at 7, 15, ...; insert and delete character.
    ASSERT_EQ(m.Print("A\x7F" "B\x1E\xFF\x9B" "CDE\x1E\x1E\x1E\xFE\x9B"), 1);
    EXPECT_EQ(m.Row(3, 2, 8), "A     B ");
    EXPECT_EQ(m.Row(4, 2, 3), "DE ");

    // A prompt, then a line typed on the keyboard: only what follows the prompt is read.
    ASSERT_EQ(m.Print("NAME? "), 1);
    m.Start(0, 0x05, "", 40);
    m.RunFrames(10);
    for (uint8 key : {(uint8)0x3F, (uint8)0x15, (uint8)0x0C})  // A, B, Return
        m.Type(key);
    EXPECT_EQ(m.Finish(), 1);
    EXPECT_EQ(m.Buffer(3), "AB\x9B");
    EXPECT_EQ(m.Row(5, 2, 8), "NAME? AB");

    // A line pushed by the host reaches a waiting get.
    m.Start(0, 0x05, "", 40);
    EXPECT_EQ(m.Finish(10), -1);
    m.Screen().PushLine("HI THERE");
    EXPECT_EQ(m.Finish(), 1);
    EXPECT_EQ(m.Buffer(9), "HI THERE\x9B");

    // Break during a get and a put.
    m.Poke(0x11, 0);
    EXPECT_EQ(m.Call(0, 0x05, "", 40), 128);
    EXPECT_EQ(m.Peek(0x11), 0);
    EXPECT_EQ(m.Print("X"), 128);
    EXPECT_EQ(m.Peek(0x11), 0x80);

    // Output stopped: the put returns only once $02FF is cleared, and prints once.
    m.Poke(0x2FF, 1);
    m.Start(0, 0x0B, "Q");
    EXPECT_EQ(m.Finish(10), -1);
    m.Poke(0x2FF, 0);
    EXPECT_EQ(m.Finish(), 1);
    EXPECT_EQ(m.Row(6, 2, 8), "HI THERE");
    EXPECT_EQ(m.Row(7, 2, 2), "Q ");

    // A graphics-mode screen open hands E: to the OS until the next text open.
    ASSERT_EQ(m.Call(6, 0x03, "S:\x9B", 0, 12, 3), 1);
    m.RunFrames(2);
    EXPECT_TRUE(m.Screen().IsPassThroughEnabled());
    EXPECT_EQ(m.Print("G"), 1);
    EXPECT_EQ(m.Row(7, 3, 1), " ");
    ASSERT_EQ(m.Call(6, 0x0C, ""), 1);
    ASSERT_EQ(m.Call(0, 0x0C, ""), 1);
    ASSERT_EQ(m.Call(0, 0x03, "E:\x9B", 0, 12), 1);
    m.RunFrames(2);
    EXPECT_FALSE(m.Screen().IsPassThroughEnabled());
    EXPECT_EQ(m.Print("T"), 1);
    EXPECT_EQ(m.Row(0, 2, 2), "T ");
}

}  // namespace virtualscreen_machine_test
