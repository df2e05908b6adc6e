#pragma once

#include "modes/WetMode.h"

#include <array>
#include <memory>

namespace qv
{

// The fourteen wet modes in wetMode order.
void buildWetModes (std::array<std::unique_ptr<WetMode>, 14>& modes);

} // namespace qv
