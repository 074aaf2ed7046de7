// Tape loading by file signature (CAS, WAV, FLAC, Ogg Vorbis, and CAS data with Ogg audio as a
// pair), and saving the data track as FSK sound in a WAV file.
#include <media/cassetteimage.h>

#include <media/tape/tapedecoders.h>

#include <base/filereplace.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/enumtable.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

constexpr QVEnumLookupEntry kTurboAlgorithmEntries[] = {
    QVEnumEntry("slopeNoFilter", QVCassetteTurboDecodeAlgorithm::kSlopeNoFilter),
    QVEnumEntry("slopeFilter", QVCassetteTurboDecodeAlgorithm::kSlopeFilter),
    QVEnumEntry("peakFilter", QVCassetteTurboDecodeAlgorithm::kPeakFilter),
    QVEnumEntry("peakLoHi", QVCassetteTurboDecodeAlgorithm::kPeakLoHi),
    QVEnumEntry("peakHiLo", QVCassetteTurboDecodeAlgorithm::kPeakHiLo),
};
constexpr QVEnumLookupTable kTurboAlgorithmTable =
    QVMakeEnumLookupTable(kTurboAlgorithmEntries, QVCassetteTurboDecodeAlgorithm::kPeakFilter);

// "name.data.cas", any case.
bool IsPairedDataName(const wchar_t* name) {
    // Keep the suffix in lower case: the comparison folds the name's characters but not these.
    static const wchar_t kSuffix[] = L".data.cas";
    const size_t n = wcslen(name);
    const size_t m = wcslen(kSuffix);
    // A name shorter than the nine-character suffix leaves here; otherwise n - m would wrap round
    // and the loop would read outside the name.
    if (n < m)
        return false;
    for (size_t i = 0; i < m; ++i)
        if ((wchar_t)std::towlower(name[n - m + i]) != kSuffix[i])
            return false;
    return true;
}

void PutLE32(uint8* p, uint32 v) {
    memcpy(p, &v, 4);
}

// Writes 44 bytes at the stream's current position, so a caller that rewrites the header has to
// seek first. The format is PCM with one channel, 44,100 samples a second and 8 bits, which is why
// the byte rate equals the sample rate.
void WriteWAVHeader(IKQRandomAccessStream& s, uint32 riffSize, uint32 dataSize) {
    uint8 h[44];
    memcpy(h, "RIFF", 4);
    PutLE32(h + 4, riffSize);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    const uint16 fmt[2] = {1, 1};
    memcpy(h + 20, fmt, 4);
    PutLE32(h + 24, 44100);
    PutLE32(h + 28, 44100);
    const uint16 align[2] = {1, 8};
    memcpy(h + 32, align, 4);
    memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataSize);
    s.Write(h, 44);
}

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCassetteTurboDecodeAlgorithm>() {
    return kTurboAlgorithmTable;
}

// Picks a parser from the first four bytes, not from the name's extension. An mPairedRole of 1
// demands CAS and 2 demands Ogg Vorbis; other values take whichever format is recognized. The
// tracks are emptied before the format checks, so a rejected file still costs the image its old
// tracks.
void QVCassetteImage::Load(IKQRandomAccessStream& stream, const wchar_t* name, IKQRandomAccessStream* analysis,
                           const QVCassetteLoadContext& context) {
    uint8 sig[4] = {};
    uint32 got = 0;
    // ReadData may deliver fewer bytes than asked, so reading goes on until four are there or it
    // returns zero or less. A shorter file then fails the got == 4 tests.
    while (got < 4) {
        const sint32 r = stream.ReadData(sig + got, (sint32)(4 - got));
        if (r <= 0)
            break;
        got += (uint32)r;
    }
    stream.Seek(0);

    mDataTrack.Clear();
    mAudioTrack.Clear();
    mbHasAudioTrack = false;

    if (!name)
        name = stream.GetNameForError();
    RawImageFormat format;
    if (got == 4 && !memcmp(sig, "FUJI", 4))
        format = kRawImageFormat_CAS;
    else if (got == 4 && !memcmp(sig, "RIFF", 4))
        format = kRawImageFormat_WAV;
    else if (got == 4 && !memcmp(sig, "fLaC", 4))
        format = kRawImageFormat_FLAC;
    else if (got == 4 && !memcmp(sig, "OggS", 4))
        format = kRawImageFormat_Vorbis;
    else
        throw KQException(L"%ls is not in a recognizable Atari cassette format.", name);

    if (context.mPairedRole == 2 && format != kRawImageFormat_Vorbis)
        throw KQException(L"%ls could not be loaded as a paired tape audio track as it is not in CAS format.", name);
    if (context.mPairedRole == 1 && format != kRawImageFormat_CAS)
        throw KQException(L"%ls could not be loaded as a paired tape data track as it is not in CAS format.", name);

    if (format != kRawImageFormat_CAS) {
        ParseWAVE(stream, analysis, context.mTurboDecodeAlgorithm, format, context.mbStoreWaveform, context.mPairedRole == 2,
                  context.mbFSKSpeedCompensation, context.mbCrosstalkReduction);
        return;
    }
    if (analysis)
        throw KQException("Cannot write analysis file for this cassette format.");
    ParseCAS(stream);
}

