#pragma once
// The menu's VIP button and the subscription page it opens.
#include "platform/object.h"

namespace content {

// `buttons` holds the VIP button (the menu's main page); the page goes on `canvas`, above
// every other page.
void BuildSubscriptionPage(engine::Transform* canvas, engine::Transform* buttons);

}  // namespace content
