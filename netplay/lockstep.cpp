#include <netplay/lockstep.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace QVNetplay {

bool LockstepLoop::GetInput(const InputSlot (&ring)[kRingSize], uint32 frame, NetInput& out) {
    const InputSlot& s = ring[frame & (kRingSize - 1)];
    if (!s.present || s.frame != frame)
        return false;
    out.bits = s.bits;
    out.aux = s.aux;
    return true;
}

void LockstepLoop::PutInput(InputSlot (&ring)[kRingSize], uint32 frame, const NetInput& input) {
    ring[frame & (kRingSize - 1)] = InputSlot{frame, input.bits, input.aux, true};
}

bool LockstepLoop::GetHash(const HashSlot (&ring)[kRingSize], uint32 frame, uint32& out) {
    const HashSlot& s = ring[frame & (kRingSize - 1)];
    if (!s.present || s.frame != frame)
        return false;
    out = s.hash;
    return true;
}

void LockstepLoop::PutHash(HashSlot (&ring)[kRingSize], uint32 frame, uint32 hash) {
    ring[frame & (kRingSize - 1)] = HashSlot{frame, hash, true};
}

void LockstepLoop::PutPeerInput(uint32 frame, const NetInput& input) {
    NetInput existing;
    if (!GetPeerInput(frame, existing))
        PutInput(peerInputs, frame, input);
}

void LockstepLoop::ClearRings() {
    std::fill(std::begin(localInputs), std::end(localInputs), InputSlot{});
    std::fill(std::begin(peerInputs), std::end(peerInputs), InputSlot{});
    std::fill(std::begin(localHashes), std::end(localHashes), HashSlot{});
    std::fill(std::begin(peerHashes), std::end(peerHashes), HashSlot{});
}

void LockstepLoop::PrefillFrom(uint32 frame) {
    const uint32 n = std::min(inputDelay, kRingSize);
    for (uint32 i = 0; i < n; ++i) {
        PutInput(localInputs, frame + i, NetInput{});
        PutInput(peerInputs, frame + i, NetInput{});
    }
}

void LockstepLoop::Begin(Slot newSlot, uint32 delay) {
    slot = newSlot;
    inputDelay = delay;
    currentFrame = 0;
    desyncFrame = -1;
    lastPeerPacketMs = 0;
    peerPacketSeen = false;
    ratchetCounter = 0;
    pendingDelay = 0;
    pendingDelayFrame = 0;
    peerGapPending = false;
    peerFrame = 0;
    ClearRings();
    PrefillFrom(0);
}

void LockstepLoop::SubmitLocalInput(const NetInput& input) {
    if (pendingDelay != 0 && currentFrame >= pendingDelayFrame)
        ApplyDelayRatchet();
    PutInput(localInputs, currentFrame + inputDelay, input);
}

bool LockstepLoop::WidenHashFrame(uint32 startFrame, uint16 hashFrame, uint32& frame) {
    const uint64 limit = (uint64)startFrame + kMaxInputsPerPacket;
    uint64 candidate = (limit & ~(uint64)0xFFFF) | hashFrame;
    if (candidate >= limit) {
        if (candidate < 0x10000)
            return false;
        candidate -= 0x10000;
    }
    if (candidate > std::numeric_limits<uint32>::max())
        return false;
    frame = (uint32)candidate;
    return true;
}

void LockstepLoop::OnPeerInputPacket(const NetInputPacket& packet, uint64 now) {
    lastPeerPacketMs = now;
    peerPacketSeen = true;

    // Only frames of the window ahead are taken: an entry for a frame 256 or more away would
    // land in the slot of a frame not yet consumed, which the peer never sends again.
    const uint32 count = std::min<uint32>(packet.count, kMaxInputsPerPacket);
    for (uint32 k = 0; k < count; ++k) {
        const uint32 frame = packet.startFrame + k;
        if (frame - currentFrame < kRingSize && frame >= currentFrame)
            PutPeerInput(frame, packet.inputs[k]);
    }
    FillPeerGap();

    uint32 hashFrame;
    if (packet.stateHash != 0 && WidenHashFrame(packet.startFrame, packet.hashFrame, hashFrame)) {
        peerFrame = std::max(peerFrame, hashFrame + 1);
        PutPeerHash(hashFrame, packet.stateHash);
        uint32 local;
        if (GetLocalHash(hashFrame, local) && local != packet.stateHash && desyncFrame < 0)
            desyncFrame = hashFrame;
    }
}

bool LockstepLoop::CanAdvance() const {
    if (desyncFrame >= 0)
        return false;
    NetInput a, b;
    return GetLocalInput(currentFrame, a) && GetPeerInput(currentFrame, b);
}

bool LockstepLoop::GetInputsForCurrentFrame(NetInput& player1, NetInput& player2) const {
    NetInput local, peer;
    if (!GetLocalInput(currentFrame, local) || !GetPeerInput(currentFrame, peer))
        return false;
    if (slot == Slot::Host) {
        player1 = local;
        player2 = peer;
    } else {
        player1 = peer;
        player2 = local;
    }
    return true;
}

