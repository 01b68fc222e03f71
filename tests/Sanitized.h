#pragma once

// SORDEL_TEST_SANITIZED is 1 in a build with AddressSanitizer or ThreadSanitizer, else 0. The instrumented builds run
// the product many times slower: a test that renders minutes of audio renders less there, where the same check holds
// on less (the plain build runs it in full). g++ says it builds with a sanitizer through a macro, clang through
// __has_feature.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SORDEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SORDEL_TEST_SANITIZED 1
#endif
#endif
#ifndef SORDEL_TEST_SANITIZED
#define SORDEL_TEST_SANITIZED 0
#endif
