/*
 * Exercises an emulated PIA through its four register addresses: 0 and 1 reach a port or its
 * direction register, 2 and 3 the control registers. Bit 2 of a control register picks which of
 * the two the port address means, so the order of writes matters throughout. Effects are observed
 * by reading back, through the recorded interrupt calls, through output callbacks and through a
 * trace. In the 32-bit input and output words port A is the low byte and port B the next one; in
 * the output word CA2 is bit 16 and CB2 bit 17.
 */
#include "memorytesthelpers.h"

#include <core/legacysavestate.h>
#include <core/scheduler.h>
#include <core/serializer.h>
#include <machine/pia.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pia_test {

// One call of the interrupt handler. Comparing whole vectors of these checks the order and the
// number of calls, not just the final level.
struct IRQCall {
    uint32 mask;
    bool asserted;
    bool operator==(const IRQCall&) const = default;
};

// Flattens both trace callbacks into one type, so a single list keeps their relative order.
struct TraceEvent {
    int channel;  // -1 for the end of tracing
    uint64 tick;
    uint8 value;
    bool operator==(const TraceEvent&) const = default;
};

struct RecordingTrace final : IQVPIATraceOutput {
    void OnValueChanged(Channel channel, uint64 tick, uint8 value) override { events.push_back({channel, tick, value}); }
    void OnTraceEnd(uint64 tick) override { events.push_back({-1, tick, 0}); }
    std::vector<TraceEvent> events;
};

class PIATest : public ::testing::Test {
protected:
    PIATest() {
        pia.Init(&sch);
        // The handler is set before the cold reset, so the calls made by the reset land in the
        // list and are cleared below.
        pia.SetIRQHandler([this](uint32 mask, bool asserted) { irq.push_back({mask, asserted}); });
        pia.ColdReset();
        irq.clear();
    }

    // Steps the scheduler one tick at a time. The countdown runs upward, and reaching zero means
    // that an event is due.
    void Advance(uint64 ticks) {
        for (uint64 i = 0; i < ticks; ++i)
            if (++sch.mCountdown == 0)
                sch.ProcessNextEvent();
        sch.UpdateTick64();
    }

    // Static because the PIA takes a plain function and a data pointer; data must point to a
    // vector of uint32 that outlives the output record.
    static void OnOutput(void* data, uint32 state) { static_cast<std::vector<uint32>*>(data)->push_back(state); }

    QVScheduler sch;
    QVPIAEmulator pia;
    std::vector<IRQCall> irq;
};

TEST_F(PIATest, InputSlotsAreANDedPerBit) {
    // Bit 2 of CRA makes address 0 the port instead of the direction register.
    pia.WriteByte(2, 0x04);
    const int a = pia.AllocInput();
    const int b = pia.AllocInput();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    pia.SetInput(a, ~0x08u);
    // Changes only the bits in the mask, here bit 3 to low. Both slots now hold PA3 down, so
    // freeing the first leaves 0xF7.
    pia.SetInputBits(b, 0, 0x08);
    EXPECT_EQ(pia.ReadByte(0), 0xF7);
    pia.FreeInput(a);
    EXPECT_EQ(pia.ReadByte(0), 0xF7);
    pia.FreeInput(b);
    EXPECT_EQ(pia.ReadByte(0), 0xFF);
    // Negative and unallocated slots are ignored.
    pia.SetInput(-1, 0);
    pia.SetInput(7, 0);
    pia.FreeInput(-3);
    EXPECT_EQ(pia.ReadByte(0), 0xFF);

    // 255 slots, then none.
    std::vector<int> slots;
    for (int i = 0; i < 255; ++i)
        slots.push_back(pia.AllocInput());
    EXPECT_EQ(slots.back(), 254);
    EXPECT_EQ(pia.AllocInput(), -1);
    // A high slot must work like a low one: bit 0 low gives 0xFE.
    pia.SetInput(200, ~0x01u);
    EXPECT_EQ(pia.ReadByte(0), 0xFE);
    for (int s : slots)
        pia.FreeInput(s);
    EXPECT_EQ(pia.ReadByte(0), 0xFF);
}

