#include "services/rate_pop_up.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/application.h"
#include "platform/log.h"
#include "progress/game_data_handler.h"
#include "services/analytics_handler.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

namespace {

// Rated either way, and reported as one page.
void CloseAsRated(engine::GameObject* panel) {
    if (panel) panel->SetActive(false);
    if (::GameData* data = LoadedGameData()) data->isRated = true;
    if (AnalyticsHandler_Quorin::Instance) AnalyticsHandler_Quorin::Instance->SetReachedPage("Star_Rating");
}

}  // namespace

bool RatePromptDueAtLevel(int levelNumber) {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return false;
    const ::RatePopUp& rate = ServerDataHandler::Instance->BaseData->RatePopUp;
    if (!rate.isEnabled) return false;
    if (std::find(rate.levelNumbers.begin(), rate.levelNumbers.end(), levelNumber) == rate.levelNumbers.end()) return false;
    const ::GameData* data = LoadedGameData();
    return data && !data->isRated;
}

// ---------------------------------------------------------------- RatePopHandler

void RatePopHandler::Awake() { Instance = this; }

void RatePopHandler::Start() {
    if (RatePromptDueAtLevel(3) && RatePopObj) RatePopObj->SetActive(true);
}

// ---------------------------------------------------------------- RatePopUp_Quorin

void RatePopUp_Quorin::Awake() { Instance = this; }

void RatePopUp_Quorin::OnEnable() {
    LightStars(0);
    selectedStars = 0;
}

void RatePopUp_Quorin::LightStars(int count) {
    for (std::size_t i = 0; i < Stars.size(); ++i) {
        engine::GameObject* star = Stars[i].get();
        if (!star || star->transform()->childCount() == 0) continue;
        star->transform()->GetChild(0)->gameObject()->SetActive(static_cast<int>(i) < count);
    }
}

void RatePopUp_Quorin::SelectStars(int stars) {
    if (selectedStars >= stars) return;  // stars can only be added
    selectedStars = stars;
    const bool toStore = stars >= 4;
    if (ThankYouButton) ThankYouButton->SetActive(!toStore);
    if (RateButton) RateButton->SetActive(toStore);
    LightStars(stars);
}

void RatePopUp_Quorin::RateButtonClicked(engine::GameObject* obj) {
    CloseAsRated(obj);
    if (PluginManager::Instance) PluginManager::Instance->RateUS();
    else engine::Application::OpenURL("market://details?id=" + engine::Application::identifier());
}

void RatePopUp_Quorin::ThankYouButtonClicked(engine::GameObject* obj) { CloseAsRated(obj); }

// ---------------------------------------------------------------- OnClickRate

void OnClickRate::Start() {
    if (!button) {
        engine::Debug::LogError("OnClickRate on " + name() + ": no button to listen to");
        return;
    }
    button->onClick.AddListener([self = engine::Ref<OnClickRate>(this)] {
        if (self) self->OnClick();
    });
}

void OnClickRate::OnClick() {
    const std::string& index = name();
    int star = 0;
    auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), star);
    if (index.empty() || ec != std::errc{} || ptr != index.data() + index.size() || star < 0 || star > 4) {
        engine::Debug::LogError("OnClickRate: the star button's name \"" + index + "\" is not a star index from 0 to 4");
        return;
    }
    if (RatePopUp_Quorin::Instance) RatePopUp_Quorin::Instance->SelectStars(star + 1);
}
