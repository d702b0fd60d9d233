// Failure sweep of the model database: every key of every entry point, read
// the way a host reads it (size query, then a read into a buffer of that
// size), with the heap, the spooler calls and the locale failing from each of
// their uses on. Each answer must be the clean answer, or the answer the same
// request gives without what failed (no printer, no printer data, no
// country), or DB_ERROR; a refused call writes neither the buffer nor the
// size; no block or printer handle stays behind; and the database answers
// exactly as before once the failure is gone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "database_access.h"
#include "list_fixture.h"
#include "platform.h"
#include "platform_control.h"
#include "production_image.h"
#include "prtdep.h"
#include "sweep.h"

namespace {

using EntryFn = int32_t (*)(uint32_t, const AccessContext*, uint32_t, void*, uint32_t*);
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

struct Entry {
    EntryFn fn;
    uint32_t first, last;
    uint32_t params, strings;
};
constexpr std::array<Entry, 6> kEntries = {{
    {HWR_AccessRootDataBase, 0x0001, 0x0FFF, 1, 1},
    {HWR_AccessDrvDataBase, 0x1001, 0x1FFF, 95, 0},
    {HWR_AccessLMDataBase, 0x2001, 0x2FFF, 13, 5},
    {HWR_AccessMntDataBase, 0x3001, 0x3FFF, 1, 0},
    {HWR_AccessPADataBase, 0x4001, 0x4FFF, 4, 0},
    {HWR_AccessSMDataBase, 0x6001, 0x6FFF, 16, 8},
}};

// The Drv list requests: they write sizes of their own and may leave
// completed entries in the buffer behind a failure.
bool IsListKey(uint32_t key) {
    return (key >= 4108 && key <= 4116) || (key >= 4118 && key <= 4126) || key == 4173 || key == 4174 ||
           key == 4177 || key == 4180;
}

struct Answer {
    int32_t code = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

// What one run answers: one answer per (entry, key).
using Answers = std::vector<Answer>;

class PrtdepSweep : public ::testing::Test {
protected:
    void SetUp() override {
        // The production database reads neither printer data nor the locale;
        // a small database of the same engine does, through every kind of
        // node and record that calls the platform.
        using namespace prtdep::build;
        Catalogue c;
        prtdep::test::DefineListCatalogue(c);
        c.key(8, sw(0, {on(51, wtext("KvsUI_InkDry")), on(154, wtext("KvsUI_SilentModeTime"))}));
        c.key(10, printerData(51, {on(3, i8({1})), otherwise(i8({2}))}));
        c.key(11, locale({on(49, i8({1})), otherwise(i8({2}))}));
        c.key(12, computed(Kind::SilentModeCommand));
        c.key(13, computed(Kind::SetTimeCommand));
        built_ = Build(c);
        ASSERT_TRUE(built_.errors.empty());
        image_ = built_.view();
        PlatformResetPrinters();
        PlatformSetLocalTime(2026, 12, 18, 15, 30, 0);
        PlatformSetUserCountry("49");
        SetPrinterData(true);
        for (size_t e = 0; e < kEntries.size(); ++e) {
            params_[e].assign(kEntries[e].params, 0);
            // A print job's settings: media, quality, size and colour choices
            // the database lists (parameter 28 the media, 4/5 the sizes).
            if (kEntries[e].params > 4) params_[e][4] = 1;
            if (kEntries[e].params > 28) params_[e][28] = 11, params_[e][5] = 1, params_[e][8] = 1, params_[e][9] = 1;
            strings_[e].assign(kEntries[e].strings, "");
            if (!strings_[e].empty()) strings_[e][0] = "CL";
        }
    }
    void TearDown() override {
        PlatformResetPrinters();
        PlatformUseSystemClock();
        PlatformSetUserCountry("1");
    }

    static void SetPrinterData(bool with) {
        PlatformResetPrinters();
        PlatformAddPrinter(u"Sweep");
        if (!with) return;
        const uint32_t three = 3, allDay = 0u | 1439u << 16, one = 1;
        PlatformSetPrinterData(u"Sweep", u"KvsUI_InkDry", platform::REG_DWORD, &three, 4);
        PlatformSetPrinterData(u"Sweep", u"KvsUI_SilentModeTime", platform::REG_DWORD, &allDay, 4);
        PlatformSetPrinterData(u"Sweep", u"KvsUI_SilentModeEnable", platform::REG_DWORD, &one, 4);
        PlatformSetPrinterData(u"Sweep", u"KvsUI_ManageablePrinter", platform::REG_DWORD, &one, 4);
        PlatformSetPrinterData(u"Sweep", u"KvsUI_CustomPhotoDetect", platform::REG_DWORD, &one, 4);
    }

    AccessContext Context(size_t e, const char16_t* printerName) const {
        return AccessContext{nullptr,
                             0,
                             static_cast<uint32_t>(strings_[e].size()),
                             strings_[e].empty() ? nullptr : strings_[e].data(),
                             static_cast<uint32_t>(params_[e].size()),
                             params_[e].data(),
                             printerName};
    }

