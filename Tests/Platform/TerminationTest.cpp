// Termination requests (SIGTERM, SIGINT, SIGHUP) of the player: one
// becomes a quit request at the next look at the host's events; while a
// modal box is open, or when a request is already on its way, it ends the
// process at once. Each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Host/Api/Termination.h"
#include "Host/Headless/HeadlessHost.h"

namespace {

using standin::host::ModalBoxScope;

// Runs `child` in a forked process that has installed the handlers and
// tells the parent when it is ready; the parent then sends `signalNumber`
// and waits at most five seconds for the child to end. Asked to send it
// twice, the parent sends the second once the child tells it (a second
// byte) that it has seen the first: two signals sent before the child runs
// would arrive as one. Returns the child's wait status, or -1 when it did
// not end in time.
template <typename Child>
int RunAndSignal(Child child, int signalNumber, bool twice = false) {
  int ready[2];
  if (pipe(ready) != 0) return -2;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    standin::host::ResetTerminationForTests();
    standin::host::InstallTerminationHandlers();
    child(ready[1]);
    _exit(3);
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  if (started) {
    kill(pid, signalNumber);
    if (twice && read(ready[0], &byte, 1) == 1) kill(pid, signalNumber);
  }
  close(ready[0]);
  // The child's end is waited for on a descriptor of the process; the bound
  // only keeps a child that does not end from holding the test.
  int status = 0;
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    const bool done = poll(&ended, 1, 5000) == 1;
    close(process);
    if (done && waitpid(pid, &status, 0) == pid) return status;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

void SignalParent(int fd) {
  const char byte = 1;
  (void)!write(fd, &byte, 1);
}

void SignalReady(int fd) {
  SignalParent(fd);
  close(fd);
}

// Holds the termination signals back and returns the mask from before: a
// child that looks for a request and then waits in sigsuspend with that
// mask cannot miss one that comes between the look and the wait.
sigset_t HoldTerminationSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, signalNumber);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  return before;
}

// A child that only waits to be ended by a signal.
[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

// Without a box, the request waits for the program: the host's events
// report it as a quit request, and the program ends its own way.
TEST(Termination, ARequestBecomesAQuitRequestOfTheEvents) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const int status = RunAndSignal(
        [](int fd) {
          // Held before the host starts any thread of its own, so that
          // every request comes to this thread's wait.
          const sigset_t unheld = HoldTerminationSignals();
          standin::host::HeadlessHost host;
          SignalReady(fd);
          // Looks at the events after each signal until the quit request
          // shows (the parent ends a child that waits too long).
          for (;;) {
            standin::host::Event event;
            while (host.PollEvent(event))
              if (event.type == standin::host::EventType::QuitRequest) _exit(0);
            sigsuspend(&unheld);
          }
        },
        signalNumber);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// A modal box looks at no events until it is answered: the request ends
// the process at once, by the signal.
TEST(Termination, ARequestWhileABoxIsOpenEndsTheProcessAtOnce) {
  const int status = RunAndSignal(
      [](int fd) {
        ModalBoxScope box;
        SignalReady(fd);
        WaitForTheEnd();
      },
      SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A program that does not get round to its events ends at the second
// request.
TEST(Termination, ASecondRequestEndsTheProcessAtOnce) {
  const int status = RunAndSignal(
      [](int fd) {
        const sigset_t unheld = HoldTerminationSignals();
        SignalParent(fd);
        // The first request is seen and the program is on its way out,
        // slowly.
        while (!standin::host::TakeTerminationRequest()) sigsuspend(&unheld);
        sigprocmask(SIG_SETMASK, &unheld, nullptr);
        SignalReady(fd);
        WaitForTheEnd();
      },
      SIGTERM, true);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
