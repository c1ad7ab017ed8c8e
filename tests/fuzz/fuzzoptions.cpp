// Sanitizer defaults of every fuzz target (ASAN_OPTIONS still overrides
// them). The allocator keeps the memory it has freed instead of handing it
// back to the system every few seconds: each input frees thousands of small
// blocks, and returning them cost a system call with a TLB flush across the
// cores and a page fault for every page taken again, a third of a target's
// time. Finding nothing less: freed blocks still wait in quarantine and
// stay poisoned.
extern "C" const char* __asan_default_options() { return "allocator_release_to_os_interval_ms=-1"; }
