// The generated PPD, read with libcups's own PPD reader, against what the
// model database answers when asked directly.
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model_settings.h"
#include "prtdep.h"

namespace {

// A database answer as 32-bit numbers, the given settings over the host's
// fixed selectors (4 = 1, 6 = 1, 7 = 7).
std::vector<int32_t> Ask(uint32_t key, std::vector<std::pair<int, int32_t>> settings) {
    std::vector<int32_t> params(96, 0);
    params[4] = 1;
    params[6] = 1;
    params[7] = 7;
    for (auto [n, v] : settings) params[static_cast<size_t>(n)] = v;
    AccessContext c{};
    c.paramCount = 96;
    c.params = params.data();
    uint32_t size = 0;
    if (HWR_AccessDrvDataBase(key, &c, 0, nullptr, &size) != DB_BUFFER_TOO_SMALL) return {};
    std::vector<int32_t> out(size / 4);
    if (HWR_AccessDrvDataBase(key, &c, size, out.data(), &size) != DB_OK) return {};
    return out;
}

// Values (and default flags) of a list answer.
std::vector<std::pair<int32_t, bool>> AskList(uint32_t key, std::vector<std::pair<int, int32_t>> settings) {
    const std::vector<int32_t> words = Ask(key, std::move(settings));
    std::vector<std::pair<int32_t, bool>> out;
    for (size_t i = 0; i + 5 <= words.size(); i += 5) out.push_back({words[i], words[i + 4] != 0});
    return out;
}

float Pt(int32_t mm100) { return static_cast<float>(mm100 * 72.0 / 2540.0); }

int32_t WholeMmUp(int32_t mm100) { return (mm100 + 99) / 100 * 100; }

class GeneratedPpd : public ::testing::Test {
protected:
    void SetUp() override {
        ppd_ = ppdOpenFile(VX_BUILD_PPD_FILE);
        ASSERT_NE(ppd_, nullptr) << ppdErrorString(ppdLastError(nullptr));
        ppdMarkDefaults(ppd_);
    }
    void TearDown() override {
        if (ppd_ != nullptr) ppdClose(ppd_);
    }
    // The PPD size of these dimensions whose name ends (or not) in ".Full".
    const ppd_size_t* Size(float width, float length, bool full) const {
        for (int i = 0; i < ppd_->num_sizes; ++i) {
            const ppd_size_t& s = ppd_->sizes[i];
            const bool isFull = std::strstr(s.name, ".Full") != nullptr;
            if (std::fabs(s.width - width) < 0.01f && std::fabs(s.length - length) < 0.01f && isFull == full) return &s;
        }
        return nullptr;
    }
    ppd_file_t* ppd_ = nullptr;
};

}  // namespace

TEST_F(GeneratedPpd, HoldsEveryPrintablePaperWithItsAreas) {
    const auto papers = AskList(4112, {});
    ASSERT_FALSE(papers.empty());
    int listed = 0;
    for (auto [code, isDefault] : papers) {
        (void)isDefault;
        if (code == 256) continue;
        ++listed;
        const std::vector<int32_t> size = Ask(4099, {{28, code}});
        ASSERT_EQ(size.size(), 2u) << code;
        // A paper with a standard name has its own size; any other, its size
        // in whole millimetres rounded up, so that the printing system's name
        // for it holds no fraction.
        const ppd_size_t* own = Size(Pt(size[0]), Pt(size[1]), false);
        const bool standard = own != nullptr && pwgMediaForPPD(own->name) != nullptr;
        const int32_t width = standard ? size[0] : WholeMmUp(size[0]), height = standard ? size[1] : WholeMmUp(size[1]);
        for (bool full : {false, true}) {
            const std::vector<int32_t> area = Ask(4097, {{28, code}, {52, full ? 5 : 0}});
            const std::vector<int32_t> margins = Ask(4098, {{28, code}, {52, full ? 5 : 0}});
            ASSERT_EQ(area.size(), 2u);
            ASSERT_EQ(margins.size(), 2u);
            const ppd_size_t* s = Size(Pt(width), Pt(height), full);
            ASSERT_NE(s, nullptr) << "paper " << code << (full ? " full area" : "");
            // The database's printable area, at its margins from the left and top edges.
            EXPECT_NEAR(s->left, Pt(margins[1]), 0.01) << s->name;
            EXPECT_NEAR(s->top, Pt(height - margins[0]), 0.01) << s->name;
            EXPECT_NEAR(s->right, Pt(margins[1] + area[0]), 0.01) << s->name;
            EXPECT_NEAR(s->bottom, Pt(height - margins[0] - area[1]), 0.01) << s->name;
        }
    }
    int named = 0;  // libcups lists the custom size as a size of its own
    for (int i = 0; i < ppd_->num_sizes; ++i) named += std::strcmp(ppd_->sizes[i].name, "Custom") != 0;
    EXPECT_EQ(named, 2 * listed);
    // The custom paper's limits.
    const std::vector<int32_t> maxSize = Ask(4101, {}), minSize = Ask(4102, {});
    ASSERT_EQ(maxSize.size(), 2u);
    ASSERT_EQ(minSize.size(), 2u);
    EXPECT_EQ(ppd_->variable_sizes, 1);
    EXPECT_NEAR(ppd_->custom_max[0], Pt(maxSize[0]), 0.01);
    EXPECT_NEAR(ppd_->custom_max[1], Pt(maxSize[1]), 0.01);
    EXPECT_NEAR(ppd_->custom_min[0], Pt(minSize[0]), 0.01);
    EXPECT_NEAR(ppd_->custom_min[1], Pt(minSize[1]), 0.01);
}

