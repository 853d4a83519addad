// Handle manager: one table per handle type, check values, validation and
// deletion coordinated with asynchronous loading.
#include "DxHandle.h"

#include <cstring>
#include <vector>

#include "DxBaseFunc.h"
#include "DxChar.h"
#include "DxLog.h"
#include "DxMemory.h"
#include "RuDSyncLoad.h"

namespace GameLib {

HandleManager HandleManagerArray[kHandleTypeCount];

namespace {

HandleManager* ManagerOf(int handle) { return &HandleManagerArray[HandleTypeOf(handle)]; }

// Checks, in this order: the type has been set up; the handle is not
// negative; its type bits name this type; its index fits the table; its slot
// holds a block; and that block carries the handle's check value.
HandleHeader* Validate(const HandleManager& manager, int handle) {
  if (manager.Initialized == 0) return nullptr;
  if (handle < 0) return nullptr;
  if ((static_cast<std::uint32_t>(handle) & kHandleTypeMask) != static_cast<std::uint32_t>(manager.TypeBits))
    return nullptr;
  const int index = HandleIndexOf(handle);
  if (index >= manager.MaxNum) return nullptr;
  HandleHeader* data = manager.Table[index];
  if (data == nullptr) return nullptr;
  if (data->CheckValue != HandleCheckOf(handle)) return nullptr;
  return data;
}

void Lock(HandleManager& manager) { CRITSECT_LOCK(&manager.Lock); }
void Unlock(HandleManager& manager) { CritSect_Unlock(&manager.Lock); }

// Removes a validated handle under the type's lock. Returns 1 when its
// delete callback kept it, else 0.
int RemoveLocked(HandleManager& manager, HandleHeader* data) {
  if (manager.DeleteCallback != nullptr && manager.DeleteCallback(data) == 1) return 1;
  const int index = HandleIndexOf(data->Handle);
  if (data->LostFlag != nullptr) *data->LostFlag = -1;
  HandleList_Remove(&data->List);
  DXFREE(data);
  manager.Table[index] = nullptr;
  --manager.Num;
  if (manager.Num == 0) {
    manager.AreaMin = 0;
    manager.AreaMax = 0;
  } else if (index == manager.AreaMax) {
    int i = index - 1;
    while (i > 0 && manager.Table[i] == nullptr) --i;
    manager.AreaMax = i;
  } else if (index == manager.AreaMin) {
    int i = index + 1;
    while (i < manager.AreaMax && manager.Table[i] == nullptr) ++i;
    manager.AreaMin = i;
  }
  return 0;
}

// Handle_Delete's body. `kept` (may be null) reports a delete callback that
// kept the handle.
int DeleteHandle(int handle, int* kept) {
  if (kept != nullptr) *kept = 0;
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  if (data == nullptr) {
    Unlock(manager);
    return -1;
  }

  if (data->ASyncLoadCount > 0) {
    // A queued job that only this handle waits for is taken out of the
    // queue. A running one, one whose index is unknown, and one that other
    // handles wait for too (a divided graph's pieces) are let finish, with
    // the lock left so that the loader can make its calls into this handle:
    // the other handles keep their load. On the main thread a job still
    // queued runs at once rather than behind every other load.
    const int jobIndex = data->ASyncDataIndex;
    const bool removed = jobIndex != -1 && ASyncLoad_DeleteData(jobIndex, 1) != -2;
    if (!removed) {
      Unlock(manager);
      if (jobIndex != -1) ASyncLoad_CompleteData(jobIndex);
      for (;;) {
        Lock(manager);
        // The block is looked up again: the loader may have deleted the
        // handle itself meanwhile (a failed load, or a divided load's base).
        data = Validate(manager, handle);
        if (data == nullptr) {
          Unlock(manager);
          return 0;
        }
        if (data->ASyncLoadCount == 0) break;
        Unlock(manager);
        ASyncLoad_ProcessMainThreadRequests();
        Thread_Sleep(0);
      }
    }
  }

  const int result = RemoveLocked(manager, data);
  if (kept != nullptr) *kept = result;
  Unlock(manager);
  return 0;
}

}  // namespace

// ---- Lists ------------------------------------------------------------------------

namespace {

// The link work of both list kinds, which differ only in their payload.
template <typename Node>
void LinkEnds(Node* head, Node* tail) {
  head->Data = nullptr;
  head->Prev = nullptr;
  head->Next = tail;
  tail->Data = nullptr;
  tail->Prev = head;
  tail->Next = nullptr;
}

template <typename Node>
void LinkAfter(Node* after, Node* node) {
  node->Prev = after;
  node->Next = after->Next;
  if (after->Next != nullptr) after->Next->Prev = node;
  after->Next = node;
}

template <typename Node>
void Unlink(Node* node) {
  if (node->Prev != nullptr) node->Prev->Next = node->Next;
  if (node->Next != nullptr) node->Next->Prev = node->Prev;
}

}  // namespace

int HandleList_Init(HandleList* head, HandleList* tail) {
  LinkEnds(head, tail);
  head->Handle = -1;
  tail->Handle = -1;
  return 0;
}

int HandleList_Insert(HandleList* after, HandleList* node, int handle, void* data) {
  node->Handle = handle;
  node->Data = data;
  LinkAfter(after, node);
  return 0;
}

int HandleList_Remove(HandleList* node) {
  Unlink(node);
  node->Prev = nullptr;
  node->Next = nullptr;
  return 0;
}

int PtrList_Init(PtrList* head, PtrList* tail) {
  LinkEnds(head, tail);
  return 0;
}

int PtrList_Insert(PtrList* after, PtrList* node, void* data) {
  node->Data = data;
  LinkAfter(after, node);
  return 0;
}

int PtrList_Remove(PtrList* node) {
  Unlink(node);
  return 0;
}

// ---- Types ------------------------------------------------------------------------

int Handle_RegisterType(int type, int dataSize, int maxNum, HandleInitCallback initCallback,
                        HandleDeleteCallback deleteCallback, HandleDumpCallback dumpCallback, const char* name) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized != 0) return -1;
  if (dataSize < static_cast<int>(sizeof(HandleHeader)) || maxNum <= 0 || maxNum > kHandleIndexLimit) return -1;

  const int nextCheck = manager.NextCheck;
  std::memset(&manager, 0, sizeof(manager));
  manager.NextCheck = nextCheck;
  manager.DataSize = dataSize;
  manager.InitCallback = initCallback;
  manager.DeleteCallback = deleteCallback;
  manager.DumpCallback = dumpCallback;
  manager.TypeBits = static_cast<int>(static_cast<std::uint32_t>(type) << kHandleTypeShift);
  manager.MaxNum = maxNum;
  manager.Name = name;
  if (name != nullptr)
    Char_ConvertString(name, -1, GetCharCodeFormat(), manager.NameUTF16, sizeof(manager.NameUTF16),
                       CharFormat_Utf16LE);

  manager.Table = static_cast<HandleHeader**>(DXCALLOC(sizeof(HandleHeader*) * static_cast<std::size_t>(maxNum)));
  if (manager.Table == nullptr) return -1;
  HandleList_Init(&manager.ListFirst, &manager.ListLast);
  CritSect_Init(&manager.Lock);
  manager.Initialized = 1;
  return 0;
}

