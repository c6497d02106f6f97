#include "app/window.h"

#include "app/cli.h"
#include "app/screen_watcher.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "content/scenes/level_kit.h"
#include "menus/vehicle_gate.h"
#include "platform/dashboard.h"
#include "platform/input.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "platform/web.h"
#include "progress/game_manager.h"
#include "progress/scene_names.h"
#include "runtime/world.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "store/subscription_handler.h"

namespace app {
namespace {

constexpr double kToastSeconds = 2.5;
constexpr double kMomentSettle = 0.4;  // seconds between a page's appearance and its picture, at least
constexpr double kSettleAtMost = 3.5;  // and at most, while its pieces still slide and pop in

// The keys a person plays with; every other key stays with the keyboard, as on the phone.
engine::KeyCode GameKey(SDL_Keycode key) {
    using engine::KeyCode;
    switch (key) {
        case SDLK_w: return KeyCode::W;
        case SDLK_a: return KeyCode::A;
        case SDLK_s: return KeyCode::S;
        case SDLK_d: return KeyCode::D;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_e: return KeyCode::E;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_RETURN: return KeyCode::Return;
        default: return KeyCode::None;
    }
}

// 48500 -> "48,500".
std::string Thousands(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Scene names go into file names, so a character that could split or upset a path becomes an
// underscore: "Level 1/a" gives "Level_1_a". The cast matters because isalnum is undefined for
// negative char values.
std::string FileSafe(const std::string& s) {
    std::string out;
    for (char ch : s) out += std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' ? ch : '_';
    return out.empty() ? "scene" : out;
}

// The subscription page's picture of its tier's featured vehicle: the pictures carry no pixels,
// so the drawing is told which vehicle it shows.
void DepictOfferedVehicle(render::PageView& pages) {
    const SubscriptionHandler* handler = SubscriptionHandler::Instance.get();
    if (!handler || !handler->carImage || !handler->carImage->sprite) return;
    const engine::GameObject* picture = handler->carImage->gameObject();
    for (const BenifitsNew& tier : handler->NewUISubscriptionBenifits) {
        if (tier.carImage != handler->carImage->sprite || tier.carNames.empty()) continue;
        const content::level::VehicleModel* m = content::level::FindVehicleModel(tier.carNames.front());
        if (!m) return;
        for (render::PageElement& e : pages.elements)
            if (e.object.get() == picture) e.vehicle = render::PageElement::VehicleLook{m->model, m->size, m->paint};
        return;
    }
}

// The heads-up display of a level: the speed while driving, the cash, and the key that gets in.
render::Hud HeadsUp(const render::PageView& pages) {
    render::Hud hud;
    const std::string scene = engine::SceneManager::GetActiveScene().name;
    hud.shown = LevelKindOf(scene) != LevelKind::None;
    // A page over the whole level (the result, the shop, the loading cover) hides the HUD.
    for (const render::PageElement& e : pages.elements)
        if (e.kind == render::ElementKind::Panel && e.color.a >= 0.5f && e.rect.width >= static_cast<float>(pages.width) - 1 &&
            e.rect.height >= static_cast<float>(pages.height) - 1)
            hud.shown = false;
    if (!hud.shown) return hud;
    // Driving: the dashboard is bound to a vehicle in the scene and the pedals are on the screen.
    const engine::Dashboard* d = engine::Dashboard::Instance.get();
    // (The level's own speedometer, when it is on the screen, shows the speed instead.)
    const render::PageElement* gauge = pages.Find("Dashboard");
    if (const engine::VehicleController* v = d ? d->vehicle.get() : nullptr;
        v && v->gameObject()->activeInHierarchy() && pages.Find("Accelerate") && !(gauge && !gauge->covered)) {
        hud.driving = true;
        hud.speedKmh = static_cast<int>(std::lround(v->speed()));
        const int gear = v->currentGear();
        hud.gear = gear < 0 ? "R" : gear == 0 ? "N" : std::to_string(gear);
    }
    if (!pages.Find("ResultPage") && !pages.Find("ShopPage") && !pages.Find("Loading"))
        hud.cash = Thousands(GameManager::GetAvailableCash());
    // The prompt goes with a Drive button a tap can reach (not one a page covers).
    if (const render::PageElement* drive = pages.Find("DriveButton");
        drive && pages.Hit(drive->rect.centerX(), drive->rect.centerY()) == drive) {
        hud.prompt = "E  " + (drive->text.empty() ? std::string("DRIVE") : drive->text);
        hud.promptAt = drive->rect;
    }
    // In a mission: the task's start marker, then (while the countdown runs) the thief.
    if (LevelKindOf(scene) == LevelKind::Mission) {
        SceneIndex& index = SceneObjects();
        engine::GameObject* thief = nullptr;
        if (index.Shown("TimerText")) {
            thief = index.Shown("ThiefCar");
            if (!thief) thief = index.Shown("Thief");
        }
        if (engine::GameObject* goal = thief ? thief : index.Shown("TaskStart")) {
            hud.hasGoal = true;
            hud.goal = goal->transform()->position();
            hud.goalName = thief ? "THIEF" : "MISSION";
            hud.markGoal = thief != nullptr;  // the marker has its own sign
        }
    }
    return hud;
}

}  // namespace

// ================================================================ the view

std::unique_ptr<GameView> GameView::Open(render::Surface::Kind kind, int width, int height, sandbox::NativeSupportLibrary* device,
                                         std::string* why) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<GameView> v(new GameView);
    v->surface_ = render::Surface::Open(kind, width, height, "Stuntline", why);
    if (!v->surface_) return nullptr;
    // The renderer works on the surface's context, so it is made only once the surface has opened.
    v->renderer_ = std::make_unique<render::Renderer>(*v->surface_);
    v->device_ = device;
    return v;
}

GameView::~GameView() {
    renderer_.reset();  // before its context goes
    surface_.reset();
}

// eventsSeen_ is the position of the next unread device event, so a toast is queued once however
// often the view is drawn. Its time runs from the Draw that first reads it, in unscaled time: read
// at 10.0, it stays until 12.5.
void GameView::FollowToasts() {
    if (!device_) return;
    const double now = engine::Time::unscaledTime();
    for (const auto& e : device_->EventsFrom(eventsSeen_)) {
        ++eventsSeen_;
        if (e.kind == sandbox::DeviceEventKind::Toast) toasts_.push_back({e.text, now + kToastSeconds});
    }
    std::erase_if(toasts_, [now](const Toast& t) { return t.until < now; });
}

namespace {
double WallSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

void GameView::Present() {
    const double start = WallSeconds();
    surface_->Present();
    if (!drawSeconds_.empty()) drawSeconds_.back() += static_cast<float>(WallSeconds() - start);
}

void GameView::Draw(const std::string& caption, const std::string& hint) {
    const double start = WallSeconds();
    if (lastDrawAt_ >= 0) {
        const double interval = start - lastDrawAt_;
        frameInterval_ = frameInterval_ > 0 ? frameInterval_ * 0.9 + interval * 0.1 : interval;
        if (!drawSeconds_.empty())
            drawAverage_ = drawAverage_ > 0 ? drawAverage_ * 0.9 + drawSeconds_.back() * 0.1 : drawSeconds_.back();
    }
    lastDrawAt_ = start;
    if (stats_ && frameInterval_ > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "%.0f fps  frame %.1f ms  render %.1f ms", 1 / frameInterval_, 1000 * frameInterval_,
                      1000 * drawAverage_);
        status_ = line;
    } else {
        status_.clear();
    }
    const engine::World* world = engine::World::Current();
    const int w = surface_->width(), h = surface_->height();
    render::SceneView scene;
    pages_ = {};
    if (world) {
        // The bay plate read out is the vehicle whose gate (drive button or price) is up.
        scene = render::CollectScene(*world, h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f,
                                     PurchaseChecr::vname.get());
        pages_ = render::CollectPages(*world, w, h);
        DepictOfferedVehicle(pages_);
        for (render::PageElement& e : pages_.elements)
            for (const HeldPad& pad : held_)
                if (pad.name == e.name) {
                    e.held = true;
                    e.heldAt = {pad.x, pad.y};
                }
    }
    render::Overlay overlay;
    FollowToasts();
    for (const Toast& t : toasts_) overlay.toasts.push_back(t.text);
    if (device_) {
        for (const auto& d : device_->OpenDialogs()) overlay.dialogs.push_back({d.title, d.message, d.yesLabel, d.noLabel});
        overlay.exitPage = device_->WebPageShown();
        overlay.loading = device_->LoadingShown();
    }
    for (const auto& a : sandbox::AdScreen::OnScreen())
        overlay.adverts.push_back({a.network, a.what, a.shownAt + a.seconds - engine::Time::unscaledTime()});
    overlay.hud = HeadsUp(pages_);
    if (sound_) {
        const double now = engine::Time::unscaledTime();
        sound_->Update(world, pages_.Find("ResultBackdrop") != nullptr, soundAt_ >= 0 ? std::max(0.0, now - soundAt_) : 0);
        soundAt_ = now;
    }
    if (!focus_.empty())
        if (const render::PageElement* e = pages_.Find(focus_); e && !e->covered) overlay.focus = e->rect;
    overlay.status = status_;
    overlay.caption = caption;
    overlay.hint = hint;
    if (!overlay.dialogs.empty() && !hint.empty()) overlay.hint = "Y answers yes, N answers no";
    renderer_->Draw(scene, pages_, overlay);
    overlay_ = std::move(overlay);
    labels_ = std::move(scene.labels);
    drawSeconds_.push_back(static_cast<float>(WallSeconds() - start));
}

// Reads back what the surface holds, so Draw has to come first, as it does in Take.
render::Picture GameView::Capture() const {
    render::Picture p;
    p.width = surface_->width();
    p.height = surface_->height();
    p.rgba = surface_->ReadPixels();
    return p;
}

// ================================================================ the window's input

namespace {

constexpr std::int64_t kMouse = std::numeric_limits<std::int64_t>::min();  // the mouse's pointer (fingers have ids)
constexpr std::int64_t kKeyboard = kMouse + 1;                             // Enter's tap on the focused button
constexpr float kJoystickDeadZone = 0.15f;                                 // of the joystick's radius

// The on-screen controls a press holds down: the steering and pedal pads while driving, the
// joystick on foot.
bool IsPad(const std::string& name) {
    return name == "SteerLeft" || name == "SteerRight" || name == "Accelerate" || name == "Brake" || name == "WalkJoystick";
}

}  // namespace

std::pair<float, float> WindowInput::WindowToPixels(float x, float y) const {
    // Window coordinates to drawable pixels (they differ on high-density displays).
    int ww = 0, wh = 0;
    SDL_GetWindowSize(view_.surface().window(), &ww, &wh);
    const auto& pages = view_.pages();
    return {ww > 0 ? x * static_cast<float>(pages.width) / static_cast<float>(ww) : x,
            wh > 0 ? y * static_cast<float>(pages.height) / static_cast<float>(wh) : y};
}

bool WindowInput::Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        view_.renderer().ProcessEvent(&e);
        const auto& pages = view_.pages();
        switch (e.type) {
            case SDL_QUIT: closed_ = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_TAB) MoveFocus((e.key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1);
                else if (!e.key.repeat) Key(e.key.keysym.sym, true);
                break;
            case SDL_KEYUP: Key(e.key.keysym.sym, false); break;
            // A touch screen's fingers come as finger events; SDL's mouse events made from them
            // are left out, so that a touch counts once.
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                    const auto [px, py] = WindowToPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                    PointerDown(kMouse, px, py);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) PointerUp(kMouse);
                break;
            case SDL_MOUSEMOTION: {
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                const auto [px, py] = WindowToPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                const float k = pages.scale > 0 ? 1 / pages.scale : 1;
                engine::InputInjector::SetPointer({px * k, (static_cast<float>(pages.height) - py) * k});
                PointerMoved(kMouse, px, py);
                break;
            }
            case SDL_FINGERDOWN:
                PointerDown(e.tfinger.fingerId, e.tfinger.x * static_cast<float>(pages.width),
                            e.tfinger.y * static_cast<float>(pages.height));
                break;
            case SDL_FINGERMOTION:
                PointerMoved(e.tfinger.fingerId, e.tfinger.x * static_cast<float>(pages.width),
                             e.tfinger.y * static_cast<float>(pages.height));
                break;
            case SDL_FINGERUP: PointerUp(e.tfinger.fingerId); break;
            default: break;
        }
    }
    // A pad that has left the screen (a page came over it, the drive ended) lets go.
    std::erase_if(holds_, [this](const Hold& h) {
        const render::PageElement* pad = view_.pages().Find(h.pad);
        return !pad || pad->covered;
    });
    ApplyHolds();
    return !closed_;
}

