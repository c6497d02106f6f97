#pragma once
// The menu scene "Menu": the main page and its buttons, the mode, theme, settings, store and help
// pages, the daily-bonus popup, the language drop-down and the cross-promotion corner.
#include <array>

namespace content {

// Cash paid for daily-bonus days 1 to 7; every day from the seventh on pays the last amount.
inline constexpr std::array<int, 7> kDailyCoins = {100, 200, 300, 500, 750, 1000, 1500};

void BuildMenuScene();

}  // namespace content
