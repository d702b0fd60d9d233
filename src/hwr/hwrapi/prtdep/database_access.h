// The internal operations of the model database. Every operation takes the
// image it reads; the exports pass the production image, tests their own.
#ifndef PRTDEP_DATABASE_ACCESS_H
#define PRTDEP_DATABASE_ACCESS_H

#include <cstdint>

#include "database_image.h"
#include "prtdep.h"

namespace prtdep {

// The six entry points, in export order; also the working-copy kinds.
enum class EntryPoint : uint32_t { Root = 0, Drv = 1, LM = 2, Mnt = 3, PA = 4, SM = 5 };

// The evaluator refuses paths deeper than this (a cyclic or absurd tree);
// the database's own deepest path is 12 nodes.
constexpr uint32_t kMaxEvaluationDepth = 64;

// The whole request of one entry point: context and range tests, working
// record, temporary printer handle, then the key's answer.
int32_t AccessDatabase(const DatabaseImage& image, EntryPoint entry, uint32_t requestId,
                       const AccessContext* context, uint32_t bufferSize, void* buffer, uint32_t* sizeOut);

int32_t LookupKey(const DatabaseImage& image, uint32_t requestId, const AccessContext* context, RuleNode* leafOut);

int32_t EvaluateNode(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                     uint32_t descriptor, uint32_t value, RuleNode* leafOut);
// The same with the depth of the node on the current path (EvaluateNode is depth 0).
int32_t EvaluateNodeAt(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                       uint32_t descriptor, uint32_t value, RuleNode* leafOut, uint32_t depth);

int32_t ReadLeaf(const DatabaseImage& image, const AccessContext* context, uint32_t bufferSize, void* buffer,
                 uint32_t* sizeOut, const RuleNode* leaf);

// Working copies: one heap block holding the record and its slots.
AccessContext* CloneContext(uint32_t kind, const AccessContext* source);
void FreeContext(AccessContext* copy);
// Stores a parameter of a working copy (number below its paramCount).
void SetWorkingParam(AccessContext* copy, uint32_t number, int32_t value);

// 0 value read, 1 no value, DB_ERROR.
int32_t ReadPrinterDword(const DatabaseImage& image, void* printer, uint32_t descriptor, uint32_t value,
                         uint32_t* result);
int32_t ReadUserCountry(uint32_t selector, int32_t* result);
int MatchBytes(const void* a, const void* b, uint16_t length);

int32_t ComputeRecord(const DatabaseImage& image, uint32_t kind, const AccessContext* context, uint32_t bufferSize,
                      void* buffer, uint32_t* sizeOut);

int32_t DispatchDrvRequest(const DatabaseImage& image, uint32_t requestId, const AccessContext* context,
                           uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
int32_t CompleteListItems(const DatabaseImage& image, uint32_t key, const AccessContext* context, uint8_t* items,
                          uint32_t n);

// Procedures of the dispatcher.
int32_t AnswerStoredList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                         uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
int32_t AnswerOptionList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                         uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
int32_t AnswerQualityList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                          uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
int32_t AnswerCompositeList(const DatabaseImage& image, uint32_t key, const AccessContext* context,
                            uint32_t bufferSize, void* buffer, uint32_t* sizeOut);
int32_t AnswerInitRecord(const DatabaseImage& image, const AccessContext* context, uint32_t bufferSize,
                         void* buffer, uint32_t* sizeOut);

}  // namespace prtdep

#endif
