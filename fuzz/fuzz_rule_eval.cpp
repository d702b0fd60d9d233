// The rule evaluator and the leaf reader over fuzzed and mutated database
// images (seeds: images made by the image builder and the production image).
// Every key of the image is looked up and its leaf read under a context made
// from the input's tail; a few nodes are also evaluated directly. The image's
// tables are heap blocks of exactly their counted size, so any read outside
// them is caught; every answer must be a result code, a size query must agree
// with the read that follows, and no block may stay behind.
#include <cstdio>
#include <vector>

#include "database_access.h"
#include "fuzz_input.h"
#include "image_checker.h"
#include "image_blob.h"
#include "platform.h"
#include "platform_control.h"

namespace {

using vxfuzz::Input;
using vxfuzz::RequireAt;

platform::Handle Printer() {
    static platform::Handle printer = [] {
        const uint32_t inkDry = 3, silent = 0u | 1439u << 16;
        PlatformSetPrinterData(u"Eval", u"KvsUI_InkDry", platform::REG_DWORD, &inkDry, 4);
        PlatformSetPrinterData(u"Eval", u"KvsUI_SilentModeTime", platform::REG_DWORD, &silent, 4);
        PlatformSetUserCountry("49");
        PlatformSetLocalTime(2026, 12, 18, 15, 30, 0);
        platform::Handle h = nullptr;
        platform::OpenPrinterW(u"Eval", &h, nullptr);
        return h;
    }();
    return printer;
}

bool g_sound = false;  // the image checker finds nothing wrong with the image

void NoErrorIfSound(int32_t code, const char* where, uint32_t key = 0) {
    if (g_sound && code == DB_ERROR) std::fprintf(stderr, "DB_ERROR from a sound image (%s, key %u)\n", where, key);
    Require(!(g_sound && code == DB_ERROR));
}

void ReadThrough(const prtdep::DatabaseImage& image, const AccessContext& ctx, const prtdep::RuleNode& leaf) {
    uint32_t needed = 0xA5A5A5A5u;
    const int32_t query = prtdep::ReadLeaf(image, &ctx, 0, nullptr, &needed, &leaf);
    Require(query >= DB_NO_CONTEXT && query <= DB_NO_KEY);
    NoErrorIfSound(query, "size query");
    if (query != DB_BUFFER_TOO_SMALL) {
        Require(needed == 0xA5A5A5A5u);
        return;
    }
    if (needed > (1u << 22)) return;
    std::vector<uint8_t> buffer(needed);
    uint32_t got = 0xA5A5A5A5u;
    const int32_t read =
        prtdep::ReadLeaf(image, &ctx, needed, buffer.empty() ? static_cast<void*>(&got) : buffer.data(), &got, &leaf);
    Require(read >= DB_NO_CONTEXT && read <= DB_NO_KEY);
    Require(read != DB_BUFFER_TOO_SMALL);
    NoErrorIfSound(read, "read");
    if (read == DB_OK) Require(got == needed);
    else Require(got == 0xA5A5A5A5u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Handle printer = Printer();
    const int32_t heap = PlatformLiveCount("heap");
    Input in(data, size);
    vxfuzz::BlobImage blob;
    vxfuzz::ParseBlob(in, blob);
    const prtdep::DatabaseImage image = blob.view();
    // A sound image answers no DB_ERROR. Printer-data switches and computed
    // records also read other keys of the image, which the checker does not
    // relate, so images holding them are left out; and the checker is slow on
    // large images, while small ones are where the fuzzer makes new shapes.
    bool crossKey = false;
    for (const prtdep::RuleNode& n : blob.nodes) {
        const uint32_t type = prtdep::NodeTypeOf(n.descriptor);
        crossKey = crossKey || type == static_cast<uint32_t>(prtdep::RuleNodeType::NodePrinterDataSwitch) ||
                   type == static_cast<uint32_t>(prtdep::RuleNodeType::LeafComputed);
    }
    g_sound = !crossKey && image.nodeCount <= 256 && prtdep::CheckImage(image).problems.empty();

    // The context: parameters and strings from the tail, the printer or none.
    const uint8_t flags = in.U8();
    std::vector<int32_t> params(in.U8() % 100);
    for (int32_t& p : params) {
        const uint8_t b = in.U8();
        p = (b & 0x80) ? in.I32() : static_cast<int32_t>(b & 0x7F) - 4;
    }
    std::vector<std::string> texts(in.U8() % 10);
    for (std::string& t : texts) {
        const auto bytes = in.Bytes(in.U8() % 16);
        t.assign(bytes.begin(), bytes.end());
    }
    std::vector<const char*> strings;
    for (const std::string& t : texts) strings.push_back(t.c_str());
    const AccessContext ctx{(flags & 1) ? printer : nullptr,
                            0,
                            static_cast<uint32_t>(strings.size()),
                            strings.empty() ? nullptr : strings.data(),
                            static_cast<uint32_t>(params.size()),
                            params.empty() ? nullptr : params.data(),
                            nullptr};

    // Every key of the image (up to 64), in index order.
    for (uint32_t k = 0; k < image.keyCount && k < 64; ++k) {
        prtdep::RuleNode leaf{0xFFFFFFFFu, 0xFFFFFFFFu};
        const int32_t code = prtdep::LookupKey(image, image.keys[k], &ctx, &leaf);
        Require(code >= DB_NO_CONTEXT && code <= DB_NO_KEY);
        NoErrorIfSound(code, "lookup", image.keys[k]);
        if (code == DB_OK) ReadThrough(image, ctx, leaf);
    }
    // Nodes evaluated directly, as the list requests do, for any key.
    for (int i = 0; i < 4 && image.nodeCount > 0 && !in.empty(); ++i) {
        const prtdep::RuleNode& node = image.nodes[in.U16() % image.nodeCount];
        prtdep::RuleNode leaf{};
        const int32_t code = prtdep::EvaluateNode(image, in.U16(), &ctx, node.descriptor, node.value, &leaf);
        Require(code >= DB_NO_CONTEXT && code <= DB_NO_KEY);
        if (code == DB_OK) ReadThrough(image, ctx, leaf);
    }
    Require(PlatformLiveCount("heap") == heap);
    return 0;
}
