// The vector levels this processor runs, for tests that hold the kernels of
// each level to the same bytes, and a scope that limits the kernels to one.
#pragma once

#include <string>
#include <vector>

#include "vector_level.h"

namespace vxhost {

inline std::vector<VectorLevel> LevelsToTest() {
    std::vector<VectorLevel> levels;
    for (int l = 0; l <= static_cast<int>(MachineVectorLevel()); ++l) levels.push_back(static_cast<VectorLevel>(l));
    return levels;
}

inline std::string LevelName(VectorLevel level) { return level == VectorLevel::kAvx2 ? "AVX2" : "baseline"; }

class LevelScope {
public:
    explicit LevelScope(VectorLevel level) : before_(LimitVectorLevel(level)) {}
    ~LevelScope() { LimitVectorLevel(before_); }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    VectorLevel before_;
};

}  // namespace vxhost
