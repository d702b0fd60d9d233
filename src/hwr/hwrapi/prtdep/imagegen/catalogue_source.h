// The catalogue source: the one function the image generator calls to learn
// what the production database holds. It is written in the builder notation
// of image_builder.h.
#ifndef PRTDEP_CATALOGUE_SOURCE_H
#define PRTDEP_CATALOGUE_SOURCE_H

#include "image_builder.h"

namespace prtdep::catalogue {

void DefineCatalogue(build::Catalogue& catalogue);

}  // namespace prtdep::catalogue

#endif
