// A list file whose entry names the list file itself: the job must not write
// its copy over the list (which would lose every other entry).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calmod.h"
#include "table_writer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

TEST(CalmodListName, AnEntryNamingTheListFileIsNotTrusted) {
    std::string pattern = (fs::temp_directory_path() / "calmod_list_name_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "tables");
    fs::create_directories(root / "work");
    tblwrite::TableSpec spec;
    spec.ident = "PQT1160 V1.00";
    const int32_t ids[] = {1207};
    spec.chunks.push_back({tblwrite::kDbSlot, 1000, tblwrite::DbChunk(0, ids), {}, {}});
    std::vector<tblwrite::Curve> curves;
    for (int p = 0; p < 4; ++p) curves.push_back(tblwrite::SampleCurve(1207, p));
    spec.chunks.push_back({tblwrite::kHtSlot, 1207, tblwrite::PlainHtChunk(curves), {}, {}});
    ASSERT_TRUE(tblwrite::WriteTableFile((root / "tables" / "pqt_1160.tbl").string(), spec));
    const std::string s = (root / "tables").string(), w = (root / "work").string();
    const std::u16string source(s.begin(), s.end()), work(w.begin(), w.end());

    for (const char* listed : {"ABCDE007.ini", "abcde007.INI"}) {
        SCOPED_TRACE(listed);
        // The job's key is listed with the list file's own name; another key
        // has a good copy.
        WriteAll(root / "work" / "pqt_1162.tbl", ReadAll(root / "tables" / "pqt_1160.tbl"));
        const std::string list = std::string("7,5,1,2,pqt_1162.tbl\r\n7,0,1,4294967295,") + listed + "\r\n";
        WriteAll(root / "work" / "ABCDE007.ini", list);

        const CalibrationKey key{7, 1, 0, 1, -1};
        const int16_t adjustments[8] = {3, 0, 0, 0, 0, 0, 0, 0};
        TableNames names{};
        std::memcpy(names.inName, "pqt_1160.tbl", 12);
        std::memcpy(names.listStem, "ABCDE", 5);
        ASSERT_EQ(VXCalibration(&key, &names, adjustments, source.c_str(), work.c_str()), CAL_OK);
        const std::string out = names.outName;
        EXPECT_NE(out, "pqt_1160.tbl");
        EXPECT_NE(out, "ABCDE007.ini");
        // The list is still a list: it names the new copy, and the copy exists.
        const std::string after = ReadAll(root / "work" / "ABCDE007.ini");
        EXPECT_NE(after.find(out), std::string::npos) << after;
        EXPECT_EQ(after.find("VXTB"), std::string::npos) << "the list file was overwritten by a table copy";
        EXPECT_EQ(ReadAll(root / "work" / out).size(), ReadAll(root / "tables" / "pqt_1160.tbl").size());
        for (const auto& entry : fs::directory_iterator(root / "work")) fs::remove(entry.path());
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