    // Reads every key of the image in each entry's range; counts a refusal
    // that wrote the buffer or the size in `badWrites`.
    Answers ReadAll(const char16_t* printerName, int* badWrites = nullptr) const {
        Answers out;
        const prtdep::DatabaseImage& image = prtdep::kDatabaseImage;
        for (size_t e = 0; e < kEntries.size(); ++e) {
            const AccessContext ctx = Context(e, printerName);
            for (uint32_t k = 0; k < image.keyCount; ++k) {
                const uint32_t key = image.keys[k];
                if (key < kEntries[e].first || key > kEntries[e].last) continue;
                Answer a;
                uint32_t size = kSentinel;
                a.code = kEntries[e].fn(key, &ctx, 0, nullptr, &size);
                const bool sizeRule = !(e == 1 && IsListKey(key));  // lists write sizes of their own
                if (a.code == DB_BUFFER_TOO_SMALL) {
                    std::vector<uint8_t> buffer(size, 0x5C);
                    uint32_t got = kSentinel;
                    a.code = kEntries[e].fn(key, &ctx, size, buffer.empty() ? static_cast<void*>(&got) : buffer.data(), &got);
                    if (a.code == DB_OK) {
                        a.size = got;
                        a.bytes = buffer;
                    } else if (badWrites != nullptr && sizeRule) {
                        bool wrote = got != kSentinel;
                        for (uint8_t b : buffer) wrote = wrote || b != 0x5C;
                        *badWrites += wrote;
                    }
                } else if (badWrites != nullptr && sizeRule && a.code != DB_OK && size != kSentinel) {
                    ++*badWrites;
                }
                out.push_back(std::move(a));
            }
        }
        ReadBuilt(out, printerName);
        return out;
    }

    // The small database's requests, through the same frame.
    void ReadBuilt(Answers& out, const char16_t* printerName) const {
        prtdep::test::TestContext settings = prtdep::test::ListSettings();
        settings.printerName = printerName;
        const AccessContext ctx = settings.get();
        const std::pair<prtdep::EntryPoint, uint32_t> requests[] = {
            {prtdep::EntryPoint::Root, 10}, {prtdep::EntryPoint::Root, 11},  {prtdep::EntryPoint::Root, 12},
            {prtdep::EntryPoint::Root, 13}, {prtdep::EntryPoint::Drv, 4108}, {prtdep::EntryPoint::Drv, 4113},
            {prtdep::EntryPoint::Drv, 4118}, {prtdep::EntryPoint::Drv, 4121}, {prtdep::EntryPoint::Drv, 4126}};
        for (const auto& [entry, key] : requests) {
            const prtdep::test::Answer a = prtdep::test::Read(image_, entry, key, ctx);
            out.push_back(Answer{a.code, a.size, a.bytes});
        }
    }

    prtdep::build::BuiltImage built_;
    prtdep::DatabaseImage image_{};
    std::array<std::vector<int32_t>, 6> params_;
    std::array<std::vector<const char*>, 6> strings_;
};

TEST_F(PrtdepSweep, EveryPlatformCallFailingAtEveryUse) {
    const Answers clean = ReadAll(u"Sweep");
    const Answers noPrinter = ReadAll(u"NoSuchPrinter");
    SetPrinterData(false);
    const Answers noData = ReadAll(u"Sweep");
    SetPrinterData(true);
    PlatformSetUserCountry(nullptr);
    const Answers noCountry = ReadAll(u"Sweep");
    PlatformSetUserCountry("49");
    ASSERT_TRUE(clean != noPrinter && clean != noData) << "the run must read printer data";
    ASSERT_TRUE(clean != noCountry) << "the run must read the locale";

    struct Call {
        const char* name;
        const Answers* degraded;  // the answers without what the call provides
    };
    const Call calls[] = {{"GlobalAlloc", nullptr},
                          {"OpenPrinterW", &noPrinter},
                          {"GetPrinterDataW", &noData},
                          {"GetLocaleInfoA", &noCountry}};
    int total = 0;
    for (const Call& call : calls) {
        const int32_t heap = PlatformLiveCount("heap");
        const int32_t printers = PlatformLiveCount("printer");
        Answers got;
        int badWrites = 0;
        const int injected = sweep::Sweep(
            call.name, [&] { got = ReadAll(u"Sweep", &badWrites); },
            [&](int n) {
                EXPECT_EQ(PlatformLiveCount("heap"), heap) << call.name << " #" << n;
                EXPECT_EQ(PlatformLiveCount("printer"), printers) << call.name << " #" << n;
                EXPECT_EQ(badWrites, 0) << call.name << " #" << n << ": a refused call wrote its buffer or size";
                badWrites = 0;
                EXPECT_EQ(got.size(), clean.size());
                for (size_t i = 0; i < got.size() && i < clean.size(); ++i) {
                    // A refusal may come at either of the two calls of a read,
                    // so only its code is compared.
                    auto same = [&](const Answer& other) {
                        return got[i].code == DB_OK ? got[i] == other : got[i].code == other.code;
                    };
                    const bool fine = got[i] == clean[i] || got[i].code == DB_ERROR ||
                                      (call.degraded != nullptr && same((*call.degraded)[i])) ||
                                      // without memory a record may answer as if the printer had no data
                                      (call.degraded == nullptr && (same(noData[i]) || same(noPrinter[i])));
                    EXPECT_TRUE(fine) << call.name << " #" << n << ": answer " << i << " code " << got[i].code
                                      << " (clean " << clean[i].code << ")";
                    if (!fine) return false;
                }
                return got == clean;
            });
        EXPECT_GT(injected, 0) << call.name;
        EXPECT_TRUE(ReadAll(u"Sweep") == clean) << "after " << call.name;
        total += injected;
    }
    sweep::Report("prtdep", total);
}

}  // namespace
