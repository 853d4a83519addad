// AddressSanitizer's defaults for the test programs (ASAN_OPTIONS still
// overrides them). A freed block waits in quarantine, unusable, until 64 MiB
// of later frees have pushed it out, instead of the default 256 MiB: a use
// after free within that window is still reported. With the larger window
// every shard kept touching fresh memory until it had freed 256 MiB, and on
// a virtual machine the first touch of a page can cost a hundred times more
// than writing it again; the texel-map comparison's shards took 13 % less
// processor time with 64 MiB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
