// A custom device in the emulator program's window (tests/gui/customdeviceprogram_check.py
// drives it): the stored device tree holds the device with unsafe calls allowed; its video
// output's picture shows through View > Video Outputs, and writes of the machine's memory start
// script threads whose emulator commands the program runs.
#include "guitestsupport.h"

#include <gtest/gtest.h>

namespace quelvansdl_customdevice_window_test {

TEST(QuelvanSDLCustomDevice, ScriptsShowAPictureAndRunEmulatorCommands) {
    guitest::RunProgramCheck("customdeviceprogram_check.py", "", "");
}

}  // namespace quelvansdl_customdevice_window_test
