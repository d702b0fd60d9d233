// DispatchDrvRequest: the driver-database keys that answer lists, composite
// command lists and the output initialisation record (list_requests.h);
// every other key takes the common path.
#include "database_access.h"
#include "list_requests.h"

namespace prtdep {

// Splits requests by the low 16 bits of the request id. A key known to FindListRequest goes to the
// procedure named by its answer type, whose result is returned as it is; any other key is resolved
// to a leaf by LookupKey and copied out by ReadLeaf.
int32_t DispatchDrvRequest(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                           uint32_t bufferSize, void* buffer, uint32_t* sizeOut) {
    const uint32_t key = requestId & 0xFFFFu;
    if (const ListRequest* list = FindListRequest(key)) {
        switch (list->answer) {
            case ListAnswer::Stored:
                return AnswerStoredList(image, key, context, bufferSize, buffer, sizeOut);
            case ListAnswer::Option:
                return AnswerOptionList(image, key, context, bufferSize, buffer, sizeOut);
            case ListAnswer::Quality:
                return AnswerQualityList(image, key, context, bufferSize, buffer, sizeOut);
            case ListAnswer::Composite:
                return AnswerCompositeList(image, key, context, bufferSize, buffer, sizeOut);
            case ListAnswer::InitRecord:
                return AnswerInitRecord(image, context, bufferSize, buffer, sizeOut);
        }
    }
    // An answer type without a case would also arrive here. LookupKey gets the whole requestId,
    // not the masked key.
    RuleNode leaf{};
    const int32_t found = LookupKey(image, requestId, context, &leaf);
    if (found != DB_OK) return found;
    return ReadLeaf(image, context, bufferSize, buffer, sizeOut, &leaf);
}

}  // namespace prtdep
