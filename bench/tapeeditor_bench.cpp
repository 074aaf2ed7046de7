// The tape editor: whole headless UI frames of its window with a 900-pixel strip over the middle
// of a 30-minute tape at zoom -12 (4,096 samples a column), drawn as waveform and as
// spectrogram (no drawing back end; "vertices" counts what the editor's window drew); and its
// two FSK decoders over 5 minutes of records. The tapes are what the loader makes of
// phase-continuous FSK sound (3,995 and 5,327 Hz, 8-bit 44,100 Hz WAV with a little noise) of
// standard 600-baud records between short mark-tone gaps, the waveform kept as with "Store
// Waveform On Load". BM_TapeEditorDecode also runs on the same records written as standard
// blocks, as the decoder tests write them (arg sound: 0 standard blocks, 1 the decoded sound);
// "blocks" and "valid" count what a run found, and a run that misses a record fails.
#include <frontend/tools/tapeeditor.h>
#include <frontend/tools/tapeeditordecode.h>
#include <frontend/ui/tapeeditorrequest.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>

#include <base/stream.h>
#include <machine/simulator.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include "benchui.h"

#include <tests/frontend/tools/taperecord.h>
#include <tests/frontend/ui/uitestsupport.h>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tapeeditor_bench {

// Records filling the given seconds: 2.2 s each at 600 baud after a quarter second of gap.
std::vector<std::vector<uint8>> Records(double seconds) {
    std::mt19937 rng(128);
    std::vector<std::vector<uint8>> records;
    for (double t = 1.0; t + 0.25 + 132 * 10 / 600.0 < seconds - 0.5; t += 0.25 + 132 * 10 / 600.0)
        records.push_back(TapeTestRecord(0xFC, (uint8)rng(), (uint8)(rng() | 1)));
    return records;
}

// An 8-bit mono 44,100 Hz WAV file of the records as phase-continuous FSK: a second of mark tone,
// each record after a quarter second of it, mark tone to the end; noise of a few codes.
std::vector<uint8> FSKWave(const std::vector<std::vector<uint8>>& records, double seconds) {
    std::vector<uint8> bits;
    bits.reserve((size_t)(seconds * 600));
    bits.insert(bits.end(), 600 - 150, 1);
    for (const auto& r : records) {
        bits.insert(bits.end(), 150, 1);
        for (uint8 b : r) {
            bits.push_back(0);
            for (int k = 0; k < 8; ++k)
                bits.push_back((b >> k) & 1);
            bits.push_back(1);
        }
    }
    const size_t total = (size_t)(seconds * 44100);
    std::vector<uint8> wav(44 + total);
    const auto u32 = [&](size_t at, uint32 v) { memcpy(&wav[at], &v, 4); };
    const auto u16 = [&](size_t at, uint16 v) { memcpy(&wav[at], &v, 2); };
    memcpy(&wav[0], "RIFF", 4);
    u32(4, (uint32)(36 + total));
    memcpy(&wav[8], "WAVEfmt ", 8);
    u32(16, 16);
    u16(20, 1);
    u16(22, 1);
    u32(24, 44100);
    u32(28, 44100);
    u16(32, 1);
    u16(34, 8);
    memcpy(&wav[36], "data", 4);
    u32(40, (uint32)total);
    std::mt19937 rng(44100);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    const double mark = 2 * M_PI * 5327.0 / 44100.0, space = 2 * M_PI * 3995.0 / 44100.0;
    double phase = 0;
    for (size_t i = 0; i < total; ++i) {
        const size_t bit = i * 600 / 44100;
        phase += bit >= bits.size() || bits[bit] ? mark : space;
        if (phase > 2 * M_PI)
            phase -= 2 * M_PI;
        const float v = 128.0f + 90.0f * (float)std::sin(phase) + noise(rng);
        wav[44 + i] = (uint8)std::clamp(std::lround(v), 0L, 255L);
    }
    return wav;
}

// The tape the loader makes of the sound, with its waveform.
kqrefptr<QVCassetteImage> SoundTape(const std::vector<std::vector<uint8>>& records, double seconds) {
    const std::vector<uint8> wav = FSKWave(records, seconds);
    KQMemoryStream stream(wav.data(), (uint32)wav.size());
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    QVCassetteLoadContext context;
    context.mbStoreWaveform = true;
    image->Load(stream, L"bench.wav", nullptr, context);
    return image;
}

// The same records as standard blocks.
kqrefptr<QVCassetteImage> StdTape(const std::vector<std::vector<uint8>>& records) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    image->InitNew();
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 31960 - 8000, false);
    for (const auto& r : records) {
        image->WriteBlankData(cursor, 8000, false);
        for (uint8 b : r)
            image->WriteStdData(cursor, b, 600, false);
    }
    image->WriteBlankData(cursor, 16000, false);
    return image;
}

// ---- The strip ----

class DeckServices : public IQVSimulatorServiceFactory {
public:
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
};

using benchui::FindRect;
using benchui::MemorySettings;
using benchui::RecordRect;
using benchui::Rects;

QVSimulator* g_sim = nullptr;

void RenderEditor(QVSimulator* sim, QVUIState& state) { QVUIRenderTapeEditor(*sim, state, nullptr); }

void Frame(QVUIState& state) { QVUIRenderFrame(g_sim, nullptr, state); }

