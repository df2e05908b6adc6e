#pragma once

#include <xmmintrin.h>

namespace qvsupport
{

// Flushes denormals for the scope, as the processor does around the engine:
// without it a decaying filter tail costs many times its real price, and
// its results are not the ones the plug-in produces.
struct ScopedFlushDenormals
{
    ScopedFlushDenormals()
        : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040); // flush-to-zero and denormals-are-zero
    }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

} // namespace qvsupport
