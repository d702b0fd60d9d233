// LM keys: message numbers and flags of the status monitor, selected by the
// status words the host passes (string 0 model name, 1 status class, 2 ink
// field, 4 current operation) and by its status parameters.
#include <vector>

#include "catalogue_parts.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kModelName = 0;
constexpr uint16_t kStatusClass = 1;
constexpr uint16_t kInkField = 2;
constexpr uint16_t kOperation = 4;

// Ink-status code ranges (parameter 2, bits 8-15) of the two cartridge kinds.
constexpr std::initializer_list<int32_t> kNarrowInkCodes{0x0300, 0x0400, 0x0800, 0x0B00, 0x0F00};
// Together with the narrow list this covers codes 0x00 to 0x0F except 0x0E, and no code is in
// both. The values stay in bits 8-15 because they are compared under the mask 0xFF00 without a
// shift.
constexpr std::initializer_list<int32_t> kWideInkCodes{0x0000, 0x0100, 0x0200, 0x0500, 0x0600,
                                                       0x0700, 0x0900, 0x0A00, 0x0C00, 0x0D00};

// One of the four 72-value tables of key 8244: s and m depend on the head
// type (parameter 11, bits 0-5).
Rule HeadTable(int32_t s, int32_t m) {
    // Six leading values and eleven groups of six make the 72 entries.
    std::vector<int32_t> v{5541, 5550, 5542, s, 5543, 5555};
    for (int32_t g = 0; g <= 10; ++g) {
        // Groups 0-2 take the low texts, 3-7 the middle ones and 8-10 the high ones; s appears
        // only in the middle groups and the leading values.
        const bool low = g <= 2, high = g >= 8;
        const int32_t a = low ? 5541 : high ? 5543 : 5542;
        const int32_t b = low ? 5550 : high ? 5555 : s;
        const int32_t cc = low ? 25100 : high ? 25103 : 25101;
        const int32_t d = (g == 0 || g == 10) ? 1500 : 500;
        // With s = 5552 and m = 25170, group 0 appends 5541, 5550, 2, 25100, 25170, 1500 and group
        // 5 appends 5542, 5552, 2, 25101, 25175, 500. A table uses the numbers m to m + 10, so the
        // bases passed in must lie at least 11 apart to stay distinct.
        for (int32_t x : {a, b, 2, cc, m + g, d}) v.push_back(x);
    }
    return i16(v);
}

