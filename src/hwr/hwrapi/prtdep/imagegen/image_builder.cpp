// Compiles the builder notation into image tables.
#include "image_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace prtdep::build {
namespace {

// The definition is writable only here and in the functions that fill it; once returned as a Rule
// it becomes a handle to const, so it can be shared by several parents without one changing it for
// another.
std::shared_ptr<RuleDef> NewDef(RuleNodeType type) {
    auto def = std::make_shared<RuleDef>();
    def->type = type;
    return def;
}

// Checks every value against lo and hi and stores it truncated to its unsigned cell, so i8({-1})
// is kept as the byte 0xFF. A value that does not fit does not stop the leaf from being made; it
// only sets the flag that Leaf() later turns into an error with the key's number.
Rule Narrow(RuleNodeType type, const std::vector<int32_t>& values, int32_t lo, int32_t hi) {
    auto def = NewDef(type);
    for (int32_t v : values) {
        if (v < lo || v > hi) def->kind = 1;  // flagged: reported by Build
        if (type == RuleNodeType::LeafInt16 || type == RuleNodeType::LeafUInt16)
            def->halves.push_back(static_cast<uint16_t>(v));
        else
            def->bytes.push_back(static_cast<uint8_t>(v));
    }
    return def;
}

}  // namespace

// A leaf whose kind field is set is a pool leaf with an out-of-range value
// (pool leaves never use the kind field otherwise).
static bool LeafFlagged(const RuleDef& def) {
    return def.type != RuleNodeType::LeafComputed && def.type <= RuleNodeType::LeafWideText && def.kind != 0;
}

Rule bytes(std::initializer_list<uint8_t> values) { return bytes(std::vector<uint8_t>(values)); }
Rule bytes(const std::vector<uint8_t>& values) {
    auto def = NewDef(RuleNodeType::LeafBytes);
    def->bytes = values;
    return def;
}
Rule bytes(std::string_view text) {
    auto def = NewDef(RuleNodeType::LeafBytes);
    def->bytes.assign(text.begin(), text.end());
    return def;
}
Rule i8(const std::vector<int32_t>& v) { return Narrow(RuleNodeType::LeafInt8, v, -128, 127); }
Rule u8(const std::vector<int32_t>& v) { return Narrow(RuleNodeType::LeafUInt8, v, 0, 255); }
Rule i16(const std::vector<int32_t>& v) { return Narrow(RuleNodeType::LeafInt16, v, -32768, 32767); }
Rule u16(const std::vector<int32_t>& v) { return Narrow(RuleNodeType::LeafUInt16, v, 0, 65535); }
Rule i8(std::initializer_list<int32_t> v) { return i8(std::vector<int32_t>(v)); }
Rule u8(std::initializer_list<int32_t> v) { return u8(std::vector<int32_t>(v)); }
Rule i16(std::initializer_list<int32_t> v) { return i16(std::vector<int32_t>(v)); }
Rule u16(std::initializer_list<int32_t> v) { return u16(std::vector<int32_t>(v)); }
Rule i32(const std::vector<int32_t>& values) {
    auto def = NewDef(RuleNodeType::LeafInt32);
    def->words = values;
    return def;
}
// Takes 64-bit values so that both signed and unsigned 32-bit numbers can be written: 4294967295
// passes the check and is stored as -1, the same 32 bits. Anything outside INT32_MIN to UINT32_MAX
// flags the leaf.
Rule i32(std::initializer_list<int64_t> values) {
    auto def = NewDef(RuleNodeType::LeafInt32);
    for (int64_t v : values) {
        if (v < INT32_MIN || v > UINT32_MAX) def->kind = 1;
        def->words.push_back(static_cast<int32_t>(static_cast<uint32_t>(v)));
    }
    return def;
}
// Characters are held one byte each, in the byte pool with the other byte leaves; only the leaf
// type marks them as wide text.
Rule wtext(std::string_view text) {
    auto def = NewDef(RuleNodeType::LeafWideText);
    def->bytes.assign(text.begin(), text.end());
    def->bytes.push_back(0);
    return def;
}
Rule computed(Kind kind) { return computed(static_cast<uint16_t>(kind)); }
Rule computed(uint16_t kind) {
    auto def = NewDef(RuleNodeType::LeafComputed);
    def->kind = kind;
    return def;
}
// A wrapper around one child. Place() and Words() step through it to the child and carry on with
// the new key, so it takes no slot in the node table. The innermost forKey wins, since each one
// replaces the key handed down.
Rule forKey(uint16_t key, Rule rule) {
    auto def = NewDef(RuleNodeType::LeafBytes);  // type unused for an override
    def->keyOverride = true;
    def->key = key;
    def->children.push_back(std::move(rule));
    return def;
}

