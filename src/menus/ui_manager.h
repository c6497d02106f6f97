#pragma once
// A page switcher: exactly one of six full-screen pages is shown; three overlays are shown on
// top of whatever page is up.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"

class UIManager : public engine::Component {
public:
    inline static engine::Ref<UIManager> obj;
    // A page request that outlives a scene load: "levels" opens the level list when the next
    // page switcher wakes.
    static engine::RunStatic<std::string> defaultpage;
    static engine::RunStatic<std::string> present;
    static engine::RunStatic<std::string> prevpage;

    // Full-screen pages.
    engine::Ref<engine::GameObject> Menu, SelectLevel, Upgrade, Settings, CoinPurchases, Store;
    // Overlays.
    engine::Ref<engine::GameObject> LevelFail, LevelComplete, Pause;
    engine::Ref<engine::GameObject> ExtCanvas;

    void Awake() override;

    void ShowMenu();
    void ShowLevels();
    void ShowSettings();
    void ShowUpgrade();
    void ShowCoinPurchases();
    void ShowStore();
    void ShowFail();
    void ShowComplete();
    void ShowPause();
    void ShowBackPage();

private:
    void ShowOnly(const engine::Ref<engine::GameObject>& page);
};
