// Conformance helpers: ask a key through an exported entry point with given
// settings, and compare what it answers (leaf type, size and bytes) with an
// expected answer. The leaf type is read from the production image's key
// index with the same settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database_access.h"
#include "prtdep.h"
#include "production_image.h"

namespace conformance {

using prtdep::RuleNodeType;

enum class Entry { Root, Drv, LM, Mnt, PA, SM };

// Settings: parameters by number (the rest 0) and caller strings by number.
struct Settings {
    Settings() = default;
    Settings(std::vector<std::pair<uint32_t, int32_t>> p, std::vector<std::string> s = {})
        : params(std::move(p)), strings(std::move(s)) {}
    std::vector<std::pair<uint32_t, int32_t>> params;
    std::vector<std::string> strings;
};

struct Shape {
    uint32_t params, strings;
};
inline Shape ShapeOf(Entry e) {
    switch (e) {
        case Entry::Root: return {1, 1};
        case Entry::Drv: return {95, 0};
        case Entry::LM: return {13, 5};
        case Entry::Mnt: return {1, 0};
        case Entry::PA: return {4, 0};
        case Entry::SM: return {16, 8};
    }
    return {0, 0};
}

using EntryFn = int32_t (*)(uint32_t, const AccessContext*, uint32_t, void*, uint32_t*);
inline EntryFn FnOf(Entry e) {
    switch (e) {
        case Entry::Root: return HWR_AccessRootDataBase;
        case Entry::Drv: return HWR_AccessDrvDataBase;
        case Entry::LM: return HWR_AccessLMDataBase;
        case Entry::Mnt: return HWR_AccessMntDataBase;
        case Entry::PA: return HWR_AccessPADataBase;
        case Entry::SM: return HWR_AccessSMDataBase;
    }
    return nullptr;
}

// A context of the entry point's shape holding the settings.
class Context {
public:
    Context(Entry e, const Settings& s) {
        const Shape shape = ShapeOf(e);
        params_.assign(shape.params, 0);
        // The entry point's shape is the contract: a tree reading beyond it fails with
        // DB_NO_PARAM or DB_NO_STRING, so the settings must stay inside it too.
        for (const auto& [n, v] : s.params) {
            if (n < params_.size()) {
                params_[n] = v;
            } else {
                ADD_FAILURE() << "parameter " << n << " is outside the entry point's shape";
            }
        }
        texts_ = s.strings;
        if (texts_.size() > shape.strings) ADD_FAILURE() << "more strings than the entry point's shape";
        texts_.resize(shape.strings);
        for (const std::string& t : texts_) pointers_.push_back(t.c_str());
        ctx_.paramCount = static_cast<uint32_t>(params_.size());
        ctx_.params = params_.data();
        ctx_.stringCount = static_cast<uint32_t>(pointers_.size());
        ctx_.strings = pointers_.empty() ? nullptr : pointers_.data();
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    const AccessContext* get() const { return &ctx_; }

private:
    std::vector<int32_t> params_;
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
    AccessContext ctx_{};
};

struct Reply {
    int32_t rc = 0;      // result of the read (or of the size query when it did not report a size)
    uint32_t size = 0;   // size the query reported
    std::vector<uint8_t> bytes;
};

// The two-call protocol: a size query, then a read with a buffer of that size.
inline Reply Ask(Entry e, uint32_t key, const Settings& s) {
    Context ctx(e, s);
    Reply r;
    uint32_t size = 0xDEADBEEF;
    r.rc = FnOf(e)(key, ctx.get(), 0, nullptr, &size);
    if (r.rc != DB_BUFFER_TOO_SMALL) return r;
    r.size = size;
    std::vector<uint8_t> buffer(size + 1, 0xCD);
    uint32_t written = 0xDEADBEEF;
    r.rc = FnOf(e)(key, ctx.get(), size, size ? buffer.data() : buffer.data(), &written);
    if (r.rc == DB_OK) {
        EXPECT_EQ(buffer[size], 0xCD) << "key " << key << " wrote past its size";
        buffer.resize(size);
        r.bytes = buffer;
    }
    return r;
}

inline std::vector<int32_t> Words(const std::vector<uint8_t>& b) {
    std::vector<int32_t> w(b.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<int32_t>(static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
                                    static_cast<uint32_t>(b[4 * i + 2]) << 16 |
                                    static_cast<uint32_t>(b[4 * i + 3]) << 24);
    return w;
}

// The leaf the production image selects for the key, or the lookup's result code.
inline std::pair<int32_t, prtdep::RuleNode> Leaf(Entry e, uint32_t key, const Settings& s) {
    Context ctx(e, s);
    prtdep::RuleNode leaf{0, 0};
    const int32_t rc = prtdep::LookupKey(prtdep::kDatabaseImage, key, ctx.get(), &leaf);
    return {rc, leaf};
}

// An expected answer: a pool leaf of a type with its values (32-bit words for
// the number types, bytes for LeafBytes, characters for LeafWideText), a
// computed record kind, or no answer.
struct Expect {
    int32_t rc = DB_OK;
    RuleNodeType type = RuleNodeType::LeafInt8;
    std::vector<int64_t> values;
    std::string text;
    uint16_t kind = 0;
};

inline Expect Values(RuleNodeType t, std::vector<int64_t> v) {
    Expect x;
    x.type = t;
    x.values = std::move(v);
    return x;
}
inline Expect I8(std::vector<int64_t> v) { return Values(RuleNodeType::LeafInt8, std::move(v)); }
inline Expect U8(std::vector<int64_t> v) { return Values(RuleNodeType::LeafUInt8, std::move(v)); }
inline Expect I16(std::vector<int64_t> v) { return Values(RuleNodeType::LeafInt16, std::move(v)); }
inline Expect U16(std::vector<int64_t> v) { return Values(RuleNodeType::LeafUInt16, std::move(v)); }
inline Expect I32(std::vector<int64_t> v) { return Values(RuleNodeType::LeafInt32, std::move(v)); }
inline Expect Bytes(std::vector<int64_t> v) { return Values(RuleNodeType::LeafBytes, std::move(v)); }
inline Expect Bytes(const std::string& s) {
    Expect x;
    x.type = RuleNodeType::LeafBytes;
    for (char c : s) x.values.push_back(static_cast<uint8_t>(c));
    return x;
}
inline Expect Text(std::string t) {
    Expect x;
    x.type = RuleNodeType::LeafWideText;
    x.text = std::move(t);
    return x;
}
inline Expect Computed(prtdep::ComputedRecordKind k) {
    Expect x;
    x.type = RuleNodeType::LeafComputed;
    x.kind = static_cast<uint16_t>(k);
    return x;
}
inline Expect NotFound() {
    Expect x;
    x.rc = DB_NOT_FOUND;
    return x;
}

// One row of a conformance table.
struct Case {
    uint16_t key;
    Settings settings;
    Expect expect;
};

inline std::string Describe(const Case& c) {
    std::string d = "key " + std::to_string(c.key);
    for (const auto& [n, v] : c.settings.params) d += " p" + std::to_string(n) + "=" + std::to_string(v);
    for (size_t i = 0; i < c.settings.strings.size(); ++i) d += " s" + std::to_string(i) + "=\"" + c.settings.strings[i] + "\"";
    return d;
}

// Checks one row: the type and count of the leaf the image selects, and the
// bytes the entry point delivers.
inline void Check(Entry e, const Case& c) {
    SCOPED_TRACE(Describe(c));
    const auto [lookup, leaf] = Leaf(e, c.key, c.settings);
    const Reply r = Ask(e, c.key, c.settings);
    if (c.expect.rc != DB_OK) {
        EXPECT_EQ(lookup, c.expect.rc);
        EXPECT_EQ(r.rc, c.expect.rc);
        return;
    }
    ASSERT_EQ(lookup, DB_OK);
    EXPECT_EQ(prtdep::NodeTypeOf(leaf.descriptor), static_cast<uint32_t>(c.expect.type));
    if (c.expect.type == RuleNodeType::LeafComputed) {
        EXPECT_EQ(prtdep::LowOf(leaf.value), c.expect.kind);
        return;
    }
    ASSERT_EQ(r.rc, DB_OK);
    switch (c.expect.type) {
        case RuleNodeType::LeafBytes: {
            std::vector<int64_t> got(r.bytes.begin(), r.bytes.end());
            EXPECT_EQ(got, c.expect.values);
            break;
        }
        case RuleNodeType::LeafWideText: {
            std::u16string want(c.expect.text.begin(), c.expect.text.end());
            want.push_back(u'\0');
            ASSERT_EQ(r.bytes.size(), 2 * want.size());
            std::u16string got;
            for (size_t i = 0; i < want.size(); ++i)
                got.push_back(static_cast<char16_t>(r.bytes[2 * i] | r.bytes[2 * i + 1] << 8));
            EXPECT_EQ(got, want);
            break;
        }
        default: {
            std::vector<int64_t> got;
            for (int32_t w : Words(r.bytes)) got.push_back(w);
            EXPECT_EQ(r.bytes.size(), 4 * c.expect.values.size());
            EXPECT_EQ(got, c.expect.values);
            break;
        }
    }
}

inline void CheckAll(Entry e, const std::vector<Case>& cases) {
    for (const Case& c : cases) Check(e, c);
}

}  // namespace conformance
