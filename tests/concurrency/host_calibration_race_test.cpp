// Hosts sharing one work directory: vxhost print processes started together,
// and vxhost::Calibrate on several threads of one process, each job with its
// own adjustments. Every job must print what it prints alone, and the work
// directory must end as a run of the same jobs one after another leaves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "work_dir_lock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The job's time-setting command carries the clock; everything else in a
// stream is fixed by the options.
std::string WithoutClock(const std::string& stream) {
    static const std::regex clock("SetTime=[0-9]{14}");
    return std::regex_replace(stream, clock, "SetTime=");
}

// What a work directory holds after calibrations: each key (the list line
// without its name) with the bytes of its copy, and the copy names.
struct WorkDirState {
    std::map<std::string, std::string> copyOfKey;
    std::multiset<std::string> names;
    size_t lines = 0;
};

WorkDirState ReadWorkDir(const fs::path& dir) {
    WorkDirState state;
    std::istringstream list(Slurp(dir / "VXCAL001.ini"));
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ++state.lines;
        const size_t comma = line.rfind(',');
        const std::string name = line.substr(comma + 1);
        state.names.insert(name);
        state.copyOfKey[line.substr(0, comma)] = Slurp(dir / name);
    }
    return state;
}

// The concurrent run may hand the copy names out in another order than the
// sequential one, so names are compared as a set (each used once), and each
// key's copy by its bytes.
void ExpectSameWorkDir(const WorkDirState& got, const WorkDirState& want, const std::string& what) {
    EXPECT_EQ(got.lines, want.lines) << what;
    EXPECT_EQ(got.names, want.names) << what;
    EXPECT_EQ(std::set<std::string>(got.names.begin(), got.names.end()).size(), got.names.size())
        << what << ": one copy name listed for several keys";
    EXPECT_EQ(got.copyOfKey.size(), want.copyOfKey.size()) << what;
    for (const auto& [key, copy] : want.copyOfKey) {
        const auto it = got.copyOfKey.find(key);
        ASSERT_NE(it, got.copyOfKey.end()) << what << ": key " << key << " not listed";
        EXPECT_FALSE(copy.empty()) << what;
        EXPECT_TRUE(it->second == copy) << what << ": the copy listed for " << key << " differs";
    }
}

class HostRace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "host_race_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// The adjustments of the jobs that race: every one a different key.
const std::vector<std::string> kAdjustments = {"C=3", "C=-3", "M=3", "Y=-3", "K=3", "C=3,K=-3"};

struct Process {
    pid_t pid = -1;
    fs::path out, err;
};

