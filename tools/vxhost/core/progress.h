// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once

#include <string>

namespace vxhost {

class ProgressBar {
public:
    ProgressBar(std::string label, long total);
    ~ProgressBar();
    void Update(long done);
    void Finish();
    static bool Enabled();

private:
    std::string label_;
    long total_;
    int shown_ = -1;
    bool active_;
};

}  // namespace vxhost
