// Push start-up: the service starts with its settings on every device but "LAVA" models, and
// registers in the background as the profile lets it.
#include <gtest/gtest.h>

#include <string>

#include "hub_fixture.h"

namespace {

using engine::GameObject;
using hub_test::HubTest;
using Registration = sandbox::SandboxPushService::Registration;

// Checks how the push handler configures and starts the service, and how registration ends. Device
// model, reachability and refusal are set in the profile before Boot, and results are read from
// the sandbox service's state and its event log. The consent test swaps in a second service after
// Boot and runs the handler's Start again by hand.
class PushTest : public HubTest {};

TEST_F(PushTest, StartsOnEveryModelButLava) {
    struct Case {
        const char* model;
        bool starts;
    };
    const Case cases[] = {
        {"Pixel 7", true}, {"LAVA Z61", false}, {"Iris LAVA", false}, {"lava z61", true},  // the model test is case-sensitive
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        NewCase();
        profile_.device.deviceModel = c.model;
        Boot();
        // Registration runs in the background, so the service is flushed before its state is
        // copied.
        services_.push->Flush();
        const auto state = services_.push->state();
        EXPECT_EQ(state.started, c.starts);
        // On a model that is left out, even the start event must be missing from the log; the
        // settings below have no meaning there, so the case ends here.
        if (!c.starts) {
            EXPECT_TRUE(EventLog().empty());
            continue;
        }
        EXPECT_EQ(state.appId, "0f5c1d9e-push-app-id");
        EXPECT_EQ(state.logLevel, engine::PushService::LogLevel::VERBOSE);
        EXPECT_EQ(state.visualLevel, engine::PushService::LogLevel::NONE);
        EXPECT_FALSE(state.requiresConsent);
        EXPECT_EQ(state.inFocusDisplaying, engine::PushService::InFocusDisplay::Notification);
        EXPECT_EQ(state.registration, Registration::Registered);
    }
}

TEST_F(PushTest, RegistrationOutcomes) {
    struct Case {
        const char* name;
        bool fail;
        bool online;
        Registration outcome;
    };
    const Case cases[] = {
        {"registers", false, true, Registration::Registered},
        {"the service refuses the device", true, true, Registration::Failed},
        {"no network", false, false, Registration::WaitingForNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        profile_.push.failRegistration = c.fail;
        profile_.device.reachability =
            c.online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable;
        Boot();
        const auto lines = EventLog();
        // One line for the start and one for the registration outcome, in that order. The
        // assertion also guards the indexing below.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].find("event")->asString(), "start");
        // The application id never appears whole.
        EXPECT_EQ(lines[0].Dump().find("0f5c1d9e-push-app-id"), std::string::npos);
        EXPECT_EQ(services_.push->state().registration, c.outcome);
        EXPECT_EQ(lines[1].find("status")->asString(), sandbox::ToString(c.outcome));
        // Compares two truths: Receive returns an empty text exactly when the device is not
        // registered. For Failed both sides are true, for Registered both are false.
        EXPECT_EQ(services_.push->Receive("Hi", "there").empty(), c.outcome != Registration::Registered);
    }
}

TEST_F(PushTest, ConsentHoldsRegistrationUntilGiven) {
    Boot();
    // A fresh service that requires consent, started the way the handler starts it.
    auto push = std::make_shared<sandbox::SandboxPushService>();
    // From here on the handler talks to this new service, while services_.push still points to the
    // one used by Boot, so the checks below go through the local pointer.
    engine::PushService::Install(push);
    // Has to be set before Start, which passes the requirement on to the service.
    PushNotificationHandler_Quorin::requiresUserPrivacyConsent = true;
    GameObject::Find("PluginManager")->GetComponent<PushNotificationHandler_Quorin>()->Start();
    push->Flush();
    EXPECT_EQ(push->state().registration, Registration::WaitingForConsent);
    EXPECT_EQ(push->Receive("Hi", "not registered yet"), "");
    push->ProvideUserConsent(true);
    // Consent only releases the registration; the flush lets it finish before the state is read.
    push->Flush();
    EXPECT_EQ(push->state().registration, Registration::Registered);
}

TEST_F(PushTest, ANotificationArrivingInFrontIsShownAsASystemNotification) {
    Boot();
    EXPECT_EQ(services_.push->Receive("Weekend cup", "Double cash on every ramp"), "system tray");
    const auto lines = EventLog();
    // Stops the test here if nothing was logged, since back() on an empty list is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().find("event")->asString(), "notification");
    EXPECT_EQ(lines.back().find("shown")->asString(), "system tray");
}

}  // namespace
