// SM keys: how the status monitor interprets the printer's status reply
// (string 1 status class, 4 ink field, 5 state code, 6 on/off field) and
// its status parameters: message tables, flags and printer-data selectors.
#include <climits>
#include <cstdint>
#include <vector>

#include "catalogue_parts.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kStatusClass = 1;
constexpr uint16_t kInkField = 4;
// This 5 serves two separate numberings: strSw(kStateCode, ...) tests string 5, a text such as
// "CL", while sw(kStateCode, ...) tests integer parameter 5, a number such as 28. Check which
// switch is used before changing it.
constexpr uint16_t kStateCode = 5;
constexpr uint16_t kOnOffField = 6;

// INT32_MIN is a marker, so no row can be written for a parameter 9 of exactly that value. It
// differs from the state -2147483647 in kStateMessages, which is one higher.
constexpr int32_t kAnyDetail = INT32_MIN;  // the row holds for every parameter 9

// One message row of key 24577: a flag (0, 1 or 65536), a category, a
// message, then display counts and further messages.
struct MessageRow {
    // Rows of one state must stand next to each other, because StateSwitch groups only adjacent
    // rows.
    int32_t state;   // parameter 5
    int32_t detail;  // parameter 9, or kAnyDetail
    // The length varies by row: three values for state -1, six for the common row, ten for state
    // 30 with parameter 9 = 16.
    std::vector<int32_t> values;
};

// A flag of 65536 does not fit 16 bits: such rows are stored as 32-bit values.
Rule MessageLeaf(const std::vector<int32_t>& v) {
    // A leaf has one type for all its values, so a single value out of range widens the whole row:
    // {65536, 4203, 7129, ...} becomes 32-bit, while {1, 4203, 7131, ...} stays 16-bit.
    for (int32_t x : v)
        if (x < INT16_MIN || x > INT16_MAX) return i32(v);
    return i16(v);
}

// Cleaning status (string 1 = "CL"), by parameter 5.
const std::vector<MessageRow> kCleaningMessages{
    {28, kAnyDetail, {65536, 4203, 7129, 1, 1, 27132}},
    // This model's chosen values: the two cleaning rows after the first.
    {32, kAnyDetail, {65536, 4203, 7130, 1, 1, 27138}},
    {95, kAnyDetail, {1, 4203, 7131, 1, 1, 27139}},
};

// This model's chosen values: the messages of state 94 under the listed
// status sources (parameter 3), by parameter 9.
const std::vector<MessageRow> kSourceMessages{
    {94, 16, {0, 4202, 7160, 1, 1, 27140}},
    {94, 17, {0, 4202, 7161, 1, 1, 27141}},
    {94, 20, {0, 4202, 7163, 1, 1, 27142}},
};
// These values of parameter 3 lead to kSourceMessages, which has rows for state 94 alone; the
// other states have no case in that branch.
constexpr std::initializer_list<int32_t> kListedSources{1, 65, 16, 80, 17, 81, 64};

