// Termination requests (SIGTERM, SIGINT, SIGHUP) of the player: one
// becomes a quit request at the next look at the host's events; while a
// modal box is open, or when a request is already on its way, it ends the
// process at once. Each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// Without a box, the request waits for the program: the host's events
// report it as a quit request, and the program ends its own way.
TEST(Termination, ARequestBecomesAQuitRequestOfTheEvents) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const int status = RunAndSignal(
        [](int fd) {
          standin::host::HeadlessHost host;
          SignalReady(fd);
          for (int i = 0; i < 400; ++i) {
            standin::host::Event event;
            while (host.PollEvent(event))
              if (event.type == standin::host::EventType::QuitRequest) _exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          _exit(4);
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
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        SignalParent(fd);
        // The first request is seen and the program is on its way out,
        // slowly.
        while (!standin::host::TakeTerminationRequest()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SignalReady(fd);
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      SIGTERM, true);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
