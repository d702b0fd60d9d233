// The database image the library carries, generated at build time from the
// catalogue source by prtdep_imagegen.
#ifndef PRTDEP_PRODUCTION_IMAGE_H
#define PRTDEP_PRODUCTION_IMAGE_H

#include "database_image.h"

namespace prtdep {

extern const DatabaseImage kDatabaseImage;

}  // namespace prtdep

#endif
