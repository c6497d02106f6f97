#pragma once
// The vehicle levels: "GRGame" (the city stunt course), "GRGame_TaskMode" (missions in four
// themes) and "Avatar1" (the avatar theme's stunt course).
#include <array>

#include "platform/math.h"

namespace content {

void BuildStuntScene();    // "GRGame"
void BuildMissionScene();  // "GRGame_TaskMode"
void BuildAvatarScene();   // "Avatar1"

// Where the stunt courses put their pieces, for tests and tools that need to find them.
struct StuntCourseLayout {
    float laneX;         // the course runs along +z at this x
    float kickerStartZ;  // foot of the take-off ramp
    float kickerLength;
    float kickerHeight;
    float width;
    float gap;  // from the lip to the landing ramp's drop
    float landingLength;
    float landingHeight;
    float runoutLength;
    int takeoffKmh;  // the speed the course's sign advises
};
const StuntCourseLayout& CityCourse();
const StuntCourseLayout& AvatarCourse();

}  // namespace content
