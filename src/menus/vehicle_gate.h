#pragma once
// The lock gate: the panel shown while the on-foot player faces a parked vehicle. It shows the
// drive button, a social action button for the four social vehicles, or the lock panel with
// price, remaining videos and balance, from which the player buys with cash or watches a video.
// Stateless between calls: every CheckLock reads the stored progress again.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"

class PurchaseChecr : public engine::Component {
public:
    // The scene's gate, set when it starts.
    inline static engine::Ref<PurchaseChecr> obj;
    // The vehicle the player faces; written by the on-foot player (EnterExitPlayer).
    static engine::RunStatic<std::string> vname;

    engine::Ref<engine::GameObject> drivebutton;
    // The lock panel: price, video count, balance, buy and video buttons.
    engine::Ref<engine::GameObject> Lockset;
    engine::Ref<engine::GameObject> sharebtn;         // gate of "C18" ("SharedFB")
    engine::Ref<engine::GameObject> twitterSharebtn;  // gate of "C2" ("SharedTwitter")
    engine::Ref<engine::GameObject> SubYoutubebtn;    // gate of "C12" ("SubYoutube")
    engine::Ref<engine::GameObject> FollowInsta;      // gate of "C5" ("FollowInsta")
    engine::Ref<engine::Text> vehiclecost, videocount, totalcash;

    void Start() override;
    void OnEnable() override;                // CheckLock
    void OnApplicationFocus(bool) override;  // CheckLock 0.1 s later

    // Sets the panel up for `vname`.
    void CheckLock();
    // Button handlers.
    void OnBuyClick();
    void OnWatchVidClick();
};
