#pragma once
// A scripted camera, light and smoke sequence for filming promotional footage: placed in a
// scene it runs by itself once, when it starts.
#include "platform/object.h"
#include "platform/ref.h"

class forvideo : public engine::Component {
public:
    engine::Ref<engine::GameObject> cam;  // the filming camera
    engine::Ref<engine::GameObject> car;  // the filmed vehicle
    engine::Ref<engine::GameObject> frontlight1, frontlight2;
    engine::Ref<engine::GameObject> smoke;

    void Start() override;

    void ForRecording();        // the camera's and the vehicle's paths
    void ForRecordinglight1();  // first front light on; both go off 5 s later
    void ForRecordinglight2();
    void OfLights();
    void emitsmoke();
};