void WindowInput::PointerDown(std::int64_t pointer, float px, float py) {
    if (!view_.overlay().Covers())
        if (const render::PageElement* e = view_.pages().TopAt(px, py); e && IsPad(e->name)) {
            holds_.push_back({pointer, e->name, px, py});
            ApplyHolds();
            return;
        }
    if (clicking_) return;  // one pointer taps at a time
    if (Click(px, py)) clicking_ = pointer;
}

void WindowInput::PointerMoved(std::int64_t pointer, float px, float py) {
    for (auto it = holds_.begin(); it != holds_.end(); ++it) {
        if (it->pointer != pointer) continue;
        it->x = px;
        it->y = py;
        // The joystick follows a drag anywhere; a pad is held while the pointer is on it, and a
        // thumb sliding onto the next pad holds that one instead.
        if (it->pad != "WalkJoystick") {
            const render::PageElement* under = view_.pages().TopAt(px, py);
            if (under && IsPad(under->name)) it->pad = under->name;
            else holds_.erase(it);
        }
        ApplyHolds();
        return;
    }
}

void WindowInput::PointerUp(std::int64_t pointer) {
    const auto held = holds_.size();
    std::erase_if(holds_, [pointer](const Hold& h) { return h.pointer == pointer; });
    if (holds_.size() != held) ApplyHolds();
    if (clicking_ == pointer) {
        clicking_.reset();
        engine::InputInjector::Release(engine::KeyCode::Mouse0);
    }
}

