// AddressSanitizer defaults of the page-analysis fuzz targets (ASAN_OPTIONS
// still overrides them). An input is a page of at most 64 x 64 pixels whose
// analysis allocates a few hundred kilobytes at most, so a quarantine of 16 MB
// still holds the freed memory of the last hundred inputs and more, and every
// use after free within an input is caught. The default of 256 MB made each
// input allocate from memory untouched since long before (page faults, cache
// misses), which took a large share of the time per input.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