TEST_F(PIATest, PortBReadsTheLatchOfOutputBits) {
    const int s = pia.AllocInput();
    pia.SetInput(s, ~0x0101u);  // drives PA0 and PB0 low
    // The control registers are still zero after the reset, so these two writes set directions.
    pia.WriteByte(0, 0x01);     // DDRA
    pia.WriteByte(1, 0x01);     // DDRB
    pia.WriteByte(2, 0x04);
    pia.WriteByte(3, 0x04);
    pia.WriteByte(0, 0x01);
    pia.WriteByte(1, 0x01);
    // PA0 is an output latched high, but port A reads the pin, which the input holds low. PB0 is
    // in the same situation and reads its latch, hence 0xFF.
    EXPECT_EQ(pia.ReadByte(0), 0xFE);
    EXPECT_EQ(pia.ReadByte(1), 0xFF);
    pia.WriteByte(1, 0x00);
    EXPECT_EQ(pia.ReadByte(1), 0xFE);

    // Dynamic inputs AND into the port at every read.
    uint8 dyn = 0x7F;
    // The callback reads dyn by reference, so changing the variable changes the next read: 0x7F &
    // 0xFE is 0x7E, then 0xBF & 0xFE is 0xBE.
    const uint32 id = pia.RegisterDynamicInput(true, [&] { return dyn; });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(pia.ReadByte(1), 0x7E);
    dyn = 0xBF;
    EXPECT_EQ(pia.DebugReadByte(1), 0xBE);
    // An id of zero, or a valid id given with the wrong port, removes nothing.
    pia.UnregisterDynamicInput(true, 0);
    pia.UnregisterDynamicInput(false, id);
    EXPECT_EQ(pia.ReadByte(1), 0xBE);
    pia.UnregisterDynamicInput(true, id);
    EXPECT_EQ(pia.ReadByte(1), 0xFE);
}

TEST_F(PIATest, ReadingAPortAcknowledgesItsInterrupts) {
    pia.WriteByte(2, 0x04);
    irq.clear();
    EXPECT_EQ(pia.ReadByte(0), 0xFF);
    // The read negates CA1 (4) and CA2 (8) in one call, even with nothing pending.
    EXPECT_EQ(irq, (std::vector<IRQCall>{{12, false}}));
    pia.WriteByte(2, 0x07);  // rising CA1 edge, interrupt enabled
    irq.clear();
    pia.SetCA1(false);
    pia.SetCA1(true);
    // Bit 7 is the CA1 flag on top of the 0x07 that was written.
    EXPECT_EQ(pia.ReadByte(2), 0x87);
    EXPECT_EQ(irq, (std::vector<IRQCall>{{4, true}}));
    pia.ReadByte(0);
    EXPECT_EQ(pia.ReadByte(2), 0x07);

    // With bit 2 clear the direction register is read without side effects.
    pia.WriteByte(3, 0x03);
    pia.SetCB1(false);
    pia.SetCB1(true);
    irq.clear();
    // Address 1 is the direction register here, so neither the write nor the read touches the CB1
    // flag, which still shows as 0x83.
    pia.WriteByte(1, 0x5A);
    EXPECT_EQ(pia.ReadByte(1), 0x5A);
    EXPECT_TRUE(irq.empty());
    EXPECT_EQ(pia.ReadByte(3), 0x83);
}

