#pragma once
// Reminders scheduled on the device while the game is away; withdrawn when the player is back.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"

class LocalNotificationHandler_Quorin : public engine::Component {
public:
    inline static engine::Ref<LocalNotificationHandler_Quorin> Instance;

    // Withdraws every reminder whose id is in the stored list, then empties the list.
    void CancelNotifications();

    void Awake() override;
};