void QVCassetteImage::CombineAudioFrom(QVCassetteImage& other) {
    if (!other.mbHasAudioTrack)
        throw KQException("Cannot combined paired tracks: audio track is missing.");
    // Both peak maps are settled while the two images still have their own tracks. This also
    // empties this image's dirty range, so the map assigned below stays until a later edit marks a
    // range dirty.
    UpdatePeakMaps();
    other.UpdatePeakMaps();
    mAudioTrack.Clear();
    mAudioTrack.swap(other.mAudioTrack);
    mbHasAudioTrack = true;
    mbAudioPresent = true;
    other.mbHasAudioTrack = false;
    other.mbAudioPresent = false;
    mAudioPeakMap = other.mDataPeakMap;
    mbSignaturesValid = false;
}

// Needs a seekable stream positioned at 0. The first header holds the place with zero sizes, the
// samples follow it, and the header is written again once the end is known.
void QVCassetteImage::SaveWAV(IKQRandomAccessStream& stream) {
    WriteWAVHeader(stream, 0, 0);

    // One sine period as unsigned bytes around 128, with peaks at 228 and 28; the extra half
    // rounds. The 1,024 entries match the top ten bits of phase.
    uint8 table[1024];
    for (int i = 0; i < 1024; ++i)
        table[i] = (uint8)(std::sin(2 * M_PI * i / 1024) * 100 + 128.5);

    constexpr uint64 kStep = 3112655580u;  // 31,960.223 / 44,100 tape samples, 32.32
    const uint32 length = GetDataLength();
    // A step is less than one tape sample, so an output sample crosses at most one tape sample
    // boundary. 31,960 tape samples give 44,099 output samples.
    const uint64 count = ((uint64)length << 32) / kStep;
    uint64 c = 0;
    uint32 phase = 0;
    uint32 inc = QVCassetteImageBlockRawData::kMarkToneStep;
    uint8 buf[65536];
    uint32 level = 0;
    for (uint64 i = 0; i < count; ++i) {
        const uint64 next = c + kStep;
        if ((next >> 32) == (c >> 32)) {
            phase += (uint32)(((uint64)inc * kStep) >> 32);
        } else {
            // The tone follows the majority of the next 8 samples, with hysteresis; the phase
            // runs on through the change.
            const uint32 ones = mDataTrack.GetBitSum((uint32)(c >> 32), 8, false);
            // Three to five ones keep the current tone, which stops it from flickering between the
            // two. Near the end of the track, samples past it count as ones.
            uint32 newInc = inc;
            if (ones <= 2)
                newInc = QVCassetteImageBlockRawData::kSpaceToneStep;
            else if (ones >= 6)
                newInc = QVCassetteImageBlockRawData::kMarkToneStep;
            // The step is divided at the boundary: from c = 0.5 to next = 1.2247, half a tape
            // sample advances at the old tone and 0.2247 at the new one.
            const uint64 fracC = c & 0xFFFFFFFFu;
            const uint64 fracNext = next & 0xFFFFFFFFu;
            phase += (uint32)(((uint64)inc * ((1ull << 32) - fracC)) >> 32) + (uint32)(((uint64)newInc * fracNext) >> 32);
            inc = newInc;
        }
        // A full turn of phase is 2^32, so its overflow is the normal wrap to the next period, and
        // the shift leaves an index from 0 to 1,023.
        buf[level++] = table[(uint32)(phase + inc / 2) >> 22];
        if (level == sizeof buf) {
            stream.Write(buf, (sint32)level);
            level = 0;
        }
        c = next;
    }
    if (level)
        stream.Write(buf, (sint32)level);

    const sint64 end = stream.Pos();
    // The RIFF size leaves out the first 8 bytes and the data size all 44, so 44,099 samples give
    // 44,135 and 44,099. Sizes beyond 32 bits stay at 0xFFFFFFFF instead of wrapping.
    const uint32 riffSize = (uint64)(end - 8) > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)(end - 8);
    const uint32 dataSize = (uint64)(end - 44) > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32)(end - 44);
    stream.Seek(0);
    WriteWAVHeader(stream, riffSize, dataSize);
}

