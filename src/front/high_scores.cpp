#include "front/high_scores.h"

namespace kupra2 {}
