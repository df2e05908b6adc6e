#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class TunnelMode : public SilentMode
{
};

} // namespace qv
