// The "browser" device: B:, served through the CIO hook. A program prints a web address and an
// EOL; the user is asked whether the program may open that website, and an allowed address goes
// to the host's default handler. Only http:// and https:// addresses of printable ASCII are
// asked about; after a refusal further writes are held back for 2, then 4 seconds.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecio.h>

#include <string>

class QVDeviceBrowser final : public QVDeviceT<IQVDeviceCIO> {
public:
    static constexpr uint32 kBufferSize = 1024;

    QVDeviceBrowser() = default;
    ~QVDeviceBrowser() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;

    void InitCIO(IQVDeviceCIOManager* manager) override;
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override;
    sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) override;
    sint32 OnCIOClose(int iocb, uint8 unit) override;
    sint32 OnCIOGetBytes(int iocb, uint8 unit, void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOPutBytes(int iocb, uint8 unit, const void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) override;
    sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                        uint8 aux[6]) override;
    void OnCIOAbortAsync() override {}

    // The millisecond clock of the back-off (KQGetCurrentTick unless a test pins it).
    void SetTickSource(uint32 (*tick)()) { mpTick = tick; }
    uint32 GetBackOff() const { return mBackOff; }

private:
    void Empty() {
        mLength = 0;
        mbValid = true;
    }
    void FlushUrl();

    IQVDeviceCIOManager* mpCIOManager = nullptr;
    uint8 mBuffer[kBufferSize] = {};
    uint32 mLength = 0;
    bool mbValid = true;
    uint32 mRefusalTime = 0;  // bit 0 forced on; 0: no refusal pending
    uint32 mBackOff = 0;
    uint32 (*mpTick)() = nullptr;
};

bool QVCreateDeviceBrowser(const QVPropertySet& props, IQVDevice** device);

// The part of an http:// or https:// address that names the site (host and port): after the
// scheme, up to the first NUL, '/' or '?'. Empty when the address has neither scheme.
std::string QVBrowserSiteOf(const char* address, size_t length);