Rule seq(std::vector<Rule> children) {
    auto def = NewDef(RuleNodeType::NodeSequence);
    def->children = std::move(children);
    return def;
}
Rule caseList(uint16_t param, std::vector<Rule> children) {
    auto def = NewDef(RuleNodeType::NodeCaseList);
    def->selector = param;
    def->children = std::move(children);
    return def;
}
Rule group(uint16_t value, std::vector<Rule> children) {
    auto def = NewDef(RuleNodeType::NodeCaseGroup);
    def->selector = value;
    def->children = std::move(children);
    return def;
}

// Each Case may hold several CaseDefs, so the lists are flattened into one in the order written.
// That order must stay, because the first matching case decides.
static Rule SwitchOf(RuleNodeType type, uint16_t selector, uint32_t mask, const std::vector<Case>& cases) {
    auto def = NewDef(type);
    def->selector = selector;
    def->mask = mask;
    for (const Case& c : cases) def->cases.insert(def->cases.end(), c.begin(), c.end());
    return def;
}
Rule sw(uint16_t param, const std::vector<Case>& cases) {
    return SwitchOf(RuleNodeType::NodeSwitch, param, 0, cases);
}
Rule masked(uint16_t param, uint32_t mask, const std::vector<Case>& cases) {
    return SwitchOf(RuleNodeType::NodeMaskedSwitch, param, mask, cases);
}
Rule strSw(uint16_t string, const std::vector<Case>& cases) {
    return SwitchOf(RuleNodeType::NodeStringSwitch, string, 0, cases);
}
Rule sw(uint16_t param, std::initializer_list<Case> cases) { return sw(param, std::vector<Case>(cases)); }
Rule masked(uint16_t param, uint32_t mask, std::initializer_list<Case> cases) {
    return masked(param, mask, std::vector<Case>(cases));
}
Rule strSw(uint16_t string, std::initializer_list<Case> cases) { return strSw(string, std::vector<Case>(cases)); }
Rule printerData(uint16_t selector, std::initializer_list<Case> cases) {
    return SwitchOf(RuleNodeType::NodePrinterDataSwitch, selector, 0, std::vector<Case>(cases));
}
Rule locale(std::initializer_list<Case> cases) {
    return SwitchOf(RuleNodeType::NodeLocaleSwitch, kLocaleSelector, 0, std::vector<Case>(cases));
}

Case on(uint32_t value, Rule target) {
    CaseDef c{CaseDef::Type::Equal, value, 0, 0, {}, std::move(target)};
    return Case{c};
}
Case on(int32_t value, Rule target) { return on(static_cast<uint32_t>(value), std::move(target)); }
// The same handle goes into each CaseDef, so it is copied and not moved. Place() then finds the
// target already placed, and on({20, 27}, b) gives two case nodes that lead to one node for b.
Case on(std::initializer_list<int32_t> values, Rule target) {
    Case out;
    for (int32_t v : values) out.push_back(CaseDef{CaseDef::Type::Equal, static_cast<uint32_t>(v), 0, 0, {}, target});
    return out;
}
Case between(int32_t lower, int32_t upper, Rule target) {
    return Case{CaseDef{CaseDef::Type::Range, 0, lower, upper, {}, std::move(target)}};
}
Case str(std::string_view text, Rule target) {
    return Case{CaseDef{CaseDef::Type::String, 0, 0, 0, std::string(text), std::move(target)}};
}
Case strs(std::initializer_list<std::string_view> texts, Rule target) {
    Case out;
    for (std::string_view t : texts) out.push_back(CaseDef{CaseDef::Type::String, 0, 0, 0, std::string(t), target});
    return out;
}
Case otherwise(Rule target) { return Case{CaseDef{CaseDef::Type::Default, 0, 0, 0, {}, std::move(target)}}; }

