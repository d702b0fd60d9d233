// A list file whose entry names the list file itself: the job must not write
// its copy over the list (which would lose every other entry).
#include <gtest/gtest.h>

#include <string>

#include "calmod.h"
#include "calmod_test_support.h"

namespace {

namespace fs = calmod_test::fs;
using calmod_test::ReadText;
using calmod_test::WriteText;

TEST(CalmodListName, AnEntryNamingTheListFileIsNotTrusted) {
    const calmod_test::CalibrationDirs dirs;
    const fs::path& root = dirs.root.path();
    const std::string input = ReadText(dirs.source / "pqt_1160.tbl");

    for (const char* listed : {"ABCDE007.ini", "abcde007.INI"}) {
        SCOPED_TRACE(listed);
        // The job's key is listed with the list file's own name; another key
        // has a good copy.
        WriteText(root / "work" / "pqt_1162.tbl", input);
        const std::string list = std::string("7,5,1,2,pqt_1162.tbl\r\n7,0,1,4294967295,") + listed + "\r\n";
        WriteText(root / "work" / "ABCDE007.ini", list);

        const calmod_test::CallResult result = dirs.Call(0);
        ASSERT_EQ(result.code, CAL_OK);
        const std::string& out = result.outName;
        EXPECT_NE(out, "pqt_1160.tbl");
        EXPECT_NE(out, "ABCDE007.ini");
        // The list is still a list: it names the new copy, and the copy exists.
        const std::string after = ReadText(root / "work" / "ABCDE007.ini");
        EXPECT_NE(after.find(out), std::string::npos) << after;
        EXPECT_EQ(after.find("VXTB"), std::string::npos) << "the list file was overwritten by a table copy";
        EXPECT_EQ(ReadText(root / "work" / out).size(), input.size());
        for (const auto& entry : fs::directory_iterator(root / "work")) fs::remove(entry.path());
    }
}

}  // namespace
