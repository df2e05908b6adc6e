#pragma once

#include <cmath>
#include <limits>

namespace qv
{

// std::pow, worked out again only when its arguments differ from the last
// call's: the same value, without the library call on every chunk of
// settings that stand still. (-0 finds +0's value, which is the same; a NaN
// never matches, so it is never taken from the cache.)
class CachedPow
{
public:
    float operator() (float base, float exponent)
    {
        if (! (base == lastBase && exponent == lastExponent))
        {
            lastBase = base;
            lastExponent = exponent;
            value = std::pow (base, exponent);
        }
        return value;
    }

private:
    float lastBase = std::numeric_limits<float>::quiet_NaN();
    float lastExponent = std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;
};

} // namespace qv
