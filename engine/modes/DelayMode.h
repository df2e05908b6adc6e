#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class DelayMode : public SilentMode
{
};

} // namespace qv
