/*
 * Changes page by hiding all six and then showing the requested one, while overlays are switched
 * on without touching the pages. Awake takes up a request left in defaultpage.
 */
#include "menus/ui_manager.h"

engine::RunStatic<std::string> UIManager::defaultpage{std::string()};
engine::RunStatic<std::string> UIManager::present{std::string()};
engine::RunStatic<std::string> UIManager::prevpage{std::string()};

void UIManager::Awake() {
    obj = this;
    // ShowLevels also clears the request, so it is used once. Other values leave the scene's pages
    // as they are.
    if (defaultpage.get() == "levels") ShowLevels();
}

// An unset page leaves all six hidden.
void UIManager::ShowOnly(const engine::Ref<engine::GameObject>& page) {
    for (const auto* p : {&Menu, &SelectLevel, &Upgrade, &Settings, &CoinPurchases, &Store}) SetShown(*p, false);
    SetShown(page, true);
}

void UIManager::ShowMenu() {
    ShowOnly(Menu);
    defaultpage = std::string();
}

void UIManager::ShowLevels() {
    ShowOnly(SelectLevel);
    defaultpage = std::string();
}

void UIManager::ShowSettings() {
    ShowOnly(Settings);
    defaultpage = std::string();
}

void UIManager::ShowUpgrade() { ShowOnly(Upgrade); }
void UIManager::ShowCoinPurchases() { ShowOnly(CoinPurchases); }
void UIManager::ShowStore() { ShowOnly(Store); }
void UIManager::ShowFail() { SetShown(LevelFail, true); }
void UIManager::ShowComplete() { SetShown(LevelComplete, true); }
void UIManager::ShowPause() { SetShown(Pause, true); }
void UIManager::ShowBackPage() {}
