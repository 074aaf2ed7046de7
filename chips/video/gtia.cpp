// GTIA's register map, triggers, console switches and modes.
#include <chips/video/gtia.h>

#include <base/memory.h>
#include <chips/video/artifacting.h>
#include <chips/video/gtiaframebuffer.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/gtiavbxe.h>
#include <chips/video/videoconnections.h>

#include <cstring>

namespace {

// Live emulators, for the colour configuration variables (one per process in practice).
QVGTIAEmulator* g_pFirstGTIA = nullptr;

}  // namespace

QVGTIAEmulator::QVGTIAEmulator()
    : mpRenderer(new QVGTIARenderer), mpArtifactingEngine(new QVArtifactingEngine), mpFrameTracker(new QVFrameTracker) {
    mpRenderer->SetDefectMode(mDefectMode);
    mpRenderer->SetAnalysisMode(false);
    mpRenderer->SetLineBuffers(mpPlayfield, mpHires);

    // 464-byte rows for 312 lines, plus slack for vector reads past the last row.
    mpScanBuffer = (uint8*)KQAlignedMallocThrow((size_t)kScanBufferPitch * 312 + 16, 16);
    memset(mpScanBuffer, 0, (size_t)kScanBufferPitch * 312 + 16);

    mColorSettings = QVGetDefaultColorSettings();
    RecomputePalette();

    mpNextInstance = g_pFirstGTIA;
    g_pFirstGTIA = this;
}

QVGTIAEmulator::~QVGTIAEmulator() {
    for (QVGTIAEmulator** p = &g_pFirstGTIA; *p; p = &(*p)->mpNextInstance) {
        if (*p == this) {
            *p = mpNextInstance;
            break;
        }
    }

    for (const LightSensorEntry& e : mLightSensors)
        delete e.mpSensor;
    FreeOldLoad();

    SetVideoOutput(nullptr);
    ReleaseFrames();
    delete mpArtifactingEngine;
    delete mpRenderer;
    KQAlignedFree(mpScanBuffer);
}

void QVGTIAEmulator::RecomputeAllPalettes() {
    for (QVGTIAEmulator* p = g_pFirstGTIA; p; p = p->mpNextInstance)
        p->RecomputePalette();
}

void QVGTIAEmulator::Init(IQVGTIAEmulatorConnections* connections) {
    mpConnections = connections;
    mY = 0;
    ColdReset();
}

// ---- the per-line colour record ---------------------------------------------------------------

// The rows [from, to) as the owed colours: one row, then copies of the rows written so far.
void QVGTIAEmulator::FillLineColors(uint32 from, uint32 to) const {
    uint8* const base = mLineColors[from];
    const size_t total = (size_t)(to - from) * sizeof mLineColors[0];
    memcpy(base, mLineColorsOwed, sizeof mLineColorsOwed);
    for (size_t done = sizeof mLineColorsOwed; done < total;) {
        const size_t n = done < total - done ? done : total - done;
        memcpy(base + done, base, n);
        done += n;
    }
}

// The rows of the lines that ended since the last written one.
void QVGTIAEmulator::SettleLineColors() const {
    const uint32 end = (uint32)mEndedY - 8;
    if (end < 240 && mLineColorsFrom <= end) {
        FillLineColors(mLineColorsFrom, end + 1);
        mLineColorsFrom = end + 1;
    }
}

const uint8* QVGTIAEmulator::GetLineColors(uint32 y) const {
    if (y - 8 >= 240)
        return nullptr;
    SettleLineColors();
    return mLineColors[y - 8];
}

// A line end after a colour change: the rows owed before it, then its own.
__attribute__((noinline, cold)) void QVGTIAEmulator::RecordLineColors() {
    uint8 colors[9];
    memcpy(colors, mPMColor, 4);
    memcpy(colors + 4, mPFColor, 4);
    colors[8] = mPFBAK;
    const uint32 row = (uint32)mY - 8;
    if (row < 240) {
        if (mLineColorsFrom < row)
            FillLineColors(mLineColorsFrom, row);
        memcpy(mLineColors[row], colors, sizeof colors);
        mLineColorsFrom = row + 1;
    } else {
        // The frame's lines start at 8 (after line 248's start, or a reset or load in the
        // blank lines).
        mLineColorsFrom = 0;
    }
    memcpy(mLineColorsOwed, colors, sizeof colors);
    mbLineColorsChanged = false;
    mbLineColorsAllOwed = false;
}

// Before a reset or state load: the rows of the lines ended so far written, and the next line
// end records its colours (a load may move the beam).
void QVGTIAEmulator::RestartLineColors() {
    SettleLineColors();
    mLineColorsFrom = 240;
    mbLineColorsAllOwed = false;
    mbLineColorsChanged = true;
}

// At line 248's start every line of the frame has ended.
void QVGTIAEmulator::FinishFrameLineColors() {
    if (mLineColorsFrom < 240 && !(mbLineColorsAllOwed & (mLineColorsFrom == 0)))
        FillLineColors(mLineColorsFrom, 240);
    mbLineColorsAllOwed = mLineColorsFrom == 0;
    mLineColorsFrom = 0;
    mEndedY = -1;
}

