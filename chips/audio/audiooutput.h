// The audio output's operations that POKEY calls: its mixer, the filter switch and the block
// hand-over once a frame. Levels are floats of nominal range +-1; one mixing sample spans 28
// machine cycles. The host output implements the full interface.
#pragma once

#include <base/types.h>

#include <cstddef>

class IQVSyncAudioSamplePlayer;
struct QVSyncAudioEdge;
class QVSyncAudioEdgeBuffer;

// Renders level steps (a step of the given size at a machine cycle) into the mix.
class IQVSyncAudioEdgePlayer {
public:
    virtual void AddEdges(const QVSyncAudioEdge* edges, size_t count, float volume) = 0;
    // Null is ignored; the player keeps a reference until the buffer is rendered.
    virtual void AddEdgeBuffer(QVSyncAudioEdgeBuffer* buffer) = 0;

protected:
    ~IQVSyncAudioEdgePlayer() = default;
};

class IQVAudioMixer {
public:
    // The stock-sample player mixed in the step domain together with the edges.
    virtual IQVSyncAudioSamplePlayer* GetEdgeSamplePlayer() = 0;
    virtual IQVSyncAudioEdgePlayer* GetEdgePlayer() = 0;

protected:
    ~IQVAudioMixer() = default;
};

class IQVAudioOutput {
public:
    virtual IQVAudioMixer& AsMixer() = 0;
    virtual void SetFiltersEnabled(bool enable) = 0;
    // One POKEY block: right is null without a second POKEY; monoDownmix averages the two;
    // timestamp is the machine cycle of the first sample.
    virtual void WriteAudio(const float* left, const float* right, uint32 count, bool pushAudio, bool monoDownmix,
                            uint64 timestamp) = 0;

protected:
    ~IQVAudioOutput() = default;
};
