// The six exports: each answers its range of keys from the production image.
#include "database_access.h"
#include "production_image.h"

using prtdep::AccessDatabase;
using prtdep::EntryPoint;
using prtdep::kDatabaseImage;

extern "C" {

// Gives callers six C-linkage functions that differ only in the EntryPoint value they hand to
// AccessDatabase. Each passes its arguments on unchanged, together with the shared kDatabaseImage,
// and returns the result as it comes, so context and range tests belong in AccessDatabase and not
// here. The functions keep no state of their own.
int32_t HWR_AccessRootDataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                               uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::Root, requestId, context, bufferSize, buffer, sizeOut);
}
// The EntryPoint value must match the export's name: it is the only thing that tells
// AccessDatabase which export was called.
int32_t HWR_AccessDrvDataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                              uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::Drv, requestId, context, bufferSize, buffer, sizeOut);
}
int32_t HWR_AccessLMDataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                             uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::LM, requestId, context, bufferSize, buffer, sizeOut);
}
int32_t HWR_AccessMntDataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                              uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::Mnt, requestId, context, bufferSize, buffer, sizeOut);
}
int32_t HWR_AccessPADataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                             uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::PA, requestId, context, bufferSize, buffer, sizeOut);
}
int32_t HWR_AccessSMDataBase(uint32_t requestId, const AccessContext* context, uint32_t bufferSize, void* buffer,
                             uint32_t* sizeOut) {
    return AccessDatabase(kDatabaseImage, EntryPoint::SM, requestId, context, bufferSize, buffer, sizeOut);
}

}  // extern "C"
