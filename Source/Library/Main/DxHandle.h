// Typed handles: every object the library hands to its callers is named by a
// HandleValue that packs the object's type, its table slot and a check value
// (so a stale handle to a reused slot is caught). One HandleManager per type keeps the table, the live list and the
// type's lock; every handle a caller passes in is validated against them.
// Deletion is coordinated with asynchronous loading: a handle whose data is
// still queued for a loader thread has its job taken out of the queue, and one
// whose job is running is waited for.
#pragma once

#include <cstdint>

#include "DxThread.h"

namespace GameLib {

// ---- Handle values ----------------------------------------------------------------
// bit 31 error (never set in a valid handle), bits 26-30 type, bits 18-25
// check value, bits 0-17 index.
inline constexpr std::uint32_t kHandleErrorMask = 0x80000000u;
inline constexpr std::uint32_t kHandleTypeMask = 0x7C000000u;
inline constexpr std::uint32_t kHandleCheckMask = 0x03FC0000u;
inline constexpr std::uint32_t kHandleIndexMask = 0x0003FFFFu;
inline constexpr int kHandleTypeShift = 26;
inline constexpr int kHandleCheckShift = 18;
inline constexpr int kHandleTypeCount = 32;
inline constexpr int kHandleIndexLimit = 0x40000;  // 262,144 slots at most

inline constexpr int HandleTypeOf(int handle) {
  return static_cast<int>((static_cast<std::uint32_t>(handle) & kHandleTypeMask) >> kHandleTypeShift);
}
inline constexpr int HandleCheckOf(int handle) {
  return static_cast<int>((static_cast<std::uint32_t>(handle) & kHandleCheckMask) >> kHandleCheckShift);
}
inline constexpr int HandleIndexOf(int handle) {
  return static_cast<int>(static_cast<std::uint32_t>(handle) & kHandleIndexMask);
}
inline constexpr int MakeHandleValue(int type, int check, int index) {
  return static_cast<int>(((static_cast<std::uint32_t>(type) << kHandleTypeShift) & kHandleTypeMask) |
                          ((static_cast<std::uint32_t>(check) << kHandleCheckShift) & kHandleCheckMask) |
                          (static_cast<std::uint32_t>(index) & kHandleIndexMask));
}

// Handle types of this system.
enum HandleType : int {
  HandleType_Graph = 1,
  HandleType_SoftImage = 2,
  HandleType_Sound = 3,
  HandleType_SoftSound = 4,
  HandleType_Music = 5,
  HandleType_Movie = 6,
  HandleType_Mask = 7,
  HandleType_Font = 8,
  HandleType_Network = 10,
  HandleType_Shader = 12,
  HandleType_ModelBase = 13,
  HandleType_Model = 14,
  HandleType_VertexBuffer = 15,
  HandleType_IndexBuffer = 16,
  HandleType_File = 17,
  HandleType_ShadowMap = 18,
  HandleType_ShaderConstantBuffer = 19,
  HandleType_Live2DModel = 20,
};

// ---- Lists ------------------------------------------------------------------------
// A doubly linked list framed by two sentinel nodes (value -1, no data); only
// the first sentinel's Prev and the last one's Next are null.
struct HandleList {
  int Handle;
  void* Data;
  HandleList* Prev;
  HandleList* Next;
};

struct PtrList {
  void* Data;
  PtrList* Prev;
  PtrList* Next;
};

int HandleList_Init(HandleList* head, HandleList* tail);
// Links `node` directly after `after`.
int HandleList_Insert(HandleList* after, HandleList* node, int handle, void* data);
// Unlinks the node and clears its links.
int HandleList_Remove(HandleList* node);

int PtrList_Init(PtrList* head, PtrList* tail);
int PtrList_Insert(PtrList* after, PtrList* node, void* data);
// Unlinks the node; its own links stay as they were.
int PtrList_Remove(PtrList* node);

// ---- Handle data ------------------------------------------------------------------
using HandleFinishedCallback = void (*)(int handle, void* parameter);

// First part of every handle's data block; the type's own fields follow.
struct HandleHeader {
  int CheckValue;
  int Handle;
  int DataSize;
  int* LostFlag;           // receives -1 once the handle is gone (null: nobody asks)
  int ASyncLoadCount;      // loads still pending on this handle
  int ASyncResult;
  int ASyncDataIndex;      // queue index of the pending job, -1 when not known
  int DeleteRequested;     // delete when the last pending load finishes
  HandleFinishedCallback FinishedCallback;
  void* FinishedParameter;
  HandleList List;         // the node in the type's live list
};

using HandleInitCallback = void (*)(HandleHeader* data);
using HandleDeleteCallback = int (*)(HandleHeader* data);  // 1 keeps the handle
using HandleDumpCallback = void (*)(HandleHeader* data);
using HandlePredicate = int (*)(HandleHeader* data);       // 0: delete this one

inline constexpr int kHandleNameUnits = 64;

struct HandleManager {
  int Initialized;
  HandleHeader** Table;    // MaxNum entries, null for a free slot
  HandleList ListFirst;    // head sentinel; the newest handle follows it
  HandleList ListLast;     // tail sentinel
  int TypeBits;            // the type in bits 26-30
  int DataSize;
  int MaxNum;
  int Num;
  int AreaMin;             // lowest used index
  int AreaMax;             // highest used index
  int NextCheck;           // survives re-registration and termination
  CriticalSectionInfo Lock;
  HandleInitCallback InitCallback;
  HandleDeleteCallback DeleteCallback;
  HandleDumpCallback DumpCallback;
  const char* Name;        // as given, in the char-string format
  char16_t NameUTF16[kHandleNameUnits];
};

// The 32 type records (index = type).
extern HandleManager HandleManagerArray[kHandleTypeCount];

// ---- Operations ---------------------------------------------------------------------
// Sets the type up. `name` is in the current char-string format and must
// outlive the registration. 0, or -1 when the type is out of range or set up
// already, the sizes are unusable, or the table cannot be allocated.
int Handle_RegisterType(int type, int dataSize, int maxNum, HandleInitCallback initCallback,
                        HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback, const char* name);
// Removes all handles of the type, releases its table and lock, and clears
// the record except the next check value, so old handles stay invalid.
// -1 for a type that was never set up, else 0.
int Handle_TerminateType(int type);
// Creates a handle; with `asyncFlag` its asynchronous-load count starts at 1.
// `reuseHandle` (-1 = none) names a slot and check value to take again when
// that slot is free. The new value, or -1 (logged) when the table is full or
// the data block cannot be allocated.
int Handle_Add(int type, int asyncFlag, int reuseHandle);
// 0, or -1 for an invalid handle.
int Handle_Delete(int handle);
// Removes the handles of the type whose `predicate` gives 0 (every handle
// when there is no predicate). -1 for a type that was never set up, else 0.
int Handle_DeleteAll(int type, HandlePredicate predicate);
// The data block of a valid handle, else null. Takes no lock: on a handle
// whose asynchronous load may still be running (and may fail and remove it
// on the loader thread), use Handle_GetLoadedData.
HandleHeader* Handle_GetData(int handle);
// What Handle_GetLoadedData does with a load still pending on the handle.
enum class PendingLoad {
  Ignore,          // nothing: the caller is that load's own job
  Finish,          // finish it (a queued job runs now when called on the
                   // main thread) and wait for it on any thread
  FinishOrAbsent,  // finish it when called on the main thread; on any
                   // other thread a handle still loading counts as absent
};
// The data block of a valid handle of `type` with no load pending on it,
// else null. The pending count is read under the type's lock, so a load
// that fails and removes the handle on the loader thread meanwhile gives
// null rather than a freed block.
HandleHeader* Handle_GetLoadedData(int handle, int type, PendingLoad pending);
// Handle_GetLoadedData of `handle`, and under the same lock the block of
// `other`, a handle of the same type, into `*otherData` when it is valid
// with no load pending; else `*otherData` is null (the caller looks it up
// on its own when it needs it). One lock for a draw's graph and its blend
// graph.
HandleHeader* Handle_GetLoadedDataWith(int handle, int other, int type, PendingLoad pending,
                                       HandleHeader** otherData);
// Reallocates the data block to `newSize` bytes (at least the header); 0 or -1
// (the old block stays when the reallocation fails).
int Handle_ResizeData(int handle, int newSize);
int Handle_SetLostFlagPointer(int handle, int* lostFlag);
// Raises the pending-load count and records the job's queue index; 0 or -1.
int Handle_IncASyncLoadCount(int handle, int dataIndex);
// Counts one pending load down; when none is left, the delete that waited
// for it, or else the completion callback, runs now. Returns 0 or -1.
int Handle_DecASyncLoadCount(int handle);
// Ends a loader job's work on its handle: records the job's result and counts
// the load down, all under the type's lock. A failed job (`deleteHandle` set)
// has its handle removed in the same step, so no other thread ever sees it
// finished but still alive. Returns 0 or -1.
int Handle_FinishASyncLoad(int handle, int result, bool deleteHandle);
// -1 for an invalid handle; otherwise 1 if a load is still pending, else 0.
int Handle_GetASyncLoadState(int handle);
// Waits for the handle's loads to finish, handling requests meant for the
// main thread while it waits. Returns 0 or -1.
int Handle_WaitASyncLoad(int handle);
// Calls `f` with every live handle of the type, lowest index first; `f`
// may wait for loads but must not add or delete handles of the type.
template <class F>
void Handle_ForEach(int type, F&& f) {
  const HandleManager& m = HandleManagerArray[type];
  if (m.Initialized == 0 || m.Table == nullptr) return;
  for (int i = m.AreaMin < 0 ? 0 : m.AreaMin; i <= m.AreaMax && i < m.MaxNum; ++i) {
    if (const HandleHeader* h = m.Table[i]) f(h->Handle);
  }
}
// Handle_ForEach under the type's lock, so that no loader thread adds or
// deletes a handle of the type during the walk; `f` must not wait for a
// load of the type.
template <class F>
void Handle_ForEachLocked(int type, F&& f) {
  HandleManager& m = HandleManagerArray[type];
  if (m.Initialized == 0) return;
  CRITSECT_LOCK(&m.Lock);
  Handle_ForEach(type, f);
  CritSect_Unlock(&m.Lock);
}
struct ASyncLoadData;
// Queues `job` as a pending load of `handle` (of type `type`): raises the
// pending-load count, queues the job and records its queue index. The job
// is freed when it cannot be queued. 0 or -1. The `sharers` (handles of the
// same type that the job finishes too) are made pending on the same job.
int Handle_QueueASyncLoad(int type, int handle, ASyncLoadData* job, const int* sharers = nullptr,
                          int sharerCount = 0);

// Terminates every type and forgets every next check value. For tests.
void Handle_ResetForTests();

}  // namespace GameLib