void WindowInput::ApplyHolds() {
    float vertical = 0, horizontal = 0;
    bool pedal = false, steer = false;
    for (const Hold& h : holds_) {
        const render::PageElement* pad = view_.pages().Find(h.pad);
        if (!pad) continue;
        if (h.pad == "Accelerate" || h.pad == "Brake") {
            vertical += h.pad == "Accelerate" ? 1.0f : -1.0f;
            pedal = true;
        } else if (h.pad == "SteerLeft" || h.pad == "SteerRight") {
            horizontal += h.pad == "SteerRight" ? 1.0f : -1.0f;
            steer = true;
        } else {
            // The joystick: the pointer's offset from its centre, a radius for full deflection.
            const float r = std::max(1.0f, std::min(pad->rect.width, pad->rect.height) / 2);
            float dx = (h.x - pad->rect.centerX()) / r, dy = (pad->rect.centerY() - h.y) / r;
            if (std::hypot(dx, dy) < kJoystickDeadZone) dx = dy = 0;
            horizontal += dx;
            vertical += dy;
            pedal = steer = true;
        }
    }
    // The axes the holds set win over the keys while they last; then the keys have them back.
    if (pedal) engine::InputInjector::SetAxis("Vertical", std::clamp(vertical, -1.0f, 1.0f));
    else if (pedalling_) engine::InputInjector::ClearAxis("Vertical");
    if (steer) engine::InputInjector::SetAxis("Horizontal", std::clamp(horizontal, -1.0f, 1.0f));
    else if (steering_) engine::InputInjector::ClearAxis("Horizontal");
    pedalling_ = pedal;
    steering_ = steer;
    std::vector<GameView::HeldPad> held;
    for (const Hold& h : holds_) held.push_back({h.pad, h.x, h.y});
    view_.SetHeld(std::move(held));
}

