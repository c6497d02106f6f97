#pragma once
// The discount popup of the levels: unlocking all vehicles at a reduced price. Each time it is
// shown its pieces pop in one after another and both prices are filled in.
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"

class DiscountPopUpHandler : public engine::Component {
public:
    // The pieces that pop in, 0.1 s apart.
    std::vector<engine::Ref<engine::GameObject>> anims;
    engine::Ref<engine::Text> BeforePrice;   // the normal unlock-all price
    engine::Ref<engine::Text> PresentPrice;  // the discount price

    void OnEnable() override;
    // Buys the discounted unlock-all, then closes.
    void OnPresentButtonClick();
    void Close();

private:
    std::vector<engine::Vector3> authoredScales_;
};
