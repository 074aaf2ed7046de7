// The desktop window "Host a Game" (screen HostSetup): the most recently booted image (the first
// entry of the recently-used list) hosted with a chosen visibility and, when private, an entry
// code seeded once from the last one used. UI thread only, inside the ImGui frame.
#pragma once

#include <string>

namespace QVNetplayUI {

// One frame of the window; drawn by the desktop dispatcher.
void RenderDesktopHostSetup();

// The path of the most recently used image (settings key "MRU List": the value that the first
// character of "Order" names), in UTF-8; empty when any piece is missing.
std::string MostRecentImagePath();
// The text after the last '/' or '\' (the whole text without either).
std::string PathFileName(const std::string& path);

// Tests: the code field unseeded.
void ResetHostSetupForTests();

}  // namespace QVNetplayUI
