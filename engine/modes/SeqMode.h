#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class SeqMode : public SilentMode
{
};

} // namespace qv