void QVGTIAEmulator::ColdReset() {
    RestartLineColors();
    memset(mSpritePos, 0, sizeof mSpritePos);
    memset(mRegisterReadBack, 0, sizeof mRegisterReadBack);
    memset(mPMColor, 0, sizeof mPMColor);
    memset(mPFColor, 0, sizeof mPFColor);
    mPFBAK = 0;
    mActivePRIOR = 0;
    mbModeWork = true;
    mPRIOR = 0;
    mVDELAY = 0;
    mGRACTL = 0;
    mConsoleOutput = 0x0F;

    // The power-on collision latches read as every object touching every higher one.
    mPlayerCollFlags[0] = 0x00;
    mPlayerCollFlags[1] = 0x10;
    mPlayerCollFlags[2] = 0x30;
    mPlayerCollFlags[3] = 0x70;
    memset(mMissileCollFlags, 0xF0, sizeof mMissileCollFlags);
    memset(mCollisionWords, 0, sizeof mCollisionWords);

    ResetSprites();
    SortSpritePositions();
    mpConnections->GTIASelectController(0, false);
    mpRenderer->ColdReset();
    // The core's copy of the colours and PRIOR follows.
    if (mpVBXE) {
        for (uint8 reg = 0x12; reg <= 0x1B; ++reg)
            mpVBXE->SetRegisterImmediate(reg, 0);
    }
}

// ---- writes -------------------------------------------------------------------------------------

void QVGTIAEmulator::ApplyRendererChange(uint8 x, uint8 reg, uint8 value) {
    mpRenderer->AddRegisterChange(x, reg, value);
    if (mpVBXE)
        mpVBXE->AddRegisterChange(x, reg, value);
}

void QVGTIAEmulator::WriteByte(uint8 reg, uint8 value) {
    reg &= 0x1F;
    mRegisterReadBack[reg] = value;

    const sint32 x = (sint32)mpConnections->GTIAGetXClock();

    switch (reg) {
        case 0x00: case 0x01: case 0x02: case 0x03:  // HPOSP0-3
        case 0x04: case 0x05: case 0x06: case 0x07:  // HPOSM0-3
            AddRegisterChange(x + 5, reg, value);
            break;

        case 0x08: case 0x09: case 0x0A: case 0x0B:  // SIZEP0-3
        case 0x0C:                                   // SIZEM
        case 0x0D: case 0x0E: case 0x0F: case 0x10:  // GRAFP0-3
        case 0x11:                                   // GRAFM
        case 0x1E:                                   // HITCLR
            AddRegisterChange(x + 3, reg, value);
            break;

        case 0x12: case 0x13: case 0x14: case 0x15:
            mbLineColorsChanged |= mPMColor[reg - 0x12] != (value & 0xFE);
            mPMColor[reg - 0x12] = value & 0xFE;
            ApplyRendererChange((uint8)(x + 1), reg, value);
            break;

        case 0x16: case 0x17: case 0x18: case 0x19:
            mbLineColorsChanged |= mPFColor[reg - 0x16] != (value & 0xFE);
            mPFColor[reg - 0x16] = value & 0xFE;
            ApplyRendererChange((uint8)(x + 1), reg, value);
            break;

        case 0x1A:
            mbLineColorsChanged |= mPFBAK != (value & 0xFE);
            mPFBAK = value & 0xFE;
            ApplyRendererChange((uint8)(x + 1), reg, value);
            break;

        case 0x1B:
            if (mbCTIAMode)
                value &= 0x3F;
            mPRIOR = value;
            AddRegisterChange(x + 2, reg, value);
            ApplyRendererChange((uint8)(x + 1), reg, value);
            break;

        case 0x1C:
            mVDELAY = value;
            break;

        case 0x1D:
            // Turning the trigger latch on starts it from the current trigger values.
            if ((value & 4) && !(mGRACTL & 4)) {
                if (mbSECAMMode) {
                    for (int i = 0; i < 4; ++i)
                        UpdateSECAMTriggerLatch(i);
                }
                memcpy(mTRIGLatched, mTRIG, sizeof mTRIGLatched);
            }
            mGRACTL = value;
            break;

        case 0x1F: {
            const uint8 v = value & 0x0F;
            const uint8 changed = v ^ mConsoleOutput;
            if (changed & 8)
                mpConnections->GTIASetSpeaker(v >= 8);
            if (changed & 7)
                mpConnections->GTIASelectController(v & 3, (v & 4) != 0);
            mConsoleOutput = v;
            break;
        }
    }
}

sint32 QVGTIAEmulator::ReadBackWriteRegister(uint8 reg) const {
    reg &= 0x1F;
    return reg == 0x1E ? -1 : (sint32)mRegisterReadBack[reg];
}

// ---- reads --------------------------------------------------------------------------------------

