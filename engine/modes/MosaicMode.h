#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class MosaicMode : public SilentMode
{
};

} // namespace qv
