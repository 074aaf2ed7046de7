// The test-automation commands that run the machine until a frame or a condition arrives, and
// the frame analysis. The waits are busy active commands: they start the machine, stop it
// through the debugger once their frame or condition came, and then report themselves done.
#include <debugger/commands/cmdautotest.h>

#include <base/exception.h>
#include <base/function.h>
#include <base/refcount.h>
#include <chips/video/gtia.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/commands/cmdexpr.h>
#include <debugger/debuggercore.h>
#include <debugger/expressionnodes.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <cmath>
#include <memory>

// Works on raw bytes whatever the pixel format, and steps by pitch, so padding after the first
// width bytes is left out. A row holding 1, 2 gives s1 = 3 and s2 = 1 + 3 = 4; with no other row
// the result is 4 x 65536 + 3 = $00040003. An empty frame gives 0.
uint32 QVAutotestComputeChecksum(const KQPixmap& frame) {
    uint32 a = 0;
    uint32 b = 0;
    const uint8* row = (const uint8*)frame.data;
    for (sint32 y = 0; y < frame.height && frame.width > 0; ++y, row += frame.pitch) {
        uint32 s1 = 0;
        uint32 s2 = 0;
        for (sint32 x = 0; x < frame.width; ++x) {
            s1 += row[x];
            s2 += s1;
        }
        // Both sums restart on the next row, and the modulo keeps a and b at 65534 or below, so
        // the two halves of the result cannot run into one another.
        a = (uint32)(((uint64)a + s2) % 65535);
        b = (uint32)(((uint64)b + s1) % 65535);
    }
    return a * 65536 + b;
}

// Expects four bytes per pixel; AnalyzeAsXRGB converts other formats first. Row totals are kept in
// 32 bits and added to 64-bit frame totals, so large frames do not overflow. A frame without
// pixels prints zeros.
void QVAutotestAnalyzeFrame(const KQPixmap& frame) {
    const uint32 w = frame.width > 0 ? (uint32)frame.width : 0;
    const uint32 h = frame.height > 0 ? (uint32)frame.height : 0;
    uint64 sum[3] = {};
    uint64 sumSq[3] = {};
    const uint8* row = (const uint8*)frame.data;
    for (uint32 y = 0; y < h; ++y, row += frame.pitch) {
        uint32 rowSum[3] = {};
        uint32 rowSumSq[3] = {};
        for (uint32 x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                const uint32 v = row[4 * x + c];
                rowSum[c] += v;
                rowSumSq[c] += v * v;
            }
        }
        for (int c = 0; c < 3; ++c) {
            sum[c] += rowSum[c];
            sumSq[c] += rowSumSq[c];
        }
    }

    // Bytes are blue, green, red: the line shows red first.
    const double n = (double)w * (double)h;
    // Turns the population variance into the sample variance. Two pixels of 0 and 255 have mean
    // 127.5 and variance 16256.25; times 2/1 that is 32512.5, whose root over 255 prints as 0.707.
    // Fewer than two pixels give 0, which avoids dividing by zero.
    const double correction = n < 2 ? 0.0 : n / (n - 1);
    double mean[3];
    double dev[3];
    for (int c = 0; c < 3; ++c) {
        mean[c] = n > 0 ? (double)sum[c] / n : 0.0;
        double variance = n > 0 ? ((double)sumSq[c] / n - mean[c] * mean[c]) * correction : 0.0;
        // Rounding can leave a flat colour with a tiny negative variance, and its square root
        // would be NaN.
        if (variance < 0)
            variance = 0;
        dev[c] = std::sqrt(variance);
    }
    QVConsolePrintfImpl("%-*s | %4u x %-4u | R %5.3f +/- %5.3f | G %5.3f +/- %5.3f | B %5.3f +/- %5.3f\n",
                        (int)g_QVAutotestDescColumnSize, g_QVAutotestDesc.c_str(), w, h, mean[2] / 255.0,
                        dev[2] / 255.0, mean[1] / 255.0, dev[1] / 255.0, mean[0] / 255.0, dev[0] / 255.0);
}

