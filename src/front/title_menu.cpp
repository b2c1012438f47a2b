#include "front/title_menu.h"

namespace kupra2 {}
