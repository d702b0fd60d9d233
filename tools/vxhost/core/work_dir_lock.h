// One calibration at a time per work directory. calmod reads the list file
// early in a call and rewrites it, and deletes and recreates copies, at its
// end; calls that share a work directory must therefore not overlap. Every
// host takes this lock around each VXCalibration call and around its own
// reads of the list file and the copies.
//
// The lock is an flock on a lock file inside the work directory. flock
// belongs to the open file description, so two threads of one process that
// each open the lock file exclude each other just as two processes do.
#pragma once

#include <chrono>
#include <string>

namespace vxhost {

// The lock file's name inside the work directory. It is longer than any copy
// name (at most 15 characters) or list file name (at most 19, ending in
// ".ini") can be, so calmod never reads, lists or replaces it.
inline constexpr char kWorkDirLockName[] = "vxhost-work-directory.lock";
inline constexpr std::chrono::milliseconds kDefaultWorkDirLockTimeout{60000};

class WorkDirLock {
public:
    WorkDirLock() = default;
    ~WorkDirLock();
    WorkDirLock(const WorkDirLock&) = delete;
    WorkDirLock& operator=(const WorkDirLock&) = delete;

    // Opens (creating it 0600, never through a symlink) the lock file in
    // `workDir` and waits up to `timeout` for the exclusive lock. False, with
    // a message naming the work directory, when the file cannot be opened,
    // is not a regular file, or another job held the lock all that time.
    // True without a lock (Held() false) for a work directory this process
    // cannot write and that has no lock file it can open: a job there only reads.
    bool Acquire(const std::string& workDir, std::chrono::milliseconds timeout, std::string& error);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace vxhost
