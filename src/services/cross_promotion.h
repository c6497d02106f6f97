#pragma once
// Cross-promotion of the publisher's other games: the download of each promoted game's
// picture and icon into the data folder, the menu icon that shows one of them, and the
// full-screen slider with one slide per promoted game that is not installed.
//
// Files, for the game at position n of the configured list: "/AD<n>.jpg" (the picture) and
// "/AD<n>_I.png" (the icon) in the persistent data folder. The local game data records which
// list (`miniMoregames`) and which content version (`miniMoregamesVersion`) those files hold.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"
#include "platform/ui_layout.h"

// One promoted game's downloads: the picture, then the icon. Constructing the task starts it;
// the task object itself may be dropped at once. Network completions are handed to the main
// loop (MainThread), where the count of finished games and the local game data are changed.
//
// A download lands under a staging name; when the last game of the configured list has both
// files, every staged file replaces its final one and the list and version are recorded
// together. A failure anywhere leaves the final files, the list and the version as they were,
// so the stored list always names the games its files show; the next start tries again.
class DownloadMiniGamesTask {
public:
    std::string link;   // picture address
    std::string icon;   // icon address
    std::string pkg;    // package id
    int fileIndex = 0;  // position in the configured list
    // Games whose icon finished in this run.
    inline static engine::RunStatic<int> count{0};

    DownloadMiniGamesTask(std::string link, std::string icon, std::string pkg, int fileIndex);

    [[nodiscard]] static std::string PicturePath(int fileIndex);
    [[nodiscard]] static std::string IconPath(int fileIndex);
    // Where a download waits until the whole list is complete.
    [[nodiscard]] static std::string StagedPath(const std::string& finalPath);
    // Staged files only count within the run that downloaded them: those an interrupted run left
    // in the data folder are removed when the services start.
    static void RemoveStagedLeftovers();
};

// The menu's cross-promotion icon and the slider it opens (menu scene).
class SliderMenuAdHandler : public engine::Component {
public:
    inline static engine::Ref<SliderMenuAdHandler> Instance;

    engine::Ref<engine::GameObject> SliderMenuAd;             // the slider panel
    engine::Ref<engine::GameObject> SliderMenuAdIcon;         // the icon, with an image
    int iconIndex = 0;                                        // position in pkgs of the game on the icon
    std::vector<std::string> pkgs;                            // promoted games not installed, no repeats
    std::vector<engine::Ref<engine::Image>> Dots;             // page dots, authored hidden
    engine::Ref<engine::GameObject> LocalizationDropDownBtn;  // the menu's language button, hidden while the slider is open

    void ShowMenuAdIcon();
    engine::Coroutine LoadIcon(engine::Ref<engine::GameObject> icon);
    // Bound to the menu's buttons.
    void ShowMenuAdSlider();
    void OnIconClick();
    void OnSliderAdClose();

    void Awake() override;
    void Start() override;

    // Whether the stored list may be shown now: online with the feature enabled, only a list
    // of the configured version; otherwise any non-empty stored list.
    [[nodiscard]] static bool StoredListUsable();
};

// The slider: a horizontal strip of slides that follows swipes and the arrow buttons and
// snaps to one slide at a time.
class SliderView_Quorin : public engine::Component {
public:
    inline static engine::Ref<SliderView_Quorin> Instance;

    engine::Ref<engine::Transform> Content;  // the strip
    int childCount = 0;
    engine::Prefab ItemPrefab;                  // one slide: an image, a SliderView_Item_quorin
    engine::Ref<engine::Transform> ScrollView;  // the viewport
    bool isDragging = false;
    std::vector<engine::Ref<engine::Transform>> items;
    int ShowingItem = 0;
    // Its reference width is the width of one slide.
    engine::Ref<engine::CanvasScaler> CanvasScaler;
    engine::Vector2 delta;  // x: the last pointer movement while dragging, then the snapping speed
    engine::Vector2 lastPos, firstPos;
    std::shared_ptr<engine::Sprite> CheckedImage, UnCheckedImage;
    int PreviousItem = -1;  // -1: the dots have not been set yet

    // "Left" or "Right": one slide back or on, wrapping around.
    void Arrow(const std::string& arrowType);
    void SnapTo(engine::Transform* target);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;

private:
    [[nodiscard]] float SlideWidth() const;
    void StepSlide(int direction);
    engine::Coroutine LoadPicture(engine::Ref<engine::Image> image, std::string url);
};

// One slide.
class SliderView_Item_quorin : public engine::Component {
public:
    engine::Ref<engine::Transform> MainView;  // the viewport
    // The slide's button: the store page of the game being shown.
    void DownloadNow();
};
