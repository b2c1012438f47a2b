#include "front/record_result.h"

namespace kupra2 {}
