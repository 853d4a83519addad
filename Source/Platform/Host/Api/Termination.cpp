#include "Host/Api/Termination.h"

#include <signal.h>

#include <atomic>

namespace standin::host {
namespace {

// Lock-free atomics only: the handler reads and writes them.
std::atomic<int> g_openBoxes{0};
std::atomic<int> g_requests{0};
std::atomic<bool> g_pending{false};
std::atomic<bool> g_installed{false};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Ends the process as the signal's default action does, so the parent sees
// the signal that ended it.
void EndNow(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  raise(signalNumber);
}

void OnTerminationSignal(int signalNumber) {
  const int earlier = g_requests.fetch_add(1, std::memory_order_relaxed);
  if (earlier > 0 || g_openBoxes.load(std::memory_order_relaxed) > 0) {
    EndNow(signalNumber);
    return;
  }
  g_pending.store(true, std::memory_order_release);
}

}  // namespace

void InstallTerminationHandlers() {
  if (g_installed.exchange(true)) return;
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
  for (int signalNumber : kSignals) {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // A blocking call of the program (a wait, a read) resumes: the request
    // is taken at the next look at the events.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
  }
}

bool TakeTerminationRequest() { return g_pending.exchange(false, std::memory_order_acq_rel); }

ModalBoxScope::ModalBoxScope() {
  g_openBoxes.fetch_add(1, std::memory_order_relaxed);
  // A request that came just before the box opened ends the program now:
  // nothing would look at it until the box is answered.
  if (g_pending.load(std::memory_order_acquire)) EndNow(SIGTERM);
}

ModalBoxScope::~ModalBoxScope() { g_openBoxes.fetch_sub(1, std::memory_order_relaxed); }

void ResetTerminationForTests() {
  g_openBoxes.store(0);
  g_requests.store(0);
  g_pending.store(false);
}

}  // namespace standin::host
