#pragma once
// The sandbox profile: the device the game runs on and how the outside services behave, read
// from a JSON file. Every member is optional (a missing one keeps the default below); unknown
// members and values of the wrong kind make the whole profile unusable, with the reason.
//
//   {
//     "device": {
//       "os.arch": "aarch64", "identifier": "com.stuntline.game", "version": "1.0",
//       "productName": "Stuntline", "systemLanguage": "English", "deviceModel": "Pixel 7",
//       "installedPackages": ["com.whatsapp"],
//       "reachability": "ReachableViaLocalAreaNetwork"    (or ...CarrierDataNetwork, NotReachable)
//     },
//     "nativeAnswers": { "dialog": "no", "promoDialog": "no", "webPage": "wait",
//                        "script": [], "answerDelay": 0.2 },
//     "analytics": {
//       "crashReports":      { "enabled": true, "failUploads": false, "uploadDelay": 0 },
//       "engineAnalytics":   { ... }, "gameAnalytics": { ... },
//       "facebookAppEvents": { ..., "initialized": false }
//     },
//     "push": { "enabled": true, "failRegistration": false, "registrationDelay": 0 },
//     "clock": "2026-06-01 09:00:00",  "storePage": { "leave": true, "returnAfter": 2 }
//                                       (these two: sandbox/device_session.h)
//     "ads": { ... }                    (sandbox/ads_profile.h)
//     "store": { ... }                  (sandbox/store_profile.cpp)
//     "playServices": {...}, "facebook": {...}, "twitter": {...}   (sandbox/social_profile.h)
//   }
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/application.h"
#include "runtime/app_run.h"
#include "sandbox/ad_networks.h"
#include "sandbox/ads_profile.h"
#include "sandbox/analytics.h"
#include "sandbox/device_session.h"
#include "sandbox/native_library.h"
#include "sandbox/push.h"
#include "sandbox/social_profile.h"
#include "sandbox/store.h"

namespace sandbox {

struct AnalyticsProfile {
    BackendBehaviour crashReports, engineAnalytics, gameAnalytics, facebookAppEvents;
    // Whether the Facebook client counts as initialised from the start.
    bool facebookInitialized = false;
};

struct Profile {
    engine::DeviceInfo device;
    NativeAnswerPolicy nativeAnswers;
    AnalyticsProfile analytics;
    PushBehaviour push;
    SocialProfile social;
    std::optional<engine::DateTime> clock;  // the device clock at launch; none: the caller decides
    StorePageBehaviour storePage;
    AdsProfile ads;
    StoreBehaviour store;
};

// Nothing, with the reason in `error`, for text that is not a usable profile.
[[nodiscard]] std::optional<Profile> ParseProfile(std::string_view text, std::string* error = nullptr);
// The profile in a file; nothing for a missing, unreadable or unusable file, with the reason
// (naming the file) in `error` and in the log.
[[nodiscard]] std::optional<Profile> LoadProfile(const std::string& path, std::string* error = nullptr);

// The device part (and the clock, when the profile sets one) goes into a run's options.
void ApplyProfile(const Profile& profile, engine::RunOptions& options);

// The stand-ins installed for a profile; a disabled back-end is left out (null).
struct SandboxServices {
    std::shared_ptr<NativeSupportLibrary> native;
    std::shared_ptr<SandboxCrashReports> crashReports;
    std::shared_ptr<SandboxEngineAnalytics> engineAnalytics;
    std::shared_ptr<SandboxGameAnalytics> gameAnalytics;
    std::shared_ptr<SandboxFacebookAppEvents> facebookAppEvents;
    std::shared_ptr<SandboxPushService> push;
    SandboxAdNetworks ads;
    std::shared_ptr<SandboxStore> store;
    SocialServices social;
    // Waits until every service has done what it was asked so far.
    void Flush();
    // The application is closing: what is in flight completes at once, then Flush.
    void FinishNow();
    // The process is gone (a kill): latencies in flight and to come end at once, so that the
    // teardown does not wait out a network nobody is there to see.
    void Hurry();
};
// Installs the native support library and the analytics, push, advert network and store
// stand-ins and the store-page visits of the profile (replacing whatever was installed); the
// advert networks draw with seed 1 until the caller seeds them with the run's seed.
SandboxServices InstallServices(const Profile& profile);
// Removes every stand-in InstallServices puts in place.
void UninstallServices();

}  // namespace sandbox
