#include <core/resources.h>

#include <core/consolehelp.h>
#include <core/firmwareimages.h>
#include <core/stocksamples.h>

#include <cstring>

// The firmware images are our own, assembled from resources/firmware, and the samples our own
// syntheses from resources/samples (raw signed 16-bit little-endian PCM); the console help is
// resources/consolehelp/consolehelp.txt. The ROM-set page is not built in yet; its entry keeps
// its id and kind so that filling in the data is all that is left.
const QVEmbeddedResource kEmbeddedResources[kEmbeddedResourceCount] = {
    {110, EmbeddedKind::KernelROM, kQVFirmwareKernel800, sizeof kQVFirmwareKernel800},  // kernel_rom
    {174, EmbeddedKind::KernelROM, kQVFirmwareKernelXL, sizeof kQVFirmwareKernelXL},    // kernelxl_rom
    {124, EmbeddedKind::KernelROM, kQVFirmwareNoKernel, sizeof kQVFirmwareNoKernel},    // nokernel_rom
    {136, EmbeddedKind::KernelROM, kQVFirmwareKernel5200, sizeof kQVFirmwareKernel5200},  // 5200 OS
    {138, EmbeddedKind::KernelROM, kQVFirmwareNo5200, sizeof kQVFirmwareNo5200},          // No5200 cartridge
    {162, EmbeddedKind::KernelROM, kQVFirmwareNoGame, sizeof kQVFirmwareNoGame},          // NoGame
    // The 65C816 OS starts out as the XL/XE image.
    {236, EmbeddedKind::KernelROM, kQVFirmwareKernelXL, sizeof kQVFirmwareKernelXL},
    {125, EmbeddedKind::KernelROM, kQVFirmwareBasic, sizeof kQVFirmwareBasic},            // BASIC
    {167, EmbeddedKind::Misc, kQVSampleDiskSpin, sizeof kQVSampleDiskSpin},       // audio_disk_spin
    {166, EmbeddedKind::Misc, kQVSampleTrackStep, sizeof kQVSampleTrackStep},       // audio_track_step
    {168, EmbeddedKind::Misc, kQVSampleTrackStep2, sizeof kQVSampleTrackStep2},       // audio_track_step_2
    {201, EmbeddedKind::Misc, kQVSampleTrackStep3, sizeof kQVSampleTrackStep3},       // audio_track_step_3
    {253, EmbeddedKind::Misc, kQVSampleSpeakerClick, sizeof kQVSampleSpeakerClick},       // audio_speaker_click
    {261, EmbeddedKind::Misc, kQVSample1030Relay, sizeof kQVSample1030Relay},       // audio_1030relay
    {264, EmbeddedKind::Misc, kQVSample1029Pin, sizeof kQVSample1029Pin},       // audio_printer_1029_pin
    {265, EmbeddedKind::Misc, kQVSample1029Platen, sizeof kQVSample1029Platen},       // audio_printer_1029_platen
    {266, EmbeddedKind::Misc, kQVSample1029Retract, sizeof kQVSample1029Retract},       // audio_printer_1029_retract
    {267, EmbeddedKind::Misc, kQVSample1029Home, sizeof kQVSample1029Home},       // audio_printer_1029_home
    {268, EmbeddedKind::Misc, kQVSample1025Feed, sizeof kQVSample1025Feed},       // audio_printer_1025_feed
    {225, EmbeddedKind::Misc, nullptr, 0},       // romset_readme: HTML page
    {143, EmbeddedKind::Misc, kQVConsoleHelp, sizeof kQVConsoleHelp},  // dbghelp: debugger command help
    {150, EmbeddedKind::Misc, kQVFirmwareSnapLoader, sizeof kQVFirmwareSnapLoader},  // snapshot disk loader
    {183, EmbeddedKind::KernelROM, kQVFirmware850Relocator, sizeof kQVFirmware850Relocator},  // 850 relocator
    {184, EmbeddedKind::KernelROM, kQVFirmware850Handler, sizeof kQVFirmware850Handler},      // 850 R: handler
};

const QVEmbeddedResource* FindEmbeddedResource(uint32 id, EmbeddedKind kind) {
    for (const QVEmbeddedResource& res : kEmbeddedResources) {
        if (res.mId == id && res.mKind == kind)
            return &res;
    }
    return nullptr;
}

