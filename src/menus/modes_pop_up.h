#pragma once
// Makes the entries of a popup pop in one after another every time the popup is shown.
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"

class ModesPopUp : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> anims;

    void OnEnable() override;

private:
    // Each entry's own scale, taken before its first pop-in. A popup hidden halfway through
    // leaves its entries shrunk; the next pop-in must still grow them to their own size.
    std::vector<engine::Vector3> ownScales_;
};
