#pragma once

#include <ctime>

namespace qvsupport
{
// CPU time of the calling thread: unlike the wall clock it leaves out the
// time that other processes hold the core. A system call, about 1.7 us.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}
} // namespace qvsupport
