// EvaluateNode: walks a rule tree depth-first for one key and one context
// and yields the first leaf on its path that answers the key.
#include <cstring>

#include "database_access.h"

namespace prtdep {
namespace {

// Walks a rule tree depth-first until a leaf carries the requested key. Walk::Node reads the node
// type and hands inner nodes to a helper; the helpers come back to Node, directly or through At,
// with a raised depth, so kMaxEvaluationDepth bounds the recursion. Sequences and case lists take
// DB_NOT_FOUND as a reason to try the next child and pass other codes up at once, while a switch
// commits to the first case that matches.
bool IsLeafType(uint32_t type) {
    return (type >= static_cast<uint32_t>(RuleNodeType::LeafBytes) &&
            type <= static_cast<uint32_t>(RuleNodeType::LeafWideText)) ||
           type == static_cast<uint32_t>(RuleNodeType::LeafComputed);
}

// Parameter numbers count from zero, so a number equal to paramCount is already missing.
int32_t ReadParam(const AccessContext* context, uint32_t number, int32_t* out) {
    if (context == nullptr || context->params == nullptr || number >= context->paramCount) return DB_NO_PARAM;
    *out = context->params[number];
    return DB_OK;
}

class Walk {
public:
    Walk(const DatabaseImage& image, uint32_t requestId, const AccessContext* context, RuleNode* leafOut)
        : img_(image), requestId_(requestId), context_(context), leafOut_(leafOut) {}

    int32_t Node(uint32_t descriptor, uint32_t value, uint32_t depth) {
        if (leafOut_ == nullptr) return DB_ERROR;
        // The root has depth 0 when the walk starts through EvaluateNode. A tree that refers back
        // to itself ends here with DB_ERROR instead of exhausting the stack.
        if (depth >= kMaxEvaluationDepth) return DB_ERROR;
        const uint32_t type = NodeTypeOf(descriptor);
        const uint32_t index = NodeIndexOf(descriptor);
        const uint32_t high = HighOf(value), low = LowOf(value);
        if (IsLeafType(type)) {
            // The high half of a leaf's value is the key it answers. A leaf of another key counts
            // as a miss, which lets one tree hold leaves for several keys.
            if (high != (requestId_ & 0xFFFFu)) return DB_NOT_FOUND;
            *leafOut_ = RuleNode{descriptor, value};
            return DB_OK;
        }
        switch (static_cast<RuleNodeType>(type)) {
            case RuleNodeType::NodeSequence:
            // A case group reached here runs as a plain sequence; the number in its high half is
            // compared only in CaseList.
            case RuleNodeType::NodeCaseGroup:
                return Sequence(index, low, depth);
            case RuleNodeType::NodeCaseList:
                return CaseList(index, high, low, depth);
            case RuleNodeType::NodeSwitch: {
                // Cases tests indices against nodeCount only, so a missing table has to be caught
                // before it is called.
                if (img_.nodes == nullptr) return DB_ERROR;
                int32_t v = 0;
                if (const int32_t r = ReadParam(context_, high, &v); r != DB_OK) return r;
                return Cases(index, low, static_cast<uint32_t>(v), depth);
            }
            case RuleNodeType::NodeMaskedSwitch: {
                // The index leads to a mask node, not to the cases: that node's value is the mask
                // and its descriptor's index is the first case. With mask 0xFF a parameter of
                // 0x131 becomes 0x31, which matches a case for 49.
                if (img_.nodes == nullptr || index >= img_.nodeCount) return DB_ERROR;
                const RuleNode& mask = img_.nodes[index];
                if (NodeTypeOf(mask.descriptor) != static_cast<uint32_t>(RuleNodeType::NodeMask)) return DB_ERROR;
                int32_t v = 0;
                if (const int32_t r = ReadParam(context_, high, &v); r != DB_OK) return r;
                return Cases(NodeIndexOf(mask.descriptor), low, static_cast<uint32_t>(v) & mask.value, depth);
            }
            case RuleNodeType::NodeLocaleSwitch: {
                if (img_.nodes == nullptr) return DB_ERROR;
                int32_t country = 0;
                if (ReadUserCountry(high, &country) != 0) return DB_ERROR;
                return Cases(index, low, static_cast<uint32_t>(country), depth);
            }
            case RuleNodeType::NodePrinterDataSwitch:
                return PrinterData(index, high, low, depth);
            case RuleNodeType::NodeStringSwitch:
                return StringSwitch(index, high, low, depth);
            default:
                return DB_ERROR;
        }
    }

private:
    // Evaluates the node at `index` (which must be in the table).
    int32_t At(uint32_t index, uint32_t depth) {
        if (img_.nodes == nullptr || index >= img_.nodeCount) return DB_ERROR;
        return Node(img_.nodes[index].descriptor, img_.nodes[index].value, depth);
    }