namespace {
// A button, toggle or drop-down a tap at its middle reaches (not a driving pad).
bool Focusable(const render::PageView& pages, const render::PageElement& e) {
    const bool takes =
        e.kind == render::ElementKind::Button || e.kind == render::ElementKind::Toggle || e.kind == render::ElementKind::Dropdown;
    return takes && e.interactable && !e.covered && !IsPad(e.name) && pages.Hit(e.rect.centerX(), e.rect.centerY()) == &e;
}
}  // namespace

const render::PageElement* WindowInput::Focused() const {
    if (focus_.empty() || view_.overlay().Covers()) return nullptr;
    const render::PageElement* e = view_.pages().Find(focus_);
    return e && Focusable(view_.pages(), *e) ? e : nullptr;
}

void WindowInput::MoveFocus(int step) {
    const render::PageView& pages = view_.pages();
    std::vector<const render::PageElement*> order;
    for (const render::PageElement& e : pages.elements)
        if (Focusable(pages, e) && pages.Find(e.name) == &e) order.push_back(&e);
    // Reading order: rows from the top (a row is half a button high), left to right in a row.
    const float row = 26 * pages.scale;
    std::sort(order.begin(), order.end(), [row](const render::PageElement* a, const render::PageElement* b) {
        const float ay = std::floor(a->rect.centerY() / row), by = std::floor(b->rect.centerY() / row);
        return ay != by ? ay < by : a->rect.centerX() < b->rect.centerX();
    });
    if (order.empty()) {
        focus_.clear();
    } else {
        auto at = std::find_if(order.begin(), order.end(), [this](const render::PageElement* e) { return e->name == focus_; });
        const auto n = static_cast<long>(order.size());
        long i = at == order.end() ? (step > 0 ? 0 : n - 1) : ((at - order.begin()) + step + n) % n;
        focus_ = order[static_cast<std::size_t>(i)]->name;
    }
    view_.SetFocus(focus_);
}

