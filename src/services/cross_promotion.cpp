/*
 * Downloads the promoted games' pictures and icons and shows them as a menu icon and a slider.
 * Each task stages one game's picture, then its icon; once the finished games number as many as
 * the configured list, the staged files replace the final ones and the list and version are
 * recorded together. The menu icon and slider read those final files by the game's position in the
 * stored list and leave out installed games. ShowingItem links them: an icon click sets it, arrows
 * and drags step it, and Update moves the strip to match.
 */
#include "services/cross_promotion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/web.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"

using engine::Application;
using engine::GameObject;
using engine::NetworkReachability;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

namespace {

// Null means no record or no list was ever stored, while an empty list gives a valid pointer. The
// pointer leads into the game data itself, so it must not be kept across a change of that record.
const std::vector<std::string>* StoredMiniGames() {
    const ::GameData* data = LoadedGameData();
    return data && data->miniMoregames ? &*data->miniMoregames : nullptr;
}

// Without the library handler a game counts as not installed, so it is still offered.
bool Installed(const std::string& package) {
    return QuorinLibHandler_Quorin::Instance && QuorinLibHandler_Quorin::Instance->IsGameAlreadyInstalled(package);
}

bool Reachable() { return Application::internetReachability() != NetworkReachability::NotReachable; }

// Pictures and icons: bounded in size and time like any download of outside data.
float DownloadTimeOut() { return PluginManager::Instance ? PluginManager::Instance->downloadTimeOut : 0.0f; }
std::uint64_t DownloadMaxBytes() { return PluginManager::Instance ? PluginManager::Instance->pictureMaxBytes : 0; }

// A file:// address for any path: every byte outside the unreserved set and '/' is
// percent-encoded, so a folder name with a space, '#', '?' or '%' still names the file.
std::string LocalFileURL(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // A plain char may be signed, and a byte above 127 would then give a negative index into
        // kHex. As unsigned, 0xC3 splits into 12 and 3 and is written "%C3"; a space, 0x20,
        // becomes "%20".
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
                           b == '_' || b == '~' || b == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[b >> 4];
            url += kHex[b & 0xF];
        }
    }
    return url;
}

// The record is kept on disk at once: the base scene reloads the file before the menu, and
// would otherwise put back the list the files no longer hold.
void SaveGameData() {
    if (!GameDataHandler::Instance) return;
    if (!GameDataHandler::Instance->SetLocalData(GameConstants_Quorin::LocalGameDataPath(), GameDataHandler::Instance->GameData))
        engine::Debug::LogError("DownloadMiniGamesTask: the downloaded games could not be recorded in the game data file");
}

// ---------------------------------------------------------------- download task

struct TaskState {
    std::string link, icon, pkg;
    int fileIndex = 0;
};

// Main loop, once every game of the configured list has both files staged: they replace the
// final files and the list and version are recorded together.
void CommitDownloads(const ::MiniMoreGames& config) {
    ::GameData* data = LoadedGameData();
    if (!data) {
        engine::Debug::LogError(
            "DownloadMiniGamesTask: no local game data to record the downloaded games in; "
            "they are fetched again at the next start");
        return;
    }
    const int games = static_cast<int>(config.miniGamesPkg.size());
    // This pass only checks. Nothing is moved until every staged file is known to exist, so one
    // missing file leaves the final files and the record as they were.
    for (int n = 0; n < games; ++n) {
        for (const std::string& path : {DownloadMiniGamesTask::PicturePath(n), DownloadMiniGamesTask::IconPath(n)}) {
            if (!engine::File::Exists(DownloadMiniGamesTask::StagedPath(path))) {
                engine::Debug::LogError("DownloadMiniGamesTask: " + DownloadMiniGamesTask::StagedPath(path) +
                                        " is missing; the promoted games stay as they were");
                return;
            }
        }
    }
    bool moved = true;
    // Move stands to the left of &&, so the remaining files are still tried after one has failed,
    // while `moved` stays false from the first failure on.
    for (int n = 0; n < games; ++n)
        for (const std::string& path : {DownloadMiniGamesTask::PicturePath(n), DownloadMiniGamesTask::IconPath(n)})
            moved = engine::File::Move(DownloadMiniGamesTask::StagedPath(path), path) && moved;
    if (!moved) {
        // Some files were replaced and some not: no stored list may name them any more.
        data->miniMoregames = std::vector<std::string>{};
        SaveGameData();
        engine::Debug::LogError(
            "DownloadMiniGamesTask: the downloaded pictures could not all be put in place; "
            "no promoted game is shown until the next complete download");
        return;
    }
    // Entry n of this list belongs to ADn.jpg and ADn_I.png, so the list may only change together
    // with the files. The version goes with it because StoredListUsable compares it with the
    // configured one.
    data->miniMoregames = config.miniGamesPkg;
    data->miniMoregamesVersion = config.version;
    SaveGameData();
    engine::Debug::Log("DownloadMiniGamesTask: " + std::to_string(games) + " promoted games downloaded, version " +
                       std::to_string(config.version));
}