TEST_F(PIATest, ControlLineEdges) {
    // CA1 falling edge without interrupt: flag only, once.
    pia.WriteByte(2, 0x04);
    irq.clear();
    pia.SetCA1(true);
    // The rising edge is the wrong one for this setting and leaves the flag clear.
    EXPECT_EQ(pia.ReadByte(2), 0x04);
    pia.SetCA1(false);
    EXPECT_EQ(pia.ReadByte(2), 0x84);
    EXPECT_TRUE(irq.empty());

    // CB1 rising edge with interrupt.
    pia.WriteByte(3, 0x07);
    irq.clear();
    pia.SetCB1(false);
    EXPECT_TRUE(irq.empty());
    pia.SetCB1(true);
    EXPECT_EQ(irq, (std::vector<IRQCall>{{16, true}}));

    // CA2 input: mode 1 (falling, interrupt) and mode 2 (rising, no interrupt).
    pia.WriteByte(2, 0x0C);
    irq.clear();
    pia.SetCA2(true);
    pia.SetCA2(false);
    EXPECT_EQ(pia.ReadByte(2) & 0x40, 0x40);
    EXPECT_EQ(irq, (std::vector<IRQCall>{{8, true}}));
    // Clears the CA2 flag, so that the 0x40 seen next can only come from the rising edge.
    pia.ReadByte(0);
    pia.WriteByte(2, 0x14);
    irq.clear();
    pia.SetCA2(true);
    EXPECT_EQ(pia.ReadByte(2), 0x54);
    EXPECT_TRUE(irq.empty());
    // An output CA2 ignores the pin.
    pia.ReadByte(0);
    pia.WriteByte(2, 0x34);
    pia.SetCA2(false);
    pia.SetCA2(true);
    EXPECT_EQ(pia.ReadByte(2), 0x34);

    // Writing bits 6 and 7 sets no flag.
    pia.WriteByte(2, 0xC4);
    EXPECT_EQ(pia.ReadByte(2), 0x04);
}

TEST_F(PIATest, CA2AndCB2LowExactlyInModeSix) {
    std::vector<uint32> seen;
    // The mask limits callbacks to changes of CA2 and CB2.
    pia.AllocOutput(&OnOutput, &seen, 0x30000);
    for (uint8 mode = 0; mode < 8; ++mode) {
        pia.WriteByte(2, (uint8)(mode << 3));
        pia.WriteByte(3, (uint8)(mode << 3));
        const uint32 expect = mode == 6 ? 0 : 0x30000;
        EXPECT_EQ(pia.GetOutputState() & 0x30000, expect) << (int)mode;
    }
    // Sixteen writes give four calls: CA2 falls, then CB2, both on entering mode 6, and they rise
    // in the same order on entering mode 7.
    EXPECT_EQ(seen, (std::vector<uint32>{0xFFFEFFFF, 0xFFFCFFFF, 0xFFFDFFFF, 0xFFFFFFFF}));

    // Motor on (mode 6) then mode 2: the line comes up and sets CRA bit 6.
    pia.WriteByte(2, 0x34);
    pia.WriteByte(2, 0x14);
    EXPECT_EQ(pia.ReadByte(2), 0x54);
    // The same write leaves CA1 interrupts disabled, so the CA1 request is negated last.
    EXPECT_EQ(irq.back(), (IRQCall{4, false}));
    // With the interrupt enabled the handler hears it.
    pia.ReadByte(0);
    pia.WriteByte(2, 0x34);
    irq.clear();
    // Mode 3 is mode 2 with the interrupt enabled, so the rising line now asserts 8 before CA1 is
    // negated.
    pia.WriteByte(2, 0x1C);
    EXPECT_EQ(irq, (std::vector<IRQCall>{{8, true}, {4, false}}));
}

TEST_F(PIATest, CB2History) {
    // Output low (6), then output high (7), then an input mode: the edge is flagged.
    pia.WriteByte(3, 0x34);
    pia.WriteByte(3, 0x3C);
    // The flag only becomes visible once CB2 is an input: 0x04 as written plus bit 6.
    pia.WriteByte(3, 0x04);
    EXPECT_EQ(pia.ReadByte(3), 0x44);
    // Clears the flag, so the next sequence starts without one.
    pia.ReadByte(1);
    // A pulse mode in between (5) forgets the low level.
    pia.WriteByte(3, 0x34);
    pia.WriteByte(3, 0x2C);
    pia.WriteByte(3, 0x3C);
    pia.WriteByte(3, 0x04);
    EXPECT_EQ(pia.ReadByte(3), 0x04);
    // Mode 4 drops a pending edge.
    pia.WriteByte(3, 0x34);
    pia.WriteByte(3, 0x3C);
    pia.WriteByte(3, 0x24);
    pia.WriteByte(3, 0x04);
    EXPECT_EQ(pia.ReadByte(3), 0x04);
}

