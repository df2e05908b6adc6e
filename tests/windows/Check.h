#pragma once

#include <cstdio>
#include <string>

// The smoke host's reporting: each failed check prints a line, and the exit
// status says whether any failed.
namespace qvsmoke
{
inline int& failureCount()
{
    static int count = 0;
    return count;
}

inline bool check (bool passed, const std::string& what)
{
    if (! passed)
    {
        ++failureCount();
        std::printf ("FAILED: %s\n", what.c_str());
        std::fflush (stdout);
    }
    return passed;
}

inline bool checkEqual (const std::string& actual, const std::string& expected, const std::string& what)
{
    return check (actual == expected, what + ": \"" + actual + "\", expected \"" + expected + "\"");
}

inline void beginSection (const char* name)
{
    std::printf ("-- %s\n", name);
    std::fflush (stdout);
}
} // namespace qvsmoke
