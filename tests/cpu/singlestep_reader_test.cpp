/*
 * Checks the JSON test-file reader against real CPU files with known contents, then against small
 * texts built in the tests. The file tests load one opcode file at a time into a shared vector and
 * compare chosen registers, RAM bytes, cycles and ports with numbers taken from that file. Later
 * tests call the parser directly with odd but valid JSON and with malformed JSON, and finally feed
 * the loader broken gzip files. Each load replaces the vector's contents, so a reference into it
 * must be taken again after the next load.
 */
#include "singlestep.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace singlestep_reader_test {

// The failed expectation does not stop the test, so a missing register yields a fallback instead
// of a null dereference. No expected value here equals the fallback, so the caller's own
// comparison fails too.
uint32 Reg(const SingleStepState& state, const char* name) {
    const uint32* r = SingleStepReg(state, name);
    EXPECT_NE(r, nullptr) << name;
    return r ? *r : 0xDEADBEEF;
}

// A pinBits of -1, the default, means the file's cycle has no fourth field. The checks are
// non-fatal, so one wrong cycle reports all its differing fields.
void ExpectCycle(const SingleStepCycle& c, uint32 address, int value, char kind, const char* pins,
                 int pinBits = -1) {
    EXPECT_EQ(c.address, address);
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.kind, kind);
    EXPECT_STREQ(c.pins, pins);
    EXPECT_EQ(c.pinBits, pinBits);
}

// Writes `text` gzip-compressed to a fresh file in the temporary directory.
std::string WriteGzip(const char* tag, const std::string& text) {
    // The process id keeps test processes running at the same time apart, and the tag separates
    // files within one process. The caller removes the file.
    const std::string path = testing::TempDir() + "singlestep_" + std::to_string(getpid()) + "_" + tag + ".gz";
    FILE* pipe = popen(("gzip -c > '" + path + "'").c_str(), "w");
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        std::fwrite(text.data(), 1, text.size(), pipe);
        // pclose waits for gzip to finish, so the file is complete before its path is returned. A
        // status of 0 also shows that the command succeeded.
        EXPECT_EQ(pclose(pipe), 0);
    }
    return path;
}

