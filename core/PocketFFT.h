#pragma once

// pocketfft (Debian's gemmi copy) for every file of the program that uses it.
// Its templates are instantiated in each such file and the linker keeps one
// copy, so every file must include it with the same settings: include this
// header, never pocketfft_hdronly.h itself.
//
// pocketfft's vector path takes its buffers from aligned_alloc with sizes that
// are not multiples of the alignment: glibc accepts them, the sanitizers
// refuse them. Sanitizer builds take plain malloc. GCC announces its
// sanitizers with __SANITIZE_*__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POCKETFFT_NO_VECTORS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define POCKETFFT_NO_VECTORS
#endif
#endif
#include <gemmi/third_party/pocketfft_hdronly.h>
