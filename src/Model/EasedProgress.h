// The one easing evaluator of the editor, the inspector, the player and the
// compositor: progress through a cubic Bézier easing curve.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"

// The eased value of progress t through a cubic Bézier from (0, 0) to (1, 1);
// no curve means (0.25, 0.1, 0.25, 1.0). t outside (0, 1) comes back
// unchanged, as does t for a curve within 0.001 of the straight line. At most
// 8 Newton steps find the curve parameter whose x is t. Any thread.
double easedProgress(double t, const std::optional<EasingCurve>& curve = std::nullopt);