int Handle_TerminateType(int type) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized == 0) return -1;
  Handle_DeleteAll(type, nullptr);

  // Blocks that their delete callback kept cannot outlive the table: they
  // are released without asking again.
  Lock(manager);
  for (int i = 0; i < manager.MaxNum && manager.Num > 0; ++i) {
    HandleHeader* data = manager.Table[i];
    if (data == nullptr) continue;
    if (data->LostFlag != nullptr) *data->LostFlag = -1;
    DXFREE(data);
    manager.Table[i] = nullptr;
    --manager.Num;
  }
  DXFREE(manager.Table);
  manager.Table = nullptr;
  manager.Initialized = 0;
  Unlock(manager);
  CritSect_Delete(&manager.Lock);

  const int nextCheck = manager.NextCheck;
  std::memset(&manager, 0, sizeof(manager));
  manager.NextCheck = nextCheck;
  return 0;
}

void Handle_ResetForTests() {
  for (int type = 0; type < kHandleTypeCount; ++type) {
    if (HandleManagerArray[type].Initialized != 0) Handle_TerminateType(type);
    std::memset(&HandleManagerArray[type], 0, sizeof(HandleManager));
  }
}

// ---- Handles ----------------------------------------------------------------------

int Handle_Add(int type, int asyncFlag, int reuseHandle) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized == 0) return -1;
  Lock(manager);

  if (manager.Num == manager.MaxNum) {
    Unlock(manager);
    // A formatted entry: it ends its line, so the next entry gets its own.
    AddLogFormatUTF16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", manager.NameUTF16,
                      manager.MaxNum);
    return -1;
  }

  // The slot: the reused handle's own when it is free; else past the used
  // range, before it, or the first free one.
  int index = -1;
  bool reusing = false;
  if (reuseHandle >= 0 &&
      (static_cast<std::uint32_t>(reuseHandle) & kHandleTypeMask) == static_cast<std::uint32_t>(manager.TypeBits) &&
      HandleIndexOf(reuseHandle) < manager.MaxNum && manager.Table[HandleIndexOf(reuseHandle)] == nullptr) {
    index = HandleIndexOf(reuseHandle);
    reusing = true;
  } else if (manager.Num == 0) {
    index = 0;
  } else if (manager.AreaMax + 1 < manager.MaxNum) {
    index = manager.AreaMax + 1;
  } else if (manager.AreaMin - 1 >= 1) {
    index = manager.AreaMin - 1;
  } else {
    index = 0;
    while (index < manager.MaxNum && manager.Table[index] != nullptr) ++index;
  }

  auto* data = static_cast<HandleHeader*>(DXCALLOC(static_cast<std::uint32_t>(manager.DataSize)));
  if (data == nullptr) {
    Unlock(manager);
    AddLogFormatUTF16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", manager.NameUTF16);
    return -1;
  }

  int check;
  if (reusing) {
    check = HandleCheckOf(reuseHandle);
  } else {
    // 1, 2, ..., 254, 0, 1, ...
    check = manager.NextCheck + 1;
    if (check >= 255) check = 0;
    manager.NextCheck = check;
  }

  data->CheckValue = check;
  data->DataSize = manager.DataSize;
  data->DeleteRequested = 0;
  data->FinishedCallback = nullptr;
  data->FinishedParameter = nullptr;
  data->ASyncDataIndex = -1;
  if (asyncFlag != 0) data->ASyncLoadCount = 1;
  const int handle = static_cast<int>((static_cast<std::uint32_t>(check) << kHandleCheckShift) |
                                      static_cast<std::uint32_t>(manager.TypeBits) |
                                      static_cast<std::uint32_t>(index));
  data->Handle = handle;
  manager.Table[index] = data;

  if (manager.Num == 0) {
    manager.AreaMin = index;
    manager.AreaMax = index;
  } else {
    if (index < manager.AreaMin) manager.AreaMin = index;
    if (index > manager.AreaMax) manager.AreaMax = index;
  }
  ++manager.Num;

  HandleList_Insert(&manager.ListFirst, &data->List, handle, data);
  if (manager.InitCallback != nullptr) manager.InitCallback(data);
  Unlock(manager);
  return handle;
}

