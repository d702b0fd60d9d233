// PDFs and the project's test chart through the printing system's own filter
// chain (cupsfilter with the PPD, no scheduler): its rasterizers make the
// raster, rastertovx makes the stream. The stream must decode, and its pages
// must be the raster the chain produced, read back with libcups, after the
// host's halftoning.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_harness.h"
#include "image.h"
#include "ppd_names.h"
#include "prtdep.h"
#include "test_chart.h"

using namespace filter_test;

namespace {

constexpr char kCupsfilter[] = "/usr/sbin/cupsfilter";
constexpr char kSystemServerBin[] = "/usr/lib/cups";

// Two probes stand for the whole chain: cupsfilter itself and gstoraster. The other programs
// linked by SetUp are not asked for here, so a missing one shows up as a failed run and not as a
// skip.
bool ChainAvailable() {
    return ::access(kCupsfilter, X_OK) == 0 &&
           ::access((std::string(kSystemServerBin) + "/filter/gstoraster").c_str(), X_OK) == 0;
}

// Asks in two steps. The first call passes no buffer and must answer DB_BUFFER_TOO_SMALL with the
// size in bytes; the second fills a buffer of that size. Each pair in settings is an index below
// 96 and a value, written over the defaults at 4, 6 and 7. Any other answer gives an empty list.
std::vector<int32_t> AskList(uint32_t key, std::vector<std::pair<int, int32_t>> settings) {
    std::vector<int32_t> params(96, 0);
    params[4] = 1;
    params[6] = 1;
    params[7] = 7;
    for (auto [n, v] : settings) params[static_cast<size_t>(n)] = v;
    AccessContext c{};
    c.paramCount = 96;
    c.params = params.data();
    uint32_t size = 0;
    std::vector<int32_t> out;
    if (HWR_AccessDrvDataBase(key, &c, 0, nullptr, &size) != DB_BUFFER_TOO_SMALL) return out;
    std::vector<int32_t> words(size / 4);
    if (HWR_AccessDrvDataBase(key, &c, size, words.data(), &size) != DB_OK) return out;
    // The answer is read as records of five words, of which the first is kept: 10 words give the
    // values at 0 and 5. A tail shorter than five words is dropped.
    for (size_t i = 0; i + 5 <= words.size(); i += 5) out.push_back(words[i]);
    return out;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The options go to cupsfilter as they stand, one -o for each.
struct ChainCase {
    std::string name;
    std::string input;  // "pdf" (A4), "pdf-a5", "pdf-a5-2" (two pages), "chart" (the test chart, PNG)
    std::vector<std::string> options;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChainCase.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

std::string MediaKeyword(int32_t code) { return ppdgen::MediaPpdName(code).keyword; }

// Every media with every quality it lists, on A5 in colour; then the other
// settings on a few of them.
std::vector<ChainCase> Cases() {
    // This runs when GoogleTest registers the tests, before any SetUp. If AskList gives nothing,
    // the loops add no case and the fixed cases below still run.
    std::vector<ChainCase> out;
    for (int32_t media : AskList(4110, {{9, 0}}))
        for (int32_t quality : AskList(4118, {{9, 0}, {5, media}}))
            out.push_back({"media" + std::to_string(media) + "_quality" + std::to_string(quality), "pdf-a5",
                           {"PageSize=A5", "MediaType=" + MediaKeyword(media), "VXQuality=" + std::to_string(quality)}});
    out.push_back({"monochrome_draft", "pdf", {"ColorModel=Gray", "VXQuality=2"}});
    out.push_back({"full_page_area", "pdf", {"PageSize=A4.Full"}});
    out.push_back({"envelope", "pdf", {"PageSize=Env10", "MediaType=Envelope", "VXQuality=3"}});
    out.push_back({"custom_size", "pdf", {"PageSize=Custom.120x180mm", "VXQuality=2"}});
    out.push_back({"two_pages", "pdf-a5-2", {"PageSize=A5", "VXQuality=2"}});
    out.push_back({"test_chart", "chart", {}});
    out.push_back({"test_chart_calibrated", "chart", {"VXAdjustCyan=Minus3", "VXAdjustBlack=Plus3"}});
    out.push_back({"test_chart_uncalibrated", "chart", {"VXCalibration=Off", "ColorModel=Gray"}});
    return out;
}

// Gives each case its own server directory, configuration and PPD in a temporary directory, so
// that cupsfilter runs this build's rastertovx without anything being installed in the system.
class CupsChain : public ::testing::TestWithParam<ChainCase> {
protected:
    void SetUp() override {
        if (!ChainAvailable()) GTEST_SKIP() << "cupsfilter or the printing system's rasterizer is not installed";
        ASSERT_FALSE(dir_.Path().empty());
        // The printing system's own programs, and this build's filter among them.
        const std::string bin = dir_.File("serverbin");
        ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((bin + "/filter").c_str(), 0755), 0);
        // A symlink can be made to a target that does not exist, so a program the system lacks
        // leaves a dangling link and does not stop the set-up.
        for (const char* sub : {"backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"})
            ::symlink((std::string(kSystemServerBin) + "/" + sub).c_str(), (bin + "/" + sub).c_str());
        for (const char* f : {"pdftopdf", "gstoraster", "imagetoraster", "imagetopdf", "pdftoraster", "gziptoany"})
            ::symlink((std::string(kSystemServerBin) + "/filter/" + f).c_str(), (bin + "/filter/" + f).c_str());
        ASSERT_TRUE(InstallProgram(RASTERTOVX, bin + "/filter/rastertovx"));
        config_ = dir_.File("cups-files.conf");
        std::FILE* f = std::fopen(config_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // cupsfilter gets this file through -c. ServerBin makes it look for filters in the
        // directory built above; the file must be closed before the first run so that its text is
        // on disk.
        std::fprintf(f, "ServerBin %s\nCacheDir %s\nTempDir %s\n", bin.c_str(), dir_.Path().c_str(), dir_.Path().c_str());
        std::fclose(f);
        ppd_ = dir_.File("test.ppd");
        // The test hands the same work directory to CapturePlanes, so the filter in the chain and
        // the one run in the test's process share it.
        WriteTestPpd(ppd_, dir_.File("work"));
    }

    // Sizes are in points: A4 is 210 mm wide, and 210 / 25.4 * 72 = 595.28. Any kind other than
    // "chart" and "pdf" gives A5, with two pages for "pdf-a5-2" alone.
    std::string Input(const std::string& kind) {
        if (kind == "chart") {
            const std::string path = dir_.File("chart.png");
            std::string error;
            EXPECT_TRUE(vxhost::WritePng(path, vxhost::DrawTestChart(), error)) << error;
            return path;
        }
        const std::string path = dir_.File("page.pdf");
        if (kind == "pdf")
            WritePdf(path, 595.28, 841.89, 1);
        else
            WritePdf(path, 419.53, 595.28, kind == "pdf-a5-2" ? 2 : 1);
        return path;
    }

    // The target holds the arguments that choose where the chain ends. The input file must come
    // last, after the options; the result goes to standard output, which RunProgram sends to the
    // output file.
    RunResult Cupsfilter(const std::string& input, const std::vector<std::string>& options,
                         const std::vector<std::string>& target, const std::string& output) {
        std::vector<std::string> argv = {kCupsfilter, "-c", config_, "-p", ppd_};
        argv.insert(argv.end(), target.begin(), target.end());
        for (const std::string& o : options) {
            argv.push_back("-o");
            argv.push_back(o);
        }
        argv.push_back(input);
        return RunProgram(argv, "", output);
    }

    TempDir dir_;
    std::string config_, ppd_;
};

}  // namespace

TEST_P(CupsChain, StreamIsTheChainsRasterHalftoned) {
    const ChainCase& c = GetParam();
    const std::string input = Input(c.input);
    const std::string raster = dir_.File("chain.ras"), stream = dir_.File("chain.prn");
    // The raster the chain hands the driver filter, and the stream the driver makes of it.
    const RunResult r = Cupsfilter(input, c.options, {"-m", "application/vnd.cups-raster"}, raster);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // With -e cupsfilter also runs the filters named in the PPD, which brings rastertovx in; the
    // first run stops at the raster that filter would read.
    const RunResult s = Cupsfilter(input, c.options, {"-e", "-m", "printer/vx"}, stream);
    ASSERT_EQ(s.exitCode, 0) << s.errors;
    EXPECT_TRUE(LinesWith(s.errors, "ERROR:").empty()) << s.errors;
    const int pages = c.input == "pdf-a5-2" ? 2 : 1;
    EXPECT_EQ(LinesWith(s.errors, "PAGE: ").size(), static_cast<size_t>(pages)) << s.errors;

    std::vector<vxhost::PageCapture> capture;
    std::string error;
    ASSERT_TRUE(CapturePlanes(raster, dir_.File("work"), capture, error)) << error;
    ASSERT_EQ(capture.size(), static_cast<size_t>(pages));
    EXPECT_TRUE(StreamMatches(ReadBytes(stream), capture));

    // The settings reached the filter.
    const auto info = LinesWith(s.errors, "INFO: Printing ");
    ASSERT_EQ(info.size(), 1u) << s.errors;
    // An entry is checked just for the cases that hold its option. The text for VXAdjustCyan also
    // expects K+3, because the case using it sets VXAdjustBlack=Plus3 too; change the two
    // together.
    const std::pair<std::string, std::string> said[] = {{"ColorModel=Gray", "monochrome"},
                                                        {"PageSize=A4.Full", "full page area"},
                                                        {"PageSize=Custom.120x180mm", "custom 120.00x180.00"},
                                                        {"VXCalibration=Off", "no calibration"},
                                                        {"VXAdjustCyan=Minus3", "C-3 M+0 Y+0 K+3"}};
    for (const std::string& o : c.options) {
        for (const auto& [option, text] : said) {
            if (o == option) {
                EXPECT_NE(info[0].find(text), std::string::npos) << info[0];
            }
        }
        // "VXQuality=" is 10 characters long, so "VXQuality=3" looks for "quality 3" in the
        // message.
        if (o.rfind("VXQuality=", 0) == 0) {
            EXPECT_NE(info[0].find("quality " + o.substr(10)), std::string::npos) << info[0];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CupsChain, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return i.param.name; });