TEST_F(GeneratedPpd, OffersTheMediaListAndMarksItsDefault) {
    const auto media = AskList(4110, {{9, 0}});
    ASSERT_FALSE(media.empty());
    ppd_option_t* option = ppdFindOption(ppd_, "MediaType");
    ASSERT_NE(option, nullptr);
    ASSERT_EQ(option->num_choices, static_cast<int>(media.size()));
    for (size_t i = 0; i < media.size(); ++i) {
        const std::string code = option->choices[i].code;
        EXPECT_NE(code.find("/cupsMediaType " + std::to_string(media[i].first) + ">>"), std::string::npos) << code;
        if (media[i].second) {
            EXPECT_STREQ(option->defchoice, option->choices[i].choice);
        }
    }
}

TEST_F(GeneratedPpd, ConstrainsEveryQualityAMediaDoesNotList) {
    const auto media = AskList(4110, {{9, 0}});
    ppd_option_t* mediaOption = ppdFindOption(ppd_, "MediaType");
    ppd_option_t* quality = ppdFindOption(ppd_, "VXQuality");
    ASSERT_NE(mediaOption, nullptr);
    ASSERT_NE(quality, nullptr);
    int allowedPairs = 0;
    for (size_t m = 0; m < media.size(); ++m) {
        const auto listed = AskList(4118, {{9, 0}, {5, media[m].first}});
        ASSERT_FALSE(listed.empty());
        for (int q = 0; q < quality->num_choices; ++q) {
            // The default leaves the level to the filter, which takes one the media lists.
            if (std::strcmp(quality->choices[q].choice, "Auto") == 0) continue;
            const int level = std::atoi(quality->choices[q].choice);
            bool isListed = false;
            for (auto [v, d] : listed) isListed = isListed || v == level;
            ppdMarkDefaults(ppd_);
            ppdMarkOption(ppd_, "MediaType", mediaOption->choices[m].choice);
            ppdMarkOption(ppd_, "VXQuality", quality->choices[q].choice);
            EXPECT_EQ(ppdConflicts(ppd_) == 0, isListed) << "media " << media[m].first << " quality " << level;
            if (!isListed) continue;
            ++allowedPairs;
            // The quality's code sets the resolution the database gives the pair.
            const std::vector<int32_t> dpi = Ask(4104, {{9, 0}, {5, media[m].first}, {8, level}});
            ASSERT_EQ(dpi.size(), 2u);
            const std::string code = quality->choices[q].code;
            EXPECT_NE(code.find("/HWResolution[" + std::to_string(dpi[0]) + " " + std::to_string(dpi[1]) + "]"),
                      std::string::npos)
                << code;
            EXPECT_NE(code.find("/cupsInteger0 " + std::to_string(level) + "/"), std::string::npos) << code;
        }
    }
    EXPECT_EQ(allowedPairs, 21);  // the database's print modes
}

