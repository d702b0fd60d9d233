// The image builder: the rules of each key are written as declarative
// values and compiled into the constant tables of a DatabaseImage. Node
// indices, pool positions and counts are assigned by the builder; nobody
// types them. The generator (imagegen_main.cpp) runs the catalogue through
// this builder at build time and emits the production image as a .cpp of
// constant arrays; tests build small images the same way at run time.
//
// Notation (namespace prtdep::build):
//
//   Leaves. A leaf answers the key it is defined under unless forKey() says
//   otherwise. Values are given as the host receives them.
//     bytes({0x1B, 0x40})          LeafBytes, the bytes as given
//     bytes("SetTime=")            LeafBytes, the text without terminator
//     i8({4, 5, -1})               LeafInt8   (each value must fit)
//     u8({33, 177})                LeafUInt8
//     i16({21000, 29700})          LeafInt16
//     u16({21590, 58420})          LeafUInt16
//     i32({65536, 4203})           LeafInt32
//     wtext("1.50")                LeafWideText, NUL appended and counted (5 characters)
//     computed(Kind::PageFormatCommand)   LeafComputed of a record kind
//     forKey(4154, i8({1}))        leaves beneath answer key 4154 instead
//
//   Branches (cases are tried in order; the first match decides):
//     seq({a, b, c})                       NodeSequence: first child that answers
//     sw(28, {on(11, a), on({20, 27}, b), // NodeSwitch on parameter 28
//             between(1, 2147483647, c),  //   CaseRange (signed, inclusive)
//             otherwise(d)})              //   CaseDefault
//     masked(2, 0xFF, {on(49, a), otherwise(b)})   NodeMaskedSwitch + NodeMask
//     strSw(1, {str("CL", a), strs({"", "Cleaning"}, b), otherwise(c)})
//                                          NodeStringSwitch on caller string 1
//     printerData(51, {on(1, a), otherwise(b)})   NodePrinterDataSwitch, selector 51
//     locale({on(49, a), otherwise(b)})    NodeLocaleSwitch (selector 20495)
//     caseList(4, {group(1, {a, b}), c})   NodeCaseList on parameter 4 with
//                                          NodeCaseGroup children (and plain ones)
//     on(...) with several values makes one CaseEqual per value, all leading
//     to the same target node.
//
//   Rule lists, read like the catalogue tables ("first row whose conditions
//   hold"); compiled into a sequence of single-case switches:
//     rules({
//       when({p(28) == 11, p(52) == 5}, i16({14120, 21000})),
//       when({p(28) == 11},             i16({14120, 20200})),
//       when({p(5).in({1, 263})},       i8({1})),
//       when({(p(2) & 0xFF00) == 0x100}, i8({2})),
//       when({s(1) == "CL"},            i8({0})),
//       when({p(0).between(1, 9)},      i8({3})),
//       always(i8({0})),
//     })
//
//   Sharing: a Rule is a handle; using one Rule value in several places
//   emits its nodes once and shares them (same default key). Identical
//   pool contents are stored once.
//
//   The catalogue:
//     Catalogue c;
//     c.key(2, wtext("1.50"));
//     c.keys({4103, 4154}, tree);          one root for several keys; unkeyed
//                                          leaves answer the first key
//     c.stringPool({"SSR", "SFA", ...});    fixes the pool order; str() texts
//                                          must then be in it (else a build error)
//     c.optionTable({{28, {{11, 15762}, {9, 15760}}}, {7, {{7, 15302}}}});
//     c.compositeList(4121, {part1, part2});   parts' unkeyed leaves answer 20488
//     c.initRecord({{1, 0, 1, 2, 1, 0}, {0, 0, 0, 0}});   one row of initRows
//     c.initPart(InitPart::A, PartRow(48).u16(0, 116).u8(4, 0xFF).text(28, "pqt_1160.tbl"));
//                                          part rows in order; offsets within the row
//
//   Build:  BuiltImage img = Build(c);   img.errors lists what is wrong
//           (empty when the image is sound); img.view() is the DatabaseImage.
#ifndef PRTDEP_IMAGE_BUILDER_H
#define PRTDEP_IMAGE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database_image.h"

