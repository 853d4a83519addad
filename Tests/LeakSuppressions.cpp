// fontconfig keeps a few bytes of its configuration for the life of the
// process; every test program that draws text or starts the graphics (which
// makes the default font) reaches it, so the leak checker looks past them.
// OSMesa (the reference rasteriser of the platform tests) keeps its
// framebuffer records after its context is gone, in the same way.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libOSMesa.so\n"; }
