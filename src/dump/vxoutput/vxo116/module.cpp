// The outmod shared library's load-time work: it registers itself with the
// platform's module layer and adds its "VXTABLE" resource, so that
// PlatformModuleInstance("outmod") answers the handle a host puts in an
// OutputInitRecord's moduleInstance.
#include "mode_table.h"
#include "platform_control.h"

namespace {

__attribute__((constructor)) void RegisterModeTableResource() {
    const uint32_t instance = PlatformRegisterModule("outmod");
    const vxo::ModeTableBytes table = vxo::ShippedModeTable();
    PlatformAddResource(instance, vxo::kModeTableType, vxo::kModeTableId, table.data(),
                        static_cast<uint32_t>(table.size()));
}

}  // namespace