void OnIconDownloaded(const std::shared_ptr<TaskState>&) {
    // An icon is requested only after its picture has arrived, so each step here stands for one
    // complete game. With three configured games, the call that brings the count to 3 commits; a
    // game whose download failed adds nothing. Both this and the commit run on the main loop, so
    // the count needs no lock.
    DownloadMiniGamesTask::count = DownloadMiniGamesTask::count + 1;
    const ::CommonData* common = LoadedCommonData();
    if (!common) return;
    if (DownloadMiniGamesTask::count == static_cast<int>(common->MiniMoreGames.miniGamesPkg.size()))
        CommitDownloads(common->MiniMoreGames);
}

void OnPictureDownloaded(const std::shared_ptr<TaskState>& task) {
    // Going offline here ends this game's chain without counting it, so the set is not committed
    // on its account.
    if (!Reachable()) return;
    engine::WebClient::DownloadFileAsync(
        task->icon, DownloadMiniGamesTask::StagedPath(DownloadMiniGamesTask::IconPath(task->fileIndex)),
        [task](const engine::WebRequest& request) {
            if (!request.succeeded()) {
                engine::Debug::Log("DownloadMiniGamesTask: the icon of " + task->pkg + " did not download: " + request.error());
                return;
            }
            MainThread::Call([task] { OnIconDownloaded(task); });
        },
        DownloadTimeOut(), DownloadMaxBytes());
}

}  // namespace

std::string DownloadMiniGamesTask::PicturePath(int fileIndex) {
    return Application::persistentDataPath() + "/AD" + std::to_string(fileIndex) + ".jpg";
}

std::string DownloadMiniGamesTask::IconPath(int fileIndex) {
    return Application::persistentDataPath() + "/AD" + std::to_string(fileIndex) + "_I.png";
}

// The staged file lies beside the final one under its own name, so an unfinished download never
// overwrites a picture that is in use.
std::string DownloadMiniGamesTask::StagedPath(const std::string& finalPath) { return finalPath + ".next"; }

// Call this before any download task is made: it goes by file name alone and cannot tell a
// leftover from a file that is being downloaded now.
void DownloadMiniGamesTask::RemoveStagedLeftovers() {
    const std::string folder = Application::persistentDataPath();
    for (const std::string& name : engine::File::FilesIn(folder)) {
        // "AD" and ".next" make 7 characters together, so a longer name is needed to have
        // something between them. "AD0.jpg.next" qualifies, while the final file "AD0.jpg" does
        // not.
        const bool staged = name.size() > 7 && name.rfind("AD", 0) == 0 && name.ends_with(".next");
        if (staged && engine::File::Delete(folder + "/" + name))
            engine::Debug::Log("DownloadMiniGamesTask: removed " + name + ", left by an interrupted download");
    }
}