// Rule lists
Condition ParamRef::operator==(int32_t value) const { return in({value}); }
// A mask of 0 stands for no mask, so p(2) & 0 gives a plain parameter condition. The cases are
// left without targets; rules() fills them in when it knows what the condition leads to.
Condition ParamRef::in(std::initializer_list<int32_t> values) const {
    Condition c{mask ? Condition::Type::Masked : Condition::Type::Param, number, mask, {}};
    for (int32_t v : values) c.match.push_back(CaseDef{CaseDef::Type::Equal, static_cast<uint32_t>(v), 0, 0, {}, {}});
    return c;
}
Condition ParamRef::between(int32_t lower, int32_t upper) const {
    Condition c{mask ? Condition::Type::Masked : Condition::Type::Param, number, mask, {}};
    c.match.push_back(CaseDef{CaseDef::Type::Range, 0, lower, upper, {}, {}});
    return c;
}
Condition StringRef::operator==(std::string_view text) const { return in({text}); }
Condition StringRef::in(std::initializer_list<std::string_view> texts) const {
    Condition c{Condition::Type::String, number, 0, {}};
    for (std::string_view t : texts) c.match.push_back(CaseDef{CaseDef::Type::String, 0, 0, 0, std::string(t), {}});
    return c;
}
RuleRow when(std::vector<Condition> conditions, Rule leaf) { return RuleRow{std::move(conditions), std::move(leaf)}; }
RuleRow always(Rule leaf) { return RuleRow{{}, std::move(leaf)}; }
// Builds each row from the inside out: the last condition wraps the leaf, and each earlier one
// wraps the result. when({p(28) == 11, p(52) == 5}, x) becomes sw(28, {on(11, sw(52, {on(5,
// x)}))}). The switches get no default case, so a row whose conditions fail gives no answer and
// the sequence moves on to the next row. A row without conditions is the bare leaf.
Rule rules(std::vector<RuleRow> rows) {
    std::vector<Rule> chains;
    for (RuleRow& row : rows) {
        Rule inner = row.leaf;
        for (auto it = row.conditions.rbegin(); it != row.conditions.rend(); ++it) {
            Case cases = it->match;
            // All values of one condition lead to the same inner rule, which is how in({1, 263})
            // acts as an "or" while the conditions of a row act as an "and".
            for (CaseDef& c : cases) c.target = inner;
            RuleNodeType type = it->type == Condition::Type::Param    ? RuleNodeType::NodeSwitch
                                : it->type == Condition::Type::Masked ? RuleNodeType::NodeMaskedSwitch
                                                                      : RuleNodeType::NodeStringSwitch;
            inner = SwitchOf(type, it->number, it->mask, {cases});
        }
        chains.push_back(inner);
    }
    return seq(std::move(chains));
}

