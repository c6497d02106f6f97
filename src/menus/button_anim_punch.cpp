/*
 * Starts pulsing 0.8 s after the start; a punch lasts 0.5 s, the same as the repeat interval, so
 * one ends as the next begins.
 */
#include "menus/button_anim_punch.h"

#include "platform/tween.h"

void ButtonAnimPunch::Start() {
    InvokeRepeating(
        "Punch", [this] { Punch(); }, 0.8f, 0.5f);
}

void ButtonAnimPunch::Punch() {
    engine::TweenArgs args;
    args.x = 0.35f;
    args.y = 0.35f;
    args.time = 0.5f;
    engine::Tween::PunchScale(gameObject(), args);
}