uint8 QVGTIAEmulator::ReadByte(uint8 reg) {
    reg &= 0x1F;

    // Collisions are up to date only once the merge has caught up with the beam.
    if (reg < 0x10) {
        Sync(0);
        FoldCollisions();
    }

    const uint8 m = mCollisionMask;
    switch (reg) {
        case 0x00: case 0x01: case 0x02: case 0x03:
            return mMissileCollFlags[reg] & m & 0x0F;
        case 0x04: case 0x05: case 0x06: case 0x07:
            return mPlayerCollFlags[reg - 4] & m & 0x0F;
        case 0x08: case 0x09: case 0x0A: case 0x0B:
            return (uint8)((mMissileCollFlags[reg - 8] & m) >> 4);

        // A player's byte holds only its collisions with lower-numbered players; the player
        // registers read both directions.
        case 0x0C:
            return (uint8)((m >> 4) & (((mPlayerCollFlags[1] >> 3) & 0x02) | ((mPlayerCollFlags[2] >> 2) & 0x04) |
                                      ((mPlayerCollFlags[3] >> 1) & 0x08)));
        case 0x0D:
            return (uint8)((m >> 4) & (((mPlayerCollFlags[1] >> 4) & 0x01) | ((mPlayerCollFlags[2] >> 3) & 0x04) |
                                      ((mPlayerCollFlags[3] >> 2) & 0x08)));
        case 0x0E:
            return (uint8)((m >> 4) & (((mPlayerCollFlags[2] >> 4) & 0x03) | ((mPlayerCollFlags[3] >> 3) & 0x08)));
        case 0x0F:
            return (uint8)(((mPlayerCollFlags[3] & m) >> 4) & 7);

        case 0x10: case 0x11: case 0x12: case 0x13: {
            const int index = reg - 0x10;
            if (mbSECAMMode)
                UpdateSECAMTriggerLatch(index);
            return (mGRACTL & 4) ? mTRIGLatched[index] : mTRIG[index];
        }

        case 0x14:
            return mbPALMode ? 0x01 : 0x0F;

        case 0x1F:
            return ReadConsoleSwitches();

        default:
            return 0x0F;
    }
}

// ---- inputs and modes ---------------------------------------------------------------------------

void QVGTIAEmulator::SetControllerTrigger(int index, bool down) {
    if (mbSECAMMode) {
        UpdateSECAMTriggerLatch(index);
        mTRIGSECAM[index] = down ? 0 : 1;
    } else {
        mTRIG[index] = down ? 0 : 1;
        mTRIGLatched[index] &= mTRIG[index];
    }
}

// The SECAM GTIA samples its trigger inputs once per line, at cycle 107 + index.
void QVGTIAEmulator::UpdateSECAMTriggerLatch(int index) {
    const uint32 id = mpConnections->GTIAGetLineEdgeTimingId(107 + (uint32)index);
    if (id != mTRIGSECAMLastUpdate[index]) {
        mTRIGSECAMLastUpdate[index] = id;
        mTRIG[index] = mTRIGSECAM[index];
        mTRIGLatched[index] &= mTRIG[index];
    }
}

void QVGTIAEmulator::SetConsoleSwitch(uint8 bits, bool down) {
    if (down)
        mSwitchInput &= ~bits;
    else
        mSwitchInput |= bits;
}

uint8 QVGTIAEmulator::ReadConsoleSwitches() const {
    return (uint8)(~mConsoleOutput & mSwitchInput & mForcedSwitchInput & 0x0F);
}

void QVGTIAEmulator::SetPMCollisionsEnabled(bool enable) {
    FoldCollisions();
    if (!enable) {
        mCollisionMask &= 0x0F;
        return;
    }
    if (!(mCollisionMask & 0xF0)) {
        for (int i = 0; i < 4; ++i) {
            mPlayerCollFlags[i] &= 0x0F;
            mMissileCollFlags[i] &= 0x0F;
        }
    }
    mCollisionMask |= 0xF0;
}

void QVGTIAEmulator::SetPFCollisionsEnabled(bool enable) {
    FoldCollisions();
    if (!enable) {
        mCollisionMask &= 0xF0;
        return;
    }
    if (!(mCollisionMask & 0x0F)) {
        for (int i = 0; i < 4; ++i) {
            mPlayerCollFlags[i] &= 0xF0;
            mMissileCollFlags[i] &= 0xF0;
        }
    }
    mCollisionMask |= 0x0F;
}

void QVGTIAEmulator::SetCTIAMode(bool ctia) {
    mbCTIAMode = ctia;
    if (!ctia || !(mPRIOR & 0xC0))
        return;

    // The CTIA has no GTIA modes: bits 6-7 of PRIOR vanish everywhere, in the merge as well
    // as in the renderer.
    mPRIOR &= 0x3F;
    mActivePRIOR &= 0x3F;
    mpRenderer->SetCTIAMode();
    for (uint32 i = mRCIndex; i < mRCQueue.size(); ++i) {
        if (mRCQueue[i].mReg == 0x1B)
            mRCQueue[i].mValue &= 0x3F;
    }
}

void QVGTIAEmulator::SetSECAMMode(bool secam) {
    mbSECAMMode = secam;
    mpRenderer->SetSECAMMode(secam);
}

void QVGTIAEmulator::SetDefectMode(QVGTIADefectMode mode) {
    if (mode == mDefectMode)
        return;
    mDefectMode = mode;
    mpRenderer->SetDefectMode(mode);
}
