// The calibration library's own tests: the shared set-up and a job record
// set up the way VXCalibration sets it up.
#ifndef CALMOD_TEST_SUPPORT_H
#define CALMOD_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <string>

#include "calibration_job.h"
#include "calmod.h"
#include "calmod_test_support.h"

namespace calmod_test {

// A job record over borrowed arguments, as VXCalibration builds it.
struct JobFixture {
    CalibrationKey key{7, 1, 0, 1, -1};
    TableNames names{};
    int16_t adjustments[8] = {};
    std::u16string sourceDir;
    std::u16string workDir;
    calmod::CalibrationJob job{};

    JobFixture(const fs::path& source, const fs::path& work, const char* inName = "pqt_1160.tbl")
        : sourceDir(Wide(source)), workDir(Wide(work)) {
        std::strncpy(names.inName, inName, sizeof names.inName);
        std::memcpy(names.listStem, "ABCDE", 5);
        job.key = &key;
        job.names = &names;
        job.adjustments = adjustments;
        job.sourceDir = sourceDir.c_str();
        job.workDir = workDir.c_str();
        job.hostOrder = calmod::kHostLittleEndian;
    }
    JobFixture(const JobFixture&) = delete;
    JobFixture& operator=(const JobFixture&) = delete;
    ~JobFixture() { calmod::ReleaseJob(job); }
};

}  // namespace calmod_test

#endif