DownloadMiniGamesTask::DownloadMiniGamesTask(std::string link_, std::string icon_, std::string pkg_, int fileIndex_)
    : link(std::move(link_)), icon(std::move(icon_)), pkg(std::move(pkg_)), fileIndex(fileIndex_) {
    if (!Reachable()) return;
    // The callbacks hold this shared copy and not `this`, so the task object may be gone by the
    // time the download ends.
    auto task = std::make_shared<TaskState>(TaskState{link, icon, pkg, fileIndex});
    engine::WebClient::DownloadFileAsync(
        link, StagedPath(PicturePath(fileIndex)),
        [task](const engine::WebRequest& request) {
            if (!request.succeeded()) {
                engine::Debug::Log("DownloadMiniGamesTask: the picture of " + task->pkg +
                                   " did not download: " + request.error());
                return;
            }
            // The next step goes through the main-loop queue, since the chain ends in changes to
            // the shared count and the game data.
            MainThread::Call([task] { OnPictureDownloaded(task); });
        },
        DownloadTimeOut(), DownloadMaxBytes());
}

// ---------------------------------------------------------------- menu icon

void SliderMenuAdHandler::Awake() { Instance = this; }

void SliderMenuAdHandler::Start() { ShowMenuAdIcon(); }

// Online with promotion enabled, the stored version must equal the configured one: stored 3
// against configured 4 shows nothing until the new set is committed. In other cases the last
// stored list will do, provided it is not empty.
bool SliderMenuAdHandler::StoredListUsable() {
    const std::vector<std::string>* stored = StoredMiniGames();
    const ::CommonData* common = LoadedCommonData();
    if (PluginManager::isInternetAvailable && common && common->MiniMoreGames.isEnabled)
        return stored && LoadedGameData()->miniMoregamesVersion == common->MiniMoreGames.version;
    return stored && !stored->empty();
}

void SliderMenuAdHandler::ShowMenuAdIcon() {
    if (!StoredListUsable()) return;
    pkgs.clear();
    // Installed and repeated packages are dropped, so an index into pkgs is not a position in the
    // stored list. Stored A, B, C with B installed gives pkgs A, C.
    for (const std::string& package : *StoredMiniGames())
        if (!Installed(package) && std::find(pkgs.begin(), pkgs.end(), package) == pkgs.end()) pkgs.push_back(package);
    StartCoroutine(LoadIcon(SliderMenuAdIcon));
}

