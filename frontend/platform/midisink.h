// MIDI output: a source on the host's MIDI system that synthesizers and sequencers subscribe
// to. An emulated MIDI interface creates one sink per output and sends it complete short
// messages; the sink sends each at once, in order. Running status and system-exclusive data are
// the caller's business. On this platform the sink is a port of the ALSA sequencer: client
// "Quelvan", port "DedaVive Out". Without a sequencer (no /dev/snd/seq) the sink says so once in
// the log and every call does nothing.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <memory>

struct QVMidiSink;

// What the sink needs of the host's MIDI system.
class IQVMidiBackend {
public:
    virtual ~IQVMidiBackend() = default;
    // Creates the client and its source; false when there is no MIDI system.
    virtual bool Open() = 0;
    // One complete message, sent to the subscribers now.
    virtual void Send(const uint8* bytes, size_t count) = 0;
};

std::unique_ptr<IQVMidiBackend> QVCreateAlsaMidiBackend();

// The back end each new sink gets (null: ALSA's sequencer); tests install a recording one.
using QVMidiBackendFactory = std::unique_ptr<IQVMidiBackend> (*)();
void QVMidiSinkSetBackendFactory(QVMidiBackendFactory factory);

// Always returns a sink; one whose back end did not open sends nothing.
QVMidiSink* QVMidiSink_Create();
// A null sink does nothing.
void QVMidiSink_Destroy(QVMidiSink* sink);
// Bits 0-7 status, 8-15 first data byte, 16-23 second; the status decides how many are sent.
void QVMidiSink_SendShort(QVMidiSink* sink, uint32 message);
// All notes off (controller 123, value 0) on channels 0 to 15 in order.
void QVMidiSink_Reset(QVMidiSink* sink);

// The bytes a short message with this status sends: 2 for C0-DF, 1 for F0-FF, else 3.
size_t QVMidiShortMessageLength(uint8 status);