// A press and release on a widget the window reported.
bool Click(QVUIState& state, const char* label) {
    const ImVec4* r = FindRect(label);
    if (!r)
        return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r->x + r->z) / 2, (r->y + r->w) / 2);
    Frame(state);
    io.MouseDown[0] = true;
    Frame(state);
    io.MouseDown[0] = false;
    Frame(state);
    Frame(state);
    return true;
}

QVCassetteImage& StripTape() {
    static kqrefptr<QVCassetteImage> sImage = [] {
        const double seconds = 30 * 60;
        return SoundTape(Records(seconds), seconds);
    }();
    return *sImage;
}

void BM_TapeEditorStrip(benchmark::State& state) {
    const bool spectrogram = state.range(0) != 0;
    QVCassetteImage& image = StripTape();
    MemorySettings settings;
    DeckServices services;
    QVSimulator sim;
    QVSetSimulatorServiceFactory(&services);
    sim.Init();
    QVSetSimulatorServiceFactory(nullptr);
    g_sim = &sim;
    auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    std::string error;
    {
        ScopedUIMachine machine;
        HeadlessUI ui(1.0f, 1600, 1000);
        // Large meshes, as both of the program's renderers draw them.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        QVUISetRecordItemRecorder(RecordRect);
        QVUISetWindowRenderer(28, RenderEditor);
        QVUIState uiState;
        if (deck)
            deck->Load(&image, L"bench.wav", true);
        uiState.showTapeEditor = true;
        Frame(uiState);
        // A window whose strip is 900 pixels wide.
        for (int i = 0; i < 3; ++i) {
            const ImVec4* strip = FindRect("Tape Strip");
            ImGuiWindow* win = ImGui::FindWindowByName("###TapeEditor");
            if (!strip || !win)
                break;
            ImGui::SetWindowSize("###TapeEditor", ImVec2(win->Size.x + 900.0f - (strip->z - strip->x), 500));
            ImGui::SetWindowPos("###TapeEditor", ImVec2(20, 20));
            Frame(uiState);
            Frame(uiState);
        }
        const bool chosen = Click(uiState, "View") && Click(uiState, spectrogram ? "Spectrogram" : "Waveform");
        // The middle of the tape, at 1/4096 pixels a sample.
        g_tapeEditorRequest.mSample = image.GetDataLength() / 2;
        g_tapeEditorRequest.mPixelsPerSample = 1.0f / 4096;
        g_tapeEditorRequest.mbGoTo = true;
        ImGui::GetIO().MousePos = ImVec2(5, 990);
        for (int i = 0; i < 5; ++i)
            Frame(uiState);
        const ImVec4* strip = FindRect("Tape Strip");
        ImGuiWindow* win = ImGui::FindWindowByName("###TapeEditor");
        if (!deck || !chosen || !strip || !win)
            error = "the tape editor did not show the tape";
        else if (strip->z - strip->x != 900.0f)
            error = "the strip is not 900 pixels wide";
        else if (QVTapeEditorGetZoom() != -12)
            error = "the view is not at zoom -12";
        else if (!image.GetWaveformLength())
            error = "the tape has no waveform";
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
        } else {
            for (auto _ : state)
                Frame(uiState);
            state.counters["vertices"] = (double)win->DrawList->VtxBuffer.Size;
            state.counters["width"] = strip->z - strip->x;
        }
        uiState.showTapeEditor = false;
        Frame(uiState);
        QVUISetRecordItemRecorder(nullptr);
        Rects().clear();
    }
    if (deck)
        deck->Unload();
    g_sim = nullptr;
    sim.Shutdown();
}
BENCHMARK(BM_TapeEditorStrip)->ArgName("spectrogram")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- The decoders ----

void BM_TapeEditorDecode(benchmark::State& state, bool pll) {
    const double seconds = 5 * 60;
    const std::vector<std::vector<uint8>> records = Records(seconds);
    const kqrefptr<QVCassetteImage> image = state.range(0) ? SoundTape(records, seconds) : StdTape(records);
    QVCassetteEmulator deck;
    const QVTapeDecoder decoder(deck, *image, false);
    const uint32 length = image->GetDataLength();
    TapeDecodedBlocks blocks;
    for (auto _ : state) {
        blocks.Clear();
        if (pll)
            decoder.DecodeFSK2(0, length, false, blocks);
        else
            decoder.DecodeFSK(0, length, false, blocks);
        benchmark::DoNotOptimize(blocks.mBytes.data());
    }
    // Every record decodes whole with a valid checksum.
    uint32 valid = 0;
    for (const TapeDecodedBlock& b : blocks.mBlocks) {
        if (!b.mbValid || b.mByteCount != 132)
            continue;
        const auto& r = records[valid < records.size() ? valid : 0];
        bool same = true;
        for (uint32 i = 0; i < 132; ++i)
            same = same && blocks.mBytes[b.mStartByte + i].mData == r[i];
        valid += same ? 1 : 0;
    }
    state.counters["blocks"] = (double)blocks.mBlocks.size();
    state.counters["valid"] = valid;
    state.counters["records"] = (double)records.size();
    if (valid != records.size())
        state.SkipWithError("a record did not decode");
    state.counters["tape_s"] = length / kQVTapeSampleRate;
}
void BM_TapeEditorDecodeFSK(benchmark::State& state) { BM_TapeEditorDecode(state, false); }
void BM_TapeEditorDecodePLL(benchmark::State& state) { BM_TapeEditorDecode(state, true); }
BENCHMARK(BM_TapeEditorDecodeFSK)->ArgName("sound")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TapeEditorDecodePLL)->ArgName("sound")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace tapeeditor_bench
