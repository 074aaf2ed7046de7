// The emulator program's debugger verbs driven through its bridge by the python client
// (tests/frontend/automation/bridgedebug_check.py), without any display, on the built-in system:
// an executable with ld65's labels loaded, stopped at breakpoints, conditional ones and a write
// watch, its history, call stack and disassembly read, and memory searched.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_bridgedebug_test {

TEST(QuelvanSDLBridgeDebug, PythonClientDrivesTheDebuggerVerbs) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__) + "/..";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source +
                                            "/frontend/automation/bridgedebug_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " +
                                            QVTestBuildPath("tests/roms/bridgedebugexe.xex") + " " +
                                            QVTestBuildPath("tests/roms/bridgedebugexe.lbl") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace quelvansdl_bridgedebug_test
