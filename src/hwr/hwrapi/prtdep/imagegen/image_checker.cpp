/*
 * Walks the rule graph of a database image and gathers readable problems instead of stopping at
 * the first. Run first makes sure the key and node tables exist, then calls Visit for the node of
 * each key, and Lists does the same for composite parts and compares table ranges with their
 * pools. Visit recurses through child nodes, with Cases stepping over the case entries of
 * switches. Both share per-node colours and depths, so a subtree reached from several roots is
 * walked once. The depth test comes last because it needs the deepest path over all roots.
 */
#include "image_checker.h"

#include "database_access.h"

namespace prtdep {
namespace {

class Checker {
public:
    // Both vectors have one slot per node, so an index must pass InNodes before it is used on
    // them.
    explicit Checker(const DatabaseImage& img) : img_(img), state_(img.nodeCount, 0), depth_(img.nodeCount, 0) {}

    ImageCheck Run() {
        // A null table is accepted when its count is 0, since no loop then reads it.
        if (img_.keyCount != 0 && (img_.keys == nullptr || img_.keyNodes == nullptr)) Problem("key index absent");
        if (img_.nodeCount != 0 && img_.nodes == nullptr) Problem("node table absent");
        // The walk below dereferences these tables, so an absent one ends the check here.
        if (!result_.problems.empty()) return result_;
        for (uint32_t i = 0; i < img_.keyCount && !Full(); ++i) {
            // Equal neighbours count as a fault too: keys 2, 4, 4 are reported at 2. The key's
            // node is still visited.
            if (i > 0 && img_.keys[i] <= img_.keys[i - 1]) Problem("keys not ascending at " + std::to_string(i));
            Visit(img_.keyNodes[i], "key " + std::to_string(img_.keys[i]));
        }
        Lists();
        // Skipped once the problem list is full, because the walk was then cut short and the
        // message would be dropped.
        if (!Full() && result_.deepestPath >= kMaxEvaluationDepth)
            Problem("a path of " + std::to_string(result_.deepestPath) + " nodes reaches the evaluator's depth bound");
        return result_;
    }

private:
    // Once the bound is reached every step below returns at once.
    bool Full() const { return result_.problems.size() >= kMaxImageProblems; }
    void Problem(std::string text) {
        if (!Full()) result_.problems.push_back(std::move(text));
    }

    // Reports an index past the node table; the caller must not touch the node on false. The test
    // of Full avoids building a text that Problem would discard.
    bool InNodes(uint32_t index, const std::string& where) {
        if (index < img_.nodeCount) return true;
        if (Full()) return false;
        Problem(where + ": node index " + std::to_string(index) + " out of bounds");
        return false;
    }

    // The 64-bit sum cannot wrap for 32-bit operands. With size 15, position 10 and count 5 fit,
    // while count 6 does not. An absent pool fails even for count 0.
    static bool InPool(uint64_t pos, uint64_t count, const void* pool, uint32_t size) {
        return pool != nullptr && pos + count <= size;
    }

    // Depth-first walk with colours (1 on the path, 2 done); returns the
    // number of nodes on the longest path from this node.
    uint32_t Visit(uint32_t index, const std::string& where) {
        if (Full() || !InNodes(index, where)) return 0;
        // A finished node returns its stored depth, which keeps shared subtrees from being walked,
        // and their faults reported, again.
        if (state_[index] == 2) return depth_[index];
        // Colour 1 means the node is still open further up the recursion. For 5 -> 7 -> 5, the
        // second visit of 5 reports the cycle under node 7 and returns 0, which ends the
        // recursion.
        if (state_[index] == 1) {
            Problem(where + ": cycle through node " + std::to_string(index));
            return 0;
        }
        state_[index] = 1;
        const RuleNode& n = img_.nodes[index];
        const uint32_t type = NodeTypeOf(n.descriptor), at = NodeIndexOf(n.descriptor), low = LowOf(n.value);
        const std::string here = "node " + std::to_string(index);
        uint32_t deepest = 0;
        // Raises deepest to the longest child path; Cases receives this same lambda, so switch
        // branches count towards it too.
        auto child = [&](uint32_t c) {
            uint32_t d = Visit(c, here);
            if (d > deepest) deepest = d;
        };
        switch (static_cast<RuleNodeType>(type)) {
            case RuleNodeType::LeafBytes:
            case RuleNodeType::LeafInt8:
            case RuleNodeType::LeafUInt8:
            case RuleNodeType::LeafWideText:
                if (!InPool(at, low, img_.bytePool, img_.byteCount)) Problem(here + ": leaf outside the byte pool");
                break;
            case RuleNodeType::LeafInt16:
            case RuleNodeType::LeafUInt16:
                if (!InPool(at, low, img_.int16Pool, img_.int16Count)) Problem(here + ": leaf outside the 16-bit pool");
                break;
            case RuleNodeType::LeafInt32:
                if (!InPool(at, low, img_.int32Pool, img_.int32Count)) Problem(here + ": leaf outside the 32-bit pool");
                break;
            // The low half is no element count here: ReadLeaf hands it to ComputeRecord, so there
            // is no pool range to test.
            case RuleNodeType::LeafComputed:
                break;
            case RuleNodeType::NodeSequence:
            case RuleNodeType::NodeCaseList:
            case RuleNodeType::NodeCaseGroup:
                for (uint32_t i = 0; i < low && !Full(); ++i) child(at + i);
                break;
            case RuleNodeType::NodeLocaleSwitch:
                // The evaluator refuses every other selector.
                if (HighOf(n.value) != kLocaleSelector) Problem(here + ": locale switch with selector " +
                                                                std::to_string(HighOf(n.value)));
                Cases(at, low, false, here, child);
                break;
            case RuleNodeType::NodeSwitch:
            case RuleNodeType::NodePrinterDataSwitch:
                Cases(at, low, false, here, child);
                break;
            case RuleNodeType::NodeStringSwitch:
                Cases(at, low, true, here, child);
                break;
            case RuleNodeType::NodeMaskedSwitch:
                // The switch points at its mask node and the mask node points at the first case,
                // but the number of cases comes from the switch.
                if (InNodes(at, here)) {
                    const RuleNode& mask = img_.nodes[at];
                    if (NodeTypeOf(mask.descriptor) != static_cast<uint32_t>(RuleNodeType::NodeMask))
                        Problem(here + ": masked switch without its mask node");
                    else
                        Cases(NodeIndexOf(mask.descriptor), low, false, here, child);
                }
                break;
            default:
                Problem(here + ": node type " + std::to_string(type) + " cannot be evaluated");
                break;
        }
        // Set even when problems were found, so that they are not repeated for the next parent.
        state_[index] = 2;
        // A leaf has depth 1 and a sequence of leaves 2. Case entries and mask nodes add nothing,
        // as they are never visited themselves.
        depth_[index] = deepest + 1;
        if (depth_[index] > result_.deepestPath) result_.deepestPath = depth_[index];
        return depth_[index];
    }

