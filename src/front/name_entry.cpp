#include "front/name_entry.h"

namespace kupra2 {}