void WindowInput::Key(int sdlKey, bool down) {
    sandbox::NativeSupportLibrary* device = view_.device();
    if (down && device && !device->OpenDialogs().empty()) {
        // A device dialog is in front of the game: it takes the answer keys.
        if (sdlKey == SDLK_y) {
            device->AnswerDialog("yes");
            return;
        }
        if (sdlKey == SDLK_n) {
            device->AnswerDialog("no");
            return;
        }
    }
    if (down && sdlKey == SDLK_F3) {
        view_.ToggleStats();
        return;
    }
    if (down && sdlKey == SDLK_F4) {
        // The sun's shadow map instead of the soft patches under the vehicles (it costs frame time).
        view_.renderer().SetShadowMap(!view_.renderer().ShadowMap());
        return;
    }
    if (sdlKey == SDLK_RETURN || sdlKey == SDLK_KP_ENTER) {
        // With a button in focus, Enter taps it (down and up, like the mouse); else the game has it.
        if (down && !entering_)
            if (const render::PageElement* e = Focused()) {
                entering_ = true;
                PointerDown(kKeyboard, e->rect.centerX(), e->rect.centerY());
                return;
            }
        if (!down && entering_) {
            entering_ = false;
            PointerUp(kKeyboard);
            return;
        }
    }
    if (down && sdlKey == SDLK_p) {
        // Pause and resume are the level's own buttons.
        if (!engine::UI::PressButton("PauseButton")) engine::UI::PressButton("ResumeButton");
        return;
    }
    const engine::KeyCode key = GameKey(sdlKey);
    if (key == engine::KeyCode::None) return;
    if (down) engine::InputInjector::Press(key);
    else engine::InputInjector::Release(key);
}

