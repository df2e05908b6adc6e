#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class BlocksMode : public SilentMode
{
};

} // namespace qv
