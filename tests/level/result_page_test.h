#pragma once
// The level page as a level designer lays it out (result, fail, pause, shop, share, rate and
// discount pages with their buttons bound to LevelComplete), a service object kept across loads
// the way start-up leaves it, and a fixture that boots into a level built around the page.
#include <filesystem>
#include <string>
#include <vector>

#include "level/level_complete.h"
#include "level/replay_rig.h"
#include "level_fixture.h"
#include "menus/menu.h"
#include "menus/music_player.h"
#include "platform/time.h"
#include "platform/tween.h"
#include "progress/game_data_handler.h"
#include "progress/game_manager.h"
#include "services/server_data_handler.h"

namespace result_test {

using namespace engine;
using level_test::Named;
using level_test::Shown;

inline LevelComplete* Page() { return LevelComplete::obj.get(); }

// A page object at a place of its own, so slides can be read back against it.
inline GameObject* At(GameObject* parent, const std::string& name, Vector3 position) {
    GameObject* g = GameObject::Create(name, parent ? parent->transform() : nullptr);
    g->transform()->SetPosition(position);
    return g;
}

inline GameObject* Bound(GameObject* parent, const std::string& name, Vector3 position, void (LevelComplete::*op)()) {
    GameObject* g = At(parent, name, position);
    g->AddComponent<Button>()->onClick.AddListener([op] {
        if (Page()) (Page()->*op)();
    });
    return g;
}

inline Text* TextOn(GameObject* parent, const std::string& name) { return At(parent, name, {})->AddComponent<Text>(); }

// The level's page controller and its layout.
inline void BuildPage() {
    GameObject* canvas = GameObject::Create("LevelCanvas");
    auto* lc = canvas->AddComponent<LevelComplete>();

    GameObject* page = At(canvas, "LCPage", {0, 0, 0});
    lc->LCPage = page;
    lc->AwesomeImage = At(page, "AwesomeImage", {0, 300, 0});
    lc->doubleRewardbtn = Bound(page, "DoubleRewardBtn", {-200, 100, 0}, &LevelComplete::Reward2X);
    lc->doublereward = lc->doubleRewardbtn->GetComponent<Button>();
    lc->cashBtn = Bound(page, "CashBtn", {200, 100, 0}, &LevelComplete::OnCashClick);
    GameObject* next = At(page, "NextButtons", {0, -200, 0});
    lc->nxtbtns = next;
    Bound(next, "NextBtn", {0, -200, 0}, &LevelComplete::OnNextClick);
    At(next, "NextBtnGlow", {0, -200, 0});
    Bound(next, "LCHomeBtn", {-100, -200, 0}, &LevelComplete::OnHomeClick);
    lc->flikeBtn = Bound(page, "LikeBtn", {300, -300, 0}, &LevelComplete::OnLCLikeClick);
    lc->lcCashbtn = Bound(page, "ShopBtn", {400, 200, 0}, &LevelComplete::ShowShopPage);
    lc->lcFreeCoinsbtn = Bound(page, "FreeCashBtn", {400, 100, 0}, &LevelComplete::FreeCashClick);
    lc->unlockAllVehicles = Bound(page, "UnlockAllBtn", {0, -400, 0}, &LevelComplete::Onunlockallclick);
    lc->TryMoreBtn = Bound(page, "MoreGamesBtn", {400, 0, 0}, &LevelComplete::OnLCMoreGamesClick);
    lc->bonuscash = TextOn(page, "BonusCash");
    lc->availablecash = TextOn(page, "AvailableCash");

    GameObject* fail = At(canvas, "LevelFailBg", {});
    fail->SetActive(false);
    lc->LevelFailBg = fail;
    Bound(fail, "FailRetryBtn", {}, &LevelComplete::pauseRetry);

    lc->HomeButton = Bound(canvas, "HomeButton", {}, &LevelComplete::OnHomeClick);
    lc->pausebtn = Bound(canvas, "PauseBtn", {}, &LevelComplete::OnPauseClick);
    lc->pausebtn->SetActive(false);
    GameObject* pause = At(canvas, "PausePage", {});
    pause->SetActive(false);
    lc->pausePage = pause;
    Bound(pause, "ResumeBtn", {}, &LevelComplete::pauseClose);
    Bound(pause, "PauseRetryBtn", {}, &LevelComplete::pauseRetry);
    Bound(pause, "PauseHomeBtn", {}, &LevelComplete::OnHomeClick);

    lc->loading = At(canvas, "Loading", {});
    GameObject* discount = At(canvas, "DiscountPopUp", {});
    discount->SetActive(false);
    lc->DiscountPopUp = discount;

    GameObject* share = At(canvas, "SharePopUp", {});
    share->SetActive(false);
    lc->sharepopup = share;
    lc->sharetext = TextOn(share, "ShareText");
    Bound(share, "SharePopUpShareBtn", {}, &LevelComplete::OnShareClickOnPopup);
    Bound(share, "SharePopUpCloseBtn", {}, &LevelComplete::RateNShareCLose);
    GameObject* rate = At(canvas, "RatePopUp", {});
    rate->SetActive(false);
    lc->ratepopup = rate;
    Bound(rate, "RatePopUpRateBtn", {}, &LevelComplete::OnRateClickOnPopup);

    GameObject* shop = At(canvas, "ShopPage", {});
    shop->SetActive(false);
    lc->shoppage = shop;
    lc->pack1amt = TextOn(shop, "Pack1");
    lc->pack2amt = TextOn(shop, "Pack2");
    lc->pack3amt = TextOn(shop, "Pack3");
    lc->pack4amt = TextOn(shop, "Pack4");
    lc->pack5amt = TextOn(shop, "Pack5");
    Bound(shop, "ShopCloseBtn", {}, &LevelComplete::CloseShopPage);
    GameObject* store = At(canvas, "StorePage", {});
    store->SetActive(false);
    lc->storepage = store;

    GameObject* music = GameObject::Create("BGMusic");
    music->AddComponent<RPlayer>()->music = std::make_shared<AudioClip>("Level theme", 90.0f);
}

// The service object that start-up leaves behind: kept across loads, offline.
inline void BuildServices(const std::string& nextScene) {
    GameObject* go = GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>()->NextScene = nextScene;
    go->AddComponent<ServerDataHandler>();
    go->AddComponent<GameDataHandler>();
    go->AddComponent<QuorinLibHandler_Quorin>();
    GameObject::DontDestroyOnLoad(go);
}

// Boots through a start-up scene into a level; the level is the stunt fixture level with the page
// (or, with `bare`, only the page, the driving controls and the scene's `extra`).
class ResultTest : public level_test::LevelTest {
protected:
    void TearDown() override {
        LevelTest::TearDown();
        for (const std::string& dir : caseDirs_) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    // The next Open starts on a data folder of its own (a fresh install).
    void NewCase() { caseDirs_.push_back(testing_support::MakeTempDir("stuntline-level-case")); }

    void Open(const std::string& level = "GRGame", level_test::LevelLayout layout = {}, bool bare = false,
              std::function<void()> before = {}) {
        RunOptions options;
        if (!caseDirs_.empty()) options.dataDir = caseDirs_.back();
        StartRun({}, options);
        if (before) before();
        SceneRegistry::Register("Boot", 0, [level] { BuildServices(level); });
        SceneRegistry::Register("Menu", 2, [] { GameObject::Create("MenuRoot"); });
        auto extra = layout.extra;
        layout.services = false;
        layout.extra = [extra] {
            BuildPage();
            if (extra) extra();
        };
        if (bare) {
            SceneRegistry::Register(level, 3, [extra] {
                BuildPage();
                GameObject* mobile = GameObject::Create("MobileControls");
                GameObject::Create("RVehicleStarter")->AddComponent<RVehicleStarter>()->mobilecontrols = mobile;
                if (extra) extra();
            });
        } else {
            SceneRegistry::Register(level, 3, [layout] { level_test::BuildLevel(layout); });
        }
        ASSERT_TRUE(run().Boot("Boot"));
        for (int i = 0; i < 5 && SceneManager::GetActiveScene().name != level; ++i) Frames(1);
        ASSERT_EQ(SceneManager::GetActiveScene().name, level);
        Frames(1);  // the level's components start
        ASSERT_NE(Page(), nullptr);
    }
    // Runs frames until the active scene is `name` (at most `frames`); true when it is.
    bool UntilScene(const std::string& name, int frames = 5) {
        for (int i = 0; i < frames; ++i) {
            if (SceneManager::GetActiveScene().name == name && !SceneManager::IsLoadPending()) return true;
            Frames(1);
        }
        return SceneManager::GetActiveScene().name == name;
    }
    void Seconds(double s) { run().RunFor(s); }
    // A configuration as start-up would have loaded it.
    BaseData& Config() {
        ServerDataHandler::Instance->BaseData = BaseData{};
        return *ServerDataHandler::Instance->BaseData;
    }

private:
    std::vector<std::string> caseDirs_;
};

}  // namespace result_test
