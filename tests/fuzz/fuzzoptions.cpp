// Sanitizer defaults of every fuzz target (ASAN_OPTIONS still overrides
// them). The allocator hands the memory it has freed back to the system
// every 30 seconds instead of every 5: each input frees thousands of small
// blocks, and returning them cost a system call with a TLB flush across the
// cores and a page fault for every page taken again, up to a third of a
// target's time. Never returning them let a ten-minute run grow to twice
// the memory. Finding nothing less: freed blocks still wait in quarantine
// and stay poisoned.
extern "C" const char* __asan_default_options() { return "allocator_release_to_os_interval_ms=30000"; }
