#pragma once
// Keeps a button gently pulsing: a small punch of its scale every half second.
#include "platform/object.h"

class ButtonAnimPunch : public engine::Component {
public:
    void Start() override;
    void Punch();
};
