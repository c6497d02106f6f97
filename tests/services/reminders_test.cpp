// Local reminders: scheduled when the game goes to the background, withdrawn when it comes
// back, with their ids kept in "NotificationIds".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"

namespace {

using engine::PlayerPrefs;
using hub_test::HubTest;
using sandbox::DeviceEventKind;

// Follows local reminders through their life: going to the background schedules one per text and
// appends its id to a "#"-separated preference, and coming back or launching again cancels the ids
// found there and empties it. The tests pause and resume the world, then compare the native
// sandbox's schedule and cancellations with the stored list. The list, not the schedule, decides
// what is withdrawn. Delays are in milliseconds, so a day is 24 × 60 × 60 × 1000.
constexpr std::int64_t kDay = 86'400'000;

class RemindersTest : public HubTest {
protected:
    void Pause(bool paused) {
        world().SetApplicationPaused(paused);
        // The frame after the change gives the hub a chance to react before the test looks at the
        // result.
        Frames(1);
    }
    // The fallback tells a missing key from an empty list: a check against "" passes only if the
    // key is really stored as empty.
    std::string StoredIds() { return PlayerPrefs::GetString(PrefKeys::NotificationIds, "<none>"); }
    LocalNotificationHandler_Quorin& Handler() { return *LocalNotificationHandler_Quorin::Instance; }
};

TEST_F(RemindersTest, OneReminderADayWhileAwayWithdrawnOnReturn) {
    Boot();
    Pause(true);
    const auto scheduled = services_.native->ScheduledNotifications();
    ASSERT_EQ(scheduled.size(), 3u);
    for (std::int32_t day = 1; day <= 3; ++day) {
        SCOPED_TRACE(day);
        // Ids are 1000 plus the day, and the delay grows with it: day 2 has id 1002 and is due
        // after 172,800,000 ms.
        const auto& n = scheduled.at(1000 + day);
        EXPECT_EQ(n.delayMilliseconds, day * kDay);
        EXPECT_EQ(n.title, "Stuntline");
        // Any text of the pool is accepted, so the test does not depend on which one a day gets.
        EXPECT_NE(std::find(hub_test::kReminderTexts.begin(), hub_test::kReminderTexts.end(), n.message),
                  hub_test::kReminderTexts.end());
        EXPECT_EQ(n.appIdentifier, "com.stuntline.game");
        EXPECT_EQ(n.channel, "channel_id");
    }
    // Every id is followed by "#", the last one included, so later ids can be appended without a
    // check for a separator.
    EXPECT_EQ(StoredIds(), "1001#1002#1003#");
    EXPECT_EQ(Handler().notificationString, "1001#1002#1003#");

    Pause(false);
    EXPECT_TRUE(services_.native->ScheduledNotifications().empty());
    EXPECT_EQ(services_.native->Texts(DeviceEventKind::NotificationCancelled),
              (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(StoredIds(), "");
}

TEST_F(RemindersTest, StoredIdListCases) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string storedBefore;
        int pauses;
        std::string storedAfterPauses;
        std::vector<std::string> cancelledOnReturn;
    };
    const Case cases[] = {
        {"no texts: nothing scheduled, the list left as it was", {}, "77#", 1, "77#", {"77"}},
        {"two pauses append the same ids twice", {"a", "b"}, "", 2, "1001#1002#1001#1002#", {"1001", "1002", "1001", "1002"}},
        {"pieces that are not ids are skipped", {"a"}, "x#12#-#", 1, "x#12#-#1001#", {"12", "1001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        Boot();
        Handler().notificationTexts = c.texts;
        // Written after Boot, because launching withdraws stored ids and would empty the list
        // before the pauses. Clearing the events next keeps earlier cancellations out of the
        // comparison.
        PlayerPrefs::SetString(PrefKeys::NotificationIds, c.storedBefore);
        services_.native->ClearEvents();
        for (int i = 0; i < c.pauses; ++i) Pause(true);
        EXPECT_EQ(StoredIds(), c.storedAfterPauses);
        // Scheduling under an id already in use replaces the entry: two pauses with two texts
        // leave 2 reminders, though the list then holds 4 ids.
        EXPECT_EQ(services_.native->ScheduledNotifications().size(), c.texts.size());
        Pause(false);
        // Cancellation walks the stored list piece by piece, so repeated ids are cancelled twice
        // and 77 is cancelled although nothing was scheduled under it.
        EXPECT_EQ(services_.native->Texts(DeviceEventKind::NotificationCancelled), c.cancelledOnReturn);
        EXPECT_EQ(StoredIds(), "");
    }
}

TEST_F(RemindersTest, RemindersLeftFromAnEarlierRunAreWithdrawnAtLaunch) {
    Boot();
    Pause(true);
    ASSERT_EQ(StoredIds(), "1001#1002#1003#");
    // The game is killed in the background; the next launch withdraws them.
    Boot();
    EXPECT_EQ(StoredIds(), "");
    EXPECT_TRUE(services_.native->ScheduledNotifications().empty());
}

TEST_F(RemindersTest, OneOffReminderIsNotWithdrawnOnReturn) {
    Boot();
    Handler().ScheduleNotification(1, "Hey!! Collect your subscription rewards for the day ...");
    Pause(false);
    const auto scheduled = services_.native->ScheduledNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    // The one-off's id is kept in currentNotification and not in the stored list, which is why the
    // return above leaves it alone.
    EXPECT_EQ(scheduled.begin()->first, Handler().currentNotification);
    EXPECT_EQ(scheduled.begin()->second.delayMilliseconds, kDay);
    EXPECT_EQ(StoredIds(), "");
}

TEST_F(RemindersTest, NothingWithoutTheNativeObject) {
    Boot();
    // Only the handler's reference is dropped; services_.native still exists and can show that
    // nothing reached it.
    QuorinLibHandler_Quorin::Instance->nativeFunctionalities.reset();
    Pause(true);
    EXPECT_EQ(StoredIds(), "");
    EXPECT_TRUE(services_.native->ScheduledNotifications().empty());
}

TEST(ReminderTimeUnits, ConversionsOnWholeNumbers) {
    using H = LocalNotificationHandler_Quorin;
    EXPECT_EQ(H::DaysToMilliSeconds(30), 2'592'000'000);  // beyond 32 bits
    EXPECT_EQ(H::HoursToMilliSeconds(2), 7'200'000);
    EXPECT_EQ(H::SecondsToMilliSeconds(5), 5000);
    EXPECT_EQ(H::MinutesToSeconds(3), 180);
    EXPECT_EQ(H::HoursToMinutes(2), 120);
    EXPECT_EQ(H::DaysToHours(2), 48);
}

}  // namespace
