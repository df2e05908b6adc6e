#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class ArpMode : public SilentMode
{
};

} // namespace qv
