// Calls each installed library through its public header, the way a host
// built against the package would, and checks the answers it can be sure of.
#include <cstdio>
#include <cstring>

#include "calmod.h"
#include "outmod.h"
#include "platform_control.h"
#include "prtdep.h"

static int failures = 0;
static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

int main() {
    Check(PlatformLiveCount("heap") == 0, "heap blocks held at start");
    Check(PlatformLiveCount("nothing") == -1, "unknown count kind accepted");
#ifdef CONSUMER_HAVE_PRTDEP
    {
        // The table file name: a size query, then the value.
        AccessContext context{};
        int32_t params[96] = {};
        context.paramCount = 96;
        context.params = params;
        uint32_t size = 0;
        Check(HWR_AccessDrvDataBase(4162, &context, 0, nullptr, &size) == DB_BUFFER_TOO_SMALL,
              "size query of key 4162");
        Check(size == 26, "key 4162 is 13 wide characters");
        char16_t name[13] = {};
        Check(HWR_AccessDrvDataBase(4162, &context, sizeof name, name, &size) == DB_OK, "key 4162");
        Check(name[0] == u'p' && name[11] == u'l' && name[12] == 0, "key 4162 names the table file");
        Check(HWR_AccessDrvDataBase(4162, &context, 0, nullptr, nullptr) == DB_ERROR, "call without sizeOut");
    }
#endif
#ifdef CONSUMER_HAVE_OUTMOD
    {
        OutputContext* session = nullptr;
        Check((OutputOpen(&session) & 0xFFFF) == 0x0103, "OutputOpen");
        Check(session != nullptr, "OutputOpen stores the session");
        OutputClose(&session);
        Check((OutputOpen(nullptr) & 0xFFFF) == 0x8103, "OutputOpen without a session variable");
    }
#endif
#ifdef CONSUMER_HAVE_CALMOD
    {
        // A plane configuration the library does not accept: the input name comes back.
        CalibrationKey key{};
        key.listNumber = 1;
        key.planeConfig = 2;
        TableNames names{};
        std::memcpy(names.inName, "pqt_1160.tbl", 13);
        std::memset(names.outName, 'x', sizeof names.outName);
        const int16_t adjust[6] = {};
        Check(VXCalibration(&key, &names, adjust, u"/nonexistent", u"/nonexistent") == CAL_ERR_PARAM,
              "VXCalibration refuses plane configuration 2");
        Check(std::strcmp(names.outName, "pqt_1160.tbl") == 0, "outName is the input name");
    }
#endif
    Check(PlatformLiveCount("heap") == 0, "heap blocks left held");
    if (failures == 0) {
        std::puts("consumer: ok");
    }
    return failures == 0 ? 0 : 1;
}