engine::Coroutine SliderMenuAdHandler::LoadIcon(engine::Ref<GameObject> icon) {
    const std::vector<std::string>* stored = StoredMiniGames();
    if (pkgs.empty() || !stored) co_return;
    iconIndex = engine::Random::Range(0, static_cast<int>(pkgs.size()));
    // The files are named by stored position, so the chosen package is looked up again in the full
    // list. In the example of A, B, C with B installed, index 1 in pkgs is C, found at position 2,
    // and the icon read is AD2_I.png.
    const auto at = std::find(stored->begin(), stored->end(), pkgs[static_cast<std::size_t>(iconIndex)]);
    const int position = static_cast<int>(at - stored->begin());
    auto request = engine::WebRequest::GetTexture(LocalFileURL(DownloadMiniGamesTask::IconPath(position)));
    co_await request->Send();
    // The icon object may have been destroyed while the request was running, so the reference is
    // tested again after the wait.
    if (!request->succeeded() || !request->texture() || !icon) co_return;
    const auto& texture = request->texture();
    if (auto* image = icon->GetComponent<engine::Image>())
        image->sprite =
            engine::Sprite::Create(texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
    // Activated only now, so the menu never shows the icon before its picture is set.
    icon->SetActive(true);
}

void SliderMenuAdHandler::ShowMenuAdSlider() {
    if (StoredListUsable() && SliderMenuAd) SliderMenuAd->SetActive(true);
}

void SliderMenuAdHandler::OnIconClick() {
    if (SliderMenuAd) SliderMenuAd->SetActive(true);
    // iconIndex counts only the games not installed, as the slides do, so the slider opens on the
    // game whose icon was clicked.
    if (SliderView_Quorin::Instance) SliderView_Quorin::Instance->ShowingItem = iconIndex;
    if (LocalizationDropDownBtn) LocalizationDropDownBtn->SetActive(false);
}

void SliderMenuAdHandler::OnSliderAdClose() {
    if (SliderMenuAd) SliderMenuAd->SetActive(false);
    // Draws again at random, so another game's icon may be in the menu after the slider closes.
    StartCoroutine(LoadIcon(SliderMenuAdIcon));
}

// ---------------------------------------------------------------- slider

void SliderView_Quorin::Awake() { Instance = this; }

// Update uses the size of delta.x as the strip's step per frame, so this is the speed of the first
// movement before any drag.
void SliderView_Quorin::OnEnable() { delta.x = 100; }

float SliderView_Quorin::SlideWidth() const { return CanvasScaler ? CanvasScaler->referenceResolution.x : 0; }

void SliderView_Quorin::Start() {
    const std::vector<std::string>* stored = StoredMiniGames();
    const float width = SlideWidth();
    if (stored && Content) {
        for (std::size_t i = 0; i < stored->size(); ++i) {
            if (Installed((*stored)[i])) continue;
            // Placed by the number of slides made so far, not by i, so that a skipped game leaves
            // no gap. With a width of 1080 and the second of three games installed, the third
            // stands at 1080, not 2160.
            const Vector3 at = Content->TransformPoint({width * static_cast<float>(items.size()), 0, 0});
            GameObject* slide = GameObject::Instantiate(ItemPrefab, at, Content->rotation(), Content.get());
            if (auto* item = slide->GetComponent<SliderView_Item_quorin>()) item->MainView = ScrollView;
            slide->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
            slide->transform()->SetLocalScale(Vector3::one());
            items.emplace_back(slide->transform());
            if (SliderMenuAdHandler::Instance) {
                // Turns on the first dot that is still inactive, one for each slide; when the dots
                // run out, further slides simply get none.
                for (const auto& dot : SliderMenuAdHandler::Instance->Dots) {
                    if (dot && !dot->gameObject()->activeSelf()) {
                        dot->gameObject()->SetActive(true);
                        break;
                    }
                }
            }
            // Here i is right, because the picture files follow the stored list and not the
            // slides.
            const std::string url = LocalFileURL(DownloadMiniGamesTask::PicturePath(static_cast<int>(i)));
            StartCoroutine(LoadPicture(slide->GetComponent<engine::Image>(), url));
        }
    }
    childCount = static_cast<int>(items.size());
    if (Content)
        if (auto* strip = Content->gameObject()->GetComponent<engine::RectTransform>())
            strip->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, width * static_cast<float>(childCount));
}

// Both arguments are taken by value, since the coroutine outlives the call that starts it; the
// image is tested again after the wait because the slide may be gone by then.
engine::Coroutine SliderView_Quorin::LoadPicture(engine::Ref<engine::Image> image, std::string url) {
    auto request = engine::WebRequest::GetTexture(std::move(url));
    co_await request->Send();
    // A missing picture leaves the slide's image empty.
    if (!request->succeeded() || !request->texture() || !image) co_return;
    const auto& texture = request->texture();
    image->sprite =
        engine::Sprite::Create(texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())});
}

void SliderView_Quorin::StepSlide(int direction) {
    if (childCount <= 0) return;
    // The remainder of a negative number is negative in C++, hence the added childCount. With 4
    // slides, a step of -1 from 0 gives -1, then 3; a step of +1 from 3 gives 0.
    ShowingItem = ((ShowingItem + direction) % childCount + childCount) % childCount;
}

void SliderView_Quorin::Arrow(const std::string& arrowType) {
    if (arrowType == "Left") StepSlide(-1);
    else if (arrowType == "Right") StepSlide(+1);
}

