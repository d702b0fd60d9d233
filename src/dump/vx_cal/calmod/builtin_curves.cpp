// The built-in curve groups. The curves themselves are the table in
// builtin_curves.inc; a group's records point into it, so curves shared
// between slots, records and groups are stored once.
#include "builtin_curves.h"

namespace calmod {
namespace {

#include "builtin_curves.inc"

// Slots 0-3 hold curves, slots 4-6 are empty. Tables 1200 and 1201 use the
// same curves for both values; slot 3 is a half-scale curve for tables 1200,
// 1205 and 1217 and the identity for 1203 and 1206 to 1209.
constexpr std::array<CurveGroup, 9> kGroups = {{
    {1200,
     {{{-3, {&k1200Minus3Slot0, &k1200Minus3Slot1, &k1200Minus3Slot2, &kHalfScale1, nullptr, nullptr, nullptr}},
       {+3, {&k1200Minus3Slot0, &k1200Minus3Slot1, &k1200Minus3Slot2, &kHalfScale1, nullptr, nullptr, nullptr}}}}},
    {1201,
     {{{-3, {&k1201Minus3Slot0, &k1201Minus3Slot1, &k1201Minus3Slot2, &k1201Minus3Slot3, nullptr, nullptr, nullptr}},
       {+3, {&k1201Minus3Slot0, &k1201Minus3Slot1, &k1201Minus3Slot2, &k1201Minus3Slot3, nullptr, nullptr, nullptr}}}}},
    {1203,
     {{{-3, {&kIdentity, &kIdentity, &kIdentity, &kIdentity, nullptr, nullptr, nullptr}},
       {+3, {&kIdentity, &kIdentity, &kIdentity, &kIdentity, nullptr, nullptr, nullptr}}}}},
    {1205,
     {{{-3, {&k1205Minus3Slot0, &k1205Minus3Slot1, &k1205Minus3Slot2, &kHalfScale2, nullptr, nullptr, nullptr}},
       {+3, {&k1205Plus3Slot0, &k1205Plus3Slot1, &k1205Plus3Slot2, &kHalfScale2, nullptr, nullptr, nullptr}}}}},
    {1206,
     {{{-3, {&k1206Minus3Slot0, &k1206Minus3Slot1, &k1206Minus3Slot2, &kIdentity, nullptr, nullptr, nullptr}},
       {+3, {&k1206Plus3Slot0, &k1206Plus3Slot1, &k1206Plus3Slot2, &kIdentity, nullptr, nullptr, nullptr}}}}},
    {1207,
     {{{-3, {&k1207Minus3Slot0, &k1207Minus3Slot1, &k1207Minus3Slot2, &kIdentity, nullptr, nullptr, nullptr}},
       {+3, {&k1207Plus3Slot0, &k1207Plus3Slot1, &k1207Plus3Slot2, &kIdentity, nullptr, nullptr, nullptr}}}}},
    {1208,
     {{{-3, {&k1208Minus3Slot0, &k1208Minus3Slot1, &k1208Minus3Slot2, &kIdentity, nullptr, nullptr, nullptr}},
       {+3, {&k1208Plus3Slot0, &k1208Plus3Slot1, &k1208Plus3Slot2, &kIdentity, nullptr, nullptr, nullptr}}}}},
    {1209,
     {{{-3, {&k1209Minus3Slot0, &k1209Minus3Slot1, &k1209Minus3Slot2, &kIdentity, nullptr, nullptr, nullptr}},
       {+3, {&k1209Plus3Slot0, &k1209Plus3Slot1, &k1209Plus3Slot2, &kIdentity, nullptr, nullptr, nullptr}}}}},
    {1217,
     {{{-3, {&k1217Minus3Slot0, &k1217Minus3Slot1, &k1217Minus3Slot2, &kHalfScale2, nullptr, nullptr, nullptr}},
       {+3, {&k1217Plus3Slot0, &k1217Plus3Slot1, &k1217Plus3Slot2, &kHalfScale2, nullptr, nullptr, nullptr}}}}},
}};

}  // namespace

std::span<const CurveGroup> BuiltinCurveGroups() { return kGroups; }

}  // namespace calmod
