/*
 * Lets callers load media images and ask about them through the general IQVImage type. Loading
 * goes through the automatic loader, with the cassette deck's options lent to the context for that
 * one call, or straight to the cartridge loader. The queries ask an image for the interface of its
 * kind and answer false or null when it is of another kind. The object keeps no state between
 * calls.
 */
#include <media/machinemedia.h>

#include <media/musicservices.h>

#include <base/exception.h>
#include <base/vfs.h>
#include <media/blobimage.h>
#include <media/cart/cartridgeimage.h>
#include <media/cassetteimage.h>
#include <media/imageload.h>
#include <media/programimage.h>

namespace {

class QVMachineMediaServices final : public IQVMediaImageServices {
public:
    bool LoadImage(const wchar_t* path, const wchar_t* name, QVVFSFileView* view, IKQRandomAccessStream* stream,
                   QVImageLoadContext& context, const IQVCassette& deck, KQStringW* outPath, bool* canUpdate,
                   IQVImage** image) override {
        // The deck's current decoding options over the caller's, for this load only.
        QVCassetteLoadContext options;
        if (context.mpCassetteLoadContext)
            options = *context.mpCassetteLoadContext;
        // The deck writes into the local copy, so the caller's own options stay unchanged.
        deck.GetLoadOptions(options);
        const QVCassetteLoadContext* const callerOptions = context.mpCassetteLoadContext;
        context.mpCassetteLoadContext = &options;
        // Puts the caller's pointer back on return and on an exception alike; otherwise the
        // context would be left pointing at `options`, which dies with this call.
        struct Restore {
            QVImageLoadContext& mContext;
            const QVCassetteLoadContext* mpOptions;
            ~Restore() { mContext.mpCassetteLoadContext = mpOptions; }
        } restore{context, callerOptions};

        // The view is preferred when both are given, since it also knows how much was unpacked to
        // produce it. Without a view, the stream must not be null.
        if (view)
            return QVImageLoadAuto(path, name, *view, &context, outPath, canUpdate, image);
        return QVImageLoadAuto(path, name, *stream, &context, outPath, canUpdate, image);
    }

    bool LoadCartridgeImage(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context,
                            IQVImage** image) override {
        IQVCartridgeImage* cartridge = nullptr;
        if (!QVLoadCartridgeImage(path, stream, context, &cartridge))
            return false;
        *image = cartridge;
        return cartridge != nullptr;
    }

    bool IsCartridge5200(IQVImage& image) const override {
        // AsInterface returns a void pointer, so the cast must name exactly the interface that
        // belongs to the id.
        auto* cartridge = static_cast<IQVCartridgeImage*>(image.AsInterface(kQVImageIID_Cartridge));
        return cartridge && QVIsCartridge5200Mode(cartridge->GetMode());
    }

    bool ProgramOverlaps(IQVImage& image, uint32 start, uint32 length) const override {
        auto* blob = static_cast<IQVBlobImage*>(image.AsInterface(kQVImageIID_Blob));
        if (!blob)
            return false;
        // The blocks are parsed anew on each call and must outlive the view of them passed below.
        kqfastvector<QVProgramBlock> blocks;
        QVParseProgramImage(blob->GetBuffer(), blob->GetSize(), blocks);
        return QVCheckProgramOverlap(start, length, kqvector_view<const QVProgramBlock>(blocks.data(), blocks.size()));
    }

    IQVImage* ConvertSAPToExecutable(IQVImage& image) override { return QVConvertSAPImageToExecutable(image); }

    const uint8* GetImageBytes(IQVImage& image, uint32* size) const override {
        // Nothing is copied here, so the caller must keep the image while using the bytes.
        auto* blob = static_cast<IQVBlobImage*>(image.AsInterface(kQVImageIID_Blob));
        *size = blob ? blob->GetSize() : 0;
        return blob ? blob->GetBuffer() : nullptr;
    }

    const IQVSerializable* GetSaveStateRoot(IQVImage& image) const override {
        // GetRoot adds no reference, so the root is only sure to exist while the image is held.
        auto* state = static_cast<IQVSaveStateImage2*>(image.AsInterface(IQVSaveStateImage2::kTypeID));
        return state ? state->GetRoot() : nullptr;
    }
};

}  // namespace

IQVMediaImageServices* QVCreateMediaImageServices() { return new QVMachineMediaServices; }
