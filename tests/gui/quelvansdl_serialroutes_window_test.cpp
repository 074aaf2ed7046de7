// The serial routing devices inside the emulator program (tests/gui/serialroutesprogram_check.py
// drives it through the bridge): a stored configuration puts a loopback plug on the MIO board's
// serial port and a file writer on its printer port, and the program hears its own bytes and
// prints into the file.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace quelvansdl_serialroutes_window_test {

// The settings file's line for a device tree given as JSON.
std::string DevicesLine(const std::string& json) {
    std::string quoted;
    for (char c : json) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "\"Devices\" = \"" + quoted + "\"\n";
}

// A TCP port on 127.0.0.1 that nothing listens on (bound, then closed).
uint16 FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    uint16 port = 0;
    if (bind(fd, (const sockaddr*)&addr, sizeof addr) == 0 && getsockname(fd, (sockaddr*)&addr, &length) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// The program on a settings file that holds the device tree, driven by the check script with
// the arguments given after its program and folder.
class QuelvanSDLSerialRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mConfig = mDir / "config";
        const std::string skip = guitest::PrepareProgramWindows(mConfig);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        mWorkdir = mDir / "";
        mWorkdir.pop_back();
    }
    void Check(const std::string& devicesJson, const std::string& arguments) {
        guitest::WriteProgramSettings(mConfig, DevicesLine(devicesJson));
        std::string out;
        const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                                "/serialroutesprogram_check.py " +
                                                QVTestBuildPath("frontend/QuelvanSDL") + " " + mWorkdir + " " +
                                                arguments + " 2>&1",
                                            &out);
        EXPECT_EQ(status, 0) << out;
        printf("%s", out.c_str());
    }

    QVTestTempDir mDir;
    std::string mConfig, mWorkdir;
};

TEST_F(QuelvanSDLSerialRoutes, TheMIOBoardsPortsReachTheLoopbackAndTheFileWriter) {
    const std::string printed = mDir / "printed.txt";
    Check(R"([{"tag":"mio","buses":{"0":{"children":[{"tag":"loopback"}]},)"
          R"("2":{"children":[{"tag":"parfilewriter","params":{"path":")" +
              printed + R"(","text_mode":true}}]}}}])",
          printed);
}

// The host ends in the program: the board's serial port reads a named-pipe port and writes a
// networked port (listening on a loopback-reachable port) through a splitter.
TEST_F(QuelvanSDLSerialRoutes, TheMIOBoardsPortReadsAPipeAndWritesATCPClient) {
    const uint16 port = FreeTcpPort();
    ASSERT_NE(port, 0);
    // The pipe's folder is the program's runtime folder.
    setenv("XDG_RUNTIME_DIR", mWorkdir.c_str(), 1);
    Check(R"([{"tag":"mio","buses":{"0":{"children":[{"tag":"serialsplitter","buses":{)"
          R"("0":{"children":[{"tag":"pipeserial","params":{"pipe_name":"qvgui"}}]},)"
          R"("1":{"children":[{"tag":"netserial","params":{"baud_rate":9600,"listen":true,"port":)" +
              std::to_string(port) + "}}]}}}]}}}]",
          "--host " + (mDir / "quelvan-qvgui.sock") + " " + std::to_string(port));
    unsetenv("XDG_RUNTIME_DIR");
}

// The 850 in the program: a boot disk polls the module, runs its relocator (which downloads the
// handler and enters R:) and talks to R1: through the OS, the loopback plug answering.
TEST_F(QuelvanSDLSerialRoutes, AProgramTalksThroughThe850sHandler) {
    Check(R"([{"tag":"850","params":{"emulevel":2},"buses":{"0":{"children":[{"tag":"loopback"}]}}}])",
          "--850 " + QVTestBuildPath("tests/roms/r850boot.rom"));
}

// The EXE loader device in the program: with no disk the OS boots its loader, which loads and
// runs the executable it holds.
TEST_F(QuelvanSDLSerialRoutes, TheEXELoaderBootsItsExecutable) {
    Check(R"([{"tag":"exeloader","params":{"path":")" + QVTestBuildPath("tests/roms/bridgedebugexe.xex") + R"("}}])",
          "--exeloader");
}

}  // namespace quelvansdl_serialroutes_window_test
