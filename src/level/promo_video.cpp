/*
 * Runs a fixed filming timeline set up once in Start: camera and vehicle tweens are queued at once
 * with their own delays, while lights and smoke are timed calls. An object left empty just has its
 * part skipped.
 */
#include "level/promo_video.h"

#include "platform/tween.h"

using namespace engine;

void forvideo::Start() {
    ForRecording();
    Invoke(
        "ForRecordinglight1", [this] { ForRecordinglight1(); }, 0.5f);
    Invoke(
        "ForRecordinglight2", [this] { ForRecordinglight2(); }, 0.75f);
    Invoke(
        "emitsmoke", [this] { emitsmoke(); }, 5);
}

// Delays count from the start: the camera turns from 2 s to 14 s and moves from 3 s to 15 s, and
// the vehicle rolls from 8 s to 23 s.
void forvideo::ForRecording() {
    if (cam) {
        TweenArgs move;
        move.x = 683, move.z = 470;
        move.delay = 3, move.time = 12;
        Tween::MoveTo(cam.get(), move);
        TweenArgs turn;
        turn.y = 120;
        turn.delay = 2, turn.time = 12;
        Tween::RotateTo(cam.get(), turn);
    }
    if (car) {
        TweenArgs roll;
        roll.x = 100;
        roll.delay = 8, roll.time = 15;
        roll.isLocal = true;
        Tween::MoveTo(car.get(), roll);
    }
}

void forvideo::ForRecordinglight1() {
    if (frontlight1) frontlight1->SetActive(true);
    Invoke(
        "OfLights", [this] { OfLights(); }, 5);
}

void forvideo::ForRecordinglight2() {
    if (frontlight2) frontlight2->SetActive(true);
}

void forvideo::OfLights() {
    if (frontlight1) frontlight1->SetActive(false);
    if (frontlight2) frontlight2->SetActive(false);
}

void forvideo::emitsmoke() {
    if (smoke) smoke->SetActive(true);
}
