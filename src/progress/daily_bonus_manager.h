#pragma once
// The seven-step daily bonus ladder. Decides, when the menu scene opens, whether a bonus is
// due (at least one whole day since the last bonus popup); if so opens the popup, advances the
// stored day and highlights that day's claim button. Paying the claim is the menu's business.
// Must wake before the menu, which reads dailyBonusON when it wakes.
#include <array>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/ref.h"

class DailyBonusManager : public engine::Component {
public:
    static constexpr int ClaimButtonCount = 7;
    inline static engine::Ref<DailyBonusManager> obj;
    // The started menu of the scene, told to show its intro (ShowMenuMessage) when no bonus is
    // due. The menu names itself here as it starts; the bonus knows it only as an object.
    inline static engine::Ref<engine::GameObject> menu;
    static constexpr const char* ShowMenuMessage = "ShowMenu";

    engine::DateTime presentTime;
    engine::DateTime lastTime;
    engine::TimeSpan difference;
    int day = 0;  // the day being offered; capped at 7 once its claim button is shown
    engine::Ref<engine::GameObject> dailyBonusPopup;
    bool dailyBonusON = false;
    std::array<engine::Ref<engine::GameObject>, ClaimButtonCount> claimButtons;
    engine::Ref<engine::GameObject> claim;
    engine::Ref<engine::GameObject> LanguageChangeBtn;

    void Awake() override;
    void OpenDailyBonus();
    void ClaimButtonHandler();
};