// Part rows
PartRow& PartRow::u8(uint32_t offset, uint32_t v) {
    if (offset >= bytes_.size() || v > 0xFF) {
        overflow_ = true;
        return *this;
    }
    bytes_[offset] = static_cast<uint8_t>(v);
    return *this;
}
// Fields are stored low byte first whatever the build machine's byte order: u16(0, 116) writes
// 0x74 and then 0x00.
PartRow& PartRow::u16(uint32_t offset, uint32_t v) {
    if (offset + 2 > bytes_.size() || v > 0xFFFF) {
        overflow_ = true;
        return *this;
    }
    bytes_[offset] = static_cast<uint8_t>(v);
    bytes_[offset + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
}
PartRow& PartRow::u32(uint32_t offset, uint32_t v) {
    if (offset + 4 > bytes_.size()) {
        overflow_ = true;
        return *this;
    }
    for (uint32_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
}
// The text must fit between the offset and the end of the row: in a 48-byte row, offset 28 leaves
// room for 20 characters. Bytes after the text keep what they had, which is zero unless another
// setter wrote them.
PartRow& PartRow::text(uint32_t offset, std::string_view t) {
    if (offset + t.size() > bytes_.size()) {
        overflow_ = true;
        return *this;
    }
    std::copy(t.begin(), t.end(), bytes_.begin() + offset);
    return *this;
}

// Catalogue
void Catalogue::key(uint16_t k, Rule root) { keyDefs.push_back(KeyDef{{k}, std::move(root)}); }
void Catalogue::keys(std::initializer_list<uint16_t> ks, Rule root) { keyDefs.push_back(KeyDef{ks, std::move(root)}); }
// Replaces the texts of an earlier call, while optionTable() adds to what is there. After this
// call a string case may only use a listed text, even if the list is empty.
void Catalogue::stringPool(std::initializer_list<std::string_view> texts) {
    fixedStringPool = true;
    strings.assign(texts.begin(), texts.end());
}
void Catalogue::optionTable(
    std::initializer_list<std::pair<uint16_t, std::vector<std::pair<uint16_t, uint32_t>>>> params) {
    hasOptionTable = true;
    for (const auto& [param, values] : params) options.push_back(OptionParam{param, values});
}
void Catalogue::compositeList(uint16_t k, std::vector<Rule> parts) {
    composites.push_back(CompositeDef{k, std::move(parts)});
}
void Catalogue::initRecord(InitRowDef row) { initRows.push_back(row); }
// A row of the wrong size is noted but still added, so the numbers of the rows after it do not
// shift. The row number in the message counts from 0 within its part.
void Catalogue::initPart(InitPart part, const PartRow& row) {
    auto i = static_cast<size_t>(part);
    if (row.overflowed() || row.bytes().size() != kInitPartSizes[i])
        notes.push_back("init part " + std::to_string(i) + " row " + std::to_string(initParts[i].size()) +
                        ": wrong size or a field outside the row");
    initParts[i].push_back(row.bytes());
}

// ---------------------------------------------------------------------------
// Compilation

namespace {

constexpr uint16_t kCompositePartKey = 20488;

// One pass from a Catalogue to a BuiltImage, used once. Place() gives a rule a node of its own and
// returns its index; Words() returns only the two words, for a slot the caller has already
// reserved. The two call each other through Block() and Cases(). Errors are collected and the pass
// goes on, with zeros put where no proper node or offset could be made.
class Compiler {
public:
    Compiler(const Catalogue& cat, BuiltImage& out) : cat_(cat), out_(out) {}

    void Run() {
        for (const std::string& n : cat_.notes) out_.errors.push_back(n);
        // A fixed pool must be laid out before any rule is compiled, because StringDescriptor()
        // looks its offsets up here. Every listed text is appended, repeats too, so the pool keeps
        // the given layout; a repeated text is found at its first offset.
        if (cat_.fixedStringPool) {
            for (const std::string& t : cat_.strings) {
                if (!stringOffsets_.count(t)) stringOffsets_[t] = static_cast<uint32_t>(out_.stringPool.size());
                out_.stringPool += t;
            }
        }
        // The map sorts by key, so keys and keyNodes come out in ascending key order however the
        // catalogue was written.
        std::map<uint16_t, uint32_t> roots;
        for (const auto& kd : cat_.keyDefs) {
            if (kd.keys.empty() || !kd.root) {
                Error("a key definition without keys or rule");
                continue;
            }
            uint32_t root = Place(kd.root, kd.keys.front());
            for (uint16_t k : kd.keys) {
                // emplace leaves an existing entry alone, so the first definition of a key stays
                // and the second is reported.
                if (!roots.emplace(k, root).second) Error("key " + std::to_string(k) + " defined twice");
            }
        }
        for (const auto& [k, root] : roots) {
            out_.keys.push_back(k);
            out_.keyNodes.push_back(root);
        }
        Options();
        Composites();
        InitRecords();
        // Node indices must fit the index bits of a descriptor, so kIndexMask is the highest index
        // allowed and the table may hold one node more than that. The count is final only here,
        // after the composites have added their nodes.
        if (out_.nodes.size() > kIndexMask + 1u) Error("too many nodes");
    }

private:
    void Error(std::string text) { out_.errors.push_back(std::move(text)); }

    // Tells whether the nodes of a rule depend on the key handed down. They do if some leaf
    // beneath is reached without passing a forKey. The answer is kept per definition, as MemoKey()
    // asks again at each use.
    bool NeedsKey(const RuleDef* def) {
        auto it = needsKey_.find(def);
        if (it != needsKey_.end()) return it->second;
        needsKey_[def] = false;  // guards against a cycle in the definitions
        bool needs = false;
        if (def->keyOverride) {
            needs = false;
        } else if (IsLeaf(def->type)) {
            needs = true;
        } else {
            for (const Rule& c : def->children) needs = needs || NeedsKey(c.get());
            for (const CaseDef& c : def->cases) needs = needs || (c.target && NeedsKey(c.target.get()));
        }
        needsKey_[def] = needs;
        return needs;
    }

    // LeafComputed is tested by itself because it lies outside the run of pool leaf types.
    static bool IsLeaf(RuleNodeType t) {
        return (t >= RuleNodeType::LeafBytes && t <= RuleNodeType::LeafWideText) || t == RuleNodeType::LeafComputed;
    }

    // A rule that ignores the default key is stored under 0x10000, one above the largest 16-bit
    // key, so that all keys share its nodes. A rule with unkeyed leaves is stored once per key,
    // since the key is written into those leaves.
    std::pair<const RuleDef*, uint32_t> MemoKey(const RuleDef* def, uint16_t key) {
        return {def, NeedsKey(def) ? key : 0x10000u};
    }

    // The index of a node that stands for `rule` (emitted once per default key).
    uint32_t Place(const Rule& rule, uint16_t key) {
        if (!rule) {
            Error("a missing rule");
            return 0;
        }
        if (rule->keyOverride) {
            if (rule->children.empty()) return 0;
            return Place(rule->children.front(), rule->key);
        }
        auto mk = MemoKey(rule.get(), key);
        auto it = placed_.find(mk);
        if (it != placed_.end()) return it->second;
        auto index = static_cast<uint32_t>(out_.nodes.size());
        // The slot is taken and recorded before the words are worked out, because that work
        // appends the nodes beneath. With 10 nodes present, this rule gets index 10 and its
        // children start at 11.
        out_.nodes.push_back(RuleNode{0, 0});
        placed_[mk] = index;
        // The result is held in a local and the slot is then reached by index. A reference to the
        // slot would not survive the call, which may grow the vector and move its elements.
        RuleNode words = Words(rule, key);
        out_.nodes[index] = words;
        return index;
    }

    // The two words of the node for `rule`; children, cases and pool data
    // are emitted as needed.
    RuleNode Words(const Rule& rule, uint16_t key) {
        if (!rule) {
            Error("a missing rule");
            return RuleNode{0, 0};
        }
        if (rule->keyOverride) {
            if (rule->children.empty()) return RuleNode{0, 0};
            return Words(rule->children.front(), rule->key);
        }
        // Words are remembered apart from placements. A shared rule that sits in two child blocks
        // has its two words copied into both, but both copies point to the same nodes beneath.
        auto mk = MemoKey(rule.get(), key);
        auto it = words_.find(mk);
        if (it != words_.end()) return it->second;
        if (inProgress_.count(mk)) {
            Error("the rules contain a cycle");
            return RuleNode{0, 0};
        }
        // The mark is held only while this rule is being computed, so meeting the same rule again
        // later, as a shared child, is not taken for a cycle.
        inProgress_.insert(mk);
        RuleNode w = Compute(*rule, key);
        inProgress_.erase(mk);
        words_[mk] = w;
        return w;
    }

    RuleNode Compute(const RuleDef& def, uint16_t key) {
        const RuleNodeType t = def.type;
        if (IsLeaf(t)) return Leaf(def, key);
        switch (t) {
            case RuleNodeType::NodeSequence:
            case RuleNodeType::NodeCaseList:
            case RuleNodeType::NodeCaseGroup: {
                // The node stores just the first index and the count of its children, which is why
                // Block() must lay them side by side. A sequence has no selector and stores 0
                // there.
                uint32_t first = Block(def.children, key);
                uint32_t high = t == RuleNodeType::NodeSequence ? 0 : def.selector;
                return RuleNode{MakeDescriptor(t, first), MakeValue(high, Count(def.children.size()))};
            }
            case RuleNodeType::NodeSwitch:
            case RuleNodeType::NodeStringSwitch:
            case RuleNodeType::NodePrinterDataSwitch:
            case RuleNodeType::NodeLocaleSwitch: {
                uint32_t first = Cases(def, key);
                return RuleNode{MakeDescriptor(t, first), MakeValue(def.selector, Count(def.cases.size()))};
            }
            case RuleNodeType::NodeMaskedSwitch: {
                // A masked switch needs one node more than other switches, as its own words are
                // full with the selector and count. It points to a mask node, which holds the mask
                // and points to the cases. With 10 nodes present, the mask goes to 10 and the
                // cases start at 11.
                auto maskIndex = static_cast<uint32_t>(out_.nodes.size());
                out_.nodes.push_back(RuleNode{0, 0});
                uint32_t first = Cases(def, key);
                out_.nodes[maskIndex] = RuleNode{MakeDescriptor(RuleNodeType::NodeMask, first), def.mask};
                return RuleNode{MakeDescriptor(t, maskIndex), MakeValue(def.selector, Count(def.cases.size()))};
            }
            default:
                Error("a rule of a type that cannot stand as a node");
                return RuleNode{0, 0};
        }
    }

    // Counts have 16 bits in the image. A larger one is reported and cut to its low 16 bits, so it
    // cannot spill into the key or selector packed beside it.
    uint32_t Count(size_t n) {
        if (n > 0xFFFF) Error("more than 65535 elements, children or cases");
        return static_cast<uint32_t>(n & 0xFFFF);
    }

    uint32_t Block(const std::vector<Rule>& children, uint16_t key) {
        auto first = static_cast<uint32_t>(out_.nodes.size());
        // All slots are reserved before the first child is compiled, since children append nodes
        // of their own. Three children at size 10 take 10 to 12, and whatever lies beneath them
        // starts at 13.
        out_.nodes.resize(out_.nodes.size() + children.size(), RuleNode{0, 0});
        for (size_t i = 0; i < children.size(); ++i) {
            RuleNode w = Words(children[i], key);
            out_.nodes[first + i] = w;
        }
        return first;
    }

    // Lays the case nodes side by side like Block(), but each target is placed as a node of its
    // own and the case keeps its index. The second word depends on the case type: the value
    // itself, a position in the int32 pool, the index of a string descriptor, or 0 for a default.
    uint32_t Cases(const RuleDef& def, uint16_t key) {
        auto first = static_cast<uint32_t>(out_.nodes.size());
        out_.nodes.resize(out_.nodes.size() + def.cases.size(), RuleNode{0, 0});
        for (size_t i = 0; i < def.cases.size(); ++i) {
            const CaseDef& c = def.cases[i];
            uint32_t target = Place(c.target, key);
            RuleNode w{0, 0};
            // Only a string switch may hold string cases, and it may hold no number or range
            // cases; a default fits both. A wrong mix is reported, and the case node is still
            // written so that the block stays complete.
            bool stringSwitch = def.type == RuleNodeType::NodeStringSwitch;
            switch (c.type) {
                case CaseDef::Type::Equal:
                    if (stringSwitch) Error("a number case in a string switch");
                    w = RuleNode{MakeDescriptor(RuleNodeType::CaseEqual, target), c.value};
                    break;
                case CaseDef::Type::Range:
                    if (stringSwitch) Error("a range case in a string switch");
                    w = RuleNode{MakeDescriptor(RuleNodeType::CaseRange, target), RangePair(c.lower, c.upper)};
                    break;
                case CaseDef::Type::String:
                    if (!stringSwitch) Error("a string case in a number switch");
                    w = RuleNode{MakeDescriptor(RuleNodeType::CaseString, target), StringDescriptor(c.text)};
                    break;
                case CaseDef::Type::Default:
                    w = RuleNode{MakeDescriptor(RuleNodeType::CaseDefault, target), 0};
                    break;
            }
            out_.nodes[first + i] = w;
        }
        return first;
    }

    // A range does not fit in one word, so its bounds go into the int32 pool as two neighbours,
    // lower first, and the case stores where they start. The pair may share cells with leaf data.
    uint32_t RangePair(int32_t lower, int32_t upper) {
        return PoolRange(out_.int32Pool, std::vector<int32_t>{lower, upper});
    }

    // Returns the index of a node giving the offset and length of a text. That node has the type
    // LeafBytes, but its index counts into the string pool and not the byte pool, and its second
    // word is the bare length without a key.
    uint32_t StringDescriptor(const std::string& text) {
        uint32_t offset = 0;
        // Texts are looked up whole: one that only occurs inside another text is not found.
        // Without a fixed pool it is then appended; with one it is an error, and offset 0 stands
        // in.
        auto it = stringOffsets_.find(text);
        if (it != stringOffsets_.end()) {
            offset = it->second;
        } else if (cat_.fixedStringPool) {
            Error("string \"" + text + "\" is not in the string pool");
        } else {
            offset = static_cast<uint32_t>(out_.stringPool.size());
            out_.stringPool += text;
            stringOffsets_[text] = offset;
        }
        // The length is part of the lookup because an offset alone is not unique: a text of length
        // zero has the same offset as the text that follows it.
        auto mk = std::make_pair(offset, static_cast<uint32_t>(text.size()));
        auto d = descriptors_.find(mk);
        if (d != descriptors_.end()) return d->second;
        auto index = static_cast<uint32_t>(out_.nodes.size());
        out_.nodes.push_back(RuleNode{MakeDescriptor(RuleNodeType::LeafBytes, offset), Count(text.size())});
        descriptors_[mk] = index;
        return index;
    }

    // Returns where the values stand in the pool and appends them only if they are not there yet
    // as an unbroken run. In a pool of 4, 5, 6 the values 5, 6 are found at 1, while 6, 7 are
    // appended whole at 3. A run may cross the border between two earlier entries, so pool cells
    // have no single owner and must not be edited for one leaf.
    template <typename T>
    uint32_t PoolRange(std::vector<T>& pool, const std::vector<T>& values) {
        // An empty leaf needs no cells; with its count of 0, the position 0 refers to nothing.
        if (values.empty()) return 0;
        auto it = std::search(pool.begin(), pool.end(), values.begin(), values.end());
        if (it != pool.end()) return static_cast<uint32_t>(it - pool.begin());
        auto pos = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), values.begin(), values.end());
        return pos;
    }

    RuleNode Leaf(const RuleDef& def, uint16_t key) {
        if (LeafFlagged(def)) Error("key " + std::to_string(key) + ": a leaf value does not fit its type");
        uint32_t index = 0;
        size_t count = 0;
        switch (def.type) {
            case RuleNodeType::LeafInt32:
                index = PoolRange(out_.int32Pool, def.words);
                count = def.words.size();
                break;
            case RuleNodeType::LeafInt16:
            case RuleNodeType::LeafUInt16:
                index = PoolRange(out_.int16Pool, def.halves);
                count = def.halves.size();
                break;
            case RuleNodeType::LeafComputed:
                // A computed leaf has no pool data, so its index is 0 and the record kind takes
                // the place where other leaves have their count.
                return RuleNode{MakeDescriptor(RuleNodeType::LeafComputed, 0), MakeValue(key, def.kind)};
            default:
                // Bytes, both 8-bit integer types and wide text share the byte pool, so equal
                // bytes are stored once even across these types.
                index = PoolRange(out_.bytePool, def.bytes);
                count = def.bytes.size();
                break;
        }
        return RuleNode{MakeDescriptor(def.type, index), MakeValue(key, Count(count))};
    }

    // Flattens the options into parallel arrays: start and count of a parameter select its run of
    // values and ids. For {28, {{11, 15762}, {9, 15760}}} and {7, {{7, 15302}}} the counts are 2
    // and 1, the starts 0 and 2, and the values 11, 9, 7.
    void Options() {
        if (!cat_.hasOptionTable) return;
        out_.hasOptions = true;
        for (const auto& op : cat_.options) {
            out_.optionParams.push_back(op.param);
            out_.optionCounts.push_back(static_cast<uint16_t>(Count(op.values.size())));
            out_.optionStarts.push_back(static_cast<uint32_t>(out_.optionValues.size()));
            for (const auto& [value, id] : op.values) {
                out_.optionValues.push_back(value);
                out_.optionValueIds.push_back(id);
            }
        }
    }

    void Composites() {
        if (cat_.composites.empty()) return;
        out_.hasComposites = true;
        for (const auto& cd : cat_.composites) {
            out_.compositeKeys.push_back(cd.key);
            out_.compositePartCounts.push_back(static_cast<uint16_t>(Count(cd.parts.size())));
            // The start counts into compositeNodes, which lists node indices. The parts themselves
            // may therefore lie anywhere in the node table and be shared with ordinary keys.
            out_.compositeStarts.push_back(static_cast<uint32_t>(out_.compositeNodes.size()));
            for (const Rule& part : cd.parts) out_.compositeNodes.push_back(Place(part, kCompositePartKey));
        }
    }

    void InitRecords() {
        // Part rows are copied only when there is at least one match row; without one the image
        // has no initialisation table.
        if (cat_.initRows.empty()) return;
        out_.hasInitRecords = true;
        for (const InitRowDef& r : cat_.initRows) {
            InitRow row{};
            std::copy(std::begin(r.match), std::end(r.match), row.match);
            std::copy(std::begin(r.part), std::end(r.part), row.part);
            out_.initRows.push_back(row);
        }
        for (size_t i = 0; i < 4; ++i) {
            // The rows of a part are joined into one run of bytes, which no longer shows where a
            // row ends, so the number of rows is stored beside it. Two rows of 48 bytes give 96
            // bytes and a count of 2.
            for (const auto& bytesOfRow : cat_.initParts[i])
                out_.initParts[i].insert(out_.initParts[i].end(), bytesOfRow.begin(), bytesOfRow.end());
            out_.initPartRows[i] = static_cast<uint32_t>(cat_.initParts[i].size());
        }
    }

    const Catalogue& cat_;
    BuiltImage& out_;
    // The maps below use the address of a definition as its identity, which holds because the
    // catalogue keeps its rules alive during the pass. Two leaves written separately with equal
    // values are thus two definitions with two nodes, though they share pool data.
    std::map<const RuleDef*, bool> needsKey_;
    // Index of the node made for a definition and key; see MemoKey() for the second part of the
    // pair.
    std::map<std::pair<const RuleDef*, uint32_t>, uint32_t> placed_;
    std::map<std::pair<const RuleDef*, uint32_t>, RuleNode> words_;
    std::set<std::pair<const RuleDef*, uint32_t>> inProgress_;
    std::map<std::string, uint32_t> stringOffsets_;
    // From offset and length in the string pool to the descriptor node, so that a text used in
    // many cases has one descriptor.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> descriptors_;
};

}  // namespace

