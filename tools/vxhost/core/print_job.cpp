/*
 * Drives all pages of a job through one JobStream, between a single Begin and End, and makes sure
 * the output module's mode table can be found as a resource.
 */
#include "print_job.h"

#include "job_stream.h"
#include "mode_table.h"
#include "platform.h"
#include "platform_control.h"

namespace vxhost {

uint32_t OutputModuleInstance() {
    uint32_t instance = PlatformModuleInstance("outmod");
    if (instance == 0) instance = PlatformRegisterModule("outmod");
    if (platform::FindResourceW(instance, platform::MakeIntResource(vxo::kModeTableId), vxo::kModeTableType) ==
        nullptr) {
        const auto table = vxo::ShippedModeTable();
        PlatformAddResource(instance, vxo::kModeTableType, vxo::kModeTableId, table.data(),
                            static_cast<uint32_t>(table.size()));
    }
    return instance;
}

bool PrintPages(const JobSettings& job, const PlaneCurves& curves, const std::vector<const Image*>& pages,
                ByteSink& sink, const PrintHooks& hooks, std::string& error) {
    StreamOptions options;
    options.capture = hooks.capture;
    options.stats = hooks.stats;
    const long total = static_cast<long>(pages.size()) * job.areaHeight;
    long before = 0;
    if (hooks.progress) options.progress = [&](long done, long) { hooks.progress(before + done, total); };
    JobStream stream(job, curves, sink, std::move(options));
    if (!stream.Begin(error)) return false;
    for (const Image* page : pages) {
        // A page that fails ends the job at once, without calling End.
        if (!StreamImage(stream, *page, error)) return false;
        before += job.areaHeight;
    }
    return stream.End(error);
}

}  // namespace vxhost
