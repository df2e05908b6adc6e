#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class SlipMode : public SilentMode
{
};

} // namespace qv
