// Renders level edges (a step of size d at machine cycle t) from the POKEY renderer and from
// devices into a mixing block. Values are steps: the output integrates them later, so a step
// is split between the two neighbouring samples by linear weight, and what falls past the end
// of a block carries into the next one.
#pragma once

#include <chips/audio/audiooutput.h>

class QVSyncAudioEdgePlayer final : public IQVSyncAudioEdgePlayer {
public:
    QVSyncAudioEdgePlayer();
    ~QVSyncAudioEdgePlayer();

    QVSyncAudioEdgePlayer(const QVSyncAudioEdgePlayer&) = delete;
    QVSyncAudioEdgePlayer& operator=(const QVSyncAudioEdgePlayer&) = delete;

    void AddEdges(const QVSyncAudioEdge* edges, size_t count, float volume) override;
    void AddEdgeBuffer(QVSyncAudioEdgeBuffer* buffer) override;

    // A queued buffer has edges and different left and right volumes, the left one not 0.
    bool IsStereoMixingRequired() const;

    // Renders and empties everything queued into count samples whose first is at machine
    // cycle baseTime. left (and right, when given) must hold count + 3 floats.
    void RenderEdges(float* left, float* right, uint32 count, uint32 baseTime);

private:
    kqfastvector<QVSyncAudioEdge> mEdges;
    kqfastvector<QVSyncAudioEdgeBuffer*> mBuffers;  // each holds a reference
    float mLeftCarry[3] = {};
    float mRightCarry[3] = {};
};