bool WindowInput::Click(float px, float py) {
    const auto& pages = view_.pages();
    // The device's screens are in front of the game: their buttons take the click, and nothing
    // under them does.
    const render::Overlay& overlay = view_.overlay();
    if (overlay.Covers()) {
        const auto buttons = render::OverlayButtons(overlay, pages.width, pages.height);
        if (const render::OverlayButton* b = render::HitOverlay(buttons, px, py); b && view_.device()) {
            if (b->target == render::OverlayButton::Target::Dialog) view_.device()->AnswerDialog(b->action);
            else view_.device()->ActOnWebPage(b->action);
            if (view_.sound()) view_.sound()->Click();
        }
        return false;
    }
    const float k = pages.scale > 0 ? 1 / pages.scale : 1;
    engine::InputInjector::SetPointer({px * k, (static_cast<float>(pages.height) - py) * k});
    engine::InputInjector::Press(engine::KeyCode::Mouse0);
    if (!render::Click(pages, px, py).empty() && view_.sound()) view_.sound()->Click();
    return true;
}

// ================================================================ pictures of a run

RunPictures::RunPictures(GameView& view, const Transcript& transcript, std::string dir, double every)
    : view_(view), transcript_(transcript), dir_(std::move(dir)), every_(every) {}

// Pilot lines are recognised by their wording. Rewording one of these messages where it is written
// drops its picture without any error, so the marks must change with it.
bool RunPictures::IsKeyMoment(const TranscriptLine& line) {
    switch (line.kind) {
        case LineKind::Scene: return true;
        // A page counts when it appears, not when it goes.
        case LineKind::Page: return line.text.ends_with(" shown");
        case LineKind::Pilot:
            for (const char* mark : {"crosses the start line", "lands and brakes", "run reward", "the run failed",
                                     "briefing: ", "catches the thief", "mission complete", "mission failed"})
                if (line.text.find(mark) != std::string::npos) return true;
            return false;
        default: return false;
    }
}

// Draws over whatever the view held, caption included. The number counts failed writes too, so
// names stay in order and are not reused: a third picture in scene "Menu" at 4.5 seconds is
// "0003-Menu-0004.50s.png".
void RunPictures::Take(const std::string& caption, bool key) {
    view_.Draw(caption);
    render::Picture p = view_.Capture();
    char name[160];
    std::snprintf(name, sizeof name, "%04d-%s-%07.2fs.png", written_ + failed_ + 1,
                  FileSafe(engine::SceneManager::GetActiveScene().name).c_str(), engine::Time::timeSinceLevelLoad());
    const std::string path = (std::filesystem::path(dir_) / name).string();
    if (render::WritePng(path, p.width, p.height, p.rgba)) ++written_;
    else ++failed_;
    // The tile is kept even when the file could not be written, so the contact sheet can still
    // show that moment.
    if (key) sheetTiles_.push_back(render::Downscale(p, 3));
}