// Every other status, by parameter 5 (and parameter 9 for states 94, 2, 30).
// This model's chosen values: all rows but those of states -1, 30 with
// parameter 9 = 16, and 71.
const std::vector<MessageRow> kStateMessages{
    {27, kAnyDetail, {1, 4203, 7101, 1, 1, 27101}},
    {68, kAnyDetail, {1, 4203, 7102, 1, 1, 27103}},
    {20, kAnyDetail, {0, 4202, 7103, 1, 1, 27104}},
    {25, kAnyDetail, {0, 4202, 7104, 1, 1, 27105}},
    {28, kAnyDetail, {65536, 4203, 7105, 1, 1, 27106}},
    {58, kAnyDetail, {0, 4201, 7106, 1, 1, 25101}},
    {59, kAnyDetail, {0, 4201, 7107, 1, 1, 25102}},
    {29, kAnyDetail, {65536, 4203, 7108, 1, 1, 27107}},
    {9, kAnyDetail, {1, 4203, 7109, 1, 1, 27108}},
    {32, kAnyDetail, {65536, 4203, 7110, 1, 1, 27109}},
    {94, 16, {0, 4202, 7111, 1, 1, 27110}},
    {94, 17, {0, 4202, 7112, 1, 1, 27111}},
    {94, 20, {0, 4202, 7113, 1, 1, 27112}},
    {73, kAnyDetail, {0, 4202, 7114, 1, 1, 27113}},
    {74, kAnyDetail, {0, 4202, 7115, 1, 1, 27114}},
    {95, kAnyDetail, {65536, 4203, 7116, 1, 1, 27115}},
    {4, kAnyDetail, {1, 4203, 7117, 1, 1, 27116}},
    {75, kAnyDetail, {0, 4202, 7118, 1, 1, 27117}},
    {80, kAnyDetail, {0, 4202, 7119, 1, 1, 27118}},
    {79, kAnyDetail, {0, 4202, 7120, 1, 1, 27119}},
    {78, kAnyDetail, {0, 4202, 7121, 1, 1, 27120}},
    {10, kAnyDetail, {1, 4203, 7122, 1, 1, 27121}},
    {70, kAnyDetail, {0, 4201, 7123, 1, 1, 25103}},
    {8, kAnyDetail, {1, 4203, 7124, 1, 1, 27122}},
    {-1, kAnyDetail, {0, 4201, 7135}},
    {66, kAnyDetail, {1, 4203, 7125, 1, 1, 27123}},
    {31, kAnyDetail, {0, 4201, 7126, 1, 1, 25104}},
    {7, kAnyDetail, {0, 4201, 7127, 1, 1, 25105}},
    {2, 16, {1, 4203, 7128, 1, 1, 27125}},
    {2, kAnyDetail, {1, 4203, 7136, 1, 1, 27125}},
    {3, kAnyDetail, {1, 4203, 7137, 1, 1, 27127}},
    {15, kAnyDetail, {0, 4202, 7138, 1, 1, 27128}},
    {16, kAnyDetail, {0, 4202, 7139, 1, 1, 27131}},
    {57, kAnyDetail, {0, 4201, 7141, 1, 1, 25106}},
    {62, kAnyDetail, {0, 4201, 7142, 1, 1, 25107}},
    {30, 16, {0, 4201, 7133, 2, 2, 27102, 27124, 2, 27102, 27126}},
    {30, kAnyDetail, {0, 4201, 7134, 1, 1, 27102}},
    {67, kAnyDetail, {0, 4202, 7143, 1, 1, 27133}},
    {64, kAnyDetail, {0, 4202, 7144, 1, 1, 27134}},
    {65, kAnyDetail, {0, 4202, 7145, 1, 1, 27135}},
    {-2147483647, kAnyDetail, {0, 4201, 7146, 1, 1, 25108}},
    {71, kAnyDetail, {1, 4203, 7150, 1, 2, 27129, 27130}},
    {26, kAnyDetail, {0, 4202, 7147, 1, 1, 27136}},
    {69, kAnyDetail, {1, 4203, 7148, 1, 1, 27137}},
    {54, kAnyDetail, {0, 4201, 7149, 1, 1, 25109}},
    {53, kAnyDetail, {0, 4201, 7151, 1, 1, 25110}},
};

// A switch on parameter 5 with one case per state in row order; rows of one
// state that name parameter 9 become a switch on it (kAnyDetail: its default).
Rule StateSwitch(const std::vector<MessageRow>& rows) {
    std::vector<Case> states;
    // Each pass handles one run of rows with the same state and adds one case for it; the index
    // moves on at the bottom of the loop, not in its header.
    for (size_t i = 0; i < rows.size();) {
        const int32_t state = rows[i].state;
        size_t end = i;
        while (end < rows.size() && rows[end].state == state) ++end;
        Rule target;
        // Only a single row that holds for every parameter 9 can skip the inner switch. A single
        // row that names a detail still needs one, or its message would be given for other details
        // as well.
        if (end - i == 1 && rows[i].detail == kAnyDetail) {
            target = MessageLeaf(rows[i].values);
        } else {
            std::vector<Case> details;
            for (size_t j = i; j < end; ++j) {
                const Rule leaf = MessageLeaf(rows[j].values);
                // For state 2 this gives 16 the message 7128 and any other detail 7136. The tables
                // put the kAnyDetail row last in its run, so the otherwise case also comes last.
                details.push_back(rows[j].detail == kAnyDetail ? otherwise(leaf) : on(rows[j].detail, leaf));
            }
            // A run without a kAnyDetail row gets no default: state 94 answers for details 16, 17
            // and 20, and this switch has no case for, say, 18.
            target = sw(9, details);
        }
        states.push_back(on(state, target));
        // Continues at the first row of the next state; end is at least i + 1, so the loop always
        // advances.
        i = end;
    }
    return sw(kStateCode, states);
}

