// The PIA's save state (current and legacy chunked form), register dump and trace output.
#include <machine/pia.h>

#include <core/legacysavestate.h>
#include <core/serializer.h>
#include <cpu/cpuconsole.h>

namespace {
constexpr uint32 kChunkPIA = QVSaveStateChunkId("PIA ");

// Indexed by bits 3 to 5 of a control register; 0x34 selects entry 6. Entries 0 to 3 are the input
// modes and 4 to 7 the output modes.
const char* const kControlModes[8] = {
    "-edge sense", "-edge sense w/IRQ", "+edge sense", "+edge sense w/IRQ",
    "read handshake w/CA1", "read pulse", "low / on", "high / off",
};
}  // namespace

template<class T>
void QVSaveStatePia::Exchange(T& rw) {
    rw.Transfer("ora", &ora);
    rw.Transfer("orb", &orb);
    rw.Transfer("ddra", &ddra);
    rw.Transfer("ddrb", &ddrb);
    rw.Transfer("cra", &cra);
    rw.Transfer("crb", &crb);
}

// The template's body is visible in this source file alone, so each serializer type that uses it
// needs an instantiation here.
template void QVSaveStatePia::Exchange(QVSerializer&);
template void QVSaveStatePia::Exchange(QVDeserializer&);

// Six register bytes are enough for the output side: the CA2 and CB2 levels are left out because
// PostLoadState derives them from the control registers.
void QVPIAEmulator::SaveState(IQVObjectState** out) const {
    kqrefptr<QVSaveStatePia> state(new QVSaveStatePia);
    state->ora = (uint8)mOutput;
    state->orb = (uint8)(mOutput >> 8);
    state->ddra = (uint8)mDDR;
    state->ddrb = (uint8)(mDDR >> 8);
    state->cra = mCRA;
    state->crb = mCRB;
    *out = state.release();
}

// The CA2/CB2 levels and the outputs follow in PostLoadState.
void QVPIAEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStatePia* st = QVCastObjectState<QVSaveStatePia>(state);
    if (st) {
        // With ora 0x12 and orb 0x34 this is 0x3412. Bits 16 and 17 stay 0 until PostLoadState
        // runs, so that call has to follow.
        mOutput = st->ora | (uint32)st->orb << 8;
        // The two top bits keep CA2 and CB2 marked as outputs; without them UpdateOutput would
        // show both as high whatever their mode.
        mDDR = st->ddra | (uint32)st->ddrb << 8 | 0x30000;
        mCRA = st->cra;
        mCRB = st->crb;
    } else {
        // A state that does not yield a QVSaveStatePia leaves the registers zeroed and both ports
        // as inputs.
        mOutput = 0;
        mDDR = 0x30000;
        mCRA = 0;
        mCRB = 0;
    }
}

void QVPIAEmulator::PostLoadState() {
    // The levels must be right before UpdateOutput compares them with the last reported state, or
    // watchers would be told of false CA2 and CB2 changes. The deadlines are dropped since they
    // are absolute times from before the load.
    UpdateCA2CB2Outputs();
    UpdateOutput();
    ClearFloatingDeadlines();
}

void QVPIAEmulator::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVPIAEmulator>;
    reader.RegisterHandler(kQVSaveStateSection_Arch, kChunkPIA, Handler(this, &QVPIAEmulator::LoadLegacyArch));
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVPIAEmulator::LoadLegacyEnd));
}

void QVPIAEmulator::LoadLegacyArch(QVSaveStateReader& reader) {
    // The order of the reads is the layout of the chunk. Separate statements fix that order, which
    // the operands of a single expression would not.
    const uint8 ora = reader.ReadUint8();
    const uint8 orb = reader.ReadUint8();
    const uint8 ddra = reader.ReadUint8();
    const uint8 ddrb = reader.ReadUint8();
    mCRA = reader.ReadUint8();
    mCRB = reader.ReadUint8();
    mOutput = ora | (uint32)orb << 8;
    mDDR = ddra | (uint32)ddrb << 8 | 0x30000;
}

void QVPIAEmulator::LoadLegacyEnd(QVSaveStateReader&) {
    PostLoadState();
}

void QVPIAEmulator::DumpState() const {
    const auto port = [](char name, uint8 cr, const char* line2, const char* line1, uint8 direction, uint8 output,
                         uint8 input, bool edge) {
        QVConsolePrintfImpl("Port %c control:   %02X (%s, %s line: %s, %s line: %cedge%s)\n", name, cr,
                            cr & 0x04 ? "IOR" : "DDR", line2, kControlModes[(cr >> 3) & 7], line1,
                            cr & 0x02 ? '+' : '-', cr & 0x01 ? " w/IRQ" : "");
        QVConsolePrintfImpl("Port %c direction: %02X%s\n", name, direction,
                            direction == 0 ? " (all inputs)" : direction == 0xFF ? " (all outputs)" : "");
        QVConsolePrintfImpl("Port %c output:    %02X\n", name, output);
        QVConsolePrintfImpl("Port %c input:     %02X\n", name, input);
        QVConsolePrintfImpl("Port %c edge:      %s\n", name, edge ? "pending" : "none");
    };
    // The input shown is what drives the pins from outside, including the registered functions,
    // not the byte a port read would return. No interrupt is acknowledged.
    port('A', mCRA, "motor", "proceed", (uint8)mDDR, (uint8)mOutput, PortAInput(), mbPortAEdge);
    port('B', mCRB, "command", "interrupt", (uint8)(mDDR >> 8), (uint8)(mOutput >> 8), PortBInput(), mbPortBEdge);
}

void QVPIAEmulator::SetTraceOutput(IQVPIATraceOutput* output) {
    if (output == mpTraceOutput)
        return;
    // The old output gets its end time before it is replaced, and null just stops tracing. A new
    // output receives nothing until a traced value next changes.
    if (mpTraceOutput)
        mpTraceOutput->OnTraceEnd(Now64());
    mpTraceOutput = output;
}

void QVPIAEmulator::Trace(IQVPIATraceOutput::Channel channel, uint8 value) {
    if (mpTraceOutput)
        mpTraceOutput->OnValueChanged(channel, Now64(), value);
}
