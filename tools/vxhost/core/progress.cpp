/*
 * Redraws a single line on standard error in place, only when the whole percentage changes. Finish
 * draws the full bar, ends the line and clears active_, so the destructor's call after an explicit
 * Finish prints nothing.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace vxhost {

bool ProgressBar::Enabled() { return isatty(STDERR_FILENO) == 1; }

// A total of zero or less becomes 1, so Update never divides by zero.
ProgressBar::ProgressBar(std::string label, long total)
    : label_(std::move(label)), total_(total > 0 ? total : 1), active_(Enabled()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(long done) {
    if (!active_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "########################################",
                 kWidth - filled, "", percent);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!active_) return;
    Update(total_);
    std::fputc('\n', stderr);
    active_ = false;
}

}  // namespace vxhost
