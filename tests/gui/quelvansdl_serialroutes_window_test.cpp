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

TEST(QuelvanSDLSerialRoutes, TheMIOBoardsPortsReachTheLoopbackAndTheFileWriter) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string printed = dir / "printed.txt";
    guitest::WriteProgramSettings(config, DevicesLine(R"([{"tag":"mio","buses":{"0":{"children":[{"tag":"loopback"}]},)"
                                                      R"("2":{"children":[{"tag":"parfilewriter","params":{"path":")" +
                                                      printed + R"(","text_mode":true}}]}}}])"));
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/serialroutesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + printed +
                                            " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

// The host ends in the program: the board's serial port reads a named-pipe port and writes a
// networked port (listening on a loopback-reachable port) through a splitter.
TEST(QuelvanSDLSerialRoutes, TheMIOBoardsPortReadsAPipeAndWritesATCPClient) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const uint16 port = FreeTcpPort();
    ASSERT_NE(port, 0);
    guitest::WriteProgramSettings(
        config, DevicesLine(R"([{"tag":"mio","buses":{"0":{"children":[{"tag":"serialsplitter","buses":{)"
                            R"("0":{"children":[{"tag":"pipeserial","params":{"pipe_name":"qvgui"}}]},)"
                            R"("1":{"children":[{"tag":"netserial","params":{"baud_rate":9600,"listen":true,"port":)" +
                            std::to_string(port) + "}}]}}}]}}}]"));
    std::string workdir = dir / "";
    workdir.pop_back();
    // The pipe's folder is the program's runtime folder.
    setenv("XDG_RUNTIME_DIR", workdir.c_str(), 1);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/serialroutesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " --host " +
                                            (dir / "quelvan-qvgui.sock") + " " + std::to_string(port) + " 2>&1",
                                        &out);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

// The 850 in the program: a boot disk polls the module, runs its relocator (which downloads the
// handler and enters R:) and talks to R1: through the OS, the loopback plug answering.
TEST(QuelvanSDLSerialRoutes, AProgramTalksThroughThe850sHandler) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    guitest::WriteProgramSettings(
        config, DevicesLine(R"([{"tag":"850","params":{"emulevel":2},"buses":{"0":{"children":[{"tag":"loopback"}]}}}])"));
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/serialroutesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " --850 " +
                                            QVTestBuildPath("tests/roms/r850boot.rom") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

// The EXE loader device in the program: with no disk the OS boots its loader, which loads and
// runs the executable it holds.
TEST(QuelvanSDLSerialRoutes, TheEXELoaderBootsItsExecutable) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string config = dir / "config";
    const std::string skip = guitest::PrepareProgramWindows(config);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    guitest::WriteProgramSettings(config, DevicesLine(R"([{"tag":"exeloader","params":{"path":")" +
                                                      QVTestBuildPath("tests/roms/bridgedebugexe.xex") + R"("}}])"));
    std::string workdir = dir / "";
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                            "/serialroutesprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir +
                                            " --exeloader 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_serialroutes_window_test
