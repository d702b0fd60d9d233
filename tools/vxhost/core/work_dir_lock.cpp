#include "work_dir_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vxhost {

WorkDirLock::~WorkDirLock() { Release(); }

bool WorkDirLock::Acquire(const std::string& workDir, std::chrono::milliseconds timeout, std::string& error) {
    Release();
    const std::string path = workDir + "/" + kWorkDirLockName;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // flock needs no write access: a lock file that cannot be written is still locked.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // A work directory this job cannot write is only read (calmod finds
        // its copies there or fails to write); reading needs no lock.
        if ((err == EACCES || err == EROFS || err == ENOENT) && access(workDir.c_str(), W_OK) != 0) return true;
        error = path + ": cannot open the work directory's lock file: " + std::strerror(err);
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = path + ": the work directory's lock file is not a regular file";
        return false;
    }
    // flock cannot wait with a time limit: try, then sleep a little longer
    // each time (1 ms up to 50 ms) until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) {
            close(fd);
            error = path + ": cannot lock the work directory: " + std::strerror(err);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            close(fd);
            const auto seconds = std::chrono::duration<double>(timeout).count();
            char waited[32];
            std::snprintf(waited, sizeof waited, "%g", seconds);
            error = workDir + ": another job kept the work directory locked for " + waited +
                    " s; not calibrating (lock file " + kWorkDirLockName + ")";
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
    fd_ = fd;
    return true;
}

void WorkDirLock::Release() {
    if (fd_ < 0) return;
    // Closing the only descriptor of the open file description drops the lock.
    close(fd_);
    fd_ = -1;
}

}  // namespace vxhost
