// Requests from outside to end the program: SIGTERM (what `timeout`, `kill`
// and a desktop's log-out send), SIGINT (Ctrl+C) and SIGHUP (the terminal
// closed). The program ends the way closing its window ends it: the next
// look at the host's events finds a quit request, so the game writes its
// settings and saves on the way out. While a modal box is open the program
// looks at no events until the box is answered, which may be never; a
// request then ends the process at once, as does a second request while
// the program is still on its way out.
#pragma once

namespace standin::host {

// Installs the handlers, once per process; the program's entry calls it
// before anything (SDL among them) installs handlers of its own. Test
// programs do not call it.
void InstallTerminationHandlers();

// True when a termination request came since the last call.
bool TakeTerminationRequest();

// Marks a modal box open for its lifetime (nested scopes count).
class ModalBoxScope {
 public:
  ModalBoxScope();
  ~ModalBoxScope();
  ModalBoxScope(const ModalBoxScope&) = delete;
  ModalBoxScope& operator=(const ModalBoxScope&) = delete;
};

// Forgets requests and open boxes. For tests.
void ResetTerminationForTests();

}  // namespace standin::host