TEST_F(PIATest, OutputRecords) {
    std::vector<uint32> a, b, c;
    EXPECT_EQ(pia.AllocOutput(&OnOutput, &a, 0x00FF), 0);
    EXPECT_EQ(pia.AllocOutput(&OnOutput, &b, 0xFF00), 1);
    // Four pins turn into outputs with a zero latch, so the low nibble falls. The second record
    // watches port B only and is not called.
    pia.WriteByte(0, 0x0F);  // DDRA
    EXPECT_EQ(a, (std::vector<uint32>{0xFFFFFFF0}));
    EXPECT_TRUE(b.empty());
    // Changing the mask makes no call by itself; the record hears only the write that follows.
    pia.ModifyOutputMask(1, 0x00F0);
    pia.WriteByte(0, 0xFF);
    EXPECT_EQ(b, (std::vector<uint32>{0xFFFFFF00}));
    pia.FreeOutput(0);
    // The lowest free slot is reused. The loop then fills slots 2 to 7, and a slot freed in the
    // middle is handed out again.
    EXPECT_EQ(pia.AllocOutput(&OnOutput, &c, 0x0001), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pia.AllocOutput(&OnOutput, &c, 0), 2 + i);
    pia.FreeOutput(5);
    EXPECT_EQ(pia.AllocOutput(&OnOutput, &c, 0), 5);
    pia.FreeOutput(-1);
    pia.ModifyOutputMask(-1, 0);
    // PA0 becomes an input again and floats high. The records with a zero mask stay silent, so c
    // gets one entry.
    pia.WriteByte(0, 0xFE);
    EXPECT_EQ(c, (std::vector<uint32>{0xFFFFFF01}));
}

TEST_F(PIATest, FloatingPortBBitsDecay) {
    // The PIA keeps the pointer and writes decay times and the seed into this local, which is why
    // it is detached at the end.
    QVPIAFloatingInputs f;
    f.mFloatingInputMask = 0x30;
    f.mDecayTimeMin = 274968;
    f.mDecayTimeRange = 327408 - 274968;
    f.mRandomSeed = 0x12345;
    f.mbSeededForOnlinePlay = true;
    pia.SetPortBFloatingInputs(&f);
    const uint64 t0 = sch.GetTick64();

    pia.WriteByte(1, 0x30);  // DDRB: bits 4 and 5 outputs
    pia.WriteByte(3, 0x04);
    pia.WriteByte(1, 0x10);  // bit 4 driven high, bit 5 low
    // Bit 2 must be cleared to reach the direction register again; the latch keeps 0x10 meanwhile.
    pia.WriteByte(3, 0x00);
    pia.WriteByte(1, 0x00);  // both float
    pia.WriteByte(3, 0x04);
    // Seeded for online play: r = $2345 gives 274968 + (9029 * 52440 >> 16) = 282192.
    EXPECT_EQ(f.mFloatingInputDecayTimes[4], t0 + 282192);
    // Bit 5 was driven low, so it has no charge to lose and gets no decay time.
    EXPECT_EQ(f.mFloatingInputDecayTimes[5], 0u);
    // The delay used the low 16 bits of the old seed; the seed then moves on for the next draw.
    EXPECT_EQ(f.mRandomSeed, 0x1396D001u);
    // Bit 4 still reads high and bit 5 low. The level holds through tick 282191 and drops exactly
    // at 282192, giving 0xCF.
    EXPECT_EQ(pia.ReadByte(1), 0xDF);
    Advance(282191);
    EXPECT_EQ(pia.ReadByte(1), 0xDF);
    Advance(1);
    EXPECT_EQ(pia.ReadByte(1), 0xCF);
    pia.ColdReset();
    EXPECT_EQ(f.mFloatingInputDecayTimes[4], 0u);

    // Without the online-play seed the state is first mixed with the time.
    f.mbSeededForOnlinePlay = false;
    f.mRandomSeed = 0x12345;
    pia.WriteByte(1, 0x10);
    pia.WriteByte(3, 0x04);
    pia.WriteByte(1, 0x10);
    pia.WriteByte(3, 0x00);
    pia.WriteByte(1, 0x00);
    const uint64 now = sch.GetTick64();
    // The draw uses the low 16 bits of this value, so the added delay runs from 0 to 52439 ticks.
    const uint32 mixed = (uint32)((0x12345 ^ now) & 0x7FFFFFFF);
    EXPECT_EQ(f.mFloatingInputDecayTimes[4], now + 274968 + (((uint64)(mixed & 0xFFFF) * 52440) >> 16));
    pia.SetPortBFloatingInputs(nullptr);
}

