// The farm's cash check (app/farm_cash.h).
#include "app/farm_cash.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "app/farm.h"
#include "content/scenes/menu_scene.h"
#include "progress/pref_arrays.h"

namespace app::farm {

namespace {

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        if (!part.empty()) out.push_back(part);
    return out;
}

std::string Hours(double seconds) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", seconds / 3600);
    const std::string s = b;
    return s == "-0.0" ? "0.0" : s;
}

constexpr int kLockCosts[] = {0,      0,      5000,   8000,   0,      7000,   5000,   10000, 5000,  4000,  100000, 0,
                              50000,  2000,   40000,  12500,  7000,   0,      35000,  32000, 30000, 23000, 110000, 115000,
                              120000, 125000, 130000, 135000, 140000, 145000, 150000, 20000, 25000, 12000};

}  // namespace

void CashLife::Reinstalled() {
    lastBonusAt.reset();
    benefitDays.clear();
    grantedBeforeReinstall = grantedTransactions;
}

bool Allowance::Fits(int d) const {
    if (amounts.empty()) return d > 0 && d <= upTo;
    return std::find(amounts.begin(), amounts.end(), d) != amounts.end();
}

const std::vector<int>& RunRewards() {
    static const std::vector<int> values = [] {
        std::vector<int> v{100, 150};
        for (int x = 200; x <= 800; x += 20) v.push_back(x);
        return v;
    }();
    return values;
}

int PriceOf(const std::string& vehicle) {
    static const char* names[] = {"C1",  "C2",  "C3",  "C4",  "C5",  "C6",  "C7",  "C8",  "C9",  "C10", "C11", "C12",
                                  "C13", "C14", "C15", "C16", "C17", "C18", "C19", "C20", "C21", "C22", "C23", "C24",
                                  "C25", "C26", "C27", "C28", "C29", "C30", "C31", "C32", "C33", "C35"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (vehicle == names[i]) return kLockCosts[i];
    return -1;
}

// The stored unlock list is a text array; a list the game would read as unreadable names none.
std::set<std::string> UnlockedIn(const std::string& stored) {
    std::set<std::string> out;
    for (std::string& name : DecodeStringArray(stored).entries)
        if (!name.empty()) out.insert(std::move(name));
    return out;
}

void CashAccount::SceneLoaded() {
    allowed_.erase(std::remove_if(allowed_.begin(), allowed_.end(), [](const Allowance& a) { return a.cause == "result page"; }),
                   allowed_.end());
}

void CashAccount::ResultPageShown() { allowed_.push_back({"result page", RunRewards()}); }

void CashAccount::DailyBonusShown(const engine::DateTime& at) {
    allowed_.push_back({"daily bonus", {content::kDailyCoins.begin(), content::kDailyCoins.end()}, 0, at});
}

void CashAccount::VideoWatched() {
    Allowance a{"watched video", {500}};
    if (lastReward_ > 0) a.amounts.push_back(lastReward_);
    allowed_.push_back(a);
}

bool CashAccount::BenefitPaid(const std::string& day) {
    allowed_.push_back({"benefit " + day, {1000, 2500, 5000}});
    return life_.benefitDays.insert(day).second;
}

std::optional<std::string> CashAccount::Observe(int cash, const std::string& locksText, const std::string& grantedText,
                                                bool* unlocked) {
    // Most frames change none of the three: nothing new to account for then.
    if (known_ && cash == cash_ && locksText == locksText_ && grantedText == grantedText_) {
        if (cash < 0) return "cash is " + std::to_string(cash);
        return std::nullopt;
    }
    const std::set<std::string> locks = UnlockedIn(locksText);
    const std::vector<std::string> granted = Split(grantedText, '#');
    locksText_ = locksText;
    grantedText_ = grantedText;
    if (!known_) {
        known_ = true;
        cash_ = cash;
        unlocked_ = locks;
        for (const std::string& t : granted) life_.grantedTransactions.insert(t);
        return std::nullopt;
    }
    // Transactions granted since the last look: each one cash pack at most, once in a life (and
    // once more after a reinstall took the old install's memory of it).
    for (const std::string& t : granted)
        if (life_.grantedTransactions.insert(t).second || life_.grantedBeforeReinstall.erase(t) > 0)
            allowed_.push_back({"store transaction " + t, {10000, 20000, 50000, 75000, 100000}});
    std::vector<std::string> bought;
    for (const std::string& v : locks)
        if (!unlocked_.count(v)) bought.push_back(v);
    unlocked_ = locks;
    std::optional<std::string> failure;
    if (cash < 0) failure = "cash is " + std::to_string(cash);
    const int d = cash - cash_;
    if (d == 0) return failure;
    cash_ = cash;
    if (d < 0) {
        for (const std::string& v : bought)
            if (PriceOf(v) == -d) {
                if (unlocked) *unlocked = true;
                return failure;
            }
        if (!failure) failure = std::to_string(d) + " with no vehicle bought at that price (cash " + std::to_string(cash) + ")";
        return failure;
    }
    std::optional<std::string> credit = Credit(d);
    return failure ? failure : credit;
}

std::optional<std::string> CashAccount::Credit(int d) {
    // One allowance (the latest cause first: a credit comes in the frame of its cause), or two
    // that arrived together.
    for (std::size_t i = allowed_.size(); i-- > 0;) {
        if (!allowed_[i].Fits(d)) continue;
        std::optional<std::string> failure;
        if (allowed_[i].cause == "result page") lastReward_ = d;
        if (allowed_[i].cause == "daily bonus") {
            // At most once a day: a whole day of device time between two bonuses.
            const engine::DateTime at = allowed_[i].at;
            if (life_.lastBonusAt && (at - *life_.lastBonusAt).TotalSeconds() < 86400 - 1)
                failure =
                    "a daily bonus " + Hours((at - *life_.lastBonusAt).TotalSeconds()) + " h of device time after the last one";
            life_.lastBonusAt = at;
        }
        allowed_.erase(allowed_.begin() + static_cast<long>(i));
        return failure;
    }
    // Two together: again the latest causes first (a pack re-reported at the store's start and
    // the day's benefit come in one frame while the daily bonus popup, opened earlier, is still
    // waiting for its claim).
    auto splits = [d](const Allowance& x, const Allowance& y) {
        for (int a : x.amounts)
            if (y.Fits(d - a)) return true;
        return false;
    };
    for (std::size_t j = allowed_.size(); j-- > 1;)
        for (std::size_t i = j; i-- > 0;)
            if (splits(allowed_[i], allowed_[j]) || splits(allowed_[j], allowed_[i])) {
                allowed_.erase(allowed_.begin() + static_cast<long>(j));
                allowed_.erase(allowed_.begin() + static_cast<long>(i));
                return std::nullopt;
            }
    std::string causes;
    for (const Allowance& a : allowed_) causes += (causes.empty() ? "" : ", ") + a.cause;
    return std::string("+").append(std::to_string(d)) + " with no allowed cause (cash " + std::to_string(cash_) +
           "; open causes: " + (causes.empty() ? "none" : causes) + ")";
}

}  // namespace app::farm
