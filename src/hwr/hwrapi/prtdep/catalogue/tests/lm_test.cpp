// LM keys through HWR_AccessLMDataBase: strings 0 model name, 1 status class,
// 2 ink field, 4 current operation; parameters 0, 2, 5, 6, 7, 10, 11, 12.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"

namespace {

using namespace conformance;

// Strings 0-4 as given.
Settings S(std::vector<std::string> s, std::vector<std::pair<uint32_t, int32_t>> p = {}) {
    // The arguments are swapped on the way in: Settings takes the parameters first and the strings
    // second.
    return Settings{std::move(p), std::move(s)};
}
// Sets string 1 and pads the list to five, so that indexes 0 to 4 can be read and a lookup does
// not fail for lack of a string.
Settings Class(const std::string& c, std::vector<std::pair<uint32_t, int32_t>> p = {}) {
    return S({"", c, "", "", ""}, std::move(p));
}
// Same padding, with the operation as string 4 and the status class left empty.
Settings Op(const std::string& op, std::vector<std::pair<uint32_t, int32_t>> p = {}) {
    return S({"", "", "", "", op}, std::move(p));
}
// Sets strings 2 and 4 together with parameter 2, the three inputs that the rows of key 8223 vary.
Settings Ink(const std::string& ink, const std::string& op, int32_t p2) {
    return S({"", "", ink, "", op}, {{2, p2}});
}
Settings P(std::vector<std::pair<uint32_t, int32_t>> p) { return Settings{std::move(p)}; }

// The expected width follows the values: 200 does not fit a signed byte and needs U8, while 103
// and 100 fit I8, and 16711680 needs I32.
TEST(CatalogueLm, ConstantKeys) {
    CheckAll(Entry::LM, {
        {8196, {}, I16({28805})}, {8199, {}, I32({983295, 16711680, 65535, -1, -1})},
        {8202, {}, I8({1})}, {8209, {}, I8({1})}, {8225, {}, I8({1})}, {8239, {}, I8({1})}, {8248, {}, I8({1})},
        {8203, {}, I16({5011})}, {8208, {}, I16({1, 256, 256})},
        {8212, {}, I8({0})}, {8214, {}, I8({0})}, {8215, {}, I8({0})}, {8220, {}, I8({0})}, {8221, {}, I8({0})},
        {8216, {}, I8({103})}, {8217, {}, U8({200})}, {8218, {}, Text("kvssb38.dll")}, {8219, {}, I8({100})},
        {8222, {}, I16({5026, 5458, 0, 0})}, {8226, {}, I8({8})}, {8235, {}, Text("kvspm38.dll")},
        {8238, {}, I8({2})}, {8243, {}, I16({5032, 5540, 0, 5544, 2, 0, 11})}, {8253, {}, I8({2})},
    });
}

// String matches are exact in case and length. "CL" gives 0 for key 8193 but "cl" falls through to
// another record, and "N5Q0" matches key 8201 while "N5Q0" with a trailing space does not. Key
// 8194 needs three things at once, class CL, parameter 5 at 2 and a listed parameter 6; the rows
// break one at a time and expect a single 0.
TEST(CatalogueLm, StatusClassAndOperation) {
    // Expected for class NO with no operation and with three of the named operations; ChangeHead
    // is the exception and gives 0.
    const Expect noJob = I16({1, 5030, 5313, 0, 10101});
    CheckAll(Entry::LM, {
        {8193, Class("CL"), I8({0})},
        {8193, S({"", "NO", "", "", ""}), noJob},
        {8193, S({"", "NO", "", "", "Cleaning"}), noJob},
        {8193, S({"", "NO", "", "", "RollerCleaning"}), noJob},
        {8193, S({"", "NO", "", "", "TestPrint"}), noJob},
        {8193, S({"", "NO", "", "", "ChangeHead"}), I8({0})},
        {8193, Class("cl"), I16({1, 5028, 5317, 5313, 10101})},
        {8194, Class("CL", {{5, 2}, {6, 5377}}), I8({2, 1, 3})},
        {8194, Class("CL", {{5, 2}, {6, 5392}}), I8({2, 23, 3})},
        {8194, Class("CL", {{5, 2}, {6, 1}}), I8({0})},
        {8194, Class("CL", {{5, 3}, {6, 5377}}), I8({0})},
        {8194, Class("NO", {{5, 2}, {6, 5377}}), I8({0})},
        {8201, S({"VX N5Q0"}), I8({1})},
        {8201, S({"N5Q0"}), I8({1})},
        {8201, S({"N5Q0 "}), I8({0})},
        {8201, S({"n5q0"}), I8({0})},
        {8204, Class("CL"), I16({5017, 5408, 5409, 0, 0, 5425, 0, 0, 2, 0, 0, 1, 23})},
        {8204, Class("NO"), NotFound()},
        {8205, P({{7, 1}}), I16({5443})},
        {8205, P({{7, 23}}), I16({5451})},
        {8205, P({{7, 2}}), NotFound()},
        {8207, Class("CL"), I8({1})},
        {8207, Class("NO"), I8({23})},
        {8207, Class("UK"), I8({22})},
        {8207, Class("DS"), I8({21})},
        {8237, Op("ChangeHead"), I8({1})},
        {8237, Op("ChangeTank"), I8({1})},
        {8237, Op("Cleaning"), I8({1})},
        {8237, Op("RollerCleaning"), I8({1})},
        {8237, Op("TestPrint"), I8({1})},
        {8237, Op(""), I8({0})},
        {8246, P({{10, 81}}), I8({2})},
        {8246, P({{10, 80}}), I8({1})},
        {8249, P({{12, 0x101}}), I8({1})},
        {8249, P({{12, 0x102}}), I8({0})},
    });
    // Key 8193 reads string 1: a context of one string cannot answer it.
    AccessContext one{};
    // String 0 holds a value that key 8193 would accept as string 1. The lookup must still stop
    // with DB_NO_STRING because the count ends before index 1, and must not fall through to the
    // default record.
    const char* s0 = "CL";
    one.stringCount = 1;
    one.strings = &s0;
    uint32_t size = 0;
    EXPECT_EQ(HWR_AccessLMDataBase(8193, &one, 0, nullptr, &size), DB_NO_STRING);
}

// The rows set extra bits to show which part of a word counts. For 8210, 0x131 and 49 (0x31) both
// give 1, so the upper byte is ignored, whereas 8211 accepts 0x0B31 and refuses 0x0A31. For 8240,
// parameter 0 at 0x20000 counts as zero because its low 16 bits are clear, and 0x30034 in
// parameter 2 matches like 52 (0x34).
TEST(CatalogueLm, MaskedStatusWords) {
    const Expect narrow = I16({1, 5027, 5513, 25120, 2});
    const Expect wide = I16({1, 5027, 5512, 25121, 2});
    std::vector<Case> cases = {
        {8210, P({{2, 0x131}}), I8({1})},
        {8210, P({{2, 0x130}}), I8({0})},
        {8210, P({{2, 49}}), I8({1})},
        {8211, P({{2, 0x0B31}}), I8({1})},
        {8211, P({{2, 0x0A31}}), I8({0})},
        {8240, P({{0, 0x10005}, {2, 0x30034}}), I8({120})},
        {8240, P({{0, 0x00005}, {2, 52}}), I8({120})},
        {8240, P({{0, 0x20000}, {2, 52}}), I8({0})},
        {8240, P({{0, 0}, {2, 53}}), I8({0})},
        {8241, P({{2, 0x0B00}}), I16({5031, 5520, 5521, 2, 10001, 2, 25100, 25120, 5522, 5523, 25101, 25102, 5524,
                                    5525})},
        {8241, P({{2, 0x0C00}}), NotFound()},
        {8223, Ink("GAL,N", "", 0x0312), narrow},
        {8223, Ink("GAL,N", "", 0x0200), I8({0})},
        {8223, Ink("GAL,N", "Cleaning", 0x0300), I8({0})},
        {8223, Ink("GAL,W", "", 0x0A00), wide},
        {8223, Ink("GAL,W", "", 0x0300), I8({0})},
        {8223, Ink("GAL,W", "TestPrint", 0x0300), wide},
        {8223, Ink("GAL,X", "", 0x0300), I8({0})},
        {8245, P({{11, 0x40}}), I16({5033, 5571, 0, 0, 0, 0, 0})},
        {8245, P({{11, 1}}), I16({5033, 5570, 0, 0, 0, 0, 0})},
        {8245, P({{11, 16}}), I16({5033, 5572, 0, 0, 0, 0, 0})},
        {8245, P({{11, 17}}), I16({5033, 5573, 0, 0, 0, 0, 0})},
        {8245, P({{11, 2}}), I8({0})},
        {8244, P({{2, 52}, {11, 2}}), I8({0})},
        {8244, P({{2, 53}, {11, 0}}), I8({0})},
    };
    // The two lists share no code. With an empty operation, 0x0300 gives the narrow record for
    // "GAL,N" but 0 for "GAL,W"; the operation TestPrint turns that 0 into the wide record.
    for (int32_t code : {0x0300, 0x0400, 0x0800, 0x0B00, 0x0F00}) cases.push_back({8223, Ink("GAL,N", "", code), narrow});
    for (int32_t code : {0x0000, 0x0100, 0x0200, 0x0500, 0x0600, 0x0700, 0x0900, 0x0A00, 0x0C00, 0x0D00})
        cases.push_back({8223, Ink("GAL,W", "", code), wide});
    CheckAll(Entry::LM, cases);
}

// Builds the expected table instead of listing it: a header of six words, then eleven rows of six,
// so 6 + 11 * 6 = 72. The four heads differ only in the number h.s and in the base h.m.
TEST(CatalogueLm, HeadTablesOfKey8244) {
    struct Head {
        int32_t p11, s, m;
    } heads[] = {{0, 5552, 25170}, {1, 5551, 25140}, {16, 5553, 25200}, {17, 5554, 25230}};
    for (const Head& h : heads) {
        std::vector<int64_t> want{5541, 5550, 5542, h.s, 5543, 5555};
        for (int32_t g = 0; g <= 10; ++g) {
            // Rows 0 to 2 use the first pair of the header, 3 to 7 the second, which holds the
            // head's own number, and 8 to 10 the third.
            if (g <= 2) want.insert(want.end(), {5541, 5550, 2, 25100});
            else if (g <= 7) want.insert(want.end(), {5542, h.s, 2, 25101});
            else want.insert(want.end(), {5543, 5555, 2, 25103});
            // The fifth word counts up from the head's base: head 17 runs from 25230 to 25240.
            want.push_back(h.m + g);
            // The first and last rows carry 1500, the nine between them 500.
            want.push_back(g == 0 || g == 10 ? 1500 : 500);
        }
        ASSERT_EQ(want.size(), 72u);
        // Both parameters carry bits the lookup has to ignore. 0x1234 ends in 0x34, which is 52,
        // and 17 | 0xC0 is 0xD1, which must still select head 17.
        Check(Entry::LM, {8244, P({{2, 0x1234}, {11, h.p11 | 0xC0}}), I16(want)});
    }
}

}  // namespace
