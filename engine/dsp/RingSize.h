#pragma once

namespace qv
{

// Buffers and limits first set in samples at 48 kHz, kept in time at every
// sample rate.
inline double samplesAtRate (double samplesAt48k, float sampleRate)
{
    return samplesAt48k * (double) sampleRate / 48000.0;
}

// A ring holding the time of samplesAt48k samples at sampleRate, rounded up
// to a power of two so that its slots wrap by a mask.
inline int ringSizeAtRate (double samplesAt48k, float sampleRate)
{
    const double count = samplesAtRate (samplesAt48k, sampleRate);
    int size = 1;
    while ((double) size < count && size < (1 << 30))
        size <<= 1;
    return size;
}

} // namespace qv
