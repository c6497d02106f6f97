/*
 * Animates position, rotation and scale of game objects over time. The Tween functions queue an
 * entry in the current World's TweenSystem, and AfterUpdate takes it through waiting, an optional
 * delay, Begin, a run of Apply steps and Complete. Begin fixes the start and target values, Apply
 * writes the eased value to the transform, and Complete ends or repeats the tween. Stopping only
 * marks entries dead; AfterUpdate erases them after its loop, so callbacks may stop or add tweens
 * while it runs.
 */
#include "runtime/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/time.h"

namespace engine {
namespace {
constexpr float PI = Mathf::PI;

// Four parabolas that meet at the end value. The later three dip to 0.75, 0.9375 and 0.984375 of
// the change, so the rebounds shrink from 1/4 to 1/16 to 1/64. From here on e holds the change,
// not the end.
float OutBounce(float s, float e, float v) {
    e -= s;
    if (v < 1 / 2.75f) return e * (7.5625f * v * v) + s;
    if (v < 2 / 2.75f) {
        v -= 1.5f / 2.75f;
        return e * (7.5625f * v * v + .75f) + s;
    }
    if (v < 2.5f / 2.75f) {
        v -= 2.25f / 2.75f;
        return e * (7.5625f * v * v + .9375f) + s;
    }
    v -= 2.625f / 2.75f;
    return e * (7.5625f * v * v + .984375f) + s;
}
// OutBounce run backwards and turned upside down: at v = 0 it takes away the full change and gives
// s, at v = 1 it takes away nothing and gives the end.
float InBounce(float s, float e, float v) {
    e -= s;
    return e - OutBounce(0, e, 1 - v) + s;
}

float Elastic(EaseType t, float s, float e, float v) {
    e -= s;
    const float d = 1, p = d * .3f;
    float a = 0, sh;
    if (t == EaseType::easeInOutElastic) {
        const float pp = d * .45f;  // Penner's in-out period
        if (v == 0) return s;
        // Stretches v to 0..2 so that each half of the curve spans one unit.
        v /= d / 2;
        if (v == 2) return s + e;
        a = e;
        // A shift of a quarter period makes the sine -1 where v is 0 after the subtraction below,
        // so both halves give s + e / 2 there and join without a jump.
        sh = pp / 4;
        v -= 1;
        if (v < 0) return -0.5f * (a * std::pow(2.0f, 10 * v) * std::sin((v * d - sh) * (2 * PI) / pp)) + s;
        return a * std::pow(2.0f, -10 * v) * std::sin((v * d - sh) * (2 * PI) / pp) * 0.5f + e + s;
    }
    // The end points are returned exactly because the decaying sine is not quite zero there: the
    // ease-out form would miss its end by about 0.0005 of the change.
    if (v == 0) return s;
    if (v == 1) return s + e;
    a = e;
    sh = p / 4;
    if (t == EaseType::easeInElastic) {
        v -= 1;
        return -(a * std::pow(2.0f, 10 * v) * std::sin((v * d - sh) * (2 * PI) / p)) + s;
    }
    return a * std::pow(2.0f, -10 * v) * std::sin((v * d - sh) * (2 * PI) / p) + e + s;
}

// The shortest end angle from `start` toward `end` (degrees).
float ShortestAngle(float start, float end) {
    const float half = 180;
    if (end - start < -half) return start + ((360 - start) + end);
    if (end - start > half) return start - ((360 - end) + start);
    return end;
}
}  // namespace

// Maps progress v, normally 0..1, to a value between s and e; back, elastic and spring curves may
// pass beyond them. The in-out cases double v and use one formula below 1 and another above. For
// easeInOutQuad from 0 to 10, v = 0.75 becomes 1.5, then 0.5 after the decrement, and gives 8.75.
float Tween::Ease(EaseType t, float s, float e, float v) {
    const float d = e - s;
    switch (t) {
        case EaseType::linear: return s + d * v;
        case EaseType::spring: {
            // Without the clamp, v above 1 would raise a negative base to the power 2.2, which is
            // NaN.
            float c = Mathf::Clamp01(v);
            c = (std::sin(c * PI * (0.2f + 2.5f * c * c * c)) * std::pow(1 - c, 2.2f) + c) * (1 + (1.2f * (1 - c)));
            return s + d * c;
        }
        case EaseType::easeInQuad: return d * v * v + s;
        case EaseType::easeOutQuad: return -d * v * (v - 2) + s;
        case EaseType::easeInOutQuad:
            v /= .5f;
            if (v < 1) return d * 0.5f * v * v + s;
            v--;
            return -d * 0.5f * (v * (v - 2) - 1) + s;
        case EaseType::easeInCubic: return d * v * v * v + s;
        case EaseType::easeOutCubic: v--; return d * (v * v * v + 1) + s;
        case EaseType::easeInOutCubic:
            v /= .5f;
            if (v < 1) return d * 0.5f * v * v * v + s;
            v -= 2;
            return d * 0.5f * (v * v * v + 2) + s;
        case EaseType::easeInQuart: return d * v * v * v * v + s;
        case EaseType::easeOutQuart: v--; return -d * (v * v * v * v - 1) + s;
        case EaseType::easeInOutQuart:
            v /= .5f;
            if (v < 1) return d * 0.5f * v * v * v * v + s;
            v -= 2;
            return -d * 0.5f * (v * v * v * v - 2) + s;
        case EaseType::easeInQuint: return d * v * v * v * v * v + s;
        case EaseType::easeOutQuint: v--; return d * (v * v * v * v * v + 1) + s;
        case EaseType::easeInOutQuint:
            v /= .5f;
            if (v < 1) return d * 0.5f * v * v * v * v * v + s;
            v -= 2;
            return d * 0.5f * (v * v * v * v * v + 2) + s;
        case EaseType::easeInSine: return -d * std::cos(v * (PI * 0.5f)) + d + s;
        case EaseType::easeOutSine: return d * std::sin(v * (PI * 0.5f)) + s;
        case EaseType::easeInOutSine: return -d * 0.5f * (std::cos(PI * v) - 1) + s;
        // No end-point checks: the facility's exponential forms end at 0.99902 (hidden by the final snap).
        case EaseType::easeInExpo: return d * std::pow(2.0f, 10 * (v - 1)) + s;
        case EaseType::easeOutExpo: return d * (-std::pow(2.0f, -10 * v) + 1) + s;
        case EaseType::easeInOutExpo:
            v /= .5f;
            if (v < 1) return d * 0.5f * std::pow(2.0f, 10 * (v - 1)) + s;
            v--;
            return d * 0.5f * (-std::pow(2.0f, -10 * v) + 2) + s;
        // The max keeps the square root from turning into NaN when v lies slightly outside its
        // range.
        case EaseType::easeInCirc: return -d * (std::sqrt(std::max(0.0f, 1 - v * v)) - 1) + s;
        case EaseType::easeOutCirc: v--; return d * std::sqrt(std::max(0.0f, 1 - v * v)) + s;
        case EaseType::easeInOutCirc:
            v /= .5f;
            if (v < 1) return -d * 0.5f * (std::sqrt(std::max(0.0f, 1 - v * v)) - 1) + s;
            v -= 2;
            return d * 0.5f * (std::sqrt(std::max(0.0f, 1 - v * v)) + 1) + s;
        case EaseType::easeInBounce: return InBounce(s, e, v);
        case EaseType::easeOutBounce: return OutBounce(s, e, v);
        case EaseType::easeInOutBounce:
            // Each half plays a full bounce over half the change; the second is lifted by d * 0.5
            // to go on where the first ends.
            if (v < 0.5f) return InBounce(0, d, v * 2) * 0.5f + s;
            return OutBounce(0, d, v * 2 - 1) * 0.5f + d * 0.5f + s;
        case EaseType::easeInBack: {
            // With this k the curve first dips about 10% of the change below the start, near v =
            // 0.42.
            const float k = 1.70158f;
            return d * v * v * ((k + 1) * v - k) + s;
        }
        case EaseType::easeOutBack: {
            const float k = 1.70158f;
            v -= 1;
            return d * (v * v * ((k + 1) * v + k) + 1) + s;
        }
        case EaseType::easeInOutBack: {
            // The larger k makes up for the halved amplitude, so the dip stays at about 10% of the
            // whole change.
            float k = 1.70158f * 1.525f;
            v /= .5f;
            if (v < 1) return d * 0.5f * (v * v * ((k + 1) * v - k)) + s;
            v -= 2;
            return d * 0.5f * (v * v * ((k + 1) * v + k) + 2) + s;
        }
        case EaseType::easeInElastic:
        case EaseType::easeOutElastic:
        case EaseType::easeInOutElastic: return Elastic(t, s, e, v);
    }
    // Reached only by a value outside the listed cases, which then eases linearly.
    return s + d * v;
}

// A sine that fades with 2^(-10t) and is zero at both ends, so a punched value returns to where it
// began. For amount 1 the first quarter wave, at t = 0.075, gives about 0.59.
float Tween::Punch(float amount, float t) {
    if (t <= 0 || t >= 1) return 0;
    const float period = 0.3f;
    return amount * std::pow(2.0f, -10 * t) * std::sin(t * (2 * PI) / period);
}

// ---------------------------------------------------------------- the system

TweenSystem* TweenSystem::Get() {
    World* w = World::Current();
    return w ? w->GetSystem<TweenSystem>() : nullptr;
}

// Only queues the tween; start values are read later, in Begin. A null or destroyed target is
// ignored.
void TweenSystem::Add(GameObject* target, TweenKind kind, bool from, TweenArgs args) {
    if (!target || target->isDestroyed()) return;
    Entry e;
    e.target = target;
    e.info.kind = kind;
    e.info.from = from;
    // AfterUpdate divides by time, so zero or negative durations become a tiny positive one.
    if (args.time <= 0) args.time = 1e-4f;
    e.info.args = std::move(args);
    World* w = World::Current();
    e.createdFrame = w ? w->frameCount : 0;
    entries_.push_back(std::move(e));
}

void TweenSystem::Stop(const GameObject* target) {
    // Marks instead of erasing, since a completion callback can get here while AfterUpdate walks
    // the list. onComplete is not called for stopped tweens.
    for (auto& e : entries_)
        if (e.target.get() == target) e.dead = true;
}

void TweenSystem::StopAll() {
    for (auto& e : entries_) e.dead = true;
}

// Returns copies, and includes tweens that still wait for their first frame or their delay.
std::vector<TweenInfo> TweenSystem::Running(const GameObject* target) const {
    std::vector<TweenInfo> out;
    for (const auto& e : entries_)
        if (!e.dead && e.target.get() == target) out.push_back(e.info);
    return out;
}

Vector3 TweenSystem::Current(const Entry& e) const {
    Transform* t = e.target->transform();
    switch (e.info.kind) {
        case TweenKind::Move: return e.info.args.isLocal ? t->localPosition() : t->position();
        case TweenKind::Rotate: return e.info.args.isLocal ? t->localEulerAngles() : t->eulerAngles();
        default: return t->localScale();
    }
}

// Fixes the start and target once, when the tween really starts, so changes made to the object
// during a delay are taken into account.
void TweenSystem::Begin(Entry& e) {
    // A running tween of the same kind is replaced; an identical one makes this one redundant.
    for (auto& other : entries_) {
        // Tweens that are waiting, also between two loops, are not running and so are left alone.
        if (&other == &e || other.dead || !other.running || other.target.get() != e.target.get()) continue;
        if (other.info.kind != e.info.kind) continue;
        const TweenArgs &a = other.info.args, &b = e.info.args;
        // The comparison is exact, and an unset axis differs from one set to any value. onComplete
        // is not compared, so the callback of a redundant tween is never called.
        bool same = a.x == b.x && a.y == b.y && a.z == b.z && a.time == b.time && a.delay == b.delay && a.ease == b.ease &&
                    a.loop == b.loop && a.isLocal == b.isLocal && other.info.from == e.info.from;
        if (same) {
            e.dead = true;
            return;
        }
        other.dead = true;
    }
    const TweenArgs& a = e.info.args;
    if (e.info.kind == TweenKind::PunchScale) {
        e.info.start = e.target->transform()->localScale();
        // For a punch, target holds the amount per axis and not an end scale; unset axes do not
        // move.
        e.info.target = {a.x.value_or(0), a.y.value_or(0), a.z.value_or(0)};
    } else if (e.info.from) {
        // The jump to the "from" value happened when the tween was made; the target is the original.
        e.info.start = Current(e);
        e.info.target = e.original;
    } else {
        e.info.start = Current(e);
        // An unset axis gets its own start value as target and so stays where it is.
        e.info.target = {a.x.value_or(e.info.start.x), a.y.value_or(e.info.start.y), a.z.value_or(e.info.start.z)};
    }
    // Must follow the choice of target above, as it may move each angle by a turn to avoid the
    // long way round.
    if (e.info.kind == TweenKind::Rotate)
        e.info.target = {ShortestAngle(e.info.start.x, e.info.target.x), ShortestAngle(e.info.start.y, e.info.target.y),
                         ShortestAngle(e.info.start.z, e.info.target.z)};
    e.info.started = true;
    e.running = true;
    e.runningTime = 0;
    e.info.percentage = e.info.reverse ? 1.0f : 0.0f;
}

void TweenSystem::Apply(Entry& e) {
    Transform* t = e.target->transform();
    const float p = e.info.percentage;
    const Vector3 &s = e.info.start, &g = e.info.target;
    if (e.info.kind == TweenKind::PunchScale) {
        auto axis = [p](float amount) { return amount >= 0 ? Tween::Punch(amount, p) : -Tween::Punch(-amount, p); };
        // The punch is added to the stored start scale, not to the current one, so steps do not
        // pile up.
        t->SetLocalScale(s + Vector3{axis(g.x), axis(g.y), axis(g.z)});
        return;
    }
    const EaseType ease = e.info.args.ease;
    // At the end a tween is dialled in to its exact target, whatever its curve gives at 1.
    Vector3 v =
        p >= 1 ? g : Vector3{Tween::Ease(ease, s.x, g.x, p), Tween::Ease(ease, s.y, g.y, p), Tween::Ease(ease, s.z, g.z, p)};
    switch (e.info.kind) {
        case TweenKind::Move:
            if (e.info.args.isLocal) t->SetLocalPosition(v);
            else t->SetPosition(v);
            break;
        // Angles are eased axis by axis and turned into a quaternion only here, which lets targets
        // such as 370 or -10 work.
        case TweenKind::Rotate:
            if (e.info.args.isLocal) t->SetLocalRotation(Quaternion::Euler(v));
            else t->SetRotation(Quaternion::Euler(v));
            break;
        default: t->SetLocalScale(v);
    }
}

// Shows the exact end value, then ends the tween or sets up its next round.
void TweenSystem::Complete(Entry& e) {
    e.running = false;
    // The last step usually overshoots: 1.2 becomes 1, and -0.1 on a reversed run becomes 0.
    e.info.percentage = e.info.percentage > 0.5f ? 1.0f : 0.0f;
    Apply(e);
    // Copied because the callback may add tweens, which can reallocate entries_ and leave e
    // dangling. For the same reason it is called last, after the final use of e.
    auto onComplete = e.info.args.onComplete;
    switch (e.info.args.loop) {
        case LoopType::none: e.dead = true; break;
        // Jumps back to the start value at once, so the object also waits there during a repeated
        // delay.
        case LoopType::loop:
            e.info.percentage = 0;
            e.runningTime = 0;
            Apply(e);
            Restart(e);
            break;
        case LoopType::pingPong:
            // percentage stays at the end just reached, and the next run moves it the other way
            // from there.
            e.info.reverse = !e.info.reverse;
            e.runningTime = 0;
            Restart(e);
            break;
    }
    if (onComplete) onComplete();
}

// Leaves info.started set, so the next round reuses the stored start and target instead of calling
// Begin again. The delay applies before every round.
void TweenSystem::Restart(Entry& e) {
    if (e.info.args.delay > 0) {
        e.delaying = true;
        e.delayUntil = World::Current()->time + e.info.args.delay;
    } else {
        e.running = true;
    }
}

// Moves each tween on by one frame.
void TweenSystem::AfterUpdate(float dt) {
    World* w = World::Current();
    // Tweens made by callbacks below join from the next frame on.
    for (std::size_t i = 0, n = entries_.size(); i < n; ++i) {
        Entry& e = entries_[i];
        if (e.dead) continue;
        GameObject* g = e.target.get();
        if (!g || g->isDestroyed()) {
            e.dead = true;
            continue;
        }
        // An inactive object's tween keeps its progress, but a delay is a point in world time and
        // is not extended.
        if (!g->activeInHierarchy()) continue;
        if (!e.info.started && !e.delaying) {
            if (e.createdFrame >= w->frameCount) continue;  // starts the frame after it was made
            if (e.info.args.delay > 0) {
                e.delaying = true;
                e.delayUntil = w->time + e.info.args.delay;
                continue;
            }
            Begin(e);
            // Begin marks the tween dead if an identical one is already running.
            if (e.dead) continue;
        } else if (e.delaying) {
            // The small tolerance keeps rounding from costing an extra frame when the delay ends
            // exactly now.
            if (w->time + 1e-6 < e.delayUntil) continue;
            e.delaying = false;
            if (!e.info.started) Begin(e);
            else e.running = true;
            continue;  // the first step shows next frame
        }
        if (!e.running) continue;
        const bool more = e.info.reverse ? e.info.percentage > 0 : e.info.percentage < 1;
        if (more) {
            // Applied before time advances, so the first step shows the start value. With time 0.1
            // and dt 0.04 the steps show 0, 0.4 and 0.8; progress is then 1.2, and the next frame
            // completes at 1.
            Apply(e);
            e.runningTime += dt;
            float f = e.runningTime / e.info.args.time;
            e.info.percentage = e.info.reverse ? 1 - f : f;
        } else {
            Complete(entries_[i]);
        }
    }
    // Erasing waits until the loop is over, so the indices above stay valid.
    std::erase_if(entries_, [](const Entry& e) { return e.dead; });
}

void TweenSystem::ObjectDestroyed(GameObject& object) { Stop(&object); }

// ---------------------------------------------------------------- facade

namespace {
// Without a current World or a target the request is silently dropped.
void Make(GameObject* target, TweenKind kind, bool from, TweenArgs args) {
    TweenSystem* s = TweenSystem::Get();
    if (!s || !target) return;
    s->Add(target, kind, from, std::move(args));
}
}  // namespace

void Tween::MoveTo(GameObject* target, TweenArgs args) { Make(target, TweenKind::Move, false, std::move(args)); }
void Tween::RotateTo(GameObject* target, TweenArgs args) { Make(target, TweenKind::Rotate, false, std::move(args)); }
void Tween::ScaleTo(GameObject* target, TweenArgs args) { Make(target, TweenKind::Scale, false, std::move(args)); }
void Tween::PunchScale(GameObject* target, TweenArgs args) { Make(target, TweenKind::PunchScale, false, std::move(args)); }

void Tween::MoveFrom(GameObject* target, TweenArgs args) {
    TweenSystem* s = TweenSystem::Get();
    if (!s || !target) return;
    Transform* t = target->transform();
    Vector3 original = args.isLocal ? t->localPosition() : t->position();
    Vector3 jump{args.x.value_or(original.x), args.y.value_or(original.y), args.z.value_or(original.z)};
    // The jump happens now rather than in Begin, so the object is not seen at its original place
    // during the waiting frame or a delay.
    if (args.isLocal) t->SetLocalPosition(jump);
    else t->SetPosition(jump);
    s->Add(target, TweenKind::Move, true, std::move(args));
    // Begin uses this value as the target. The call names no tween, so it belongs directly after
    // its Add.
    s->SetOriginal(original);
}

// Works like MoveFrom, but on the local scale whatever isLocal says.
void Tween::ScaleFrom(GameObject* target, TweenArgs args) {
    TweenSystem* s = TweenSystem::Get();
    if (!s || !target) return;
    Transform* t = target->transform();
    Vector3 original = t->localScale();
    t->SetLocalScale({args.x.value_or(original.x), args.y.value_or(original.y), args.z.value_or(original.z)});
    s->Add(target, TweenKind::Scale, true, std::move(args));
    s->SetOriginal(original);
}

void Tween::Stop(GameObject* target) {
    if (auto* s = TweenSystem::Get()) s->Stop(target);
}
void Tween::StopAll() {
    if (auto* s = TweenSystem::Get()) s->StopAll();
}
std::vector<TweenInfo> Tween::Running(const GameObject* target) {
    auto* s = TweenSystem::Get();
    return s ? s->Running(target) : std::vector<TweenInfo>{};
}
// Builds the full list of copies just to count it, waiting tweens included.
int Tween::Count(const GameObject* target) { return static_cast<int>(Running(target).size()); }

}  // namespace engine
