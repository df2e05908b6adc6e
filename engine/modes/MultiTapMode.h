#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent. variant 0 is "Pattern", 1 is "Warp".
class MultiTapMode : public SilentMode
{
public:
    explicit MultiTapMode (int variantIndex) : variant (variantIndex) {}

    const int variant;
};

} // namespace qv
