#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class GlideMode : public SilentMode
{
};

} // namespace qv
