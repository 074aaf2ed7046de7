// An alternate video output with a name, a display name, an activity counter a test sets and
// a frame a test may fill.
#pragma once

#include <machine/machinedevices.h>
#include <pixmap/pixmap.h>

#include <string>

class QVFakeVideoOutput final : public IQVDeviceVideoOutput {
public:
    QVFakeVideoOutput(const char* name, const wchar_t* displayName) : mName(name), mDisplayName(displayName) {}

    const char* GetName() const override { return mName.c_str(); }
    const wchar_t* GetDisplayName() const override { return mDisplayName.c_str(); }
    void Tick(uint32) override {}
    void UpdateFrame() override {}
    const KQPixmap& GetFrameBuffer() override { return mFrame; }
    const QVDeviceVideoInfo& GetVideoInfo() override { return mInfo; }
    QVVideoPoint PixelToCaretPos(const QVVideoPoint&) override { return {}; }
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>&) override { return {}; }
    int ReadRawText(uint8*, int, int, int) override { return 0; }
    uint32 GetActivityCounter() override { return mActivity; }

    uint32 mActivity = 7;
    KQPixmap mFrame{};
    QVDeviceVideoInfo mInfo;

private:
    std::string mName;
    std::wstring mDisplayName;
};