// Returns an image even when something was wrong, so the caller must look at errors before using
// the tables.
BuiltImage Build(const Catalogue& catalogue) {
    BuiltImage out;
    Compiler(catalogue, out).Run();
    return out;
}

// Copies nothing but pointers and counts. The list tables are reached through view members of this
// object, so a copy of the BuiltImage needs its own call to view().
DatabaseImage BuiltImage::view() const {
    DatabaseImage img{};
    // An empty vector may return any pointer from data(), so null is set by hand to give an absent
    // table one clear form.
    img.nodes = nodes.empty() ? nullptr : nodes.data();
    img.nodeCount = static_cast<uint32_t>(nodes.size());
    img.keys = keys.empty() ? nullptr : keys.data();
    img.keyNodes = keyNodes.empty() ? nullptr : keyNodes.data();
    img.keyCount = static_cast<uint32_t>(keys.size());
    img.int32Pool = int32Pool.empty() ? nullptr : int32Pool.data();
    img.int32Count = static_cast<uint32_t>(int32Pool.size());
    img.int16Pool = int16Pool.empty() ? nullptr : int16Pool.data();
    img.int16Count = static_cast<uint32_t>(int16Pool.size());
    img.bytePool = bytePool.empty() ? nullptr : bytePool.data();
    img.byteCount = static_cast<uint32_t>(bytePool.size());
    img.stringPool = stringPool.empty() ? nullptr : stringPool.data();
    img.stringPoolSize = static_cast<uint32_t>(stringPool.size());
    // The flag decides and not the size, so an option table that was given but is empty still
    // appears, with a count of 0.
    if (hasOptions) {
        optionView_ = OptionTable{optionParams.data(), optionCounts.data(), optionStarts.data(),
                                  static_cast<uint32_t>(optionParams.size()), optionValues.data(),
                                  optionValueIds.data(), static_cast<uint32_t>(optionValues.size())};
        img.options = &optionView_;
    }
    if (hasComposites) {
        compositeView_ = CompositeTable{compositeKeys.data(), compositePartCounts.data(), compositeStarts.data(),
                                        static_cast<uint32_t>(compositeKeys.size()), compositeNodes.data(),
                                        static_cast<uint32_t>(compositeNodes.size())};
        img.composites = &compositeView_;
    }
    if (hasInitRecords) {
        initView_ = InitRecordTable{initRows.data(), static_cast<uint32_t>(initRows.size()), {}, {}};
        // Each part is checked by itself, as a catalogue may have match rows and yet leave some
        // parts without rows.
        for (size_t i = 0; i < 4; ++i) {
            initView_.parts[i] = initParts[i].empty() ? nullptr : initParts[i].data();
            initView_.partRowCounts[i] = initPartRows[i];
        }
        img.initRecords = &initView_;
    }
    return img;
}

}  // namespace prtdep::build
