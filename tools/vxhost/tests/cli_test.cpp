// The vxhost command as a user meets it: exit codes, messages, files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "table_writer.h"

namespace {

namespace fs = std::filesystem;

// The code stays -1 unless the process exited by itself.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// Gives each test a directory of its own and runs the real program through the shell. Arguments
// are not quoted on the way, so paths and options given to Vx must hold no spaces or characters
// the shell acts on.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run side by side apart; clearing first
        // removes what an earlier run with the same id left.
        dir_ = fs::temp_directory_path() / ("vxhost_cli_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    Outcome Vx(const std::string& args) const {
        // Both streams land in files inside the test's directory, and each call overwrites them. A
        // test that lists the directory has to allow for these two names.
        const std::string cmd = std::string(VXHOST_BINARY) + " " + args + " >" + P("stdout") + " 2>" + P("stderr");
        Outcome r;
        const int status = std::system(cmd.c_str());
        // std::system answers a wait status, not an exit code, so the code must be taken out of
        // it.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(P("stdout"));
        r.err = Slurp(P("stderr"));
        return r;
    }
    static std::string Slurp(const std::string& path) {
        // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
        // string, so a test that needs content must check for it.
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static void Spit(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the next command reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A small chart printed into `name`.
    std::string PrintSample(const std::string& name, const std::string& options = "") {
        // The ASSERT macros need a function returning void, so a failure here is recorded and the
        // test carries on with whatever the file holds.
        EXPECT_EQ(Vx("testchart --size 200x64 " + P("chart.png")).code, 0);
        const Outcome r = Vx("print " + P("chart.png") + " -p 90x120 -w " + P("work") + " " + options + " -o " + P(name));
        EXPECT_EQ(r.code, 0) << r.err;
        return Slurp(P(name));
    }
    fs::path dir_;
};

TEST_F(Cli, HelpVersionAndUsageErrors) {
    EXPECT_EQ(Vx("--version").code, 0);
    EXPECT_NE(Vx("--version").out.find("vxhost "), std::string::npos);
    for (const char* command : {"print", "decode", "query", "calibrate", "make-table", "testchart"}) {
        const Outcome r = Vx(std::string(command) + " --help");
        EXPECT_EQ(r.code, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed ahead of the usage line.
        EXPECT_EQ(r.out.rfind("Usage: vxhost ", 0), 0u) << command;
    }
    struct Case {
        const char* args;
        const char* message;
    };
    // None of the files named here is created. Each line has to fail on its arguments alone, with
    // code 2, whereas the tests below expect 1 when a file, medium or paper is refused.
    const Case usage[] = {
        {"", "Usage"},
        {"frobnicate", "unknown command"},
        {"print chart.png", "no output file"},
        {"print -o x.prn", "no picture"},
        {"print -q 9 -o x.prn a.png", "quality '9'"},
        {"calibrate -q 0", "quality '0'"},
        {"print --adjust C=1 -o x.prn a.png", "not allowed"},
        {"print --adjust Q=3 -o x.prn a.png", "names no plane"},
        {"print --bogus -o x.prn a.png", "unknown option"},
        {"decode", "expects one stream"},
        {"decode --depth 1,3,1,1 x.prn", "depths"},
        {"query drv", "expects ENTRY and KEY"},
        {"query disk 4162", "entry 'disk'"},
        {"query drv 4104 -p 200=1", "setting 200"},
        {"testchart --size 10x10 x.png", "size"},
    };
    for (const Case& c : usage) {
        const Outcome r = Vx(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(Cli, RefusesWhatTheDatabaseDoesNotListAndNamesTheChoices) {
    // Without the chart each print below would fail for want of a picture, not for the option
    // under test.
    ASSERT_EQ(Vx("testchart " + P("chart.png")).code, 0);
    struct Case {
        const char* options;
        const char* message;
    };
    const Case cases[] = {
        {"-m felt", "choose one of: plain (1), 271, 281, 277, 276, 279, 273, transparency (2), 263"},
        {"-m plain -q 1", "choose one of: 2, 4, 5"},
        {"-m 273 -q 2", "choose one of: 3"},
        {"-p A3", "not printable; choose one of: A5 (11), A4 (9), B5 (13), Letter (1), Legal (5)"},
        {"-p 50x50", "outside the sizes"},
    };
    for (const Case& c : cases) {
        const Outcome r = Vx("print " + P("chart.png") + " " + c.options + " -w " + P("work") + " -o " + P("x.prn"));
        EXPECT_EQ(r.code, 1) << c.options;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.options << ": " << r.err;
        EXPECT_FALSE(fs::exists(P("x.prn")));
    }
}

TEST_F(Cli, FailedPrintLeavesTheOldOutputAndNoTemporary) {
    Spit(P("out.prn"), "old");
    // The PNG signature is genuine and only what follows it is not, so looking at the first eight
    // bytes is not enough to refuse the file.
    Spit(P("bad.png"), "\x89PNG\r\n\x1a\nnot really");
    const Outcome r = Vx("print " + P("bad.png") + " -w " + P("work") + " -o " + P("out.prn"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad.png"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(P("out.prn")), "old");
    // The "std" prefix admits the two captured streams. The work directory is not admitted, so the
    // print has to fail before creating it, as well as leave no temporary file.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_TRUE(e.path().filename() == "out.prn" || e.path().filename() == "bad.png" ||
                    e.path().filename().string().rfind("std", 0) == 0)
            << e.path();
}

TEST_F(Cli, DecodeListsCommandsAndWritesAPreview) {
    // Printing in monochrome is what makes the listing's "plane C: 0 lines" certain.
    PrintSample("s.prn", "--mono");
    const Outcome r = Vx("decode " + P("s.prn") + " --png " + P("s.png"));
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* expected : {"00000000  reset (ESC @)", "job language: ControlMode=Common;SetTime=", "page format",
                                 "job header", "band data", "page end, form feed", "monochrome", "plane C: 0 lines"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
    const std::string png = Slurp(P("s.png"));
    // Stops here on an empty file, since substr(1, 3) throws when the string is shorter than its
    // start.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(Cli, MalformedStreamsReportTheByteOffset) {
    const std::string good = PrintSample("s.prn");
    // A band is ESC ( F, two length bytes with the low one first, then that many data bytes: five
    // bytes of header in all.
    const size_t band = good.find("\x1b(F");
    ASSERT_NE(band, std::string::npos);
    struct Case {
        std::string bytes;
        size_t offset;
    };
    std::string stray = good;
    stray.insert(band, 1, '\x00');
    std::string cut = good.substr(0, band + 9);
    std::string badEscape = good;
    badEscape[band + 1] = 'Z';
    // A zero byte before the band, a stream cut nine bytes into it (the header and four data
    // bytes), and a wrong letter after its ESC. All three must be reported at the place where the
    // band's command began, not where reading stopped.
    const Case cases[] = {{stray, band}, {cut, band}, {badEscape, band}};
    for (const Case& c : cases) {
        Spit(P("bad.prn"), c.bytes);
        const Outcome r = Vx("decode -q " + P("bad.prn"));
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("bad.prn: malformed stream at byte offset " + std::to_string(c.offset)), std::string::npos)
            << r.err;
    }
    // A run-length code that runs past its band's data: the decoder's fault, at a file offset inside the band.
    size_t len = 0, full = band;
    for (; full != std::string::npos; full = good.find("\x1b(F", full + 1)) {
        // The casts keep a byte of 0x80 or more from turning negative where char is signed. Bytes
        // 0x10 0x01 give 16 + 256 = 272.
        len = static_cast<size_t>(static_cast<uint8_t>(good[full + 3]) | static_cast<uint8_t>(good[full + 4]) << 8);
        // Bands with fewer than eight data bytes are passed over; if no other turns up, full ends
        // as npos and the assertion below stops the test.
        if (len >= 8) break;
    }
    ASSERT_NE(full, std::string::npos);
    std::string badCode = good;
    badCode[full + 5 + len - 1] = '\x05';  // the band's last line terminator becomes a literal
    Spit(P("bad.prn"), badCode);
    const Outcome r = Vx("decode -q " + P("bad.prn"));
    EXPECT_EQ(r.code, 1);
    const size_t at = r.err.find("byte offset ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 12 is the length of "byte offset "; stoul then reads digits up to the first other character.
    const size_t offset = std::stoul(r.err.substr(at + 12));
    // The exact byte is left open: any offset from the band's ESC to its last data byte will do,
    // 13 places for a band of eight data bytes.
    EXPECT_GE(offset, full);
    EXPECT_LT(offset, full + 5 + len);
}

TEST_F(Cli, QueryCalibrateAndMakeTable) {
    Outcome r = Vx("query drv 4162");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("result DB_OK (0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("size: 26 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"pqt_1160.tbl\""), std::string::npos) << r.out;
    r = Vx("query drv 4104 -p 5=1 -p 8=5");
    EXPECT_NE(r.out.find("value: 300 300"), std::string::npos) << r.out;
    r = Vx("query drv 4177");
    EXPECT_NE(r.out.find("DB_NO_KEY (3)"), std::string::npos) << r.out;
    r = Vx("query drv 4123");
    EXPECT_NE(r.out.find("1B 40"), std::string::npos) << r.out;

    // The calls from here on share one work directory, and each expected state depends on what the
    // earlier ones left there: no list at first, then the same request found, then a new entry for
    // other adjustments. They cannot be reordered.
    const std::string cal = "calibrate -a C=3,K=-3 -w " + P("work");
    r = Vx(cal);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("result: CAL_OK (0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("table file to use: pqt_1161.tbl"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("job state: CAL_STATE_NO_LIST"), std::string::npos) << r.out;
    EXPECT_NE(Vx(cal).out.find("job state: CAL_STATE_FOUND"), std::string::npos);
    EXPECT_NE(Vx("calibrate -a M=3 -w " + P("work")).out.find("CAL_STATE_NEW_ENTRY"), std::string::npos);
    // Takes away only the table the first request was given, so repeating that request must report
    // a rebuild instead of a find.
    fs::remove(P("work/pqt_1161.tbl"));
    EXPECT_NE(Vx(cal).out.find("CAL_STATE_REBUILD"), std::string::npos);
    r = Vx("calibrate -a Y=-8 -w " + P("work"));
    // With -8 on one plane the answer is the same table name that the query for 4162 gave above.
    EXPECT_NE(r.out.find("table file to use: pqt_1160.tbl"), std::string::npos) << r.out;

    r = Vx("make-table " + P("t.tbl"));
    EXPECT_EQ(r.code, 0) << r.err;
    // The file must match the table writer's sample byte for byte, so a change to either side
    // shows up here.
    const std::vector<uint8_t> want = tblwrite::BuildTable(tblwrite::SampleTableSpec());
    EXPECT_EQ(Slurp(P("t.tbl")), std::string(want.begin(), want.end()));
}

}  // namespace
