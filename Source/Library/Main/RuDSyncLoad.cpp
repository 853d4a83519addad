// Minimal main-thread requests: with no loader threads running, the request
// is run directly.
#include "RuDSyncLoad.h"

namespace GameLib {

int ASyncLoad_RequestMainThread(MainThreadRequest* request) {
  if (request == nullptr || request->Function == nullptr) return -1;
  request->Result = 0;
  request->Result = request->Function(request);
  return request->Result;
}

}  // namespace GameLib
