// Helpers of the prtdep tests: contexts over owned arrays and the two-call
// read that a host makes.
#ifndef PRTDEP_TEST_SUPPORT_H
#define PRTDEP_TEST_SUPPORT_H

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "database_access.h"
#include "image_builder.h"
#include "image_checker.h"

namespace prtdep::test {

// Keeps the arrays behind an AccessContext and makes the size query and the read of a request in
// one step. A TestContext is filled first and lends its arrays through get(); Read passes that
// context to AccessDatabase by way of ReadWith, and the Answer holds the code, size and bytes. Its
// readers view the bytes as 32-bit words or UTF-16 text.
struct TestContext {
    std::vector<int32_t> params;
    std::vector<const char*> strings;
    void* printer = nullptr;
    const char16_t* printerName = nullptr;
    uintptr_t reserved = 0;

    TestContext() = default;
    // `count` parameters, all 0 but those given as (number, value).
    explicit TestContext(uint32_t count, std::initializer_list<std::pair<uint32_t, int32_t>> set = {})
        : params(count, 0) {
        for (auto [n, v] : set) params.at(n) = v;
    }
    TestContext& Set(uint32_t n, int32_t v) {
        params.at(n) = v;
        return *this;
    }
    // The result points into this object's vectors, so it is valid only while the object lives and
    // the vectors are not resized; take a new one after such a change.
    AccessContext get() const {
        return AccessContext{printer,
                             reserved,
                             static_cast<uint32_t>(strings.size()),
                             strings.empty() ? nullptr : strings.data(),
                             static_cast<uint32_t>(params.size()),
                             params.empty() ? nullptr : params.data(),
                             printerName};
    }
};

struct Answer {
    int32_t code = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;

    // An index past the end gives 0, the same as a stored 0, so check the size where that matters.
    uint32_t Word(size_t i) const {
        uint32_t v = 0;
        if (4 * i + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + 4 * i, 4);
        return v;
    }
    int32_t Int(size_t i) const { return static_cast<int32_t>(Word(i)); }
    std::vector<int32_t> Ints() const {
        std::vector<int32_t> out;
        for (size_t i = 0; i < bytes.size() / 4; ++i) out.push_back(Int(i));
        return out;
    }
    std::u16string Text() const {
        std::u16string out(bytes.size() / 2, u'\0');
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
};

// Size query, then a read with a buffer of exactly the reported size.
template <typename F>
Answer ReadWith(F call) {
    Answer a;
    uint32_t size = 0xFFFFFFFFu;
    a.code = call(0, nullptr, &size);
    if (a.code != DB_BUFFER_TOO_SMALL) return a;
    a.size = size;
    a.bytes.assign(size, 0xCC);
    uint32_t got = 0xFFFFFFFFu;
    // An empty vector may have a null data(), so for a size of 0 the address of got serves as a
    // non-null buffer.
    a.code = call(size, a.bytes.empty() ? reinterpret_cast<void*>(&got) : a.bytes.data(), &got);
    // Driver lists write no size with DB_OK; got then keeps its marker and the queried size
    // stands.
    if (a.code == DB_OK && got != 0xFFFFFFFFu) a.size = got;
    return a;
}

inline Answer Read(const DatabaseImage& image, EntryPoint entry, uint32_t id, const AccessContext& ctx) {
    return ReadWith([&](uint32_t bs, void* buf, uint32_t* so) {
        return AccessDatabase(image, entry, id, &ctx, bs, buf, so);
    });
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

}  // namespace prtdep::test

#endif