namespace {

const QVEmbeddedResource* FindPresent(uint32 id, EmbeddedKind kind) {
    const QVEmbeddedResource* res = FindEmbeddedResource(id, kind);
    return res && res->mpData ? res : nullptr;
}

}  // namespace

const void* QVLockResource(uint32 id, size_t& size) {
    const QVEmbeddedResource* res = FindPresent(id, EmbeddedKind::Misc);
    size = res ? res->mSize : 0;
    return res ? res->mpData : nullptr;
}

bool QVCopyResourceRange(const QVEmbeddedResource& res, void* dst, uint32 offset, uint32 length,
                         bool allowPartial) {
    if (!res.mpData || offset > res.mSize)
        return false;
    const uint32 remaining = res.mSize - offset;
    if (remaining < length) {
        if (!allowPartial)
            return false;
        length = remaining;
    }
    if (length)
        memcpy(dst, res.mpData + offset, length);
    return true;
}

bool QVLoadKernelResource(int id, void* dst, uint32 offset, uint32 length, bool allowPartial) {
    const QVEmbeddedResource* res = FindPresent((uint32)id, EmbeddedKind::KernelROM);
    return res && QVCopyResourceRange(*res, dst, offset, length, allowPartial);
}

bool QVLoadKernelResource(int id, kqfastvector<uint8>& out) {
    const QVEmbeddedResource* res = FindPresent((uint32)id, EmbeddedKind::KernelROM);
    if (!res)
        return false;
    out.assign(res->mpData, res->mSize);
    return true;
}

bool QVLoadKernelResourceLZPacked(int id, kqfastvector<uint8>& out) {
    const QVEmbeddedResource* res = FindPresent((uint32)id, EmbeddedKind::KernelROM);
    return res && QVUnpackLZ(res->mpData, res->mSize, out);
}

bool QVLoadMiscResource(int id, kqfastvector<uint8>& out) {
    const QVEmbeddedResource* res = FindPresent((uint32)id, EmbeddedKind::Misc);
    if (!res)
        return false;
    out.assign(res->mpData, res->mSize);
    return true;
}

bool QVUnpackLZ(const uint8* src, size_t len, kqfastvector<uint8>& out) {
    if (len < 4)
        return false;

    const uint32 outSize = (uint32)src[0] | ((uint32)src[1] << 8) | ((uint32)src[2] << 16) |
                           ((uint32)src[3] << 24);
    const uint8* p = src + 4;
    const uint8* const srcEnd = src + len;

    // The longest copy turns 3 stream bytes into 258, so no stream yields more than 86 bytes
    // per byte; a larger stated size is corrupt, and refusing it avoids a huge allocation.
    if (outSize > (uint64)(len - 4) * 86) {
        out.clear();
        return false;
    }

    out.resize(outSize);
    uint8* const dst = out.data();
    size_t pos = 0;

    for (;;) {
        if (p == srcEnd)
            break;  // no terminator
        const uint8 d = *p++;
        if (!d) {
            if (pos == outSize)
                return true;
            break;  // output left short
        }

        if (!(d & 1)) {
            const size_t n = d >> 1;
            if ((size_t)(srcEnd - p) < n || outSize - pos < n)
                break;
            memcpy(dst + pos, p, n);
            p += n;
            pos += n;
            continue;
        }

        size_t n, dist;
        if (!(d & 2)) {
            if (p == srcEnd)
                break;
            n = (size_t)(d >> 5) + 3;
            dist = ((size_t)((d >> 2) & 7) << 8) + *p++ + 1;
        } else {
            if (srcEnd - p < 2)
                break;
            dist = ((size_t)(d >> 2) << 8) + p[0] + 1;
            n = (size_t)p[1] + 3;
            p += 2;
        }

        if (dist > pos || outSize - pos < n)
            break;

        // Byte by byte: an overlapping copy repeats the bytes it has just written.
        const uint8* from = dst + pos - dist;
        for (size_t i = 0; i < n; ++i)
            dst[pos + i] = from[i];
        pos += n;
    }

    out.clear();
    return false;
}