namespace cmdautotestscreen {

void AnalyzeAsXRGB(const KQPixmap& frame) {
    if (frame.format == kKQPixmapFormat_XRGB8888) {
        QVAutotestAnalyzeFrame(frame);
        return;
    }
    // The conversion goes to a local buffer, so the caller's frame stays untouched.
    KQPixmapBuffer converted;
    converted.init(frame.width, frame.height, kKQPixmapFormat_XRGB8888);
    KQPixmapBlt(converted, frame);
    QVAutotestAnalyzeFrame(converted);
}

// Prints the checksum of the next raw frame, or runs until a raw frame has the expected one.
class CheckWaitScreen final : public kqrefcounted<IQVDebuggerActiveCommand> {
public:
    CheckWaitScreen(bool wait, uint32 expected) : mbWait(wait), mExpected(expected) {
        // The callback is registered by the address of this member and removed by the same
        // address, so it has to live as long as the registration.
        mFrameFn = [this](const KQPixmap& frame) { OnFrame(frame); };
    }

    bool IsBusy() const override { return true; }
    const char* GetPrompt() override { return ""; }
    void BeginCommand(IQVDebugger* debugger) override {
        mpDebugger = debugger;
        mpGTIA = &QVDebuggerCmdSimulator().GetGTIA();
        // Registered before the machine starts, so that the first frame after the start is seen.
        mpGTIA->AddRawFrameCallback(&mFrameFn);
        debugger->Run(QVDebugSrcMode::Same);
    }
    void EndCommand() override {
        // Clearing the pointer makes a second call harmless, and a command that never began has
        // nothing to remove.
        if (mpGTIA)
            mpGTIA->RemoveRawFrameCallback(&mFrameFn);
        mpGTIA = nullptr;
    }
    bool ProcessSubCommand(const char*) override { return !mbFinished; }

private:
    void OnFrame(const KQPixmap& frame) {
        // The callback stays registered until EndCommand, so frames arriving after the result are
        // dropped here; otherwise a check could print twice.
        if (mbFinished)
            return;
        const uint32 checksum = QVAutotestComputeChecksum(frame);
        // A check finishes on whichever frame comes first. A wait returns on a mismatch and leaves
        // the machine running.
        if (!mbWait)
            QVConsolePrintfImpl("Image checksum: %08X\n", checksum);
        else if (checksum != mExpected)
            return;
        mbFinished = true;
        mpDebugger->Stop();
    }

    bool mbWait;
    uint32 mExpected;
    bool mbFinished = false;
    IQVDebugger* mpDebugger = nullptr;
    QVGTIAEmulator* mpGTIA = nullptr;
    kqfunction<void(const KQPixmap&)> mFrameFn;
};

// Runs until the expression is non-zero at a frame tick.
class CheckWait final : public kqrefcounted<IQVDebuggerActiveCommand> {
public:
    // Takes ownership of the expression, which is evaluated again at later frame ticks, long after
    // the console line was parsed.
    explicit CheckWait(std::unique_ptr<QVDebugExpNode> expr) : mpExpr(std::move(expr)) {}

    bool IsBusy() const override { return true; }
    const char* GetPrompt() override { return ""; }
    void BeginCommand(IQVDebugger* debugger) override {
        mpDebugger = debugger;
        mpEvents = QVDebuggerCmdSimulator().GetEventManager();
        mCallbackId = mpEvents->AddEventCallback(kQVSimEvent_FrameTick, [this] { OnFrameTick(); });
        debugger->Run(QVDebugSrcMode::Same);
    }
    void EndCommand() override {
        // An id of 0 stands for no registration, which is the state before BeginCommand and after
        // this method.
        if (mpEvents && mCallbackId)
            mpEvents->RemoveEventCallback(mCallbackId);
        mpEvents = nullptr;
        mCallbackId = 0;
    }
    bool ProcessSubCommand(const char*) override { return !mbFinished; }

private:
    void OnFrameTick() {
        if (mbFinished)
            return;
        // The test looks at the second member of the result, the value; the first is not examined.
        if (QVGetDebuggerObject().Evaluate(mpExpr.get()).second) {
            mpDebugger->Stop();
            mbFinished = true;
        }
    }

