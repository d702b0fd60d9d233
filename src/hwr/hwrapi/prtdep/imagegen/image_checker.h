// Verifies the invariants of a database image: every node index in bounds,
// every node type valid where it is reached, every leaf range inside its
// pool, every string descriptor inside the string pool, no cycle, and the
// list tables consistent with the nodes and their own pools. A broken image
// can hold a fault per child of every node (up to 65535 each), so the check
// stops at the kMaxImageProblems-th problem: the image is bad either way.
#ifndef PRTDEP_IMAGE_CHECKER_H
#define PRTDEP_IMAGE_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database_image.h"

namespace prtdep {

constexpr size_t kMaxImageProblems = 64;

struct ImageCheck {
    std::vector<std::string> problems;  // empty: the image is sound; at most kMaxImageProblems
    uint32_t deepestPath = 0;           // nodes on the longest root-to-leaf path
};

ImageCheck CheckImage(const DatabaseImage& image);

}  // namespace prtdep

#endif