void QVSaveCassetteImageWAV(IKQRandomAccessStream& stream, IQVCassetteImage* image) {
    static_cast<QVCassetteImage*>(image)->SaveWAV(stream);
}

void QVSaveCassetteImageWAV(const wchar_t* path, IQVCassetteImage* image) {
    KQSafeReplaceFile(path, [image](KQFileStream& stream) { QVSaveCassetteImageWAV(stream, image); });
}

void QVLoadCassetteImage(QVVFSFileView& view, IKQRandomAccessStream*, const wchar_t* name, IKQRandomAccessStream* analysis,
                         const QVCassetteLoadContext& context, IQVCassetteImage** out) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    const wchar_t* fileName = view.GetFileName();
    if (IsPairedDataName(fileName)) {
        QVCassetteLoadContext dataContext = context;
        QVCassetteLoadContext audioContext = context;
        dataContext.mPairedRole = 1;
        audioContext.mPairedRole = 2;
        {
            KQBufferedRandomAccessStream buffered(&view.GetStream(), 65536);
            image->Load(buffered, name, analysis, dataContext);
        }
        // The file name less its last two extensions (".data.cas").
        std::wstring sibling = fileName;
        const size_t slash = sibling.find_last_of(L"/\\");
        sibling = sibling.substr(slash == std::wstring::npos ? 0 : slash + 1);
        // IsPairedDataName has matched two dots, so rfind finds one in both rounds.
        // "Game.data.cas" shrinks to "Game.data" and "Game", then becomes "Game.audio.ogg".
        for (int i = 0; i < 2; ++i)
            sibling.resize(sibling.rfind(L'.'));
        sibling += L".audio.ogg";
        const kqrefptr<QVVFSFileView> audioView = view.TryOpenSibling(sibling.c_str());
        // A missing partner fails the whole load instead of yielding the data track alone; *out is
        // not written then.
        if (!audioView)
            throw KQException(L"Unable to load paired audio track: %ls.", sibling.c_str());
        kqrefptr<QVCassetteImage> audio(new QVCassetteImage);
        {
            KQBufferedRandomAccessStream buffered(&audioView->GetStream(), 65536);
            audio->Load(buffered, nullptr, nullptr, audioContext);
        }
        image->CombineAudioFrom(*audio);
    } else {
        KQBufferedRandomAccessStream buffered(&view.GetStream(), 65536);
        image->Load(buffered, name, analysis, context);
    }
    *out = image.release();
}

kqrefptr<IQVCassetteImage> QVLoadCassetteImage(const wchar_t* path, IKQRandomAccessStream* analysis,
                                               const QVCassetteLoadContext& context) {
    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path, false, &raw);
    kqrefptr<QVVFSFileView> view(raw);
    // view holds its own reference by now, so the one from opening can go; in the other order the
    // object could be destroyed first. The image below is handled the same way.
    raw->Release();
    IQVCassetteImage* image = nullptr;
    QVLoadCassetteImage(*view, nullptr, nullptr, analysis, context, &image);
    kqrefptr<IQVCassetteImage> result(image);
    image->Release();
    return result;
}
