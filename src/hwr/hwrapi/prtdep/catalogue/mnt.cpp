// Maintenance keys: the operations, their procedures, the delay modes, the
// registration patterns and the job-language command texts (key 12299).
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_parts.h"

namespace prtdep::catalogue {
namespace {

using namespace build;

constexpr uint16_t kSelectorParam = 0;

// The operations: number, identifiers, message, flags and procedure.
const std::vector<int32_t> kOperations{
    0,  16801, 2201, 2202, 2201, 16821, 501, 1, 1, 100,
    1,  16802, 2204, 2205, 2204, 16822, 502, 1, 1, 200,
    4,  16811, 2231, 2232, 2233, 16831, 511, 1, 1, 1100,
    5,  16805, 2213, 2214, 2213, 16825, 505, 1, 1, 500,
    6,  16809, 2225, 2226, 2227, 16829, 509, 1, 2, 900,
    7,  16810, 2228, 2229, 2230, 16830, 510, 1, 1, 1000,
    8,  16814, 2240, 2241, 2242, 16834, 514, 1, 1, 1400,
    9,  16815, 2243, 2244, 2245, 16835, 515, 1, 1, 1500,
    10, 16812, 2234, 2235, 2236, 16832, 512, 1, 1, 1200,
};

// The maintenance procedures back to back, then 0, 0, 0. Each reads
// 1, number, 0, its steps, 999, 0, 0. Steps: 2 text 1 sends command text
// `text` of key 12299 as one line; 5 0 proc runs procedure `proc`; 10 n 0
// selects the ink group n; 13 3 6 3 message 2 waits for the printer with
// `message` shown.
// This model's chosen values: the steps of every procedure but 100, 200 and 9999.
const std::vector<int32_t> kProcedures{
    1, 100, 0,  10, 1, 0,  5, 0, 9999,  13, 3, 6, 3, 16901, 2,  999, 0, 0,
    1, 200, 0,  2, 200, 1,  13, 3, 6, 3, 16901, 2,  999, 0, 0,
    1, 500, 0,  2, 500, 1,  13, 3, 6, 3, 16905, 2,  999, 0, 0,
    1, 900, 0,  2, 900, 1,  13, 3, 6, 3, 16909, 2,  999, 0, 0,
    1, 1000, 0,  2, 1001, 1,  2, 1002, 1,  5, 0, 9999,  999, 0, 0,
    1, 1100, 0,  2, 1101, 1,  5, 0, 1101,  5, 0, 9999,  999, 0, 0,
    1, 1101, 0,  2, 1121, 1,  2, 1131, 1,  5, 0, 9999,  999, 0, 0,
    1, 1400, 0,  2, 1401, 1,  13, 3, 6, 3, 16914, 2,  999, 0, 0,
    1, 1401, 0,  2, 1402, 1,  2, 1403, 1,  5, 0, 9999,  999, 0, 0,
    1, 1500, 0,  2, 1501, 1,  13, 3, 6, 3, 16915, 2,  999, 0, 0,
    1, 1200, 0,  5, 0, 1201,  13, 3, 6, 3, 16912, 2,  999, 0, 0,
    1, 1201, 0,  2, 1205, 1,  2, 1207, 1,  2, 1219, 1,  999, 0, 0,
    1, 9901, 0,  2, 11, 1,  2, 21, 1,  5, 0, 9999,  999, 0, 0,
    1, 9999, 0,  999, 0, 0,
    0, 0, 0,
};

// Delay modes: identifier, texts for on and off, three further numbers.
const std::vector<int32_t> kDelayModes{
    16843, 1205, 1206, 3,  1403, 0,
    16844, 1207, 1208, 4,  1404, 0,
    16850, 1219, 1220, 10, 1410, 1,
};

// Registration patterns: four identifier slots, three numbers, the pattern's
// command text, a delay-mode text, six numbers and a colour 0x00RRGGBB.
// This model's chosen values: the rows between the first and the last.
const std::vector<int32_t> kRegistrationPatterns{
    13118, 13119, 13105, 13117, 0, -3, 7, 1121, 1207, -35, -30, -7, 0, 20, 4, 0,
    13120, 13121, 13106, 13117, 0, -3, 7, 1122, 1207, -35, -30, -7, 0, 20, 4, 0x00FFFF,
    13122, 13123, 13107, 13117, 0, -3, 7, 1123, 1208, -35, -30, -7, 0, 20, 4, 0xFF00FF,
    13124, 13125, 13108, 0,     0, -5, 5, 1131, 1208, -25, -20, -5, 0, 10, 2, 0x808080,
    13124, 13125, 13109, 0,     0, -5, 5, 1132, 1208, -25, -20, -5, 0, 10, 2, 0x00FFFF,
    13126, 0,     13110, 0,     0, -5, 5, 1133, 1207, -25, -20, -5, 0, 10, 2, 0xFF00FF,
    0,     13127, 0,     0,     0, 0,  0, 1124, 0,    0,   0,   0,  0, 0,  0, 0,
};

// ESC [ K 00 1F: switches the printer to job-language input.
const std::string kRemoteOn{"\x1B\x5B\x4B\x02\x00\x00\x1F", 7};

struct CommandText {
    int32_t number;
    std::string text;
};

const std::vector<CommandText> kCommandTexts{
    {1, kRemoteOn + "VXLSTART\n"},
    {2, "\nVXLEND\n"},
    {11, "ControlMode=Common"},
    {21, "SetTime="},
    {101, "@Cleaning=1ALL"},
    {102, "@Cleaning=1K"},
    {103, "@Cleaning=1CMY"},
    {200, "@Cleaning=2ALL"},
    {500, "@TestPrint=NozzleCheck"},
    {900, "@PowerOff"},
    {1001, "AutoPowerOn="},
    {1002, "AutoPowerOff="},
    {1101, "@TestPrint=Regi1"},
    {1121, "SetRegistration=X1200A"},
    {1122, "SetRegistration=X1200B"},
    {1123, "SetRegistration=X1200C"},
    {1124, "SetRegistration=X1200D"},
    {1131, "SetRegistration=X1200F"},
    {1132, "SetRegistration=X1200G"},
    {1133, "SetRegistration=X1200E"},
    {1205, "DelayMode=PD1"},
    {1206, "DelayMode=PD0"},
    {1207, "DelayMode=SD1"},
    {1208, "DelayMode=SD0"},
    {1219, "DelayMode=SM1"},
    {1220, "DelayMode=SM0"},
    {1401, "@DotCountClear=ColorK\nVXLEND\n" + kRemoteOn + "VXLSTART\n@DotCountClear=CMY"},
    {1402, "@DotCountClear=ColorK"},
    {1403, "@DotCountClear=CMY"},
    {1501, "InkDetection=ON"},
    {1502, "InkDetection=OFF"},
};

}  // namespace

void DefineMntKeys(Catalogue& c) {
    c.key(12289, i16(kOperations));
    c.key(12290, i8({10}));
    c.key(12291, i16(kProcedures));
    c.key(12292, i8({3}));
    c.key(12294, i8({0}));
    c.key(12295, i8({0, 1, 10, 30, 60}));
    c.key(12296, i8({0}));
    c.key(12297, i16(kDelayModes));
    c.key(12298, i8({6}));

    std::vector<Case> texts;
    for (const CommandText& t : kCommandTexts) texts.push_back(on(t.number, bytes(std::string_view(t.text))));
    c.key(12299, sw(kSelectorParam, texts));

    c.key(12300, sw(kSelectorParam, {on(1, i32(kRegistrationPatterns))}));
    c.key(12301, i8({16}));
    c.key(12302, sw(kSelectorParam, {on(1, i16({13763, 1205, 1201, 128, 180, 12}))}));
}

}  // namespace prtdep::catalogue