void DefineMessageTable(Catalogue& c) {
    // The status class is tested before the source, so "CL" uses its own table whatever parameter
    // 3 holds: state 28 gives message 7129 under "CL" and 7105 in kStateMessages. For the other
    // classes the source decides: state 94 with detail 16 gives 7160 under a listed source and
    // 7111 under any other.
    c.key(24577, strSw(kStatusClass, {str("CL", StateSwitch(kCleaningMessages)),
                                      otherwise(sw(3, {on(kListedSources, StateSwitch(kSourceMessages)),
                                                       otherwise(StateSwitch(kStateMessages))}))}));
}

// Keys 24578 to 24581 test string 5 first, then parameter 0, and go on to further parameters only
// for particular values of it: 1 for key 24578, 2 for 24579, 3 for 24580, and a value that depends
// on the code for 24581. Key 24582 starts from parameter 2, and the last two keys from the status
// class.
void DefineStateKeys(Catalogue& c) {
    const Rule noPair = i8({-1, -1});
    // Needs a 32-bit leaf for its first value, a number that also has its own state row in
    // kStateMessages.
    const Rule unknown = i32({-2147483647, 4});
    // With parameter 0 at 1, "NO" gives {-1, -1}, and an unlisted code gives {53, 3} if parameter
    // 1 is 23296. Every other combination ends in the unknown pair.
    c.key(24578, strSw(kStateCode, {strs({"NO", "UK"}, sw(0, {on(1, noPair), otherwise(unknown)})),
                                    otherwise(sw(0, {on(1, sw(1, {on(23296, i8({53, 3})), otherwise(unknown)})),
                                                     otherwise(unknown)}))}));

    const Rule idle = i8({7, 22});
    // With parameter 0 at 2, "NO" looks at parameter 13, where 6 gives {67, 74} and the rest {-1,
    // -1}, while unlisted codes look at parameter 1, where 4608 gives {32, 35}. Anything else
    // falls back to the idle pair, so this key has an answer for every setting.
    c.key(24579, strSw(kStateCode,
                       {strs({"DS", "OF", "UK"}, sw(0, {on(2, noPair), otherwise(idle)})),
                        str("NO", sw(0, {on(2, sw(13, {on(6, i8({67, 74})), otherwise(noPair)})), otherwise(idle)})),
                        otherwise(sw(0, {on(2, sw(1, {on(4096, i8({2, 36})),
                                                      on({4352, 6432}, i8({7, 21})),
                                                      on({4608, 5189}, i8({32, 35})),
                                                      on({4864, 4865}, i8({3, 30})),
                                                      on({5120, 5121, 5264}, i8({20, 32})),
                                                      on(5632, i8({4, 41})),
                                                      on(5633, i8({75, 41})),
                                                      on(5649, i8({78, 41})),
                                                      on(5650, i8({79, 41})),
                                                      on(5651, i8({80, 41})),
                                                      on(5888, i8({54, 20})),
                                                      otherwise(idle)})),
                                         otherwise(idle)}))}));

    // Unlike the keys before it, this one has no fallback: unless parameter 0 is 3, no case
    // matches.
    c.key(24580, strSw(kStateCode, {strs({"NO", "UK"}, sw(0, {on(3, noPair)})),
                                    otherwise(sw(0, {on(3, sw(1, {on(6400, i8({73, 34})), on(6416, i8({74, 34}))}))}))}));

    const Rule none = i8({8, -1});
    // For codes that accept a single value of parameter 0 and need no other parameter. It holds
    // none by reference, so it must not be kept beyond this function.
    auto onOperation = [&none](int32_t op, const Rule& leaf) { return sw(0, {on(op, leaf), otherwise(none)}); };
    // The same pair can be reached in different ways: "TP" gives {30, 78} when parameter 0 is 4,
    // "EJ" when it is 5 and parameter 11 is 0. Value 15 counts only for codes not listed here;
    // "CC" with 15 gets the none pair.
    c.key(24581, strSw(kStateCode,
                       {str("CC", onOperation(4, i8({28, 33}))),
                        str("CL", onOperation(4, i8({29, 77}))),
                        strs({"DP", "EJ", "LD", "PR"},
                             sw(0, {on(5, sw(11, {on(0, i8({30, 78})), otherwise(none)})), otherwise(none)})),
                        str("DS", sw(0, {on({4, 2}, i8({62, 1})), otherwise(none)})),
                        strs({"ID", "NO"}, onOperation(5, i8({31, 81}))),
                        strs({"OB", "SL", "WU"}, onOperation(4, i8({27, 71}))),
                        str("TC", onOperation(4, i8({95, 33}))),
                        str("TP", onOperation(4, i8({30, 78}))),
                        otherwise(sw(0, {on(15, sw(1, {on(17, i8({62, 1})), on({32, 33}, i8({26, 0})),
                                                       on({48, 49}, i8({27, 71})), otherwise(none)})),
                                         otherwise(none)}))}));

    // In each row the third value equals the number of values after it: 0 in {71, 32, 0}, 1 in
    // {15, 34, 1, 7174}. Keep the two in step. Parameter 10 is consulted only if parameter 2 has
    // no case of its own, so 5011 gives {20, 31, 0} whatever parameter 10 holds.
    c.key(24582, sw(2, {on(5031, i8({71, 32, 0})),
                        on(5032, i8({94, 31, 0})),
                        on(5027, sw(3, {on(5512, i16({15, 34, 1, 7174})), on(5513, i16({16, 34, 1, 7175}))})),
                        on({5019, 5026}, i8({10, 51, 0})),
                        on(5028, i16({25, 31, 1, 5313})),
                        on(5030, i16({68, 31, 1, 5313})),
                        on(5011, i8({20, 31, 0})),
                        otherwise(sw(10, {on(2, i8({57, 2, 0}))}))}));

    // The "CL" and "UK" row is 32-bit because of -2147483646; the other two fit 16 bits.
    c.key(24583, strSw(kStatusClass, {strs({"CL", "UK"}, i32({1, -2147483646, 7152, 7162, 0, 2, 102, 1, 0})),
                                      str("NO", i16({1, 5, 7156, 7166, 0, 2, 19, 22, 0})),
                                      otherwise(i16({1, 4, 7155, 7165, 0, 2, 19, 22, 0}))}));

    // Answers only for "CL" with parameter 0 at 3 and one of the six listed values of parameter 1;
    // no level has a fallback.
    c.key(24584, strSw(kStatusClass, {str("CL", sw(0, {on(3, sw(1, {on(5377, i8({1, 6})), on(5392, i8({102, 6})),
                                                                    on(5441, i8({1, 7})), on(5442, i8({102, 7})),
                                                                    on(5473, i8({1, 5})), on(5474, i8({102, 5}))}))}))}));
}

