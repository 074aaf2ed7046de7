// The bootable snapshot disk: the loader image filled in and the memory segments behind it.
#include <debugger/commands/cmdsnapshot.h>

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/stream.h>
#include <base/text.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace cmdsnapshot {

constexpr int kLoaderResource = 150;
constexpr uint32 kBootSize = 768;  // six boot sectors
constexpr uint32 kTable = 0x300;
constexpr uint32 kStub = 0x31D;

// Table entries: where each value goes in the loader image.
enum LoaderSlot : uint32 {
    kSlotA, kSlotX, kSlotY, kSlotS, kSlotStubPos, kSlotPBCTL, kSlotPortB1, kSlotPortB2, kSlotDMACTL, kSlotNMIEN,
    kSlotHardware, kSlotSegments, kSlotRatioLow, kSlotRatioHigh,
};
constexpr uint32 kHardwareSize = 49;

// Each segment: first part (source, length), second part, staging address, packed-data base.
struct Range {
    uint16 mSrc1, mLen1, mSrc2, mLen2, mStaging, mBase;
};
constexpr Range kRanges[3] = {
    {0xC000, 0x1000, 0xD800, 0x2800, 0x4000, 0x4100},
    {0x0A00, 0xB500, 0x0000, 0x0000, 0x0A00, 0x0B00},
    {0x0000, 0x0A00, 0xBF00, 0x0100, 0x4000, 0x4100},
};

void AppendLength(kqfastvector<uint8>& out, uint32 v) {
    for (; v >= 255; v -= 255)
        out.push_back(255);
    out.push_back((uint8)v);
}

void AppendRecord(kqfastvector<uint8>& out, const uint8* literals, uint32 count, uint32 match, uint32 offset) {
    const uint32 m = match ? match - 4 : 0;
    out.push_back((uint8)(std::min<uint32>(count, 15) << 4 | std::min<uint32>(m, 15)));
    if (count >= 15)
        AppendLength(out, count - 15);
    out.insert(out.end(), literals, literals + count);
    if (!match)
        return;
    if (m >= 15)
        AppendLength(out, m - 15);
    out.push_back((uint8)offset);
    out.push_back((uint8)(offset >> 8));
}

}  // namespace cmdsnapshot

using namespace cmdsnapshot;

void QVSnapshotCompress(const uint8* src, uint32 n, kqfastvector<uint8>& out) {
    constexpr uint32 kWindow = 65536;
    sint32 head[256];
    std::fill(std::begin(head), std::end(head), -1);
    std::unique_ptr<sint32[]> chain(new sint32[kWindow]);
    std::fill(chain.get(), chain.get() + kWindow, -1);
    const auto hash = [src](uint32 p) { return (uint8)(src[p] + src[p + 1] + src[p + 2] + src[p + 3]); };
    const auto insert = [&](uint32 p) {
        const uint8 h = hash(p);
        chain[p % kWindow] = head[h];
        head[h] = (sint32)p;
    };

    uint32 p = 0;
    uint32 literals = 0;  // where the pending literals start
    while (n >= 4 && p < n - 3) {
        uint32 best = 3;
        uint32 offset = 0;
        const uint32 limit = n - p;
        for (sint32 c = head[hash(p)]; c >= 0 && (uint32)c + kWindow >= p && best < limit;) {
            const uint32 cand = (uint32)c;
            if (src[cand + best] == src[p + best]) {
                uint32 len = 0;
                while (len < limit && src[cand + len] == src[p + len])
                    ++len;
                if (len >= 4 && len > best) {
                    best = len;
                    offset = p - cand - 1;
                }
            }
            const sint32 next = chain[cand % kWindow];
            if (next >= c)
                break;
            c = next;
        }
        if (best < 4) {
            insert(p);
            ++p;
            continue;
        }
        AppendRecord(out, src + literals, p - literals, best, offset);
        for (uint32 q = p; q < p + best && q < n - 3; ++q)
            insert(q);
        p += best;
        literals = p;
    }
    AppendRecord(out, src + literals, n - literals, 0, 0);
}