    template <typename F>
    void Cases(uint32_t first, uint32_t count, bool strings, const std::string& where, F& child) {
        for (uint32_t i = 0; i < count && !Full(); ++i) {
            // Later cases have higher indexes, so leaving here gives one problem instead of one
            // for each remaining case.
            if (!InNodes(first + i, where)) return;
            const RuleNode& c = img_.nodes[first + i];
            const auto type = static_cast<RuleNodeType>(NodeTypeOf(c.descriptor));
            const std::string here = where + " case " + std::to_string(i);
            // Default and equal cases refer to no pool, so their empty branches just go on to the
            // child below.
            if (type == RuleNodeType::CaseDefault) {
            } else if (!strings && type == RuleNodeType::CaseEqual) {
            } else if (!strings && type == RuleNodeType::CaseRange) {
                // The value is the position of two consecutive 32-bit numbers: value 6 needs a
                // pool of at least 8.
                if (!InPool(c.value, 2, img_.int32Pool, img_.int32Count)) Problem(here + ": range pair outside the pool");
            } else if (strings && type == RuleNodeType::CaseString) {
                // The descriptor is a byte leaf whose range lies in the string pool. Visit would
                // measure it against the byte pool, so it is tested here instead.
                if (InNodes(c.value, here)) {
                    const RuleNode& d = img_.nodes[c.value];
                    if (NodeTypeOf(d.descriptor) != static_cast<uint32_t>(RuleNodeType::LeafBytes))
                        Problem(here + ": string descriptor is not a byte leaf");
                    else if (!InPool(NodeIndexOf(d.descriptor), LowOf(d.value), img_.stringPool, img_.stringPoolSize))
                        Problem(here + ": string outside the string pool");
                }
            } else {
                Problem(here + ": case type " + std::to_string(static_cast<uint32_t>(type)) + " not allowed here");
                // The target of a refused case is not walked.
                continue;
            }
            child(NodeIndexOf(c.descriptor));
        }
    }

    void Lists() {
        if (const OptionTable* o = img_.options) {
            for (uint32_t i = 0; i < o->paramCount && !Full(); ++i)
                if (uint64_t{o->optionStarts[i]} + o->optionCounts[i] > o->valueCount)
                    Problem("option table: parameter " + std::to_string(o->optionParams[i]) + " outside the pool");
        }
        if (const CompositeTable* c = img_.composites) {
            for (uint32_t i = 0; i < c->listCount && !Full(); ++i) {
                // A list that overruns is skipped, since its part indexes would be read from
                // outside the table.
                if (uint64_t{c->compositeStarts[i]} + c->compositePartCounts[i] > c->partCount) {
                    Problem("composite list " + std::to_string(c->compositeKeys[i]) + " outside its parts");
                    continue;
                }
                // Parts are roots like the keys and can also set deepestPath.
                for (uint32_t m = 0; m < c->compositePartCounts[i] && !Full(); ++m)
                    Visit(c->compositeNodes[c->compositeStarts[i] + m],
                          "composite list " + std::to_string(c->compositeKeys[i]));
            }
        }
        if (const InitRecordTable* t = img_.initRecords) {
            for (uint32_t r = 0; r < t->rowCount && !Full(); ++r) {
                for (int p = 0; p < 4; ++p) {
                    // The inner break leaves at most one problem per row.
                    if (t->initRows[r].part[p] >= t->partRowCounts[p] || t->parts[p] == nullptr) {
                        Problem("init row " + std::to_string(r) + ": part row out of its table");
                        break;
                    }
                }
            }
        }
    }

    const DatabaseImage& img_;
    std::vector<uint8_t> state_;
    std::vector<uint32_t> depth_;
    ImageCheck result_;
};

}  // namespace

ImageCheck CheckImage(const DatabaseImage& image) { return Checker(image).Run(); }

}  // namespace prtdep
