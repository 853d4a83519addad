// Built into the test programs and the player of a ThreadSanitizer build
// only. The sanitizer sees the lock and thread calls of libraries that were
// not built with it, but not their own atomics and fences, so it takes their
// internal hand-offs for races. Each entry names one such library and why.
extern "C" const char* __tsan_default_suppressions() {
  return
      // OSMesa (the platform tests' reference rasteriser): its llvmpipe
      // worker threads hand work over through Mesa's own atomics, and a
      // context frees the workers' locks and conditions after those
      // hand-offs.
      "called_from_lib:libOSMesa.so\n"
      // Mesa's software OpenGL driver behind Xvfb (the player's SDL window
      // in the end-to-end tests): the same worker threads, freed the same
      // way when a frame's context state goes.
      "called_from_lib:swrast_dri.so\n"
      // LLVM, which that driver loads to compile its shaders: it keeps a
      // lock of its own taken from one driver call to the next, so the
      // sanitizer sees it held around the player's window locks and reports
      // a lock order (all on the one thread that draws). Only these lock
      // order reports are left out: its lock calls stay watched, so the
      // sanitizer's record of who holds what stays whole.
      "deadlock:libLLVM\n";
}