void SliderView_Quorin::Update() {
    const Vector2 pointer = engine::Input::mousePosition();
    if (engine::Input::GetMouseButtonDown(0)) {
        // Both points start at the pointer, so the first difference taken below is zero and not
        // the distance from the previous drag.
        lastPos = firstPos = pointer;
        isDragging = true;
    }
    if (engine::Input::GetMouseButton(0)) {
        delta = {pointer.x - lastPos.x, pointer.y - lastPos.y};
        lastPos = pointer;
    }
    if (engine::Input::GetMouseButtonUp(0)) {
        // The last movement recorded while the button was held decides the direction: to the right
        // brings back the previous slide, to the left brings on the next.
        if (delta.x > 0) {
            StepSlide(-1);
        } else if (delta.x < 0) {
            StepSlide(+1);
        } else {
            // The pointer stood still in its last frame: a slow drag counts by its whole length.
            const float moved = pointer.x - firstPos.x;
            // On a screen 1080 wide the limit is 270, so a drag of 300 to the left moves on one
            // slide, while one of 200 leaves the slide as it is.
            if (std::abs(moved) > static_cast<float>(engine::Screen::width() / 4)) StepSlide(moved > 0 ? -1 : +1);
            delta.x = 50;
        }
        // From here on delta.x is only a speed. Below 30 it becomes 50, so the strip does not
        // crawl, and above 100 it becomes 100; the sign no longer matters because the step below
        // takes the absolute value.
        if (std::abs(delta.x) < 30) delta.x = 50;
        else if (std::abs(delta.x) > 100) delta.x = 100;
        isDragging = false;
    }
    if (!isDragging && Content) {
        const Vector3 p = Content->localPosition();
        const float target = -SlideWidth() * static_cast<float>(ShowingItem);
        const float step = std::abs(delta.x);
        // The last step lands exactly on the target, as a full one would overshoot and swing back
        // and forth. From 0 to -1080 at 100 a frame, ten steps reach -1000 and the next covers the
        // remaining 80.
        const float x = std::abs(target - p.x) <= step ? target : p.x + (target > p.x ? step : -step);
        Content->SetLocalPosition({x, 0, p.z});
    }
    // The dots are repainted only when the slide has changed. Clicks, arrows and drags just set
    // ShowingItem and rely on this check to follow.
    if (ShowingItem != PreviousItem && SliderMenuAdHandler::Instance) {
        PreviousItem = ShowingItem;
        const auto& dots = SliderMenuAdHandler::Instance->Dots;
        for (std::size_t i = 0; i < dots.size(); ++i)
            if (dots[i]) dots[i]->sprite = static_cast<int>(i) == ShowingItem ? CheckedImage : UnCheckedImage;
    }
}

void SliderView_Quorin::SnapTo(Transform* target) {
    if (!target || !Content || !ScrollView) return;
    // The layout is brought up to date first, because the positions read below would otherwise be
    // those from before any pending change.
    engine::Canvas::ForceUpdateCanvases();
    const Vector3 strip = ScrollView->InverseTransformPoint(Content->position());
    const Vector3 item = ScrollView->InverseTransformPoint(target->position());
    const Vector3 p = Content->localPosition();
    Content->SetLocalPosition({strip.x - item.x - static_cast<float>(engine::Screen::width() / 2), p.y, p.z});
}

// ---------------------------------------------------------------- slide

void SliderView_Item_quorin::DownloadNow() {
    if (!SliderMenuAdHandler::Instance || !SliderView_Quorin::Instance) return;
    const auto& pkgs = SliderMenuAdHandler::Instance->pkgs;
    const int showing = SliderView_Quorin::Instance->ShowingItem;
    // pkgs is empty until ShowMenuAdIcon has found a usable list, so the index is checked before
    // it is used.
    if (showing < 0 || showing >= static_cast<int>(pkgs.size())) return;
    Application::OpenURL("market://details?id=" + pkgs[static_cast<std::size_t>(showing)]);
}