int Handle_Delete(int handle) { return DeleteHandle(handle, nullptr); }

int Handle_DeleteAll(int type, HandlePredicate predicate) {
  if (type < 0 || type >= kHandleTypeCount) return -1;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized == 0) return -1;

  std::vector<int> kept;  // handles whose delete callback kept them in this call
  auto wasKept = [&kept](int handle) {
    for (int k : kept)
      if (k == handle) return true;
    return false;
  };
  for (;;) {
    Lock(manager);
    int victim = -1;
    if (manager.Num > 0) {
      for (int i = manager.AreaMin; i <= manager.AreaMax; ++i) {
        HandleHeader* data = manager.Table[i];
        if (data == nullptr || wasKept(data->Handle)) continue;
        if (predicate != nullptr && predicate(data) != 0) continue;
        victim = data->Handle;
        break;
      }
    }
    Unlock(manager);
    if (victim == -1) break;
    int keptNow = 0;
    if (DeleteHandle(victim, &keptNow) != 0 || keptNow != 0) kept.push_back(victim);
  }
  return 0;
}

HandleHeader* Handle_GetData(int handle) { return Validate(*ManagerOf(handle), handle); }

namespace {

// The handle's block with its pending-load count and job index, read
// together under the type's lock (null for a handle that is not valid).
HandleHeader* LockedLookup(HandleManager& manager, int handle, int* pending, int* jobIndex) {
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  if (data != nullptr) {
    *pending = data->ASyncLoadCount;
    *jobIndex = data->ASyncDataIndex;
  }
  Unlock(manager);
  return data;
}

}  // namespace

