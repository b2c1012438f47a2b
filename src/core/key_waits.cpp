#include "core/key_waits.h"

namespace kupra2 {

void discard_typed_keys(Game& g) {
    for (int i = 0; i < discarded_polls; ++i) g.machine.poll_key();
}

void wait_for_key(Game& g) {
    discard_typed_keys(g);
    while (g.machine.poll_key().empty()) {
    }
}

}  // namespace kupra2