    int32_t Sequence(uint32_t first, uint32_t count, uint32_t depth) {
        if (img_.nodes == nullptr) return DB_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t r = At(first + i, depth + 1);
            if (r != DB_NOT_FOUND) return r;
        }
        return DB_NOT_FOUND;
    }

    // Only children that are case groups are filtered by the parameter; other children are tried
    // unconditionally. With the parameter at 5, a group marked 3 is skipped and one marked 5 is
    // entered. If that group holds no answer, the list still goes on to its later children.
    int32_t CaseList(uint32_t first, uint32_t param, uint32_t count, uint32_t depth) {
        if (img_.nodes == nullptr) return DB_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = first + i;
            if (at >= img_.nodeCount) return DB_ERROR;
            const RuleNode& child = img_.nodes[at];
            if (NodeTypeOf(child.descriptor) == static_cast<uint32_t>(RuleNodeType::NodeCaseGroup)) {
                int32_t v = 0;
                // Read only when a group is met, so a list without groups works in a context that
                // lacks the parameter.
                if (const int32_t r = ReadParam(context_, param, &v); r != DB_OK) return r;
                if (static_cast<uint32_t>(v) != HighOf(child.value)) continue;
            }
            const int32_t r = Node(child.descriptor, child.value, depth + 1);
            if (r != DB_NOT_FOUND) return r;
        }
        return DB_NOT_FOUND;
    }

    // 1 match, 0 no match, or an error code (negative).
    int32_t Matches(const RuleNode& c, uint32_t v) {
        switch (static_cast<RuleNodeType>(NodeTypeOf(c.descriptor))) {
            case RuleNodeType::CaseEqual:
                return c.value == v ? 1 : 0;
            case RuleNodeType::CaseRange: {
                // The case's value is the pool index of the lower bound, and the upper bound
                // follows it. The sum is made in 64 bits so that a huge index cannot wrap past the
                // test.
                if (img_.int32Pool == nullptr || uint64_t{c.value} + 2 > img_.int32Count) return DB_ERROR;
                const int32_t lower = img_.int32Pool[c.value], upper = img_.int32Pool[c.value + 1];
                // Bounds are signed and inclusive, so the value is turned back to signed: for 100
                // to 200, both 100 and 200 match and -1 does not.
                const auto sv = static_cast<int32_t>(v);
                return lower <= sv && sv <= upper ? 1 : 0;
            }
            case RuleNodeType::CaseDefault:
                return 1;
            default:
                return DB_ERROR;
        }
    }

    // In a case node the value is what to compare and the descriptor's index is the node to go to.
    // The first match is final: if its target gives DB_NOT_FOUND, later cases are not tried, and
    // cases behind a CaseDefault are never reached.
    int32_t Cases(uint32_t first, uint32_t count, uint32_t v, uint32_t depth) {
        for (uint32_t i = 0; i < count; ++i) {
            if (first + i >= img_.nodeCount) return DB_ERROR;
            const RuleNode& c = img_.nodes[first + i];
            const int32_t m = Matches(c, v);
            if (m < 0) return m;
            if (m == 1) return At(NodeIndexOf(c.descriptor), depth + 1);
        }
        return DB_NOT_FOUND;
    }

