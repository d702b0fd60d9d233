// The PPD writer on settings made here, for the cases the model's own
// database does not show: a quality listed in one colour mode only, a paper
// whose full page area is its normal one, and settings one PPD cannot say.
#include "ppd_writer.h"

#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <cstdio>

using namespace ppdgen;

namespace {

ModelSettings Settings() {
    ModelSettings s;
    Paper a4{9, 21000, 29700, {340, 300, 20320, 28900}, {340, 0, 20320, 29700}};
    Paper same{11, 14800, 21000, {500, 500, 13800, 20000}, {500, 500, 13800, 20000}};
    s.papers = {a4, same};
    Media plain;
    plain.code = 1;
    plain.isDefault = true;
    plain.qualities = {{{{2, 600, 600}, {5, 300, 300}}, {{2, 600, 600}, {5, 300, 300}}}};
    plain.defaultQuality = {2, 2};
    Media other;
    other.code = 271;
    other.qualities = {{{{3, 600, 600}}, {}}};  // quality 3 in colour only
    other.defaultQuality = {3, 0};
    s.media = {plain, other};
    s.qualities = {2, 3, 5};
    s.bitsPerPixel = {24, 8};
    return s;
}

// libcups reads a PPD from a file descriptor, so the text goes through a file.
ppd_file_t* Open(const std::string& text) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    ppd_file_t* ppd = ppdOpen(f);
    std::fclose(f);
    return ppd;
}

bool Conflicts(ppd_file_t* ppd, std::initializer_list<std::pair<const char*, const char*>> marks) {
    ppdMarkDefaults(ppd);
    for (auto [option, choice] : marks) ppdMarkOption(ppd, option, choice);
    return ppdConflicts(ppd) != 0;
}

}  // namespace

TEST(PpdWriter, ConstrainsByColourModeAndLeavesOutASameFullArea) {
    std::string text, error;
    ASSERT_TRUE(WritePpd(Settings(), {"9.9", ""}, text, error)) << error;
    ppd_file_t* ppd = Open(text);
    ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
    EXPECT_NE(ppdPageSize(ppd, "A4.Full"), nullptr);
    EXPECT_NE(ppdPageSize(ppd, "A5"), nullptr);
    EXPECT_EQ(ppdPageSize(ppd, "A5.Full"), nullptr);
    EXPECT_EQ(ppdFindAttr(ppd, "vxTableDirectory", nullptr), nullptr);
    EXPECT_FALSE(Conflicts(ppd, {{"MediaType", "Coated"}, {"VXQuality", "3"}, {"ColorModel", "RGB"}}));
    EXPECT_TRUE(Conflicts(ppd, {{"MediaType", "Coated"}, {"VXQuality", "3"}, {"ColorModel", "Gray"}}));
    EXPECT_TRUE(Conflicts(ppd, {{"MediaType", "Coated"}, {"VXQuality", "2"}}));
    EXPECT_FALSE(Conflicts(ppd, {{"MediaType", "Plain"}, {"VXQuality", "5"}, {"ColorModel", "Gray"}}));
    EXPECT_TRUE(Conflicts(ppd, {{"MediaType", "Plain"}, {"VXQuality", "3"}}));
    EXPECT_TRUE(Conflicts(ppd, {{"MediaType", "Coated"}, {"Resolution", "300dpi"}}));
    EXPECT_FALSE(Conflicts(ppd, {{"MediaType", "Plain"}, {"Resolution", "300dpi"}}));
    ppd_choice_t* q5 = ppdFindChoice(ppdFindOption(ppd, "VXQuality"), "5");
    ASSERT_NE(q5, nullptr);
    EXPECT_NE(std::string(q5->code).find("/HWResolution[300 300]"), std::string::npos) << q5->code;
    ppdClose(ppd);
}

TEST(PpdWriter, RefusesSettingsOnePpdCannotSay) {
    std::string text, error;
    ModelSettings s = Settings();
    s.media[1].qualities[0][0] = {2, 300, 300};  // quality 2 at 600 dpi on one media, 300 on another
    EXPECT_FALSE(WritePpd(s, {"1", ""}, text, error));
    EXPECT_NE(error.find("quality 2"), std::string::npos) << error;
    EXPECT_FALSE(WritePpd(Settings(), {"1", "/bad\"dir"}, text, error));
    s = Settings();
    s.bitsPerPixel = {24, 16};
    EXPECT_FALSE(WritePpd(s, {"1", ""}, text, error));
    s = Settings();
    s.device.model = "X;CMD:other";  // would end the device ID's field
    EXPECT_FALSE(WritePpd(s, {"1", ""}, text, error));
}