HandleHeader* Handle_GetLoadedData(int handle, int type, PendingLoad pending) {
  if (handle < 0 || type < 0 || type >= kHandleTypeCount || HandleTypeOf(handle) != type) return nullptr;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized == 0) return nullptr;
  int count = 0;
  int jobIndex = -1;
  HandleHeader* data = LockedLookup(manager, handle, &count, &jobIndex);
  if (data == nullptr || count == 0 || pending == PendingLoad::Ignore) return data;
  // A stale index (the job ended and its slot went to another job) only
  // runs that other job early.
  if (jobIndex >= 0) ASyncLoad_CompleteData(jobIndex);
  if (pending == PendingLoad::Finish && Handle_WaitASyncLoad(handle) != 0) return nullptr;
  // Looked up again: a failed load has removed the handle.
  data = LockedLookup(manager, handle, &count, &jobIndex);
  return data != nullptr && count == 0 ? data : nullptr;
}

HandleHeader* Handle_GetLoadedDataWith(int handle, int other, int type, PendingLoad pending,
                                       HandleHeader** otherData) {
  *otherData = nullptr;
  if (handle < 0 || type < 0 || type >= kHandleTypeCount || HandleTypeOf(handle) != type) return nullptr;
  HandleManager& manager = HandleManagerArray[type];
  if (manager.Initialized == 0) return nullptr;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  const bool loaded = data != nullptr && data->ASyncLoadCount == 0;
  if (loaded && other >= 0 && HandleTypeOf(other) == type) {
    HandleHeader* found = Validate(manager, other);
    if (found != nullptr && found->ASyncLoadCount == 0) *otherData = found;
  }
  Unlock(manager);
  // A load pending on the handle is waited for (or not) as on its own.
  return data == nullptr || loaded ? data : Handle_GetLoadedData(handle, type, pending);
}

int Handle_ResizeData(int handle, int newSize) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  if (data == nullptr || newSize < static_cast<int>(sizeof(HandleHeader))) {
    Unlock(manager);
    return -1;
  }
  const int oldSize = data->DataSize;
  auto* moved = static_cast<HandleHeader*>(DXREALLOC(data, static_cast<std::uint32_t>(newSize)));
  if (moved == nullptr) {
    Unlock(manager);
    return -1;
  }
  if (newSize > oldSize)
    std::memset(reinterpret_cast<std::uint8_t*>(moved) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
  // The list node moved with the block: point its neighbours at it again.
  moved->List.Prev->Next = &moved->List;
  moved->List.Next->Prev = &moved->List;
  moved->List.Data = moved;
  moved->DataSize = newSize;
  manager.Table[HandleIndexOf(handle)] = moved;
  Unlock(manager);
  return 0;
}