Process StartPrint(const fs::path& picture, const fs::path& work, const std::string& adjust, const fs::path& out,
                   const fs::path& logs) {
    Process p;
    p.out = logs.string() + ".out";
    p.err = logs.string() + ".err";
    std::vector<std::string> args = {VXHOST_BINARY, "print", picture.string(), "-p", "90x120", "-q", "2",
                                     "-a", adjust, "-w", work.string(), "-o", out.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&p.pid, VXHOST_BINARY, &actions, nullptr, argv.data(), environ) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

void ExpectPrinted(const Process& p, const std::string& what) {
    ASSERT_GT(p.pid, 0) << what;
    int status = 0;
    ASSERT_EQ(::waitpid(p.pid, &status, 0), p.pid) << what;
    const std::string err = Slurp(p.err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << err;
    EXPECT_EQ(err.find("calibration failed"), std::string::npos) << what << ": " << err;
}

TEST_F(HostRace, PrintProcessesOnOneWorkDirectoryPrintWhatEachPrintsAlone) {
    // A wide, low colour picture fills only the top of the page: the race is
    // in the calibration, not the page.
    const fs::path picture = root_ / "pic.ppm";
    {
        std::ofstream f(picture, std::ios::binary);
        f << "P6 64 4 255\n";
        for (int i = 0; i < 64 * 4 * 3; ++i) f.put(static_cast<char>((i * 7) % 256));
    }
    // The jobs one after another.
    std::vector<std::string> alone;
    for (size_t j = 0; j < kAdjustments.size(); ++j) {
        const fs::path out = root_ / ("alone" + std::to_string(j) + ".prn");
        ExpectPrinted(StartPrint(picture, root_ / "alone", kAdjustments[j], out, root_ / "alone_log"), "alone");
        alone.push_back(WithoutClock(Slurp(out)));
        ASSERT_FALSE(alone.back().empty());
    }
    // Every key prints its own stream, so a job that used another key's copy shows.
    ASSERT_EQ(std::set<std::string>(alone.begin(), alone.end()).size(), alone.size());
    const WorkDirState sequential = ReadWorkDir(root_ / "alone");
    ASSERT_EQ(sequential.lines, kAdjustments.size());

    // Each round races the jobs on a fresh work directory (all make copies),
    // then again on the same one (all reuse them).
    for (int round = 0; round < 3; ++round) {
        const fs::path work = root_ / ("work" + std::to_string(round));
        for (const char* pass : {"new", "reuse"}) {
            std::vector<Process> jobs;
            for (size_t j = 0; j < kAdjustments.size(); ++j) {
                const std::string tag = std::string(pass) + std::to_string(round) + "_" + std::to_string(j);
                jobs.push_back(StartPrint(picture, work, kAdjustments[j], root_ / (tag + ".prn"), root_ / tag));
            }
            for (size_t j = 0; j < jobs.size(); ++j) {
                const std::string tag = std::string(pass) + std::to_string(round) + "_" + std::to_string(j);
                ExpectPrinted(jobs[j], tag);
                EXPECT_TRUE(WithoutClock(Slurp(root_ / (tag + ".prn"))) == alone[j])
                    << tag << " (" << kAdjustments[j] << ") printed another stream than the job alone";
            }
            ExpectSameWorkDir(ReadWorkDir(work), sequential, std::string(pass) + " round " + std::to_string(round));
        }
    }
}

vxhost::CalibrationRequest RequestFor(const fs::path& work, const std::array<int, 4>& adjust) {
    vxhost::CalibrationRequest r;
    r.tableDir = fs::path(VX_SAMPLE_TABLE_FILE).parent_path().string();
    r.tableName = fs::path(VX_SAMPLE_TABLE_FILE).filename().string();
    r.workDir = work.string();
    r.media = 1;
    r.quality = 2;
    r.adjust = adjust;
    return r;
}

const std::vector<std::array<int, 4>> kThreadAdjustments = {
    {3, 0, 0, 0}, {-3, 0, 0, 0}, {0, 3, 0, 0}, {0, -3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, -3}, {3, 3, 3, 3}, {-3, 0, 3, 0}};

TEST_F(HostRace, CalibrateOnThreadsOfOneProcessMatchesOneAfterAnother) {
    std::vector<std::vector<uint8_t>> alone;
    for (const auto& adjust : kThreadAdjustments) {
        vxhost::CalibrationAnswer answer;
        std::string error;
        ASSERT_TRUE(vxhost::Calibrate(RequestFor(root_ / "alone", adjust), answer, error)) << error;
        ASSERT_EQ(answer.result, 0);
        alone.push_back(answer.tableFile);
    }
    const WorkDirState sequential = ReadWorkDir(root_ / "alone");
    ASSERT_EQ(sequential.lines, kThreadAdjustments.size());

    for (int round = 0; round < 3; ++round) {
        const fs::path work = root_ / ("work" + std::to_string(round));
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<vxhost::CalibrationAnswer> answers(kThreadAdjustments.size());
            std::vector<std::string> errors(kThreadAdjustments.size());
            std::vector<char> called(kThreadAdjustments.size());
            std::vector<std::thread> threads;
            for (size_t j = 0; j < kThreadAdjustments.size(); ++j)
                threads.emplace_back([&, j] {
                    called[j] = vxhost::Calibrate(RequestFor(work, kThreadAdjustments[j]), answers[j], errors[j]);
                });
            for (std::thread& t : threads) t.join();
            for (size_t j = 0; j < kThreadAdjustments.size(); ++j) {
                ASSERT_TRUE(called[j]) << errors[j];
                EXPECT_EQ(answers[j].result, 0) << "job " << j << " round " << round;
                EXPECT_TRUE(answers[j].tableFile == alone[j]) << "job " << j << " round " << round << " got another table";
            }
            ExpectSameWorkDir(ReadWorkDir(work), sequential, "round " + std::to_string(round));
        }
    }
}

TEST_F(HostRace, JobThatCannotGetTheLockFailsInsteadOfCalibratingBlind) {
    const fs::path work = root_ / "work";
    fs::create_directories(work);
    vxhost::WorkDirLock held;
    std::string error;
    ASSERT_TRUE(held.Acquire(work.string(), std::chrono::milliseconds{0}, error)) << error;

    vxhost::CalibrationRequest request = RequestFor(work, {3, 0, 0, 0});
    request.lockTimeout = std::chrono::milliseconds{100};
    vxhost::CalibrationAnswer answer;
    // From another thread, as a printer application running jobs on threads would.
    bool called = true;
    std::thread([&] { called = vxhost::Calibrate(request, answer, error); }).join();
    EXPECT_FALSE(called);
    EXPECT_NE(error.find(work.string() + ": another job kept the work directory locked for 0.1 s"), std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(work / "VXCAL001.ini"));

    // A bypass touches nothing in the work directory and does not wait.
    request.adjust = {-8, 0, 0, 0};
    EXPECT_TRUE(vxhost::Calibrate(request, answer, error)) << error;

    // Once the lock is free the job goes ahead.
    held.Release();
    request.adjust = {3, 0, 0, 0};
    ASSERT_TRUE(vxhost::Calibrate(request, answer, error)) << error;
    EXPECT_EQ(answer.result, 0);
    EXPECT_TRUE(fs::exists(work / "VXCAL001.ini"));
    EXPECT_EQ(fs::status(work / vxhost::kWorkDirLockName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HostRace, LockFileIsNeverFollowedOrTakenFromANonRegularFile) {
    const fs::path work = root_ / "work";
    fs::create_directories(work);
    const fs::path lockPath = work / vxhost::kWorkDirLockName;
    std::string error;
    vxhost::WorkDirLock lock;

    fs::create_symlink(root_ / "elsewhere", lockPath);
    EXPECT_FALSE(lock.Acquire(work.string(), std::chrono::milliseconds{0}, error));
    EXPECT_NE(error.find("cannot open the work directory's lock file"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
    fs::remove(lockPath);

    ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
    EXPECT_FALSE(lock.Acquire(work.string(), std::chrono::milliseconds{0}, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(lock.Held());
}

}  // namespace