void RunPictures::AfterFrame() {
    const auto& lines = transcript_.lines();
    const double now = engine::Time::unscaledTime();
    for (; linesSeen_ < lines.size(); ++linesSeen_) {
        if (!IsKeyMoment(lines[linesSeen_])) continue;
        // Pages slide and pop in: their picture waits for them to settle. What the player does
        // or sees happen is pictured at once (the next frame may leave the scene).
        if (pendingCaption_.empty()) {
            pendingAt_ = now + kMomentSettle;
            settleBy_ = now + kSettleAtMost;
            waitsToSettle_ = true;
        }
        if (lines[linesSeen_].kind != LineKind::Page) {
            pendingAt_ = settleBy_ = now;
            waitsToSettle_ = false;
        }
        pendingCaption_ += (pendingCaption_.empty() ? "" : "  |  ") + Transcript::TextOf(lines[linesSeen_]);
    }
    // While a web transfer runs, frames are paced to the clock and a reply lands in the frame its
    // real time gives it: a picture taken then would make the frames longer and move the reply
    // (and so the session). It waits for the transfer.
    if (engine::WebClient::ActiveCount() > 0) return;
    if (!pendingCaption_.empty() && now >= pendingAt_ && (!waitsToSettle_ || now >= settleBy_ || PagesSettled())) {
        Take(pendingCaption_, true);
        pendingCaption_.clear();
        nextAt_ = now + every_;
    } else if (pendingCaption_.empty() && every_ > 0 && now >= nextAt_) {
        Take({}, false);
        nextAt_ = now + every_;
    }
}

bool RunPictures::PagesSettled() const {
    const engine::World* world = engine::World::Current();
    if (!world) return true;
    // A shown element, or a parent of it, that a tween still moves or scales (a loop goes on for
    // ever: it does not count).
    const render::PageView pages = render::CollectPages(*world, view_.surface().width(), view_.surface().height());
    std::vector<const engine::Transform*> seen;
    for (const render::PageElement& e : pages.elements) {
        if (e.covered || !e.object) continue;
        for (const engine::Transform* t = e.object->transform(); t; t = t->parent()) {
            if (std::find(seen.begin(), seen.end(), t) != seen.end()) break;
            seen.push_back(t);
            for (const engine::TweenInfo& tween : engine::Tween::Running(t->gameObject()))
                if (tween.args.loop == engine::LoopType::none) return false;
        }
    }
    return true;
}

// ShownDriver pictures a frame only when the next one begins, so the last frame is still unseen
// here. The AfterFrame call reads its lines, and a moment still waiting is then taken at once,
// whatever its settle time or a running transfer.
std::string RunPictures::Finish(std::string* why) {
    AfterFrame();
    if (!pendingCaption_.empty()) Take(pendingCaption_, true);
    pendingCaption_.clear();
    if (sheetTiles_.empty()) {
        if (why) *why = failed_ > 0 ? "the pictures could not be written to " + dir_ : "no key moment was seen";
        return {};
    }
    const render::Picture sheet = render::ContactSheet(sheetTiles_, 3, 12);
    const std::string path = (std::filesystem::path(dir_) / "contact-sheet.png").string();
    if (!render::WritePng(path, sheet.width, sheet.height, sheet.rgba)) {
        if (why) *why = "the contact sheet could not be written to " + path;
        return {};
    }
    return path;
}

// ================================================================ the shown session

ShownDriver::ShownDriver(Driver* inner, GameView* window, WindowInput* input, RunPictures* pictures)
    : inner_(inner), window_(window), input_(input), pictures_(pictures) {}

// Pictures come before the window's own draw because Take draws its caption on the same view;
// drawing again afterwards keeps captions off the player's screen. Events are read after that
// draw, so a click meets the pages just shown.
void ShownDriver::BeforeFrame() {
    // What the last frame left on the screen, then the player's hands for the next one.
    if (!first_) {
        if (pictures_) pictures_->AfterFrame();
        if (window_) {
            window_->Draw({}, inner_ ? std::string() : WindowKeysHelp());
            window_->Present();
        }
    }
    first_ = false;
    if (input_) input_->Pump();
    // Once the window is closed the inner driver gets no more turns, and Done reports the end.
    if (inner_ && !(input_ && input_->closed())) inner_->BeforeFrame();
}

// Closing the window ends a driven session early. Without an inner driver, closing it is the only
// way this returns true.
bool ShownDriver::Done() const {
    if (input_ && input_->closed()) return true;
    return inner_ ? inner_->Done() : false;
}