TEST_F(PIATest, ColdResetAndSaveState) {
    // Loads the two sides with different values in each register, so a swapped field would show up
    // after loading.
    pia.WriteByte(0, 0x0F);
    pia.WriteByte(2, 0x3C);
    pia.WriteByte(0, 0xA5);
    pia.WriteByte(1, 0xFF);
    pia.WriteByte(3, 0x34);
    pia.WriteByte(1, 0x3C);

    IQVObjectState* raw = nullptr;
    pia.SaveState(&raw);
    const kqrefptr<IQVObjectState> saved(raw);
    // The smart pointer holds its own reference, so the one handed out by SaveState is dropped
    // here.
    raw->Release();
    QVPIAEmulator other;
    other.LoadState(saved.get());
    other.PostLoadState();
    QVPIAState s1, s2;
    pia.GetState(s1);
    other.GetState(s2);
    EXPECT_EQ(std::make_pair(s1.mORA, s1.mDDRA), std::make_pair(s2.mORA, s2.mDDRA));
    EXPECT_EQ(std::make_pair(s1.mORB, s1.mDDRB), std::make_pair(s2.mORB, s2.mDDRB));
    EXPECT_EQ(std::make_pair(s1.mCRA, s1.mCRB), std::make_pair(s2.mCRA, s2.mCRB));
    EXPECT_EQ(other.GetOutputState(), pia.GetOutputState());
    EXPECT_EQ(pia.GetOutputState() & 0x30000, 0x10000u);  // CB2 low in mode 6, CA2 high in 7

    const kqrefptr<QVSaveStateMemoryBuffer> wrong(new QVSaveStateMemoryBuffer);
    // A state object of another type is refused with an exception.
    EXPECT_THROW(other.LoadState(wrong.get()), QVSerializationCastException);
    // A null state stands for power-on values: the registers come out zero. The OR below is zero
    // only if each of the six is.
    other.LoadState(nullptr);
    other.PostLoadState();
    other.GetState(s2);
    EXPECT_EQ(s2.mDDRA | s2.mDDRB | s2.mCRA | s2.mCRB | s2.mORA | s2.mORB, 0);

    irq.clear();
    pia.ColdReset();
    pia.GetState(s1);
    EXPECT_EQ(s1.mDDRA | s1.mDDRB | s1.mCRA | s1.mCRB | s1.mORA | s1.mORB, 0);
    EXPECT_EQ(pia.GetOutputState(), 0xFFFFFFFFu);
    // 60 is 4 + 8 + 16 + 32: a reset negates the four sources in a single call.
    EXPECT_EQ(irq, (std::vector<IRQCall>{{60, false}}));
}

