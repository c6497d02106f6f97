#pragma once
// The farm's cash check: every change of the player's stored cash must have a cause the game's
// events allowed, each cause once. The launch player feeds it the events it sees on the transcript
// and the stored values after each frame; it answers with what broke the rule, if anything.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace app::farm {

// What the check remembers over a player's life, across launches.
struct CashLife {
    std::set<std::string> benefitDays, grantedTransactions;
    // Transactions an install before the last reinstall granted. The new install has no memory
    // of them, and the store reports again a purchase it never consumed (a quit or kill between
    // the game's answer and the consumption), so each may be granted once more.
    std::set<std::string> grantedBeforeReinstall;
    std::optional<engine::DateTime> lastBonusAt;  // device time the last bonus popup opened

    // The data folder went: its bonus day, benefit days and granted transactions with it.
    void Reinstalled();
};

// A credit that a cause allows, once.
struct Allowance {
    std::string cause;
    std::vector<int> amounts;  // empty: any amount up to `upTo`
    int upTo = 0;
    engine::DateTime at{};  // device time of the cause
    [[nodiscard]] bool Fits(int d) const;
};

// The rewards a result page may pay (the courses' values).
const std::vector<int>& RunRewards();
// A vehicle's price in cash (0: free or not for cash; -1: no such vehicle).
int PriceOf(const std::string& vehicle);

// One launch's account.
class CashAccount {
public:
    explicit CashAccount(CashLife& life) : life_(life) {}

    // The causes, as the transcript tells them.
    void SceneLoaded();  // a result page's reward not taken by then is gone
    void ResultPageShown();
    void DailyBonusShown(const engine::DateTime& at);
    void VideoWatched();  // free cash, or the last reward doubled
    // The subscription's daily benefit; false when that trusted day was paid already.
    bool BenefitPaid(const std::string& day);

    // The stored cash, unlock list (the game's text array) and granted transactions ('#' between)
    // as the game has them now. What broke the rule, or nothing; `unlocked` is set when a vehicle
    // was bought with cash since the last look.
    std::optional<std::string> Observe(int cash, const std::string& locksText, const std::string& grantedText,
                                       bool* unlocked = nullptr);

    [[nodiscard]] int cash() const { return cash_; }
    [[nodiscard]] const std::vector<Allowance>& open() const { return allowed_; }

private:
    std::optional<std::string> Credit(int d);

    CashLife& life_;
    int cash_ = 0;
    bool known_ = false;
    std::string locksText_, grantedText_;  // as last accounted for
    std::set<std::string> unlocked_;
    std::vector<Allowance> allowed_;
    int lastReward_ = -1;
};

}  // namespace app::farm
