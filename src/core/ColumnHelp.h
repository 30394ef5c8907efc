// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Estimation.h"

#include <array>
#include <QString>

namespace varnel {

// What each of the grid's 13 columns holds and in which unit, for the headings' tooltips.
const std::array<QString, EstimatesColumnCount>& columnDescriptions();

} // namespace varnel
