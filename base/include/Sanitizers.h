// Whether this build runs under AddressSanitizer, for the few places that
// choose another way when it does (memory that must stay visible to its
// checks). g++ says so with __SANITIZE_ADDRESS__; clang, which builds the
// fuzz targets, only answers __has_feature(address_sanitizer).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PAGRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGRIN_ADDRESS_SANITIZER 1
#endif
#endif

// 1 in builds with AddressSanitizer, else 0; for #if.
#ifndef PAGRIN_ADDRESS_SANITIZER
#define PAGRIN_ADDRESS_SANITIZER 0
#endif
