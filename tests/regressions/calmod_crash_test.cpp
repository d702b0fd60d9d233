// A calibration ended abruptly right after any of its file-system changes (as
// a kill or a crash ends it) never leaves a copy that a later call trusts:
// the next call answers a copy equal byte for byte to an uninterrupted run's,
// entries that were listed still answer their own copies, and the work
// directory ends up as an uninterrupted run leaves it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "calmod.h"
#include "calmod_test_support.h"
#include "platform_control.h"

namespace {

namespace fs = calmod_test::fs;
using calmod_test::Calibrate;
using calmod_test::DirectoryFiles;
using calmod_test::ReadText;
using Files = std::map<std::string, std::string>;
using Adjustments = std::array<int16_t, 8>;

constexpr Adjustments kA = {3, -3, 0, 3, 0, 0, 0, 0};
constexpr Adjustments kB = {-3, 3, 3, 0, 0, 0, 0, 0};
constexpr int kEnded = 86;  // the child's exit code when the platform ended it

struct Listed {
    int32_t key1;
    const Adjustments* adjustments;
};

struct StartState {
    const char* what;
    // Prepares the work directory with clean calls (and edits).
    std::function<void(const fs::path& source, const fs::path& work)> prepare;
    int32_t key1;                 // the interrupted job's key
    const Adjustments* adjustments;
    std::vector<Listed> kept;     // listed before, and still to answer their own copies
};

// The copy an uninterrupted call with these adjustments makes.
std::string Reference(const fs::path& source, const Adjustments& adjustments) {
    calmod_test::TempDir work;
    const calmod_test::CallResult made = Calibrate(source, work.path(), 500, adjustments);
    EXPECT_EQ(made.code, CAL_OK);
    return ReadText(work / made.outName);
}

void Restore(const fs::path& work, const Files& files) {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& [name, bytes] : files) calmod_test::WriteText(work / name, bytes);
}

TEST(CalmodCrash, AJobEndedAfterAnyChangeLeavesNothingTrustedThatIsWrong) {
    ::alarm(240);  // a hang fails the test instead of stalling the suite
    const calmod_test::CalibrationDirs dirs;
    const std::string referenceA = Reference(dirs.source, kA);
    const std::string referenceB = Reference(dirs.source, kB);
    ASSERT_NE(referenceA, referenceB);
    ASSERT_NE(referenceA, ReadText(dirs.source / calmod_test::kInName));

    const auto first = [](const fs::path& source, const fs::path& work) {
        ASSERT_EQ(Calibrate(source, work, 1, kA).code, CAL_OK);
    };
    const StartState states[] = {
        {"no list", [](const fs::path&, const fs::path&) {}, 1, &kA, {}},
        {"new entry", first, 2, &kB, {{1, &kA}}},
        {"listed copy missing",
         [&](const fs::path& source, const fs::path& work) {
             first(source, work);
             fs::remove(work / "pqt_1161.tbl");
         },
         1, &kA, {}},
        {"listed copy stale",
         [&](const fs::path& source, const fs::path& work) {
             first(source, work);
             tblwrite::TableSpec old = calmod_test::SmallTableSpec();
             old.ident = "PQT1160 V0.90";
             ASSERT_TRUE(tblwrite::WriteTableFile((work / "pqt_1161.tbl").string(), old));
         },
         1, &kA, {}},
        // 35 listed copies of the table: the job takes the oldest one's name.
        {"name recycled",
         [](const fs::path& source, const fs::path& work) {
             for (int32_t key = 100; key < 135; ++key) ASSERT_EQ(Calibrate(source, work, key, kA).code, CAL_OK);
         },
         200, &kB, {{100, &kA}}},
    };

    for (const StartState& state : states) {
        SCOPED_TRACE(state.what);
        const std::string& reference = state.adjustments == &kA ? referenceA : referenceB;
        fs::remove_all(dirs.work);
        fs::create_directories(dirs.work);
        state.prepare(dirs.source, dirs.work);
        if (::testing::Test::HasFatalFailure()) return;
        const Files start = DirectoryFiles(dirs.work);

        const calmod_test::CallResult clean = Calibrate(dirs.source, dirs.work, state.key1, *state.adjustments);
        ASSERT_EQ(clean.code, CAL_OK);
        ASSERT_EQ(ReadText(dirs.work / clean.outName), reference);
        const Files uninterrupted = DirectoryFiles(dirs.work);

        int ended = 0;
        for (int32_t n = 1;; ++n) {
            SCOPED_TRACE("ended after change " + std::to_string(n));
            Restore(dirs.work, start);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                PlatformExitAfterChanges(n, kEnded);
                Calibrate(dirs.source, dirs.work, state.key1, *state.adjustments);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) break;  // the job made fewer than n changes
            ASSERT_EQ(WEXITSTATUS(status), kEnded);
            ++ended;

            // Entries listed before still answer their own copies (on a
            // duplicate of what the ended job left, so that this does not
            // disturb the comparison below).
            for (const Listed& listed : state.kept) {
                calmod_test::TempDir probe;
                fs::copy(dirs.work, probe.path(), fs::copy_options::recursive);
                const calmod_test::CallResult again = Calibrate(dirs.source, probe.path(), listed.key1,
                                                                *listed.adjustments);
                EXPECT_EQ(again.code, CAL_OK);
                EXPECT_EQ(ReadText(probe / again.outName), listed.adjustments == &kA ? referenceA : referenceB)
                    << "key " << listed.key1 << " answered " << again.outName;
            }
            const calmod_test::CallResult next = Calibrate(dirs.source, dirs.work, state.key1, *state.adjustments);
            EXPECT_EQ(next.code, CAL_OK);
            EXPECT_EQ(next.outName, clean.outName);
            EXPECT_EQ(ReadText(dirs.work / next.outName), reference);
            EXPECT_TRUE(DirectoryFiles(dirs.work) == uninterrupted);
        }
        EXPECT_GE(ended, 4);
    }
    ::alarm(0);
}

}  // namespace