TEST_F(GeneratedPpd, NamesTheTableDirectoryOnlyInTheBuildTreeCopy) {
    ppd_attr_t* attr = ppdFindAttr(ppd_, "vxTableDirectory", nullptr);
    ASSERT_NE(attr, nullptr);
    EXPECT_STREQ(attr->value, VX_TABLE_DIR);
    ppd_file_t* installed = ppdOpenFile(VX_PPD_FILE);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(ppdFindAttr(installed, "vxTableDirectory", nullptr), nullptr);
    EXPECT_NE(ppdFindOption(installed, "VXAdjustBlack"), nullptr);
    ppdClose(installed);
}

TEST_F(GeneratedPpd, LeavesTheQualityToTheFilterAndOffersTheQualitiesOfThePrintingSystem) {
    EXPECT_STREQ(ppdFindMarkedChoice(ppd_, "VXQuality")->choice, "Auto");
    ppd_option_t* classes = ppdFindOption(ppd_, "cupsPrintQuality");
    ASSERT_NE(classes, nullptr);
    for (const char* c : {"Draft", "Normal", "High"}) EXPECT_NE(ppdFindChoice(classes, c), nullptr) << c;
    // Every resolution a quality prints is offered; one a media cannot print is constrained.
    ppd_option_t* resolution = ppdFindOption(ppd_, "Resolution");
    ASSERT_NE(resolution, nullptr);
    EXPECT_NE(ppdFindChoice(resolution, "300dpi"), nullptr);
    EXPECT_NE(ppdFindChoice(resolution, "600dpi"), nullptr);
    ppdMarkOption(ppd_, "Resolution", "300dpi");
    EXPECT_EQ(ppdConflicts(ppd_), 0);
    ppdMarkOption(ppd_, "MediaType", "Coated");
    EXPECT_NE(ppdConflicts(ppd_), 0);
}

TEST_F(GeneratedPpd, NamesTheDeviceAndMediaForPeople) {
    ppd_attr_t* id = ppdFindAttr(ppd_, "1284DeviceID", nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(id->value).rfind("MFG:VX;MDL:N5Q0;CMD:VXL;", 0), 0u) << id->value;
    ppd_option_t* media = ppdFindOption(ppd_, "MediaType");
    ASSERT_NE(media, nullptr);
    for (int i = 0; i < media->num_choices; ++i) {
        // Names are words, not numbers.
        EXPECT_EQ(std::strpbrk(media->choices[i].text, "0123456789"), nullptr) << media->choices[i].text;
    }
    // Size names hold nothing a self-describing media name cannot: no dot but the full-area suffix's.
    for (int i = 0; i < ppd_->num_sizes; ++i) {
        std::string name = ppd_->sizes[i].name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".Full") == 0) name.resize(name.size() - 5);
        EXPECT_EQ(name.find('.'), std::string::npos) << ppd_->sizes[i].name;
    }
}

// Draft, Normal and High on each media, from the database's quality lists:
// High is the media's best class, Normal its default, Draft its fastest; a
// resolution keeps to the qualities that print at it.
TEST(QualityMapping, FollowsEachMediasQualityList) {
    ppdgen::ModelSettings model;
    std::string error;
    ASSERT_TRUE(ppdgen::CollectModelSettings(model, error)) << error;
    using ppdgen::PrintQuality;
    const struct {
        int32_t media;
        PrintQuality wanted;
        int dpi;
        int32_t quality;
    } cases[] = {
        {1, PrintQuality::Draft, 0, 5},   {1, PrintQuality::Normal, 0, 4},   {1, PrintQuality::High, 0, 2},
        {1, PrintQuality::Draft, 600, 4}, {1, PrintQuality::Normal, 300, 5}, {271, PrintQuality::Draft, 0, 2},
        {271, PrintQuality::Normal, 0, 2}, {271, PrintQuality::High, 0, 1},  {271, PrintQuality::High, 300, 1},
        {263, PrintQuality::High, 0, 2},  {263, PrintQuality::Normal, 0, 3}, {273, PrintQuality::Draft, 0, 3},
        {999, PrintQuality::Normal, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model.QualityFor(c.media, 0, c.wanted, c.dpi), c.quality)
            << "media " << c.media << " print quality " << static_cast<int>(c.wanted) << " at " << c.dpi << " dpi";
}
