// DispatchDrvRequest: the driver-database keys that answer lists, composite
// command lists and the output initialisation record; every other key takes
// the common path.
#include "database_access.h"

namespace prtdep {

int32_t DispatchDrvRequest(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                           uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    const uint32_t key = requestId & 0xFFFFu;
    switch (key) {
        case 4108: case 4110: case 4112: case 4113: case 4114:
        case 4116: case 4173: case 4174: case 4177: case 4180:
            return AnswerStoredList(image, key, context, bufferSize, buffer, sizeOut);
        case 4109: case 4111: case 4115:
            return AnswerOptionList(image, key, context, bufferSize, buffer, sizeOut);
        case 4118: case 4119:
            return AnswerQualityList(image, key, context, bufferSize, buffer, sizeOut);
        case 4120: case 4121: case 4122: case 4123: case 4124: case 4125:
            return AnswerCompositeList(image, key, context, bufferSize, buffer, sizeOut);
        case 4126:
            return AnswerInitRecord(image, context, bufferSize, buffer, sizeOut);
        default:
            break;
    }
    RuleNode leaf{};
    const int32_t found = LookupKey(image, requestId, context, &leaf);
    if (found != DB_OK) return found;
    return ReadLeaf(image, context, bufferSize, buffer, sizeOut, &leaf);
}

}  // namespace prtdep
