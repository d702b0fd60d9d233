/*
 * Checks how the filter finds its directories: a value read from a PPD written for the test, and a
 * work directory that must be absolute, real and closed to other users.
 */
#include "table_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "raster_fixture.h"

using rastertovx::EnsurePrivateDirectory;
using rastertovx::ReadPpdAttribute;

TEST(PpdAttribute, ReadsTheQuotedValueOfAMainKeyword) {
    const std::string ppd = rastertovx_test::TempPath("attr.ppd");
    // The temporary stream closes at the end of the statement, so the reads below see the whole
    // text. The longer keyword comes first, so matching by prefix alone would answer "/wrong".
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*vxTableDirectoryX: \"/wrong\"\n*vxTableDirectory: \"/opt/vx tables\"\n"
                          "*vxBroken: \"no end\n";
    EXPECT_EQ(ReadPpdAttribute(ppd, "vxTableDirectory"), "/opt/vx tables");
    EXPECT_EQ(ReadPpdAttribute(ppd, "vxWorkDirectory"), "");
    // An unterminated quote reads as empty, the same answer as an absent keyword or a file that
    // cannot be opened.
    EXPECT_EQ(ReadPpdAttribute(ppd, "vxBroken"), "");
    EXPECT_EQ(ReadPpdAttribute(ppd + ".missing", "vxTableDirectory"), "");
    // The PPD's value wins over the second argument.
    EXPECT_EQ(rastertovx::TableDirectory(ppd.c_str(), "../x"), "/opt/vx tables");
    std::remove(ppd.c_str());
}

TEST(WorkDirectory, IsCreatedPrivateAndRefusedWhenOthersControlIt) {
    const std::string base = rastertovx_test::TempPath("work");
    std::string error;
    ASSERT_TRUE(EnsurePrivateDirectory(base + "/a/b", error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat((base + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(EnsurePrivateDirectory(base + "/a/b", error)) << error;  // it exists already
    // Writable by others: another user could swap the calibrated copies.
    ASSERT_EQ(::chmod((base + "/a/b").c_str(), 0777), 0);
    // The test's user still owns the directory, so its mode alone causes the refusal.
    EXPECT_FALSE(EnsurePrivateDirectory(base + "/a/b", error));
    // A link in its place, and a file.
    ASSERT_EQ(::symlink((base + "/a").c_str(), (base + "/link").c_str()), 0);
    // The link's target is a real directory, so a check that followed links would find one here.
    EXPECT_FALSE(EnsurePrivateDirectory(base + "/link", error));
    std::ofstream(base + "/file") << "x";
    EXPECT_FALSE(EnsurePrivateDirectory(base + "/file", error));
    EXPECT_FALSE(EnsurePrivateDirectory("relative/dir", error));
    ::unlink((base + "/file").c_str());
    ::unlink((base + "/link").c_str());
    ::rmdir((base + "/a/b").c_str());
    ::rmdir((base + "/a").c_str());
    ::rmdir(base.c_str());
}
