#pragma once
// One subscription tier as the subscription page shows it, authored with the scene (not read
// from a configuration document).
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

struct BenifitsNew {
    std::shared_ptr<engine::Sprite> carImage;  // the tier's featured vehicle
    std::string memberShipType;                // the membership name
    std::vector<std::string> carNames;         // the first two are shown
    std::vector<std::string> benifits;         // one line per benefit label
    // Catalogue positions of the tier's plans.
    int MonthlyIndex = 0;
    int WeeklyIndex = 0;
    int YearlyIndex = 0;
};