TEST_F(PIATest, LegacyChunk) {
    std::vector<uint8> file(kQVSaveStateHeader, kQVSaveStateHeader + 12);
    // Appends a value low byte first, whatever the byte order of the host.
    const auto u32 = [&](uint32 v) {
        for (int i = 0; i < 4; ++i)
            file.push_back((uint8)(v >> (8 * i)));
    };
    u32(QVSaveStateChunkId("MACH"));
    u32(0);
    u32(QVSaveStateChunkId("LIST"));
    // The list holds its type id (4), the id and length of the inner chunk (8) and its six data
    // bytes.
    u32(4 + 8 + 6);
    u32(QVSaveStateChunkId("ARCH"));
    u32(QVSaveStateChunkId("PIA "));
    u32(6);
    for (uint8 b : {0x12, 0x34, 0xFF, 0x0F, 0x3C, 0x34})  // ORA ORB DDRA DDRB CRA CRB
        file.push_back(b);

    struct Host final : IQVLegacySaveStateHost {
        explicit Host(QVPIAEmulator& p) : pia(p) {}
        void LoadMachineDescription(QVSaveStateReader& reader) override { pia.BeginLoadState(reader); }
        void LoadReferences(QVSaveStateReader&) override {}
        QVPIAEmulator& pia;
    } host(pia);
    QVSaveStateReader reader(file.data(), (uint32)file.size());
    QVLoadLegacySaveState(reader, host);
    QVPIAState s;
    pia.GetState(s);
    EXPECT_EQ(s.mORA, 0x12);
    EXPECT_EQ(s.mORB, 0x34);
    EXPECT_EQ(s.mDDRA, 0xFF);
    EXPECT_EQ(s.mDDRB, 0x0F);
    EXPECT_EQ(s.mCRA, 0x3C);
    EXPECT_EQ(s.mCRB, 0x34);
    // Port A shows 0x12. Port B shows 4 from the latch in its low nibble and F from the inputs
    // above it.
    EXPECT_EQ(pia.GetOutputState(), 0xFFFDF412u);  // CB2 low, PB4-7 inputs
}

TEST_F(PIATest, DumpText) {
    const int s = pia.AllocInput();
    // Pulls PA0 and PB7 low, which gives the FE and 7F in the dump.
    pia.SetInput(s, ~0x8001u);
    pia.WriteByte(0, 0xFF);
    pia.WriteByte(2, 0x34);
    pia.WriteByte(0, 0x3C);
    pia.WriteByte(1, 0x0F);
    pia.WriteByte(3, 0x1F);
    pia.WriteByte(2, 0x14);  // from mode 6 to mode 2: an edge was seen
    pia.WriteByte(3, 0x34);
    pia.WriteByte(3, 0x3C);  // CB2 edge pending
    ConsoleCapture out;
    pia.DumpState();
    // Control A is the 0x14 written last plus flag 0x40. Control B shows no flag, since CB2 is
    // still an output and its edge is only pending. The port B latch was never written and stays
    // 00.
    EXPECT_EQ(out.mText,
              "Port A control:   54 (IOR, motor line: +edge sense, proceed line: -edge)\n"
              "Port A direction: FF (all outputs)\n"
              "Port A output:    3C\n"
              "Port A input:     FE\n"
              "Port A edge:      none\n"
              "Port B control:   3C (IOR, command line: high / off, interrupt line: -edge)\n"
              "Port B direction: 0F\n"
              "Port B output:    00\n"
              "Port B input:     7F\n"
              "Port B edge:      pending\n");
}

TEST_F(PIATest, TraceRecordsControlAndInputChanges) {
    RecordingTrace trace;
    const uint64 t0 = sch.GetTick64();
    pia.SetTraceOutput(&trace);
    Advance(10);
    pia.WriteByte(2, 0x04);
    const int s = pia.AllocInput();
    Advance(5);
    // Only values that a traced channel can see make an event, so the list has one input entry.
    pia.SetInput(s, ~0x0200u);  // port B only: no port A trace
    pia.SetInput(s, ~0x0001u);
    pia.WriteByte(3, 0x01);
    Advance(1);
    // Detaching reports the end at the current tick, t0 + 16. It must happen before the local
    // trace goes away.
    pia.SetTraceOutput(nullptr);
    EXPECT_EQ(trace.events, (std::vector<TraceEvent>{{0, t0 + 10, 0x04}, {2, t0 + 15, 0xFE}, {1, t0 + 15, 0x01}, {-1, t0 + 16, 0}}));
}

}  // namespace pia_test
