#pragma once

namespace qv::ui
{

// The current mode, loop mode, variation and switches, as the face, its
// displays, the help texts and the readouts all read them.
struct ModeState
{
    int wetMode = 0;
    int loopMode = 1;
    int variation = 0;
    bool classic = false;
    bool sync = true;
    float loopSeconds = 0.0f;
    bool lfoIsEnvelope = false;
};

} // namespace qv::ui
