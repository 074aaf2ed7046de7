/*
 * Turns packed short MIDI messages into ALSA sequencer events. Creating a sink asks the installed
 * factory, or else ALSA, for a back end and keeps it only if it opens; sending unpacks the
 * message, trims it to the length its status calls for and passes it to that back end. The factory
 * is global and read only at creation, so it must be set before the sink is made.
 */
#include <frontend/platform/midisink.h>

#include <alsa/asoundlib.h>

#include <cstdio>

namespace midisink {

QVMidiBackendFactory g_pFactory = nullptr;

// alsa-lib prints its own errors to standard error; the sink reports them itself.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaMidiBackend final : public IQVMidiBackend {
public:
    ~AlsaMidiBackend() override {
        // Each handle is checked on its own because Open can fail after making only some of them.
        if (mpEncoder)
            snd_midi_event_free(mpEncoder);
        if (mpSeq)
            snd_seq_close(mpSeq);
    }

    bool Open() override {
        snd_lib_error_set_handler(SilentAlsaError);
        const int err = snd_seq_open(&mpSeq, "default", SND_SEQ_OPEN_OUTPUT, 0);
        // The handler is global to alsa-lib, so it is silenced for this one call only; null
        // restores the default.
        snd_lib_error_set_handler(nullptr);
        if (err < 0) {
            mpSeq = nullptr;
            fprintf(stderr, "[MIDI] No ALSA sequencer (%s): MIDI output is off\n", snd_strerror(err));
            return false;
        }
        snd_seq_set_client_name(mpSeq, "Quelvan");
        // These capabilities let other clients read from the port and subscribe to it.
        mPort = snd_seq_create_simple_port(mpSeq, "DedaVive Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (mPort < 0 || snd_midi_event_new(16, &mpEncoder) < 0) {
            fprintf(stderr, "[MIDI] The sequencer port could not be made: MIDI output is off\n");
            // What was already opened is left to the destructor.
            return false;
        }
        return true;
    }

    void Send(const uint8* bytes, size_t count) override {
        if (!mpEncoder)
            return;
        // Forgets any partial message or running status, so each call is parsed from its own
        // status byte.
        snd_midi_event_reset_encode(mpEncoder);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // The type stays NONE when the bytes do not complete an event.
        if (snd_midi_event_encode(mpEncoder, bytes, (long)count, &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE)
            return;
        snd_seq_ev_set_source(&ev, mPort);
        // Addresses the event to every subscriber; the next call bypasses the sequencer's queues,
        // so it is not scheduled for later.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(mpSeq, &ev);
    }

private:
    snd_seq_t* mpSeq = nullptr;
    snd_midi_event_t* mpEncoder = nullptr;
    int mPort = -1;
};

}  // namespace midisink

struct QVMidiSink {
    std::unique_ptr<IQVMidiBackend> mpBackend;  // null when it did not open
};

std::unique_ptr<IQVMidiBackend> QVCreateAlsaMidiBackend() {
    return std::make_unique<midisink::AlsaMidiBackend>();
}

void QVMidiSinkSetBackendFactory(QVMidiBackendFactory factory) {
    midisink::g_pFactory = factory;
}

size_t QVMidiShortMessageLength(uint8 status) {
    if (status >= 0xF0)
        return 1;
    if (status >= 0xC0 && status < 0xE0)
        return 2;
    return 3;
}

QVMidiSink* QVMidiSink_Create() {
    auto* sink = new QVMidiSink;
    std::unique_ptr<IQVMidiBackend> backend =
        midisink::g_pFactory ? midisink::g_pFactory() : QVCreateAlsaMidiBackend();
    if (backend && backend->Open())
        sink->mpBackend = std::move(backend);
    // A back end that failed to open is destroyed on return, and the sink stays silent.
    return sink;
}

void QVMidiSink_Destroy(QVMidiSink* sink) {
    delete sink;
}

void QVMidiSink_SendShort(QVMidiSink* sink, uint32 message) {
    if (!sink || !sink->mpBackend)
        return;
    const uint8 bytes[3] = {(uint8)message, (uint8)(message >> 8), (uint8)(message >> 16)};
    sink->mpBackend->Send(bytes, QVMidiShortMessageLength(bytes[0]));
}

void QVMidiSink_Reset(QVMidiSink* sink) {
    // Channel 2 gives 0x7BB2, sent as B2 7B 00; the zero value comes from the unused upper bits.
    for (uint32 channel = 0; channel < 16; ++channel)
        QVMidiSink_SendShort(sink, 0xB0 + channel + (123 << 8));
}
