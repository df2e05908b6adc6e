#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while a scope is alive.
// The counting operator new lives in AllocationCounter.cpp of the test binary.
namespace alloccount
{
void start();
size_t stop();

struct Scope
{
    Scope() { start(); }
    size_t finish() { return stop(); }
};
} // namespace alloccount
