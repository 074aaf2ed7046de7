// The trace recorder as the simulator makes it: the factory that the program (and tests that
// trace a whole machine) register with QVSetSimulatorTraceFactory. It builds each recording's
// context and collection, the CPU, video and POKEY tracers and the trace logger, and attaches
// the recorder's rows to the PIA, ANTIC, the disk drives, the cassette deck and the serial bus
// (and, through the device's own hook, to the multiplexer cartridge), and makes the rows of VBXE
// boards.
#pragma once

#include <machine/simservices.h>
#include <trace/nativetracer.h>
#include <trace/tracelogger.h>

class QVTraceServiceFactory final : public IQVSimulatorTraceFactory {
public:
    IQVSimTraceSession* CreateSession(uint64 baseTick, double secondsPerTick) override;
    IQVSimCPUTracer* CreateCPUTracer() override;
    IQVSimVideoTrace* CreateVideoTrace(QVTraceContext& context) override;
    IQVSimulatorService* CreateTraceLogger(QVTraceContext& context) override;
    IQVSimulatorService* CreatePokeyTracer(QVTraceContext& context, IQVPokeyTraceOutput** output) override;
    IQVSimulatorService* CreateNativeTracer(QVTraceContext& context, const QVNativeTraceSettings& settings) override;
    IQVSimulatorService* TracePIA(QVTraceContext& context, QVPIAEmulator& pia) override;
    IQVSimulatorService* TraceAntic(QVTraceContext& context, QVAnticEmulator& antic, QVScheduler& fast) override;
    IQVSimulatorService* TraceDiskEmulator(QVTraceContext& context, IQVDiskEmulator& disk, QVScheduler& fast) override;
    IQVSimulatorService* TraceCassette(QVTraceContext& context, IQVCassette& cassette, QVScheduler& fast) override;
    IQVSimulatorService* TraceSIOManager(QVTraceContext& context, IQVSIOManager& sio, QVScheduler& fast) override;
    IQVVBXETraceRows* CreateVBXETraceRows(QVTraceContext& context) override;
};

// Registers a process-wide recorder; the console hook and the message namer (either may be
// null) connect the trace logger and the native tracer to the front end.
void QVInstallTraceServiceFactory(QVTraceConsoleHook consoleHook, QVTraceMessageNamer messageNamer);
