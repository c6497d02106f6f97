#pragma once
// The menu scene's controller: the intro (title and buttons flying and popping in, the camera's
// fly-over of the stunt world, pulsing play and more-games buttons), the page handlers bound to
// the menu's buttons, the sound switch and the daily-bonus claim. Modes load their game scene
// directly; the vehicle is chosen in the game scene.
#include <array>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"

class Menu : public engine::Component {
public:
    // The live menu, set when it starts; a later scene still sees the last one until it is gone.
    inline static engine::Ref<Menu> obj;
    // The sound switch: 1 on, 0 off; mirrors the stored "GorvexVuzeAudioSet".
    static engine::RunStatic<int> audiovol;
    // The game scene last started; kept by the result page to reload the level.
    static engine::RunStatic<std::string> loadedlevelname;

    engine::Ref<engine::GameObject> cam;
    engine::Ref<engine::Image> ScreenShot;
    engine::Ref<engine::GameObject> title, moregames, settings, startgame, storebtn, helpbtn;
    engine::Ref<engine::GameObject> mpage, setpage;
    engine::Ref<engine::GameObject> storepage, storeblackbg;
    engine::Ref<engine::GameObject> helppage, helpblackbg;
    engine::Ref<engine::GameObject> loading;
    engine::Ref<engine::GameObject> ThemeSelection, ModeSelectionBG;
    engine::Ref<engine::GameObject> LocalizationDropDownBtn;
    engine::Ref<engine::GameObject> moreGame_Popup;
    engine::Ref<engine::GameObject> DailyBonuspopup;
    engine::Ref<engine::Text> noadscosttext, unlockallcosttext;
    engine::Ref<engine::Text> audiotxt;
    engine::Ref<engine::Image> sound;
    std::shared_ptr<engine::Sprite> soundON, soundOFF;
    std::array<int, 7> dailyCoins{};

    void Awake() override;
    void Start() override;

    // Button handlers.
    void OnNewPlayClick();
    void OnModeBackClick();
    void VuzeTheme();
    void OnMissionTheme();
    void OnPlayClick();
    void ThemeSelectionOn();
    // The theme page's back button: back to the mode panel it was opened from.
    void OnThemeBackClick();
    void CityThemeButton();
    void AvatarThemeButton();
    void StartGame();
    void GameScene();
    void StoreClick();
    void OnHelpClick();
    void OnSettingsClick();
    void OnHomeClick();
    void Audio_Click();
    void NoAdsClick();
    void Onunlockallclick();
    void OnMoreGamesClick();
    void onVuzeMoreGamesClick();
    void MenuFbShare();
    void ClaimButtonClick();
    void RestoreImg();
    // Play services: the sign-in toggle, and the leaderboard and achievement pages (each signs
    // in first).
    void GSignIn();
    void LeadeboardsShow();
    void AchivementsShow();

    // The intro and its timed steps.
    void ShowMenu();
    void SetBlinker();
    void moveCameraAction();
    void CameraRotate();
    void Cam();
    void MovZ();
    void XRot();

    void SoundSpriteUpdate();
    static void SetAlpha(engine::Image* image, float value);
};