TEST(SingleStepReader, Reads6502File) {
    std::vector<SingleStepTest> tests;
    std::string error;
    ASSERT_TRUE(LoadSingleStepTests(SingleStepPath("singlestep-6502", 0xA9).c_str(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 200u);

    // This reference points into `tests` and dies with the next load below, which is why the
    // second half takes a new one.
    const SingleStepTest& t = tests[0];
    EXPECT_EQ(t.name, "a9 cc 21");
    EXPECT_EQ(tests.back().name, "a9 da 23");
    ASSERT_EQ(t.initial.registers.size(), 6u);
    // LDA #$CC at $B36A (45930): the three RAM bytes 169, 204, 33 are the name's a9 cc 21. The
    // two-byte instruction leaves pc at 45932 and 204 in a.
    EXPECT_EQ(Reg(t.initial, "pc"), 45930u);
    EXPECT_EQ(Reg(t.initial, "s"), 172u);
    EXPECT_EQ(Reg(t.initial, "a"), 67u);
    EXPECT_EQ(Reg(t.initial, "x"), 145u);
    EXPECT_EQ(Reg(t.initial, "y"), 150u);
    EXPECT_EQ(Reg(t.initial, "p"), 237u);
    // The 6502 has no pbr, so the lookup must give null. Reg would report that as a failure, hence
    // the direct call.
    EXPECT_EQ(SingleStepReg(t.initial, "pbr"), nullptr);
    EXPECT_EQ(Reg(t.final, "pc"), 45932u);
    EXPECT_EQ(Reg(t.final, "a"), 204u);
    ASSERT_EQ(t.initial.ram.size(), 3u);
    EXPECT_EQ(t.initial.ram[0].address, 45930u);
    EXPECT_EQ(t.initial.ram[0].value, 169);
    EXPECT_EQ(t.initial.ram[2].address, 45932u);
    EXPECT_EQ(t.initial.ram[2].value, 33);
    EXPECT_EQ(t.final.ram.size(), 3u);
    ASSERT_EQ(t.cycles.size(), 2u);
    ExpectCycle(t.cycles[0], 45930, 169, 'r', "read");
    ExpectCycle(t.cycles[1], 45931, 204, 'r', "read");
    EXPECT_TRUE(t.ports.empty());

    // ASL abs: read-modify-write, so every test ends with the double write.
    ASSERT_TRUE(LoadSingleStepTests(SingleStepPath("singlestep-6502", 0x0E).c_str(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 200u);
    size_t writes = 0, total = 0;
    for (const SingleStepTest& test : tests) {
        total += test.cycles.size();
        for (const SingleStepCycle& c : test.cycles)
            writes += c.kind == 'w';
    }
    // 200 tests of 6 cycles give 1200, and two writes in each give 400. A dropped or misread cycle
    // anywhere in the file changes a total.
    EXPECT_EQ(total, 1200u);
    EXPECT_EQ(writes, 400u);
    const SingleStepTest& asl = tests[0];
    EXPECT_EQ(asl.name, "0e 16 e0");
    ASSERT_EQ(asl.cycles.size(), 6u);
    // The operand bytes 16 e0 give address $E016, which is 57366. The old value 10 is read,
    // written back unchanged, then written shifted as 20.
    ExpectCycle(asl.cycles[3], 57366, 10, 'r', "read");
    ExpectCycle(asl.cycles[4], 57366, 10, 'w', "write");
    ExpectCycle(asl.cycles[5], 57366, 20, 'w', "write");
    ASSERT_EQ(asl.final.ram.size(), 5u);
    EXPECT_EQ(asl.final.ram[4].address, 57366u);
    EXPECT_EQ(asl.final.ram[4].value, 20);
}

TEST(SingleStepReader, Reads65816File) {
    // PHP in emulation mode: opcode fetch, internal cycle with no data, push into page 1.
    std::vector<SingleStepTest> tests;
    std::string error;
    ASSERT_TRUE(LoadSingleStepTests(SingleStepFilePath("singlestep-65816", "08.e.json.gz").c_str(), tests, error))
        << error;
    ASSERT_EQ(tests.size(), 200u);

    const SingleStepTest& t = tests[0];
    EXPECT_EQ(t.name, "08 e 1");
    EXPECT_EQ(Reg(t.initial, "pc"), 10365u);
    // In emulation mode the stack stays in page 1: s is $5921, so the push goes to $0121 (289) and
    // s ends as $0120 (288).
    EXPECT_EQ(Reg(t.initial, "s"), 22817u);
    EXPECT_EQ(Reg(t.initial, "a"), 12930u);
    EXPECT_EQ(Reg(t.initial, "d"), 2077u);
    EXPECT_EQ(Reg(t.initial, "dbr"), 151u);
    EXPECT_EQ(Reg(t.initial, "pbr"), 234u);
    EXPECT_EQ(Reg(t.initial, "e"), 1u);
    EXPECT_EQ(Reg(t.final, "s"), 288u);
    ASSERT_EQ(t.initial.ram.size(), 1u);
    // RAM addresses include the bank: pbr 234 * 65536 + pc 10365 = 15345789.
    EXPECT_EQ(t.initial.ram[0].address, 15345789u);
    ASSERT_EQ(t.final.ram.size(), 2u);
    EXPECT_EQ(t.final.ram[0].address, 289u);
    EXPECT_EQ(t.final.ram[0].value, 114);
    ASSERT_EQ(t.cycles.size(), 3u);
    ExpectCycle(t.cycles[0], 15345789, 8, 'r', "dp-remx-");
    // The internal cycle still counts as 'r', because its pins hold an r in fourth place. Just the
    // value of -1 tells it from a real read.
    ExpectCycle(t.cycles[1], 15345790, -1, 'r', "---remx-");
    ExpectCycle(t.cycles[2], 289, 114, 'w', "d--wemx-");

    size_t nulls = 0, writes = 0;
    uint32 highest = 0;
    for (const SingleStepTest& test : tests) {
        for (const SingleStepCycle& c : test.cycles) {
            nulls += c.value < 0;
            writes += c.kind == 'w';
            highest = std::max(highest, c.address);
        }
    }
    // PHP has one internal cycle and one push, so each count equals the number of tests.
    EXPECT_EQ(nulls, 200u);
    EXPECT_EQ(writes, 200u);
    // The highest address is far above 65535, so this fails if addresses lose their bank byte.
    EXPECT_EQ(highest, 16756796u);

    ASSERT_TRUE(LoadSingleStepTests(SingleStepFilePath("singlestep-65816", "0a.n.json.gz").c_str(), tests, error))
        << error;
    ASSERT_EQ(tests.size(), 200u);
    EXPECT_EQ(tests[0].name, "0a n 1");
    EXPECT_EQ(Reg(tests[0].initial, "e"), 0u);
    // The result needs more than eight bits, which shows that a 16-bit accumulator is kept whole.
    EXPECT_EQ(Reg(tests[0].final, "a"), 24602u);
    ASSERT_EQ(tests[0].cycles.size(), 2u);
    ExpectCycle(tests[0].cycles[1], 194651, -1, 'r', "---r--x-");
}

TEST(SingleStepReader, ReadsZ80AndMc6809Files) {
    std::vector<SingleStepTest> tests;
    std::string error;
    ASSERT_TRUE(LoadSingleStepTests(SingleStepPath("singlestep-z80", 0xDB).c_str(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 50u);
    const SingleStepTest& in = tests[0];
    EXPECT_EQ(in.name, "DB 0000");
    EXPECT_EQ(in.initial.registers.size(), 25u);
    EXPECT_EQ(Reg(in.initial, "sp"), 7765u);
    EXPECT_EQ(Reg(in.initial, "af_"), 27987u);
    EXPECT_EQ(Reg(in.initial, "iff2"), 1u);
    EXPECT_EQ(Reg(in.final, "a"), 155u);
    // IN A,(n) leaves wz one above the port address: 58361 + 1 = 58362.
    EXPECT_EQ(Reg(in.final, "wz"), 58362u);
    // The Z80 files have one entry per T-state, and IN A,(n) takes 11.
    ASSERT_EQ(in.cycles.size(), 11u);
    ExpectCycle(in.cycles[0], 49774, -1, '-', "----");
    ExpectCycle(in.cycles[1], 49774, -1, 'r', "r-m-");
    // The opcode 219 ($DB) shows up one sample after the read that asked for it, in an entry with
    // no pins set. So a '-' cycle can carry a value while an 'r' cycle has -1.
    ExpectCycle(in.cycles[2], 15872, 219, '-', "----");
    ExpectCycle(in.cycles[9], 58361, -1, 'r', "r--i");
    // The port list holds the byte that the I/O read cycle shows as null, and 155 is also what
    // ends up in a.
    ASSERT_EQ(in.ports.size(), 1u);
    EXPECT_EQ(in.ports[0].port, 58361u);
    EXPECT_EQ(in.ports[0].value, 155);
    EXPECT_EQ(in.ports[0].kind, 'r');

    // SWI: the file also has "idx", "bytes" and an empty "ports", and a pin bit field per cycle.
    ASSERT_TRUE(LoadSingleStepTests(SingleStepPath("singlestep-6809", 0x3F).c_str(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 100u);
    const SingleStepTest& swi = tests[0];
    EXPECT_EQ(swi.name, "3F 0000");
    EXPECT_EQ(Reg(swi.initial, "u"), 57416u);
    EXPECT_EQ(Reg(swi.initial, "dp"), 169u);
    EXPECT_EQ(Reg(swi.initial, "cc"), 118u);
    // SWI sets the E flag, bit 7: 118 + 128 = 246.
    EXPECT_EQ(Reg(swi.final, "cc"), 246u);
    EXPECT_EQ(Reg(swi.final, "pc"), 6564u);
    EXPECT_TRUE(swi.ports.empty());
    ASSERT_EQ(swi.cycles.size(), 19u);
    // Pin bits of 3 mean that address and data are both valid.
    ExpectCycle(swi.cycles[0], 58455, 63, 'r', "r-m-", 3);
    ExpectCycle(swi.cycles[3], 42831, 88, 'w', "-wm-", 3);

    // SingleStepPath formats one opcode byte, so a prefixed opcode needs its file name spelled
    // out.
    ASSERT_TRUE(LoadSingleStepTests(SingleStepFilePath("singlestep-6809", "10_8e.json.gz").c_str(), tests, error))
        << error;
    ASSERT_EQ(tests.size(), 100u);
    EXPECT_EQ(tests.back().name, "10 8E 0099");
}

TEST(SingleStepReader, ParsesJsonDetails) {
    // Escapes, odd white space, unknown members of any shape and an empty test list.
    const std::string text =
        " [ {\"skip\": [1, -2.5e+3, {\"k\": [true, false, null, \"\\u00e9\"]}],\t\"name\" : \"a\\\"b\\\\\\u0041\\ud83d\\ude00\",\r\n"
        "\"initial\": {\"pc\": 4294967295, \"ram\": []}, \"final\": {}, \"cycles\": [[1, null, \"w\"]]} ] ";
    std::vector<SingleStepTest> tests;
    std::string error;
    ASSERT_TRUE(ParseSingleStepTests(text.data(), text.size(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].name, "a\"b\\A\xF0\x9F\x98\x80");
    // The largest uint32 must be accepted; the malformed cases below refuse 4294967296, one more.
    EXPECT_EQ(Reg(tests[0].initial, "pc"), 0xFFFFFFFFu);
    // An empty state object is valid: neither registers nor "ram" are required.
    EXPECT_TRUE(tests[0].final.registers.empty());
    ASSERT_EQ(tests[0].cycles.size(), 1u);
    ExpectCycle(tests[0].cycles[0], 1, -1, 'w', "w");

    // The vector still holds the test from above, so this also shows that a successful parse drops
    // old contents.
    ASSERT_TRUE(ParseSingleStepTests("[]", 2, tests, error)) << error;
    EXPECT_TRUE(tests.empty());
}

TEST(SingleStepReader, RejectsMalformedText) {
    const std::string good = R"({"name":"t","initial":{"pc":1,"ram":[[1,2]]},"final":{"pc":2},"cycles":[[1,2,"read"]]})";
    // Several cases sit just past a limit: 4294967296 for a register, 256 for a RAM byte, and nine
    // pin letters where eight plus the terminator fill the array.
    const char* cases[] = {
        "",
        "{}",
        "[",
        "[{}]",
        "[] []",
        R"([{"name":"t","initial":{},"final":{},"cycles":[]},])",
        R"([{"name":"t","initial":{},"final":{}}])",
        R"([{"name":"t","name":"u","initial":{},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":1,"pc":2},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":-1},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":1.5},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":01},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":4294967296},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"pc":"1"},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"ram":[[1,256]]},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{"ram":[[1]]},"final":{},"cycles":[]}])",
        R"([{"name":"t","initial":{},"final":{},"cycles":[[1,2]]}])",
        R"([{"name":"t","initial":{},"final":{},"cycles":[[1,2,"dp-remx-l"]]}])",
        R"([{"name":"t","initial":{},"final":{},"cycles":[[1,nul,"read"]]}])",
        R"([{"name":"t","initial":{},"final":{},"cycles":[],"ports":[[1,2,"x"]]}])",
        R"([{"name":"t\q","initial":{},"final":{},"cycles":[]}])",
        R"([{"name":"\ud800","initial":{},"final":{},"cycles":[]}])",
        "[{\"name\":\"a\nb\",\"initial\":{},\"final\":{},\"cycles\":[]}]",
        R"([{"name":"t","initial":{},"final":{},"cycles":[],"x":01}])",
        R"([{"name":"t","initial":{},"final":{},"cycles":[],"x":[1 2]}])",
    };
    std::vector<SingleStepTest> tests;
    std::string error;
    // The template must parse on its own, otherwise the cut texts and the altered copy below would
    // be refused for the wrong reason.
    ASSERT_TRUE(ParseSingleStepTests(("[" + good + "]").c_str(), good.size() + 2, tests, error)) << error;
    for (const char* text : cases) {
        // A leftover entry and a cleared message make the checks below prove that this call
        // emptied the vector and wrote the error.
        tests.assign(1, SingleStepTest{});
        error.clear();
        EXPECT_FALSE(ParseSingleStepTests(text, std::strlen(text), tests, error)) << text;
        EXPECT_TRUE(tests.empty()) << text;
        EXPECT_NE(error.find("line 1, column "), std::string::npos) << text << " -> " << error;
    }

    // Deep nesting in a skipped member is refused instead of recursing without bound.
    const std::string deep = "[{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}]";
    EXPECT_FALSE(ParseSingleStepTests(deep.data(), deep.size(), tests, error));
    EXPECT_NE(error.find("nesting"), std::string::npos) << error;

    // Every cut of a valid file is refused.
    const std::string whole = "[" + good + "," + good + "]";
    // The rest of the valid text still follows position n in memory, so a parser that ignores the
    // length and reads on would accept it and fail here.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(ParseSingleStepTests(whole.data(), n, tests, error)) << n;

    // The error names the line and the test it is in.
    std::string bad = good;
    const size_t pc = bad.find("\"pc\":1");
    ASSERT_EQ(pc, 23u);
    bad[pc + 5] = 'x';
    const std::string second = "[" + good + ",\n" + bad + "]";
    EXPECT_FALSE(ParseSingleStepTests(second.data(), second.size(), tests, error));
    EXPECT_EQ(error, "line 2, column 29 (test 1): expected a non-negative integer");
}

TEST(SingleStepReader, RejectsBadFiles) {
    std::vector<SingleStepTest> tests;
    std::string error;

    // The gzip stream is intact and the JSON inside stops in the middle of a name, so the error
    // has to come from the parser, with the path added by the loader.
    const std::string truncated = WriteGzip("truncated", R"([{"name":"t","initial":{"pc":1},"final":{"pc)");
    tests.assign(1, SingleStepTest{});
    EXPECT_FALSE(LoadSingleStepTests(truncated.c_str(), tests, error));
    EXPECT_TRUE(tests.empty());
    EXPECT_NE(error.find(truncated), std::string::npos) << error;
    EXPECT_NE(error.find("unterminated string"), std::string::npos) << error;
    std::remove(truncated.c_str());

    // A cut gzip stream fails in the decompressor.
    const std::string valid = R"([{"name":"t","initial":{"pc":1},"final":{"pc":2},"cycles":[]}])";
    const std::string cut = WriteGzip("cut", valid);
    // Loading the whole file first proves that the later failure is due to the cut, and leaves one
    // test behind for the failed load to clear.
    ASSERT_TRUE(LoadSingleStepTests(cut.c_str(), tests, error)) << error;
    ASSERT_EQ(tests.size(), 1u);
    // Twenty bytes keep the ten-byte gzip header and lose the end of the compressed data.
    ASSERT_EQ(truncate(cut.c_str(), 20), 0);
    EXPECT_FALSE(LoadSingleStepTests(cut.c_str(), tests, error));
    EXPECT_TRUE(tests.empty());
    EXPECT_NE(error.find("gzip"), std::string::npos) << error;
    std::remove(cut.c_str());

    // This passes only while the data folder has no loadable file for opcode 93.
    const std::string missing = SingleStepPath("singlestep-6502", 0x93);
    EXPECT_FALSE(LoadSingleStepTests(missing.c_str(), tests, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace singlestep_reader_test