    std::unique_ptr<QVDebugExpNode> mpExpr;
    IQVDebugger* mpDebugger = nullptr;
    QVSimulatorEventManager* mpEvents = nullptr;
    uint32 mCallbackId = 0;
    bool mbFinished = false;
};

// Analyses the second frame the video chip finishes after the start: the first may have begun
// before the command.
class AnalyzeRecordedImage final : public kqrefcounted<IQVDebuggerActiveCommand>, public IQVGTIAVideoTap {
public:
    bool IsBusy() const override { return true; }
    const char* GetPrompt() override { return ""; }
    // Starts the simulator directly instead of through the debugger's Run, and WriteFrame suspends
    // it the same way.
    void BeginCommand(IQVDebugger*) override {
        QVSimulator& sim = QVDebuggerCmdSimulator();
        mpSim = &sim;
        sim.GetGTIA().AddVideoTap(this);
        mbTapped = true;
        // Resuming also withdraws a stop requested before.
        sim.Resume();
    }
    void EndCommand() override {
        // WriteFrame has usually removed the tap already; when the command ends early, it comes
        // off here.
        RemoveTap();
        mbFinished = true;
    }
    bool ProcessSubCommand(const char*) override { return !mbFinished; }

    void WriteFrame(const KQPixmap& frame, uint64, uint64, float) override {
        // The first frame raises mFrames to 1 and is skipped; the second raises it to 2 and goes
        // on.
        if (mbFinished || ++mFrames < 2)
            return;
        // The machine is suspended and the tap removed before the analysis prints its line.
        mpSim->Suspend();
        RemoveTap();
        mbFinished = true;
        AnalyzeAsXRGB(frame);
    }

private:
    void RemoveTap() {
        // The flag is set together with mpSim, so the pointer is valid whenever a tap is there to
        // remove, and the tap is not removed twice.
        if (mbTapped)
            mpSim->GetGTIA().RemoveVideoTap(this);
        mbTapped = false;
    }

    QVSimulator* mpSim = nullptr;
    bool mbTapped = false;
    uint32 mFrames = 0;
    bool mbFinished = false;
};

}  // namespace cmdautotestscreen

void QVConsoleCmdAutotestCheckScreen(QVDebuggerCmdParser& parser) {
    parser >> 0;
    // The expected value 0 is a filler: without waiting, OnFrame does not compare it.
    kqrefptr<cmdautotestscreen::CheckWaitScreen> cmd(new cmdautotestscreen::CheckWaitScreen(false, 0));
    QVGetDebuggerObject().StartActiveCommand(cmd.get());
}

void QVConsoleCmdAutotestWaitScreen(QVDebuggerCmdParser& parser) {
    KQStringA text;
    // The checksum can use the upper half of the 32-bit range, hence the 32-bit reader. The
    // returned text is not needed here.
    const uint32 checksum = QVAutotestTakeNumber32(parser, text);
    parser >> 0;
    kqrefptr<cmdautotestscreen::CheckWaitScreen> cmd(new cmdautotestscreen::CheckWaitScreen(true, checksum));
    QVGetDebuggerObject().StartActiveCommand(cmd.get());
}

void QVConsoleCmdAutotestWait(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExpr expr(true);
    parser >> expr >> 0;
    // The parsed expression moves into the command, because expr is destroyed when this function
    // returns.
    kqrefptr<cmdautotestscreen::CheckWait> cmd(new cmdautotestscreen::CheckWait(std::move(expr.mpExpr)));
    QVGetDebuggerObject().StartActiveCommand(cmd.get());
}

// The display pane this program draws with offers neither its next rendered frame nor a copy of
// its image to the debugger.
void QVConsoleCmdAutotestAnalyzeRenderedImage(QVDebuggerCmdParser& parser) {
    parser >> 0;
    throw KQException("No display pane to capture.");
}

// Has no image source either, so it ends with the same exception as the rendered-image command.
void QVConsoleCmdAutotestAnalyzeCopiedImage(QVDebuggerCmdParser& parser) {
    parser >> 0;
    throw KQException("No display pane to capture.");
}

// Needs no display pane, since the frame comes from the video chip's tap.
void QVConsoleCmdAutotestAnalyzeRecordedImage(QVDebuggerCmdParser& parser) {
    parser >> 0;
    kqrefptr<cmdautotestscreen::AnalyzeRecordedImage> cmd(new cmdautotestscreen::AnalyzeRecordedImage);
    QVGetDebuggerObject().StartActiveCommand(cmd.get());
}