void LockstepLoop::OnFrameAdvanced(uint32 stateHash) {
    NetInput a, b;
    if (!GetLocalInput(currentFrame, a) || !GetPeerInput(currentFrame, b))
        return;
    PutLocalHash(currentFrame, stateHash);
    uint32 peer;
    if (GetPeerHash(currentFrame, peer) && peer != stateHash && desyncFrame < 0)
        desyncFrame = currentFrame;
    EvaluateRatchetFor(currentFrame);
    ++currentFrame;
}

uint8 LockstepLoop::RttClassFromMs(uint16 ms) { return (uint8)std::min(ms >> 2, 255); }

uint8 LockstepLoop::TargetDelayFromRttClass(uint8 rttClass) {
    uint32 t = rttClass >> 2;
    if (t < 2)
        t = 1;
    t = std::min<uint32>(t, 28);
    return (uint8)(t + 2);
}

uint8 LockstepLoop::AuthoritativeRttClass(uint32 frame) const {
    NetInput in;
    const bool found = slot == Slot::Host ? GetLocalInput(frame, in) : GetPeerInput(frame, in);
    return found ? in.aux : 0;
}

void LockstepLoop::EvaluateRatchetFor(uint32 frame) {
    const uint32 target = TargetDelayFromRttClass(AuthoritativeRttClass(frame));
    if (inputDelay >= target)
        ratchetCounter = 0;
    else if (ratchetCounter != std::numeric_limits<uint32>::max())
        ++ratchetCounter;
    if (ratchetCounter >= ratchetHoldFrames && pendingDelay == 0) {
        const uint32 quantum = ratchetQuantum ? ratchetQuantum : 1;
        pendingDelay = target;
        pendingDelayFrame = frame + quantum - (frame % quantum);
        ratchetCounter = 0;
    }
}

void LockstepLoop::ApplyDelayRatchet() {
    if (pendingDelay > inputDelay) {
        const uint32 last = currentFrame + inputDelay - 1;
        NetInput local;
        if (!GetLocalInput(last, local))
            local = NetInput{};
        for (uint32 f = currentFrame + inputDelay; f < currentFrame + pendingDelay; ++f)
            PutLocalInput(f, local);
        // The peer fills its side of the gap with its own input of the last frame, which may not
        // have arrived yet: the gap is then filled when it does. Zero inputs in its place would
        // differ from what the peer runs.
        peerGapPending = true;
        peerGapFrom = currentFrame + inputDelay;
        peerGapEnd = currentFrame + pendingDelay;
        FillPeerGap();
        inputDelay = pendingDelay;
    }
    pendingDelay = 0;
    pendingDelayFrame = 0;
}

void LockstepLoop::FillPeerGap() {
    NetInput peer;
    if (!peerGapPending || !GetPeerInput(peerGapFrom - 1, peer))
        return;
    for (uint32 f = peerGapFrom; f < peerGapEnd; ++f)
        PutPeerInput(f, peer);
    peerGapPending = false;
}

void LockstepLoop::BuildOutgoingInputPacket(NetInputPacket& packet) const {
    packet = NetInputPacket{};
    packet.magic = kMagicInput;
    const uint32 last = currentFrame + inputDelay;
    packet.startFrame = last + 1 < kMaxInputsPerPacket ? 0 : last - (kMaxInputsPerPacket - 1);
    if (peerFrame < packet.startFrame && last - peerFrame < kRingSize && desyncFrame < 0 && !CanAdvance())
        packet.startFrame = peerFrame;
    // The entries are those of startFrame onwards: after a resume the frames before the resume
    // frame are gone, and the packet then starts at the first frame held.
    uint16 count = 0;
    for (uint32 f = packet.startFrame; f <= last && count < kMaxInputsPerPacket; ++f) {
        NetInput in;
        if (!GetLocalInput(f, in))
            continue;
        if (count == 0)
            packet.startFrame = f;
        else if (f != packet.startFrame + count)
            break;
        packet.inputs[count++] = in;
    }
    packet.count = count;
    // Once a desync is recorded the packets carry the hash of that frame, so that the peer
    // records the same frame even when the packet that first carried it was lost.
    uint32 hash;
    if (desyncFrame >= 0 && GetLocalHash((uint32)desyncFrame, hash)) {
        packet.hashFrame = (uint16)desyncFrame;
        packet.stateHash = hash;
    } else if (currentFrame > 0) {
        packet.hashFrame = (uint16)(currentFrame - 1);
        packet.stateHash = GetLocalHash(currentFrame - 1, hash) ? hash : 0;
    }
}

void LockstepLoop::ResumeAt(uint32 frame, uint32 hash) {
    ClearRings();
    currentFrame = frame;
    desyncFrame = -1;
    ratchetCounter = 0;
    pendingDelay = 0;
    pendingDelayFrame = 0;
    peerGapPending = false;
    peerFrame = frame;
    PrefillFrom(frame);
    if (frame > 0)
        PutLocalHash(frame - 1, hash);
}

bool LockstepLoop::PeerTimedOut(uint64 now, uint64 timeout) const {
    return peerPacketSeen && now > lastPeerPacketMs && now - lastPeerPacketMs > timeout;
}

}  // namespace QVNetplay
