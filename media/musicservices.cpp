/*
 * Connects the machine's image objects to the SAP converter and the VGM player device. A SAP image
 * is turned into a new program image in one call. A VGM image is read into the device held by the
 * service, which then answers for chip count and video standard, while the front-end program is
 * supplied separately. An image without a blob interface is refused with a KQException.
 */
#include <media/musicservices.h>

#include <base/exception.h>
#include <base/stream.h>
#include <chips/audio/music/playerimages.h>
#include <chips/audio/music/sapconverter.h>
#include <machine/music/vgmplayer.h>
#include <machine/simservices.h>
#include <media/blobimage.h>

namespace musicservices {

// The result refers to the caller's image, so that image must stay alive while the bytes are in
// use.
const IQVBlobImage& BlobOf(IQVImage& image) {
    auto* blob = static_cast<IQVBlobImage*>(image.AsInterface(kQVImageIID_Blob));
    if (!blob)
        throw KQException("The music file could not be read.");
    return *blob;
}

// Passes the creation reference on to the caller, who has to release it.
IQVImage* ProgramImage(const uint8* data, uint32 size) {
    IQVBlobImage* blob = nullptr;
    QVCreateBlobImage(kQVImageType_Program, data, size, &blob);
    return blob;
}

class VGMPlayerService final : public IQVVGMPlayer {
public:
    VGMPlayerService() : mpDevice(new QVDeviceVGMPlayer) {}

    IQVDevice* GetDevice() override { return mpDevice.get(); }
    void LoadFile(IQVImage* vgm, QVPokeyEmulator& pokey, double cyclesPerSecond) override {
        if (!vgm)
            throw KQException("The music file could not be read.");
        const IQVBlobImage& blob = BlobOf(*vgm);
        KQMemoryStream stream(blob.GetBuffer(), blob.GetSize());
        mpDevice->Load(pokey, cyclesPerSecond, stream);
    }
    bool IsStereo() const override { return mpDevice->IsDualChip(); }
    QVVideoStandard GetVideoStandard() const override {
        return mpDevice->IsPAL() ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC;
    }
    IQVImage* CreatePlayerProgram() override { return ProgramImage(kQVVGMFrontEnd, sizeof kQVVGMFrontEnd); }

private:
    // The service's own reference to the device; GetDevice lends out the bare pointer.
    kqrefptr<QVDeviceVGMPlayer> mpDevice;
};

}  // namespace musicservices

IQVImage* QVConvertSAPImageToExecutable(IQVImage& sap) {
    const IQVBlobImage& blob = musicservices::BlobOf(sap);
    kqfastvector<uint8> program;
    QVConvertSAPToPlayer(blob.GetBuffer(), blob.GetSize(), program);
    return musicservices::ProgramImage(program.data(), (uint32)program.size());
}

IQVVGMPlayer* QVCreateVGMPlayerService() { return new musicservices::VGMPlayerService; }
