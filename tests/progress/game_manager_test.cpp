/*
 * Drives GameManager against a real preference store and checks its results both through its own
 * calls and through the raw stored values. A vehicle can be unlocked by being free from the start,
 * by its video counter running down or by its name standing in the stored list. State passes
 * between calls through PlayerPrefs, so Reopen() in a test shows that a value reached the store
 * file. The last test covers in-memory statics instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/run_static.h"
#include "progress/game_manager.h"
#include "progress/pref_arrays.h"
#include "progress/pref_keys.h"
#include "store_fixture.h"

using engine::LogBook;
using engine::PlayerPrefs;

namespace {

// Returns a fresh copy of the starting counters, which tests edit at single slots to build the
// array they expect. Index 2 is C3's slot and index 3 is C4's.
std::vector<std::int32_t> TableCounts() { return {GameManager::VideoUnlocks.begin(), GameManager::VideoUnlocks.end()}; }

class GameManagerTest : public testing_support::StoreTest {};

TEST_F(GameManagerTest, FreshInstall) {
    EXPECT_EQ(GameManager::GetAvailableCash(), 0);
    // C12 is free although its counter starts at 10, so being free does not depend on a counter of
    // zero.
    for (const char* free : {"C1", "C2", "C5", "C12", "C18", "C36"}) EXPECT_TRUE(GameManager::IsVUnLocked(free)) << free;
    for (const char* locked : {"C3", "C4", "C11", "C35"}) EXPECT_FALSE(GameManager::IsVUnLocked(locked)) << locked;
    EXPECT_EQ(GameManager::GetCost("C3"), 5000);
    EXPECT_EQ(GameManager::GetVideoCount("C3"), 7);
    EXPECT_EQ(GameManager::GetVlocks(), std::vector<std::string>(50));

    // Only the video counters come into being by reading; cash and the unlocked list wait for a write.
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::GorvexVuzeAvailCash));
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::GorvexRamVLocks));
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), TableCounts());
    EXPECT_TRUE(LogBook::Entries().empty());
}

TEST_F(GameManagerTest, PricesAndCountsByName) {
    // Names match by exact case: c3 has no slot and gives cost -1 and count 0, while C3 costs
    // 5000.
    const struct {
        const char* name;
        std::int32_t cost, videos;
    } cases[] = {
        {"C1", 0, 0},       {"C11", 100000, 50}, {"C12", 0, 10}, {"C18", 0, 0}, {"C31", 150000, 63}, {"C32", 20000, 17},
        {"C35", 12000, 25}, {"C36", -1, 0},      {"C34", -1, 0}, {"c3", -1, 0}, {"", 15000, 30},  // the first nameless slot
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GameManager::GetCost(c.name), c.cost) << c.name;
        EXPECT_EQ(GameManager::GetVideoCount(c.name), c.videos) << c.name;
    }
}

TEST_F(GameManagerTest, CashChanges) {
    // A deduction larger than the balance is refused whole, not cut to what is there: 100 minus
    // 150 stays 100. A negative one pays in, so 100 minus -20 gives 120.
    const struct {
        std::int32_t balance, deduct, after;
    } deducts[] = {
        {100, 150, 100},
        {100, 100, 0},
        {100, 30, 70},
        {0, 1, 0},
        {0, 0, 0},
        {100, -20, 120},
        {INT_MAX - 5, -10, INT_MAX},  // paying in beyond the range pins the balance instead of turning it negative
    };
    for (const auto& d : deducts) {
        // Without the key the balance is 0, so AddCash sets it to exactly the case's starting
        // value.
        PlayerPrefs::DeleteKey(PrefKeys::GorvexVuzeAvailCash);
        GameManager::AddCash(d.balance);
        GameManager::DeductCash(d.deduct);
        EXPECT_EQ(GameManager::GetAvailableCash(), d.after) << d.balance << " - " << d.deduct;
    }

    PlayerPrefs::DeleteKey(PrefKeys::GorvexVuzeAvailCash);
    GameManager::DeductCash(500);  // refused, yet the balance is written
    EXPECT_TRUE(PlayerPrefs::HasKey(PrefKeys::GorvexVuzeAvailCash));
    GameManager::AddCash(800);
    GameManager::AddCash(-300);
    EXPECT_EQ(GameManager::GetAvailableCash(), 500);
    GameManager::AddCash(INT_MAX);
    EXPECT_EQ(GameManager::GetAvailableCash(), INT_MAX);

    Reopen();
    EXPECT_EQ(GameManager::GetAvailableCash(), INT_MAX);
}

TEST_F(GameManagerTest, VideosUnlockWithoutAListEntryAndMayGoBelowZero) {
    // C3 starts at 7, so six decrements leave 1, still locked, and the seventh brings 0 and
    // unlocks it. The eighth stores -1, and C3 must stay unlocked after Reopen(), so the check has
    // to accept negative counters as well as zero.
    for (int i = 0; i < 6; ++i) GameManager::DecVideoCount("C3");
    EXPECT_EQ(GameManager::GetVideoCount("C3"), 1);
    EXPECT_FALSE(GameManager::IsVUnLocked("C3"));
    GameManager::DecVideoCount("C3");
    EXPECT_TRUE(GameManager::IsVUnLocked("C3"));
    GameManager::DecVideoCount("C3");

    Reopen();
    std::vector<std::int32_t> expected = TableCounts();
    expected[2] = -1;
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), expected);
    EXPECT_TRUE(GameManager::IsVUnLocked("C3"));
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::GorvexRamVLocks));

    GameManager::UnLockVehicle("C3");  // already unlocked by videos: not recorded
    EXPECT_EQ(GameManager::GetVlocks(), std::vector<std::string>(50));

    GameManager::DecVideoCount("C36");  // no slot: the array is written back as it was
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), expected);
}

TEST_F(GameManagerTest, CashUnlockTakesTheFirstEmptyEntryOnce) {
    GameManager::UnLockVehicle("C1");  // always free: nothing recorded, but the list is created
    // One type byte and 50 zero lengths make 51 bytes, which Base64 turns into 68 characters; the
    // separator follows with no text after it.
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::GorvexRamVLocks), "AwAA" + std::string(64, 'A') + "|");

    // The balance is 0 here, so UnLockVehicle records a name without checking the price. The
    // repeated C3 is already unlocked and takes no second entry, which leaves entry 1 for C14.
    GameManager::UnLockVehicle("C3");
    GameManager::UnLockVehicle("C3");
    GameManager::UnLockVehicle("C14");
    Reopen();
    std::vector<std::string> expected(50);
    expected[0] = "C3";
    expected[1] = "C14";
    EXPECT_EQ(GameManager::GetVlocks(), expected);
    EXPECT_TRUE(GameManager::IsVUnLocked("C3"));
    EXPECT_TRUE(GameManager::IsVUnLocked("C14"));
    EXPECT_FALSE(GameManager::IsVUnLocked("C4"));
}

TEST_F(GameManagerTest, UnlockAllOnAFreshInstall) {
    GameManager::UnlockAllVehicles();
    GameManager::UnlockAllVehicles();  // a restore grants it again: nothing doubles

    // C1, C2, C5, C12 and C18 are absent because free vehicles are not recorded. The 29 names
    // leave 21 entries, which resize fills with empty strings.
    std::vector<std::string> expected{"C3",  "C4",  "C6",  "C7",  "C8",  "C9",  "C10", "C11", "C13", "C14",
                                      "C15", "C16", "C17", "C19", "C20", "C21", "C22", "C23", "C24", "C25",
                                      "C26", "C27", "C28", "C29", "C30", "C31", "C32", "C33", "C35"};
    expected.resize(50);
    Reopen();
    EXPECT_EQ(GameManager::GetVlocks(), expected);
    for (auto key : {PrefKeys::SharedFB, PrefKeys::SharedTwitter, PrefKeys::FollowInsta, PrefKeys::SubYoutube})
        EXPECT_EQ(PlayerPrefs::GetInt(key, -1), 1) << key;
    for (std::string_view name : GameManager::DefinedNames) EXPECT_TRUE(GameManager::IsVUnLocked(name)) << name;
}

TEST_F(GameManagerTest, ACorruptUnlockedListReadsEmpty) {
    PlayerPrefs::SetString(PrefKeys::GorvexRamVLocks, "Aw|C3");
    EXPECT_FALSE(GameManager::IsVUnLocked("C3"));
    ExpectLoggedOnce("Corrupt preference file for GorvexRamVLocks");
    EXPECT_TRUE(GameManager::IsVUnLocked("C1"));
    EXPECT_TRUE(GameManager::IsVUnLocked("C18"));
    EXPECT_FALSE(GameManager::IsVUnLocked(""));  // no empty entry left, and the nameless slot needs 30 videos

    // A vehicle paid for must still be recorded: the list gets its 50 entries back.
    GameManager::UnLockVehicle("C3");
    std::vector<std::string> expected(50);
    expected[0] = "C3";
    EXPECT_EQ(GameManager::GetVlocks(), expected);
    EXPECT_TRUE(GameManager::IsVUnLocked("C3"));

    // A list of zero entries has no empty one to take, so UnLockVehicle must widen it to 50 first.
    // C4 lands in entry 0 because this SetString replaced the list that held C3.
    PlayerPrefs::SetString(PrefKeys::GorvexRamVLocks, "Aw==|");  // readable, but with no entries
    GameManager::UnLockVehicle("C4");
    expected[0] = "C4";
    EXPECT_EQ(GameManager::GetVlocks(), expected);
}

// Counters the stored array cannot give read as the table's starting value, and the next
// decrement writes a complete array that keeps every counter that could be read.
TEST_F(GameManagerTest, ShortOrCorruptVideoCountersFallBackToTheTable) {
    // C3 is read from index 2 as 3, but C4 needs index 3, which is absent, so it takes 9 from the
    // table and the decrement stores 8.
    std::vector<std::int32_t> shortArray{0, 0, 3};
    SetIntArray(PrefKeys::VideoUnlockers, shortArray);
    EXPECT_EQ(GameManager::GetVideoCount("C3"), 3);
    EXPECT_EQ(GameManager::GetVideoCount("C4"), 9);
    GameManager::DecVideoCount("C4");
    std::vector<std::int32_t> expected = TableCounts();
    expected[2] = 3;
    expected[3] = 8;
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), expected);

    // An array longer than the table is cut to 50 entries on the next write, and C3's 4 becomes 3.
    std::vector<std::int32_t> longArray(60, 4);
    SetIntArray(PrefKeys::VideoUnlockers, longArray);
    GameManager::DecVideoCount("C3");
    expected.assign(50, 4);
    expected[2] = 3;
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), expected);

    PlayerPrefs::SetString(PrefKeys::VideoUnlockers, "garbage");
    LogBook::Clear();
    EXPECT_EQ(GameManager::GetVideoCount("C3"), 7);
    EXPECT_FALSE(GameManager::IsVUnLocked("C3"));
    EXPECT_EQ(LogBook::Count("Corrupt preference file for VideoUnlockers"), 2);
    GameManager::DecVideoCount("C3");
    expected = TableCounts();
    expected[2] = 6;
    EXPECT_EQ(GetIntArray(PrefKeys::VideoUnlockers), expected);
}

// Cash, the unlocked list and a counter are all changed first, so the defaults seen at the end can
// only come from the deletion.
TEST_F(GameManagerTest, DeletingEverythingReturnsToTheDefaults) {
    GameManager::AddCash(5000);
    GameManager::UnLockVehicle("C3");
    GameManager::DecVideoCount("C4");
    PlayerPrefs::DeleteAll();
    Reopen();
    EXPECT_EQ(GameManager::GetAvailableCash(), 0);
    EXPECT_FALSE(GameManager::IsVUnLocked("C3"));
    EXPECT_EQ(GameManager::GetVideoCount("C4"), 9);
}

// Uses plain TEST because these values live in memory and need no store.
TEST(GameManagerStatics, StartEachRunAtTheirInitialValues) {
    GameManager::SelectedVehicle = "C7";
    GameManager::replay = true;
    engine::ResetRunStatics();
    EXPECT_EQ(GameManager::SelectedVehicle.get(), "");
    EXPECT_FALSE(GameManager::replay);
}

}  // namespace