// ================================================================ the run's views

namespace {

class WindowAndPictures final : public RunViews {
public:
    Driver* Wrap(Driver* inner) override {
        if (!window_ && !pictures_) return inner;
        return &shown_.emplace(inner, window_.get(), input_.get(), pictures_.get());
    }
    void FinishPictures() override {
        if (pictures_) sheet_ = pictures_->Finish(&why_);
    }
    void Report(std::ostream& err) const override {
        if (timings_ && window_) {
            // The renderer's share of the frames, beside the game's own (which --timings prints).
            std::vector<float> d = window_->drawSeconds();
            if (!d.empty()) {
                std::sort(d.begin(), d.end());
                auto at = [&d](double q) { return 1000 * d[static_cast<std::size_t>(q * static_cast<double>(d.size() - 1))]; };
                char line[160];
                std::snprintf(line, sizeof line, "timings: renderer %zu frames drawn, p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                              d.size(), at(0.5), at(0.99), at(1.0));
                err << line;
            }
        }
        if (!pictures_) return;
        if (sheet_.empty()) err << "stuntline: no contact sheet: " << why_ << "\n";
        else
            err << "stuntline: " << pictures_->written() << " pictures in " << shotsDir_ << "; contact sheet: " << sheet_ << "\n";
    }

    std::optional<std::string> Shot(const std::string& file) override {
        GameView* view = window_ ? window_.get() : shotView_.get();
        if (!view) return std::string("this run draws nothing (a picture needs --shots DIR or the window)");
        view->Draw();
        const render::Picture p = view->Capture();
        if (!render::WritePng(file, p.width, p.height, p.rgba)) return "cannot write " + file;
        return std::nullopt;
    }

    std::unique_ptr<GameView> window_, shotView_;
    std::unique_ptr<WindowInput> input_;
    std::unique_ptr<RunPictures> pictures_;
    std::optional<ShownDriver> shown_;
    std::string shotsDir_, sheet_, why_;
    bool timings_ = false;
};

}  // namespace

std::unique_ptr<RunViews> OpenWindowAndPictures(const ViewRequest& request, Transcript& transcript, std::ostream& err) {
    auto views = std::make_unique<WindowAndPictures>();
    views->timings_ = request.timings;
    if (request.window) {
        std::string why;
        views->window_ = GameView::Open(render::Surface::Kind::Window, 1280, 720, request.device, &why);
        if (!views->window_) {
            transcript.Error("the window cannot open: " + why);
            return nullptr;
        }
        views->input_ = std::make_unique<WindowInput>(*views->window_);
        views->window_->EnableSound(request.mute);
    }
    if (request.shotsDir.empty() && request.shotsOnRequest && !views->window_) {
        std::string why;
        views->shotView_ = GameView::Open(render::Surface::Kind::Offscreen, 1280, 720, request.device, &why);
        if (!views->shotView_) err << "stuntline: no pictures: " << why << "\n";
    }
    if (!request.shotsDir.empty()) {
        std::string why;
        std::error_code ec;
        std::filesystem::create_directories(request.shotsDir, ec);
        // The window's own surface serves when there is one; otherwise an off-screen one.
        if (!ec && !views->window_)
            views->shotView_ = GameView::Open(render::Surface::Kind::Offscreen, 1280, 720, request.device, &why);
        if (ec) err << "stuntline: no pictures: " << request.shotsDir << ": " << ec.message() << "\n";
        else if (!views->window_ && !views->shotView_) err << "stuntline: no pictures: " << why << "\n";
        else {
            GameView& view = views->window_ ? *views->window_ : *views->shotView_;
            views->pictures_ = std::make_unique<RunPictures>(view, transcript, request.shotsDir, request.shotEvery);
            views->shotsDir_ = request.shotsDir;
        }
    }
    return views;
}

}  // namespace app