    // Works in two steps: a second walk turns the selector into the name of a printer value, then
    // the number stored under that name picks the case. With selector 51 and a stored 3, the names
    // tree is asked for 51 and the cases are compared with 3.
    int32_t PrinterData(uint32_t first, uint32_t selector, uint32_t count, uint32_t depth) {
        if (img_.nodes == nullptr) return DB_ERROR;
        if (img_.keys == nullptr || img_.keyNodes == nullptr || img_.keyCount == 0) return DB_ERROR;
        uint32_t root = 0;
        bool found = false;
        for (uint32_t i = 0; i < img_.keyCount && !found; ++i) {
            if (img_.keys[i] == kPrinterDataNamesKey) {
                root = img_.keyNodes[i];
                found = true;
            }
        }
        if (!found) return DB_NO_KEY;
        if (root >= img_.nodeCount) return DB_ERROR;

        // The names tree gets the selector as parameter 0. A separate context carries it, so the
        // caller's own parameter 0 stays as it was for the rest of the walk.
        AccessContext* copy = CloneContext(static_cast<uint32_t>(EntryPoint::Root), nullptr);
        if (copy == nullptr) return DB_ERROR;
        SetWorkingParam(copy, 0, static_cast<int32_t>(selector));
        RuleNode name{};
        Walk names(img_, kPrinterDataNamesKey, copy, &name);
        const int32_t r = names.Node(img_.nodes[root].descriptor, img_.nodes[root].value, depth + 1);
        // Freed before the result is tested, so the failing path releases it too. `name` stays
        // usable, because it refers to the image and not to this context.
        FreeContext(copy);
        // Even a miss becomes DB_ERROR; otherwise an enclosing sequence would take an unknown
        // selector for an ordinary miss and go on.
        if (r != DB_OK) return DB_ERROR;

        if (context_ == nullptr || context_->printer == nullptr) return DB_NO_CONTEXT;
        uint32_t v = 0;
        const int32_t read = ReadPrinterDword(img_, context_->printer, name.descriptor, name.value, &v);
        if (read == 0) return Cases(first, count, v, depth);
        if (read != 1) return read;
        // The value could not be read, so there is nothing to compare. Only a CaseDefault in the
        // last position may answer; a default placed earlier is not looked for.
        if (count == 0) return DB_NOT_FOUND;
        const uint32_t last = first + count - 1;
        if (last >= img_.nodeCount) return DB_ERROR;
        const RuleNode& c = img_.nodes[last];
        if (NodeTypeOf(c.descriptor) != static_cast<uint32_t>(RuleNodeType::CaseDefault)) return DB_NOT_FOUND;
        return At(NodeIndexOf(c.descriptor), depth + 1);
    }

    int32_t StringSwitch(uint32_t first, uint32_t number, uint32_t count, uint32_t depth) {
        if (img_.nodes == nullptr) return DB_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            if (first + i >= img_.nodeCount) return DB_ERROR;
            const RuleNode& c = img_.nodes[first + i];
            const auto type = static_cast<RuleNodeType>(NodeTypeOf(c.descriptor));
            bool match = false;
            if (type == RuleNodeType::CaseDefault) {
                match = true;
            } else if (type == RuleNodeType::CaseString) {
                // A string case refers to a descriptor node, which gives offset and length in the
                // string pool. In the pool "SSRCLNO", offset 5 and length 2 stand for "NO".
                if (c.value >= img_.nodeCount) return DB_ERROR;
                const RuleNode& d = img_.nodes[c.value];
                if (NodeTypeOf(d.descriptor) != static_cast<uint32_t>(RuleNodeType::LeafBytes)) return DB_ERROR;
                // Tested only when a string case is reached, so a switch that meets its default
                // first needs no strings at all.
                if (context_ == nullptr || context_->strings == nullptr || number >= context_->stringCount)
                    return DB_NO_STRING;
                const char* caller = context_->strings[number];
                if (caller == nullptr) caller = "";
                const uint32_t at = NodeIndexOf(d.descriptor), length = LowOf(d.value);
                if (img_.stringPool == nullptr || uint64_t{at} + length > img_.stringPoolSize) return DB_ERROR;
                // Pool strings carry no terminator, so the lengths must agree first: otherwise
                // "CLX" would match "CL". This also keeps the byte comparison inside the caller's
                // text.
                match = std::strlen(caller) == length &&
                        MatchBytes(caller, img_.stringPool + at, static_cast<uint16_t>(length)) == 1;
            } else {
                return DB_ERROR;
            }
            if (match) return At(NodeIndexOf(c.descriptor), depth + 1);
        }
        return DB_NOT_FOUND;
    }

    const DatabaseImage& img_;
    uint32_t requestId_;
    const AccessContext* context_;
    RuleNode* leafOut_;
};

}  // namespace

// Length zero is tested before the pointers, so two empty ranges are equal even when a pointer is
// null.
int MatchBytes(const void* a, const void* b, uint16_t length) {
    if (length == 0) return 1;
    if (a == nullptr || b == nullptr) return 0;
    return std::memcmp(a, b, length) == 0 ? 1 : 0;
}

// Takes a starting depth, so that a caller already inside a walk can have its own depth count
// towards the limit.
int32_t EvaluateNodeAt(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                       uint32_t descriptor, uint32_t value, RuleNode* leafOut, uint32_t depth) {
    RuleNode found{};
    // The walk writes to a local leaf, which leaves the caller's record untouched on failure. A
    // null leafOut is passed on as null; Node then answers DB_ERROR, and the copy below is not
    // reached.
    Walk walk(image, requestId, context, leafOut != nullptr ? &found : nullptr);
    const int32_t r = walk.Node(descriptor, value, depth);
    if (r == DB_OK) *leafOut = found;
    return r;
}

int32_t EvaluateNode(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                     uint32_t descriptor, uint32_t value, RuleNode* leafOut) {
    return EvaluateNodeAt(image, requestId, context, descriptor, value, leafOut, 0);
}

}  // namespace prtdep
