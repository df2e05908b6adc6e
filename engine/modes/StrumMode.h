#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class StrumMode : public SilentMode
{
};

} // namespace qv
