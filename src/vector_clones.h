// The pixel loops vectorise at the baseline x86-64 target, but the colour
// exchanges only partly without byte shuffles; on ELF x86-64 GCC also builds
// the loops marked ZOETRA_VECTOR_CLONES for SSSE3 and AVX2 and the loader
// picks what the processor runs. Not under ThreadSanitizer: it instruments
// the loader's choosing function, which runs before its runtime is set up.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define ZOETRA_VECTOR_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#else
#define ZOETRA_VECTOR_CLONES
#endif