namespace prtdep::build {

using Kind = ComputedRecordKind;

struct RuleDef;
// A handle to a node definition; cheap to copy, shared on use.
using Rule = std::shared_ptr<const RuleDef>;

struct CaseDef {
    enum class Type { Equal, Range, String, Default } type;
    uint32_t value = 0;  // Equal: the case value (32 bits)
    int32_t lower = 0, upper = 0;
    std::string text;
    Rule target;
};
using Case = std::vector<CaseDef>;  // one written case may stand for several nodes

struct RuleDef {
    RuleNodeType type;
    // Leaves
    std::vector<uint8_t> bytes;     // LeafBytes, LeafInt8, LeafUInt8, LeafWideText
    std::vector<uint16_t> halves;   // LeafInt16, LeafUInt16
    std::vector<int32_t> words;     // LeafInt32
    uint16_t kind = 0;              // LeafComputed
    // Branches
    uint16_t selector = 0;          // parameter, string or printer-data selector; group value
    uint32_t mask = 0;              // NodeMaskedSwitch
    std::vector<Rule> children;     // sequence, case list, case group
    std::vector<CaseDef> cases;     // switches
    // forKey: no node of its own, sets the key of unkeyed leaves beneath
    bool keyOverride = false;
    uint16_t key = 0;
};

// Leaves
Rule bytes(std::initializer_list<uint8_t> values);
Rule bytes(std::string_view text);
Rule bytes(const std::vector<uint8_t>& values);
Rule i8(std::initializer_list<int32_t> values);
Rule u8(std::initializer_list<int32_t> values);
Rule i16(std::initializer_list<int32_t> values);
Rule u16(std::initializer_list<int32_t> values);
Rule i32(std::initializer_list<int64_t> values);
Rule i8(const std::vector<int32_t>& values);
Rule u8(const std::vector<int32_t>& values);
Rule i16(const std::vector<int32_t>& values);
Rule u16(const std::vector<int32_t>& values);
Rule i32(const std::vector<int32_t>& values);
Rule wtext(std::string_view text);
Rule computed(Kind kind);
Rule computed(uint16_t kind);
Rule forKey(uint16_t key, Rule rule);

// Branches
Rule seq(std::vector<Rule> children);
Rule caseList(uint16_t param, std::vector<Rule> children);
Rule group(uint16_t value, std::vector<Rule> children);
Rule sw(uint16_t param, std::initializer_list<Case> cases);
Rule masked(uint16_t param, uint32_t mask, std::initializer_list<Case> cases);
Rule strSw(uint16_t string, std::initializer_list<Case> cases);
Rule printerData(uint16_t selector, std::initializer_list<Case> cases);
Rule locale(std::initializer_list<Case> cases);
// Vector forms, for switches whose cases are made in a loop.
Rule sw(uint16_t param, const std::vector<Case>& cases);
Rule masked(uint16_t param, uint32_t mask, const std::vector<Case>& cases);
Rule strSw(uint16_t string, const std::vector<Case>& cases);

// Cases
Case on(int32_t value, Rule target);
Case on(uint32_t value, Rule target);
Case on(std::initializer_list<int32_t> values, Rule target);
Case between(int32_t lower, int32_t upper, Rule target);
Case str(std::string_view text, Rule target);
Case strs(std::initializer_list<std::string_view> texts, Rule target);
Case otherwise(Rule target);

// Rule lists
struct Condition {
    enum class Type { Param, Masked, String } type;
    uint16_t number = 0;
    uint32_t mask = 0;
    std::vector<CaseDef> match;  // the cases that make the condition hold (targets unset)
};
struct ParamRef {
    uint16_t number;
    uint32_t mask = 0;  // 0: unmasked
    Condition operator==(int32_t value) const;
    Condition in(std::initializer_list<int32_t> values) const;
    Condition between(int32_t lower, int32_t upper) const;
    ParamRef operator&(uint32_t m) const { return ParamRef{number, m}; }
};
struct StringRef {
    uint16_t number;
    Condition operator==(std::string_view text) const;
    Condition in(std::initializer_list<std::string_view> texts) const;
};
inline ParamRef p(uint16_t number) { return ParamRef{number}; }
inline StringRef s(uint16_t number) { return StringRef{number}; }
struct RuleRow {
    std::vector<Condition> conditions;
    Rule leaf;
};
RuleRow when(std::vector<Condition> conditions, Rule leaf);
RuleRow always(Rule leaf);
Rule rules(std::vector<RuleRow> rows);

// Rows of the output initialisation record's part tables.
enum class InitPart { A = 0, B = 1, C = 2, D = 3 };
class PartRow {
public:
    explicit PartRow(uint32_t size) : bytes_(size, 0) {}
    PartRow& u8(uint32_t offset, uint32_t v);
    PartRow& u16(uint32_t offset, uint32_t v);
    PartRow& u32(uint32_t offset, uint32_t v);
    PartRow& text(uint32_t offset, std::string_view t);  // bytes of t, no terminator
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool overflowed() const { return overflow_; }

private:
    std::vector<uint8_t> bytes_;
    bool overflow_ = false;
};

struct InitRowDef {
    int16_t match[6];
    uint16_t part[4];
};

class Catalogue {
public:
    void key(uint16_t key, Rule root);
    void keys(std::initializer_list<uint16_t> keys, Rule root);
    void stringPool(std::initializer_list<std::string_view> texts);
    void optionTable(std::initializer_list<std::pair<uint16_t, std::vector<std::pair<uint16_t, uint32_t>>>> params);
    void compositeList(uint16_t key, std::vector<Rule> parts);
    void initRecord(InitRowDef row);
    void initPart(InitPart part, const PartRow& row);

