/*
 * Checks how a job's options text becomes a map of names to values, and how a whole command line
 * becomes a FilterArgs. A refusal must give both a false result and an error text.
 */
#include "filter_args.h"

#include <gtest/gtest.h>

using rastertovx::FilterArgs;
using rastertovx::ParseFilterArgs;
using rastertovx::ParseOptions;

TEST(FilterOptions, ParsesTheOptionsArgument) {
    const auto o = ParseOptions("  PageSize=A4 media-type='photo paper' title=\"a \\\"b\\\"\" noduplex collate "
                                "escaped=a\\ b empty= =x");
    EXPECT_EQ(o.at("PageSize"), "A4");
    EXPECT_EQ(o.at("media-type"), "photo paper");
    EXPECT_EQ(o.at("title"), "a \"b\"");
    // A bare word stands for true, and one that begins with "no" stands for false under the rest
    // of its name.
    EXPECT_EQ(o.at("duplex"), "false");
    EXPECT_EQ(o.at("collate"), "true");
    EXPECT_EQ(o.at("escaped"), "a b");
    EXPECT_EQ(o.at("empty"), "");
    // The last item, =x, has a value but no name, so it must leave no entry.
    EXPECT_EQ(o.count(""), 0u);
    EXPECT_TRUE(ParseOptions("").empty());
    EXPECT_TRUE(ParseOptions("   ").empty());
    // An unterminated quote takes the rest of the text.
    EXPECT_EQ(ParseOptions("a='open b=c").at("a"), "open b=c");
}

TEST(FilterArgs, TakesTheCommandLineThePrintingSystemGives) {
    FilterArgs args;
    std::string error;
    ASSERT_TRUE(ParseFilterArgs({"rastertovx", "12", "ann", "chart", "2", "VXQuality=4"}, args, error)) << error;
    EXPECT_EQ(args.jobId, "12");
    EXPECT_EQ(args.user, "ann");
    EXPECT_EQ(args.copies, 2);
    EXPECT_EQ(args.options.at("VXQuality"), "4");
    EXPECT_TRUE(args.file.empty());
    ASSERT_TRUE(ParseFilterArgs({"rastertovx", "1", "u", "t", "1", "", "/tmp/page.ras"}, args, error));
    EXPECT_EQ(args.file, "/tmp/page.ras");
}

TEST(FilterArgs, RefusesABadCommandLine) {
    // One, five and eight arguments, then copies given as zero, a word, a number with text after
    // it, nothing, and a number beyond 64 bits.
    const std::vector<std::vector<std::string>> bad = {
        {"rastertovx"},
        {"rastertovx", "1", "u", "t", "1"},
        {"rastertovx", "1", "u", "t", "1", "", "f", "extra"},
        {"rastertovx", "1", "u", "t", "0", ""},
        {"rastertovx", "1", "u", "t", "two", ""},
        {"rastertovx", "1", "u", "t", "3x", ""},
        {"rastertovx", "1", "u", "t", "", ""},
        {"rastertovx", "1", "u", "t", "99999999999999999999", ""},
    };
    for (const auto& argv : bad) {
        // Fresh in each pass, so an error text left by one case cannot satisfy the next.
        FilterArgs args;
        std::string error;
        EXPECT_FALSE(ParseFilterArgs(argv, args, error)) << argv.size();
        EXPECT_FALSE(error.empty());
    }
}