// Key 24585 under "ON": one row per head (parameter 6) and mode (parameter 7).
Rule PowerOnRow(int32_t id, int32_t mode, int32_t head) {
    // Modes 1 and 5 share the default 7181; only 6 and 7 have messages of their own.
    const int32_t message = mode == 6 ? 7182 : mode == 7 ? 7187 : 7181;
    const int32_t last1 = mode == 7 ? 7188 : 0;
    const int32_t last2 = mode == 6 ? 1 : 0;
    // Any head but 102 is treated as head 1. Id 27252 with mode 6 and head 102 gives {27252, 7182,
    // 0, 7152, 5451, 0, 1}; id 27250 with mode 7 and head 1 gives {27250, 7187, 0, 7152, 5443,
    // 7188, 0}.
    return i16({id, message, 0, 7152, head == 102 ? 5451 : 5443, last1, last2});
}

void DefineSwitchKeys(Catalogue& c) {
    // The switches test the head first and then the mode, while PowerOnRow takes the mode before
    // the head, so keep the argument order in mind when adding rows. "OF" has rows for mode 1
    // only, and any string other than "OF" and "ON" is decided by parameter 6 being 19 or 22.
    c.key(24585, strSw(kOnOffField,
                       {str("OF", sw(6, {on(1, sw(7, {on(1, i16({27246, 7181, 0, 7152, 5443, 0, 0}))})),
                                         on(102, sw(7, {on(1, i16({27247, 7181, 0, 7152, 5451, 0, 0}))}))})),
                        str("ON", sw(6, {on(1, sw(7, {on(1, PowerOnRow(27211, 1, 1)), on(5, PowerOnRow(27248, 5, 1)),
                                                      on(6, PowerOnRow(27249, 6, 1)), on(7, PowerOnRow(27250, 7, 1))})),
                                         on(102, sw(7, {on(1, PowerOnRow(27214, 1, 102)),
                                                        on(5, PowerOnRow(27251, 5, 102)),
                                                        on(6, PowerOnRow(27252, 6, 102)),
                                                        on(7, PowerOnRow(27253, 7, 102))}))})),
                        otherwise(sw(6, {on(19, i16({27234, 7186, 0, 7168, 7171, 0, 0})),
                                         on(22, i16({27245, 7186, 0, 7168, 7171, 0, 0}))}))}));

    c.key(24588, strSw(kInkField, {str("GAL,N", i16({7253})), str("GAL,W", i16({7254}))}));
    c.key(24592, sw(9, {on(53264, i8({1}))}));
    // Any value but 0: a positive and a negative range lead to the same answer.
    const Rule set = i8({8, 72});
    // Together the ranges cover all 32-bit values except 0, which has no case.
    c.key(24594, sw(12, {between(1, INT32_MAX, set), between(INT32_MIN, -1, set)}));
    c.key(24595, sw(14, {on(1, i8({70, 75}))}));
    // Here 5 is the integer parameter, not the string. The first two values add up to the number
    // of pairs that follow: {2, 0} precedes 304, 9 and 316, 3, and {0, 0} precedes nothing. The
    // first row is unsigned because 211 exceeds the signed 8-bit limit of 127.
    c.key(24596, sw(kStateCode, {on({28, 32, 95}, u8({0, 1, 211, 1})),
                                 on(94, i16({2, 0, 304, 9, 316, 3})),
                                 on({2, 30}, i16({1, 0, 304, 9})),
                                 otherwise(i8({0, 0}))}));
    c.key(24597, strSw(kOnOffField, {str("OF", i16({0, 7196})), str("ON", i16({1, 7195}))}));
}

// None of these answers depends on a setting. The 22 that opens key 24591 counts the selectors
// after it, so adding or removing one means changing that number too. Each selector has a row in
// key 8; 222, for example, is "KvsSLM_DSC".
void DefineConstantKeys(Catalogue& c) {
    // 2147483648 is one more than INT32_MAX, so the literal is 64-bit before the minus applies;
    // the result is exactly INT32_MIN and fits the 32-bit leaf.
    c.key(24589, i32({-2147483648LL}));
    c.key(24590, u8({200}));
    // The printer-data selectors (key 8) the monitor refreshes, after their count.
    c.key(24591, i16({22, 222, 221, 220, 219, 218, 213, 211, 209, 215, 214, 301, 304, 313, 314, 315, 316, 317, 302,
                      102, 323, 325, 212}));
    c.key(24593, i16({7082}));
    c.key(24598, i8({1}));
}

}  // namespace

// The four groups define separate key numbers between 24577 and 24598, and none uses what another
// has defined.
void DefineSmKeys(Catalogue& c) {
    DefineMessageTable(c);
    DefineStateKeys(c);
    DefineSwitchKeys(c);
    DefineConstantKeys(c);
}

}  // namespace prtdep::catalogue