int Handle_SetLostFlagPointer(int handle, int* lostFlag) {
  HandleHeader* data = Validate(*ManagerOf(handle), handle);
  if (data == nullptr) return -1;
  data->LostFlag = lostFlag;
  return 0;
}

int Handle_IncASyncLoadCount(int handle, int dataIndex) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  if (data == nullptr) {
    Unlock(manager);
    return -1;
  }
  ++data->ASyncLoadCount;
  data->ASyncDataIndex = dataIndex;
  Unlock(manager);
  return 0;
}

int Handle_DecASyncLoadCount(int handle) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  // A decrement without a pending load is refused rather than driving the
  // count below zero.
  if (data == nullptr || data->ASyncLoadCount <= 0) {
    Unlock(manager);
    return -1;
  }
  --data->ASyncLoadCount;
  if (data->ASyncLoadCount == 0) {
    data->ASyncDataIndex = -1;
    if (data->DeleteRequested != 0) {
      RemoveLocked(manager, data);  // the lock is recursive
    } else if (data->FinishedCallback != nullptr) {
      data->FinishedCallback(handle, data->FinishedParameter);
    }
  }
  Unlock(manager);
  return 0;
}

int Handle_FinishASyncLoad(int handle, int result, bool deleteHandle) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  if (data != nullptr) {
    data->ASyncResult = result;
    if (deleteHandle) data->DeleteRequested = 1;
  }
  const int counted = Handle_DecASyncLoadCount(handle);  // the lock is recursive
  // A handle whose count was already 0 is removed here instead.
  if (counted != 0 && deleteHandle && Validate(manager, handle) != nullptr) RemoveLocked(manager, data);
  Unlock(manager);
  return counted;
}

int Handle_GetASyncLoadState(int handle) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  Lock(manager);
  HandleHeader* data = Validate(manager, handle);
  const int result = data == nullptr ? -1 : (data->ASyncLoadCount != 0 ? 1 : 0);
  Unlock(manager);
  return result;
}

int Handle_QueueASyncLoad(int type, int handle, ASyncLoadData* job, const int* sharers, int sharerCount) {
  // The type's lock is held until the job's queue index is recorded: the
  // job lowers the pending counts under that lock as its last step, so it
  // cannot finish and be freed in between. The counts go up before the job
  // can run. Taking the loading lock inside a type's lock is the allowed
  // order.
  HandleManager& manager = HandleManagerArray[type];
  CRITSECT_LOCK(&manager.Lock);
  int raised = 0;  // handles made pending: `handle`, then the sharers
  bool pending = Handle_IncASyncLoadCount(handle, -1) == 0;
  if (pending) ++raised;
  for (int i = 0; pending && i < sharerCount; ++i) {
    pending = Handle_IncASyncLoadCount(sharers[i], -1) == 0;
    if (pending) ++raised;
  }
  const auto handleAt = [&](int i) { return i == 0 ? handle : sharers[i - 1]; };
  // A delete of one of them must not take the job from the others.
  job->Owners = raised;
  int result = -1;
  if (!pending || ASyncLoad_QueueData(job) != 0) {
    DXFREE(job);
    for (int i = 0; i < raised; ++i) Handle_DecASyncLoadCount(handleAt(i));
  } else {
    for (int i = 0; i < raised; ++i)
      if (HandleHeader* header = Handle_GetData(handleAt(i)); header != nullptr) header->ASyncDataIndex = job->Index;
    result = 0;
  }
  CritSect_Unlock(&manager.Lock);
  return result;
}

int Handle_WaitASyncLoad(int handle) {
  HandleManager& manager = *ManagerOf(handle);
  if (manager.Initialized == 0) return -1;
  for (;;) {
    Lock(manager);
    HandleHeader* data = Validate(manager, handle);
    if (data == nullptr) {
      Unlock(manager);
      return -1;
    }
    const int pending = data->ASyncLoadCount;
    Unlock(manager);
    if (pending == 0) return 0;
    ASyncLoad_ProcessMainThreadRequests();
    Thread_Sleep(1);
  }
}

}  // namespace GameLib
