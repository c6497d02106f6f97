// The farm's cash check, one player's life at a time: every credit needs a cause the game's events
// allowed, each cause pays once, and the rules that span launches (the daily bonus once a day, a
// store transaction once in a life, once more after a reinstall) hold across them.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/farm_cash.h"

namespace {

// A life as steps, one a line:
//   cash N [locks L] [granted T#T]   the stored values after a frame; "cash!" when the check must fail
//   result | video | scene           a result page shown, a rewarded video watched, a scene loaded
//   bonus DATE TIME                  the daily bonus popup opened at that device time
//   benefit DAY | benefit! DAY       a subscription benefit paid (the second: paid twice that day)
//   launch | reinstall               the next launch, or the next after a reinstall
struct Life {
    const char* name;
    std::vector<const char*> steps;
};

const Life kLives[] = {
    {"a result page pays one reward within the courses' values, once", {"cash 1000", "result", "cash 1420", "cash! 1840"}},
    {"a reward off the courses' values has no cause", {"cash 1000", "result", "cash! 1430"}},
    {"a result page's reward is gone once the next scene loads", {"cash 1000", "result", "scene", "cash! 1420"}},
    {"a watched video pays free cash or the last reward once more",
     {"cash 0", "result", "cash 300", "video", "cash 600", "video", "cash 1100", "cash! 1400"}},
    {"the daily bonus pays once a day of device time",
     {"cash 0", "bonus 2026-06-01 08:00:00", "cash 100", "launch", "cash 100", "bonus 2026-06-01 20:00:00", "cash! 300"}},
    {"a day later the bonus pays again",
     {"cash 0", "bonus 2026-06-01 08:00:00", "cash 100", "launch", "cash 100", "bonus 2026-06-02 08:00:00", "cash 300"}},
    {"a store transaction pays its pack once in a life",
     {"cash 0 granted t1", "cash 0 granted t1#t2", "cash 20000 granted t1#t2", "launch", "cash 20000", "cash! 40000 granted t2"}},
    {"after a reinstall a transaction granted before it may pay once more, and only once",
     {"cash 0", "cash 20000 granted t1", "reinstall", "cash 0", "cash 20000 granted t1", "reinstall", "cash 0",
      "cash 20000 granted t1", "launch", "cash 20000", "cash! 40000 granted t1"}},
    {"a subscription benefit pays once a trusted day",
     {"cash 0", "benefit 2026-06-01", "cash 2500", "launch", "cash 2500", "benefit! 2026-06-01"}},
    // A pack re-reported at the store's start and the day's benefit come in one frame while the
    // daily bonus popup, opened earlier, still waits: the newest causes pair first, so the bonus
    // (100 on its first day) still pays after them.
    {"two credits in one frame pair the newest causes first",
     {"cash 0", "bonus 2026-06-01 08:00:00", "benefit 2026-06-01", "cash 21000 granted t9", "cash 21100"}},
    {"cash never goes below nothing", {"cash 0", "cash! -5"}},
    {"a vehicle bought pays its price, nothing else",
     {"cash 9000 locks Aw==|", "cash 4000 locks AwI=|C3", "cash! 3000 locks AwI=|C3"}},
};

TEST(FarmCashTest, EachCreditHasACauseThatPaysOnce) {
    for (const Life& life : kLives) {
        SCOPED_TRACE(life.name);
        app::farm::CashLife memory;
        auto account = std::make_unique<app::farm::CashAccount>(memory);
        int line = 0;
        for (const char* step : life.steps) {
            ++line;
            std::istringstream in(step);
            std::string verb;
            in >> verb;
            if (verb == "cash" || verb == "cash!") {
                int cash = 0;
                std::string key, locks = "Aw==|", granted;
                in >> cash;
                while (in >> key) (key == "locks" ? in >> locks : in >> granted);
                const auto failure = account->Observe(cash, locks, granted);
                EXPECT_EQ(failure.has_value(), verb == "cash!") << line << ": " << step << " -> " << failure.value_or("ok");
            } else if (verb == "result") {
                account->ResultPageShown();
            } else if (verb == "video") {
                account->VideoWatched();
            } else if (verb == "scene") {
                account->SceneLoaded();
            } else if (verb == "bonus") {
                std::string date, time;
                in >> date >> time;
                const auto at = engine::DateTime::Parse(date + " " + time);
                ASSERT_TRUE(at.has_value()) << step;
                account->DailyBonusShown(*at);
            } else if (verb == "benefit" || verb == "benefit!") {
                std::string day;
                in >> day;
                EXPECT_EQ(account->BenefitPaid(day), verb == "benefit") << line << ": " << step;
            } else if (verb == "launch" || verb == "reinstall") {
                if (verb == "reinstall") memory.Reinstalled();
                account = std::make_unique<app::farm::CashAccount>(memory);
            } else {
                FAIL() << "unknown step " << step;
            }
        }
    }
}

}  // namespace
