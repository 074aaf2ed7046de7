// The sixteen picture reactions two players send each other during an online match: their
// textures (pictures built into the program), the overlay that slides the received one in at the
// top left and the sent one at the bottom right, the picker popup, and sending and receiving
// with repeats damped on both sides and each direction switchable in the settings (category
// environment). Main thread only, except OnReceivedFromPeer, which stores one atomic value.
#pragma once

#include <base/types.h>

#include <imgui.h>

class QVSimulator;

namespace QVEmotes {
inline constexpr int kCount = 16;
// Loads the textures once the display back end exists; once.
void Initialize();
void Shutdown();
bool IsReady();
// 0 for a number outside 0-15 or before the set is ready.
ImTextureID GetTexture(int n, int* w, int* h);
// The picture of icon n decoded as R, G, B, A bytes; false when it does not decode.
bool DecodePicture(int n, unsigned char* rgba, int capacity, int& width, int& height);
}  // namespace QVEmotes

namespace QVEmoteOverlay {
struct SafeArea {
    float top = 0, bottom = 0, left = 0, right = 0;
};
void Show(int n, uint64 nowMs);
void ShowOutbound(int n, uint64 nowMs);
void Clear();
void SetSafeArea(const SafeArea& area);
// Draws both slots, then sets the safe area back to no insets.
void Render(uint64 nowMs);

// The slot's icon (-1 empty).
int InboundIcon();
int OutboundIcon();
// Visibility 0-1 of an icon shown t ms ago.
float Visibility(uint64 t);
// The icon height for a usable area of that size.
float IconHeight(float width, float height);
// Where a slot's icon is drawn at `now` for a texture of texW x texH; false when nothing is.
struct Placement {
    ImVec2 min, max, centre;
    float v = 0;
    int circleAlpha = 0, tintAlpha = 0;
};
bool PlaceSlot(bool outbound, uint64 nowMs, float texW, float texH, Placement& out);
}  // namespace QVEmoteOverlay

namespace QVEmotePicker {
bool Open();
void Close();
bool IsOpen();
void Render();
}  // namespace QVEmotePicker

namespace QVEmoteNetplay {
void Initialize();
void Shutdown();
bool Send(int n);
void Process(uint64 nowMs);
void OnReceivedFromPeer(uint8 n);
bool GetSendEnabled();
void SetSendEnabled(bool on);
bool GetReceiveEnabled();
void SetReceiveEnabled(bool on);
// Tests: forget what was sent and shown.
void ResetForTests();
}  // namespace QVEmoteNetplay

// The "Online Play" page of the settings dialog.
void RenderOnlinePlayCategory(QVSimulator& sim);
// The same page, which needs no machine.
void RenderOnlinePlayCategory();