    struct KeyDef {
        std::vector<uint16_t> keys;
        Rule root;
    };
    struct OptionParam {
        uint16_t param;
        std::vector<std::pair<uint16_t, uint32_t>> values;
    };
    struct CompositeDef {
        uint16_t key;
        std::vector<Rule> parts;
    };
    std::vector<KeyDef> keyDefs;
    bool fixedStringPool = false;
    std::vector<std::string> strings;
    bool hasOptionTable = false;
    std::vector<OptionParam> options;
    std::vector<CompositeDef> composites;
    std::vector<InitRowDef> initRows;
    std::vector<std::vector<uint8_t>> initParts[4];
    std::vector<std::string> notes;  // errors found while the catalogue was written
};

// The built image: owning tables and the DatabaseImage that views them.
struct BuiltImage {
    std::vector<RuleNode> nodes;
    std::vector<uint16_t> keys;
    std::vector<uint32_t> keyNodes;
    std::vector<int32_t> int32Pool;
    std::vector<uint16_t> int16Pool;
    std::vector<uint8_t> bytePool;
    std::string stringPool;
    // List tables
    bool hasOptions = false;
    std::vector<uint16_t> optionParams, optionCounts, optionValues;
    std::vector<uint32_t> optionStarts, optionValueIds;
    bool hasComposites = false;
    std::vector<uint16_t> compositeKeys, compositePartCounts;
    std::vector<uint32_t> compositeStarts, compositeNodes;
    bool hasInitRecords = false;
    std::vector<InitRow> initRows;
    std::vector<uint8_t> initParts[4];
    uint32_t initPartRows[4] = {0, 0, 0, 0};

    std::vector<std::string> errors;

    // The image over the tables above; valid while this object lives and is
    // not changed. Tables left empty are given as absent.
    DatabaseImage view() const;

private:
    mutable OptionTable optionView_{};
    mutable CompositeTable compositeView_{};
    mutable InitRecordTable initView_{};
};

BuiltImage Build(const Catalogue& catalogue);

// The source of a .cpp that defines `const prtdep::DatabaseImage <symbol>`
// (in namespace prtdep) as constant arrays.
std::string EmitImageSource(const BuiltImage& image, std::string_view symbol);

}  // namespace prtdep::build

#endif