void QVConsoleCmdDumpSnap(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch uncompressed("u");
    QVDebuggerCmdName name(true);
    parser >> uncompressed >> name >> 0;

    kqfastvector<uint8> loader;
    if (!QVLoadMiscResource(kLoaderResource, loader) || loader.size() <= kStub ||
        loader.size() < kStub + loader[kTable + 0x1C])
        throw KQException("The snapshot disk's loader is not available.");
    const uint32 size = (uint32)loader.size();
    const auto position = [&](LoaderSlot slot) { return (uint32)(loader[kTable + 2 * slot] | loader[kTable + 2 * slot + 1] << 8); };
    // A value byte's place; those of the register values wrap within the image.
    const auto at = [&](LoaderSlot slot) -> uint8& { return loader[position(slot) % size]; };
    // A block written into the boot sectors of the output.
    const auto bootBlock = [&](LoaderSlot slot, uint32 length) {
        const uint32 pos = position(slot);
        if (pos + length > kBootSize)
            throw KQException("The snapshot disk's loader is not available.");
        return pos;
    };
    const uint32 hardwarePos = bootBlock(kSlotHardware, kHardwareSize);
    const uint32 segmentPos = bootBlock(kSlotSegments, 18);
    const uint32 ratioLow = bootBlock(kSlotRatioLow, 1), ratioHigh = bootBlock(kSlotRatioHigh, 1);

    QVSimulator& sim = *QVGetDebuggerObject().GetSimulator();
    kqfastvector<uint8> mem(65536);
    memcpy(mem.data(), sim.GetRawMemory(), 65536);

    QVGTIARegisterState gtia{};
    sim.GetGTIA().GetRegisterState(gtia);
    QVPokeyRegisterState pokey{};
    sim.GetPokey().GetRegisterState(pokey);
    QVAnticRegisterState antic{};
    sim.GetAntic().GetRegisterState(antic);
    uint8* hw = loader.data() + hardwarePos;
    memcpy(hw, gtia.mReg, 30);
    memcpy(hw + 30, pokey.mReg, 9);
    hw[39] = pokey.mReg[15];
    const uint8 anticRegs[9] = {antic.mCHACTL, (uint8)antic.mDLIST, (uint8)(antic.mDLIST >> 8), antic.mHSCROL,
                                antic.mVSCROL, 0, antic.mPMBASE, 0, antic.mCHBASE};
    memcpy(hw + 40, anticRegs, 9);

    const QVCPUEmulator& cpu = sim.GetCPU();
    const uint8 s = cpu.GetS();
    const uint16 pc = cpu.GetPC();
    mem[0x100 + s] = (uint8)(pc >> 8);
    mem[0x100 + (uint8)(s - 1)] = (uint8)pc;
    mem[0x100 + (uint8)(s - 2)] = cpu.GetP();

    QVPIAState pia{};
    sim.GetPIA().GetState(pia);

    const uint32 stubLength = loader[kTable + 0x1C];
    const uint8 below = (uint8)(s - 2);
    const uint8 stubPos = below >= stubLength ? (uint8)(below - stubLength) : (uint8)(256 - stubLength);
    at(kSlotA) = cpu.GetA();
    at(kSlotX) = cpu.GetX();
    at(kSlotY) = cpu.GetY();
    at(kSlotS) = (uint8)(s - 3);
    at(kSlotStubPos) = stubPos;
    at(kSlotPBCTL) = pia.mCRB ^ 4;
    const bool outputSelected = (pia.mCRB & 4) != 0;
    at(kSlotPortB1) = outputSelected ? pia.mDDRB : pia.mORB;
    at(kSlotPortB2) = outputSelected ? pia.mORB : pia.mDDRB;
    at(kSlotDMACTL) = antic.mDMACTL;
    at(kSlotNMIEN) = antic.mNMIEN;
    for (uint32 k = 0; k < stubLength; ++k)
        mem[(0x100 + stubPos + k) & 0xFFFF] = loader[kStub + k];

    kqfastvector<uint8> out;
    out.resize(16, 0);
    out[0] = 0x96;
    out[1] = 0x02;
    out[4] = 0x80;
    out.insert(out.end(), loader.begin(), loader.begin() + kBootSize);

    kqfastvector<uint8> data, packed;
    for (uint32 k = 0; k < 3; ++k) {
        const Range& r = kRanges[k];
        data.assign(mem.data() + r.mSrc1, r.mLen1);
        data.insert(data.end(), mem.data() + r.mSrc2, mem.data() + r.mSrc2 + r.mLen2);
        const uint32 total = (uint32)data.size();
        packed.clear();
        if (!uncompressed.mbPresent)
            QVSnapshotCompress(data.data(), total, packed);
        uint8 desc[6];
        desc[0] = (uint8)(r.mStaging >> 8);
        desc[1] = (uint8)(total >> 8);
        const uint32 p = (uint32)packed.size();
        if (!uncompressed.mbPresent && p + 256 <= total) {
            out.resize(out.size() + (256 - p % 256) % 256, 0);
            out.insert(out.end(), packed.begin(), packed.end());
            QVConsolePrintfImpl("$%04X-%04X -> $%04X\n", r.mSrc1, r.mSrc1 + total - 1, p);
            const uint32 pages = (p + 255) / 256;
            const uint32 end = r.mBase + total;
            desc[2] = (uint8)(end / 256 - pages);
            desc[3] = (uint8)pages;
            desc[4] = (uint8)(end - p);
            desc[5] = (uint8)((end - p) >> 8);
        } else {
            out.insert(out.end(), data.begin(), data.end());
            QVConsolePrintfImpl("$%04X-%04X -> uncompressed\n", r.mSrc1, r.mSrc1 + total - 1);
            desc[2] = desc[0];
            desc[3] = desc[1];
            desc[4] = desc[5] = 0;
        }
        memcpy(out.data() + 16 + segmentPos + 6 * k, desc, 6);
    }

    const uint32 sectors = (uint32)(out.size() - 16 - kBootSize) / 128;
    const uint32 ratio = sectors ? 5120 / sectors : 0;
    out[16 + ratioLow] = (uint8)ratio;
    out[16 + ratioHigh] = (uint8)(ratio >> 8);
    const uint32 paragraphs = (uint32)(out.size() - 16) / 16;
    out[2] = (uint8)paragraphs;
    out[3] = (uint8)(paragraphs >> 8);

    KQSafeReplaceFile(KQTextU8ToW(name.mName.c_str(), -1).c_str(),
                      [&](KQFileStream& file) { file.Write(out.data(), (sint32)out.size()); });
    QVConsolePrintfImpl("Booter written to: %s\n", name.mName.c_str());
}