void DefineStatusKeys(Catalogue& c) {
    c.key(8193, strSw(kStatusClass,
                      {str("CL", i8({0})),
                       str("NO", strSw(kOperation, {strs({"", "Cleaning", "RollerCleaning", "TestPrint"},
                                                         i16({1, 5030, 5313, 0, 10101})),
                                                    otherwise(i8({0}))})),
                       otherwise(i16({1, 5028, 5317, 5313, 10101}))}));
    // Each level has its own otherwise, so the answer is {0} unless the class is CL, parameter 5
    // is 2 and parameter 6 is one of the two listed values.
    c.key(8194, strSw(kStatusClass, {str("CL", sw(5, {on(2, sw(6, {on(5377, i8({2, 1, 3})),
                                                                   on(5392, i8({2, 23, 3})),
                                                                   otherwise(i8({0}))})),
                                                      otherwise(i8({0}))})),
                                     otherwise(i8({0}))}));
    c.key(8201, strSw(kModelName, {strs({"VX N5Q0", "N5Q0"}, i8({1})), otherwise(i8({0}))}));
    // There is no otherwise here: for a class other than CL this rule holds no value, not even 0.
    c.key(8204, strSw(kStatusClass, {str("CL", i16({5017, 5408, 5409, 0, 0, 5425, 0, 0, 2, 0, 0, 1, 23}))}));
    c.key(8205, sw(7, {on(1, i16({5443})), on(23, i16({5451}))}));
    c.key(8207, strSw(kStatusClass, {str("CL", i8({1})), str("NO", i8({23})), str("UK", i8({22})),
                                     otherwise(i8({21}))}));
    c.key(8210, masked(2, 0xFF, {on(49, i8({1})), otherwise(i8({0}))}));
    // For parameter 2 = 0x0B31 the low byte is 49, so key 8210 answers 1, and the masked value is
    // 0x0B00, so this key answers 1 too.
    c.key(8211, masked(2, 0xFF00, {on(0x0B00, i8({1})), otherwise(i8({0}))}));

    const Rule narrow = i16({1, 5027, 5513, 25120, 2});
    const Rule wide = i16({1, 5027, 5512, 25121, 2});
    const Rule none = i8({0});
    // The cartridge kind must agree with its own code list: GAL,W with code 0x0300 gives none.
    // Only the wide kind also answers during TestPrint, and there the code is not looked at.
    c.key(8223, strSw(kInkField,
                      {str("GAL,N", strSw(kOperation, {str("", masked(2, 0xFF00, {on(kNarrowInkCodes, narrow),
                                                                                  otherwise(none)})),
                                                       otherwise(none)})),
                       str("GAL,W", strSw(kOperation, {str("", masked(2, 0xFF00, {on(kWideInkCodes, wide),
                                                                                  otherwise(none)})),
                                                       str("TestPrint", wide), otherwise(none)})),
                       otherwise(none)}));
    c.key(8237, strSw(kOperation, {strs({"ChangeHead", "ChangeTank", "Cleaning", "RollerCleaning", "TestPrint"},
                                        i8({1})),
                                   otherwise(i8({0}))}));
    // The whole low 16 bits must equal 52, so 0x0B34 gives 0 here although key 8244, which tests
    // the low byte alone, accepts it.
    c.key(8240, masked(0, 0xF0000, {on({0, 0x10000}, masked(2, 0xFFFF, {on(52, i8({120})), otherwise(i8({0}))})),
                                    otherwise(i8({0}))}));
    c.key(8241, masked(2, 0xFF00, {on(0x0B00, i16({5031, 5520, 5521, 2, 10001, 2, 25100, 25120, 5522, 5523, 25101,
                                                   25102, 5524, 5525}))}));
    // Only the low six bits of parameter 11 count: 65 selects the table for head type 1.
    c.key(8244, masked(2, 0xFF, {on(52, masked(11, 0x3F, {on(0, HeadTable(5552, 25170)),
                                                          on(1, HeadTable(5551, 25140)),
                                                          on(16, HeadTable(5553, 25200)),
                                                          on(17, HeadTable(5554, 25230)),
                                                          otherwise(i8({0}))})),
                                 otherwise(i8({0}))}));
    // The head types match those of key 8244; a type added to one key but not the other would get
    // {0} from the latter.
    c.key(8245, masked(11, 0x3F, {on(0, i16({5033, 5571, 0, 0, 0, 0, 0})), on(1, i16({5033, 5570, 0, 0, 0, 0, 0})),
                                  on(16, i16({5033, 5572, 0, 0, 0, 0, 0})), on(17, i16({5033, 5573, 0, 0, 0, 0, 0})),
                                  otherwise(i8({0}))}));
    c.key(8246, sw(10, {on(81, i8({2})), otherwise(i8({1}))}));
    c.key(8249, masked(12, 0xFF, {on(1, i8({1})), otherwise(i8({0}))}));
}

void DefineConstantKeys(Catalogue& c) {
    c.key(8196, i16({28805}));
    // 16711680 needs 32-bit elements.
    c.key(8199, i32({983295, 16711680, 65535, -1, -1}));
    for (uint16_t k : std::initializer_list<uint16_t>{8202, 8209, 8225, 8239, 8248}) c.key(k, i8({1}));
    c.key(8203, i16({5011}));
    c.key(8208, i16({1, 256, 256}));
    for (uint16_t k : std::initializer_list<uint16_t>{8212, 8214, 8215, 8220, 8221}) c.key(k, i8({0}));
    c.key(8216, i8({103}));
    // 200 exceeds the signed 8-bit maximum of 127, hence the unsigned element.
    c.key(8217, u8({200}));
    c.key(8218, wtext("kvssb38.dll"));
    c.key(8219, i8({100}));
    c.key(8222, i16({5026, 5458, 0, 0}));
    c.key(8226, i8({8}));
    c.key(8235, wtext("kvspm38.dll"));
    c.key(8238, i8({2}));
    c.key(8243, i16({5032, 5540, 0, 5544, 2, 0, 11}));
    c.key(8253, i8({2}));
}

}  // namespace

// The two helpers define no key number in common, so neither replaces an entry of the other.
void DefineLmKeys(Catalogue& c) {
    DefineStatusKeys(c);
    DefineConstantKeys(c);
}

}  // namespace prtdep::catalogue
