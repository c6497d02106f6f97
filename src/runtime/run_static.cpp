/*
 * Collects callbacks in a list that is never emptied and runs them in registration order at every
 * reset.
 */
#include <vector>

#include "platform/run_static.h"

namespace engine {
namespace {
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> r;
    return r;
}
}  // namespace

void AddRunReset(std::function<void()> reset) { resets().push_back(std::move(reset)); }

void ResetRunStatics() {
    for (auto& r : resets()) r();
}

}  // namespace engine
