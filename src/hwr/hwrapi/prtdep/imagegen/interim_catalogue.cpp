// The interim production catalogue: a few keys of the model database, used
// until the full catalogue source (catalogue/) is added to the build.
#include "catalogue_source.h"

namespace prtdep::catalogue {

using namespace build;

void DefineCatalogue(Catalogue& c) {
    c.key(2, wtext("1.50"));
    c.key(4, i8({1}));
    c.key(8, sw(0, {
                       on(51, wtext("KvsUI_InkDry")),
                       on(154, wtext("KvsUI_SilentModeTime")),
                   }));
    c.key(4101, u16({21590, 58420}));
    c.key(4102, i16({9000, 12000}));
    c.compositeList(4123, {bytes({0x1B, 0x40})});
}

}  // namespace prtdep::catalogue
