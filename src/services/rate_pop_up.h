#pragma once
// The in-game star-rating popup: a panel shown at a configured level, five star buttons that
// can only add stars, and two closing buttons (rate on the store for four or five stars, a
// thank-you otherwise). Either way the game counts as rated.
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"

// Whether the rate prompt belongs to this level count: the base configuration is loaded, its
// rate prompt is enabled and lists the level, and the local game data exists and is not rated.
[[nodiscard]] bool RatePromptDueAtLevel(int levelNumber);

// Shows the star-rating panel when its scene starts, if the prompt is due at level 3.
class RatePopHandler : public engine::Component {
public:
    inline static engine::Ref<RatePopHandler> Instance;
    engine::Ref<engine::GameObject> RatePopObj;

    void Awake() override;
    void Start() override;
};

// The star-rating panel.
class RatePopUp_Quorin : public engine::Component {
public:
    inline static engine::Ref<RatePopUp_Quorin> Instance;

    int selectedStars = 0;
    // The five star buttons, in order; each one's first child is the lit star.
    std::vector<engine::Ref<engine::GameObject>> Stars;
    engine::Ref<engine::GameObject> RateButton, ThankYouButton;

    // A tap on star `stars` (1 to 5).
    void SelectStars(int stars);
    // The closing buttons; `obj` is the panel.
    void RateButtonClicked(engine::GameObject* obj);
    void ThankYouButtonClicked(engine::GameObject* obj);

    void Awake() override;
    void OnEnable() override;

private:
    void LightStars(int count);
};

// On each star button: its object's name is the star's 0-based index.
class OnClickRate : public engine::Component {
public:
    engine::Ref<engine::Button> button;

    void Start() override;
    void OnClick();
};
