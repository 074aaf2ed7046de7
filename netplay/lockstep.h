// The lockstep loop: both players' inputs and both sides' state hashes for a window of 256
// frames. A local input captured while frame F is about to run is filed for F + delay, so it has
// `delay` frames to reach the peer; a frame runs once both its inputs are present and no desync
// is recorded. The host's round-trip class, carried in its inputs, raises the delay (the
// ratchet) at the same frame on both sides. No networking, no knowledge of the machine, no
// allocation.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

namespace QVNetplay {

// Which player this side is: the host drives controller port 1, the joiner port 2.
enum class Slot : uint16 { Host = 1, Joiner = 2 };

class LockstepLoop {
public:
    static constexpr uint32 kRingSize = 256;

    struct InputSlot {
        uint32 frame = 0;
        uint32 bits = 0;
        uint8 aux = 0;
        bool present = false;
    };

    struct HashSlot {
        uint32 frame = 0;
        uint32 hash = 0;
        bool present = false;
    };

    LockstepLoop() = default;

    void Begin(Slot slot, uint32 delay);
    void SubmitLocalInput(const NetInput& input);
    void OnPeerInputPacket(const NetInputPacket& packet, uint64 now);
    bool CanAdvance() const;
    bool GetInputsForCurrentFrame(NetInput& player1, NetInput& player2) const;
    void OnFrameAdvanced(uint32 stateHash);
    void EvaluateDelayRatchet() { EvaluateRatchetFor(currentFrame); }
    void ApplyDelayRatchet();

    static uint8 TargetDelayFromRttClass(uint8 rttClass);
    static uint8 RttClassFromMs(uint16 ms);
    uint8 AuthoritativeRttClass(uint32 frame) const;

    void BuildOutgoingInputPacket(NetInputPacket& packet) const;
    void ResumeAt(uint32 frame, uint32 hash);
    bool PeerTimedOut(uint64 now, uint64 timeout) const;

    bool GetLocalInput(uint32 frame, NetInput& out) const { return GetInput(localInputs, frame, out); }
    bool GetPeerInput(uint32 frame, NetInput& out) const { return GetInput(peerInputs, frame, out); }
    void PutLocalInput(uint32 frame, const NetInput& input) { PutInput(localInputs, frame, input); }
    void PutPeerInput(uint32 frame, const NetInput& input);
    bool GetLocalHash(uint32 frame, uint32& out) const { return GetHash(localHashes, frame, out); }
    bool GetPeerHash(uint32 frame, uint32& out) const { return GetHash(peerHashes, frame, out); }
    void PutLocalHash(uint32 frame, uint32 hash) { PutHash(localHashes, frame, hash); }
    void PutPeerHash(uint32 frame, uint32 hash) { PutHash(peerHashes, frame, hash); }

    // The full frame number of a packet's 16-bit hash frame: the nearest frame below
    // startFrame + 5 with those low bits (the hashed frame always precedes the carried inputs).
    // False when no such frame exists.
    static bool WidenHashFrame(uint32 startFrame, uint16 hashFrame, uint32& frame);

    InputSlot localInputs[kRingSize];
    InputSlot peerInputs[kRingSize];
    HashSlot localHashes[kRingSize];
    HashSlot peerHashes[kRingSize];
    Slot slot = Slot::Host;
    uint32 inputDelay = 3;
    uint32 currentFrame = 0;
    sint64 desyncFrame = -1;
    uint64 lastPeerPacketMs = 0;
    bool peerPacketSeen = false;
    uint32 ratchetCounter = 0;
    uint32 pendingDelay = 0;
    uint32 pendingDelayFrame = 0;
    uint32 ratchetHoldFrames = 60;
    uint32 ratchetQuantum = 1024;
    // A delay increase whose peer gap frames wait for the peer's input of the frame before the
    // gap (peerGapFrom - 1), which had not arrived when the increase was applied.
    // The frame the peer runs next, as its newest packet reports (its hashed frame + 1). While
    // this side waits, a peer that is behind the newest five frames gets the frames from there
    // on: it may have lost every packet that carried them.
    uint32 peerFrame = 0;
    bool peerGapPending = false;
    uint32 peerGapFrom = 0;
    uint32 peerGapEnd = 0;

private:
    static bool GetInput(const InputSlot (&ring)[kRingSize], uint32 frame, NetInput& out);
    static void PutInput(InputSlot (&ring)[kRingSize], uint32 frame, const NetInput& input);
    static bool GetHash(const HashSlot (&ring)[kRingSize], uint32 frame, uint32& out);
    static void PutHash(HashSlot (&ring)[kRingSize], uint32 frame, uint32 hash);
    void ClearRings();
    void PrefillFrom(uint32 frame);
    void EvaluateRatchetFor(uint32 frame);
    void FillPeerGap();
};

}  // namespace QVNetplay
