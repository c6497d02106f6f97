/*
 * Builds the VIP button on the menu's main page and the hidden membership page it opens, both
 * driven by one SubscriptionHandler. The handler is created first and given its sprites, tiers and
 * plan positions; the page's texts, car image and plan buttons are then stored in its fields as
 * they are made. Clicks return to the handler through a Ref, carrying a tier or plan index where
 * one is needed.
 */
#include "content/scenes/subscription_page.h"

#include <string>

#include "content/scenes/level_pieces.h"
#include "content/scenes/startup_scene.h"
#include "content/scenes/store_catalogue.h"
#include "platform/ui.h"
#include "platform/ui_layout.h"
#include "services/catalogue.h"
#include "store/subscription_handler.h"

using engine::GameObject;
using engine::Image;
using engine::Ref;
using engine::Sprite;
using engine::Transform;

namespace content {

using level::LabelNode;
using level::Node;
using level::UIButton;
using level::ValueText;

void BuildSubscriptionPage(Transform* canvas, Transform* buttons) {
    const Settings& settings = GameSettings();
    // The handler stays on a shown object, so the store start finds it while the page is hidden.
    auto* handler = Node("SubscriptionHandler", canvas)->AddComponent<SubscriptionHandler>();
    const Ref<SubscriptionHandler> h(handler);
    handler->subscriptionType = SubscriptionHandler::SubscriptionType::NEW;
    handler->NormalSprite = Sprite::Named("PlanNormal");
    handler->SelectedSprite = Sprite::Named("PlanSelected");
    handler->NormalNewSprite = Sprite::Named("PlanNewNormal");
    handler->SelectedNewSprite = Sprite::Named("PlanNewSelected");
    handler->NewUISubscriptionBenifits = SubscriptionTiers();
    // The starting plan positions are the gold ones, matching the first entry of the tier list.
    handler->WeeklySubscriptionInappIndex = catalogue::GoldWeekly;
    handler->MonthlySubscriptionInappIndex = catalogue::GoldMonthly;
    handler->YearlySubscriptionInappIndex = catalogue::GoldYearly;
    handler->termsURL = settings.String("Pages.TermsAndConditions");
    handler->privacyURL = settings.String("Pages.PrivacyPolicy");

    GameObject* vip = UIButton(
        "VIPButton", buttons, {1180, 540, 0},
        [h] {
            if (h) h->ShowSubscriptionPage();
        },
        "VIP");
    handler->VIPButton = vip;

    GameObject* page = Node("SubscriptionPage", canvas, {640, 360, 0}, false);
    handler->SubscriptionPage = page;
    Transform* p = page->transform();
    level::Backdrop("SubscriptionBackdrop", p);
    handler->SubcriptionTypeText = ValueText("MembershipType", p, {640, 640, 0});
    GameObject* car = Node("VipCar", p, {300, 440, 0});
    // The size is set on a RectTransform added before the image.
    car->AddComponent<engine::RectTransform>()->sizeDelta = {300, 170};  // a vehicle seen from the side
    handler->carImage = car->AddComponent<Image>();

    // Tier tabs keep the selected plan.
    const char* tabs[] = {"GoldTab", "DiamondTab", "PlatinumTab"};
    const char* tabKeys[] = {"VipGold", "VipDiamond", "VipPlatinum"};
    // The tabs stand at x 480, 640 and 800 and send 0, 1 and 2, so their order must match
    // SubscriptionTiers. The index is captured by value, because the loop variable is gone when a
    // click arrives.
    for (int t = 0; t < 3; ++t)
        UIButton(
            tabs[t], p, {480 + 160 * static_cast<float>(t), 580, 0},
            [h, t] {
                if (h) h->LoadData(t);
            },
            tabKeys[t]);

    // Benefit lines; the second names the tier's vehicles in two child labels.
    for (int i = 0; i < 3; ++i) {
        // The lines run downwards, at y 480, 430 and 380.
        const float y = 480 - 50 * static_cast<float>(i);
        engine::Text* line = ValueText("Benefit" + std::to_string(i + 1), p, {760, y, 0});
        handler->benifits.emplace_back(line);
        // Two labels are enough for the authored tiers, which name one or two vehicles each.
        if (i == 1) {
            ValueText("BenefitCar1", line->transform(), {960, y, 0});
            ValueText("BenefitCar2", line->transform(), {1080, y, 0});
        }
    }

    // Plan buttons, in the handler's order: monthly, weekly, yearly.
    const char* plans[] = {"MonthlyPlan", "WeeklyPlan", "YearlyPlan"};
    for (int i = 0; i < 3; ++i) {
        const float x = 340 + 300 * static_cast<float>(i);
        // The index sent is the handler's plan order, not the catalogue's: 0 is monthly here,
        // while the catalogue puts weekly first.
        GameObject* plan = UIButton(plans[i], p, {x, 260, 0}, [h, i] {
            if (h) h->OnSubcriptionClicked(i);
        });
        // Each plan carries two looks, Compact shown and Selected hidden, so no plan appears
        // selected when the page is built. Both have a child called Name, so that name alone does
        // not tell them apart.
        GameObject* compact = Node("Compact", plan->transform(), {x, 260, 0});
        ValueText("Price", compact->transform(), {x, 280, 0}, "BUY");
        ValueText("Name", compact->transform(), {x, 240, 0});
        GameObject* selected = Node("Selected", plan->transform(), {x, 260, 0}, false);
        ValueText("Name", selected->transform(), {x, 300, 0});
        ValueText("Description", selected->transform(), {x, 250, 0});
        // Added once per pass, so entry i is the button whose click sends i, provided the list
        // starts empty.
        handler->subscriptions.emplace_back(plan);
    }

    UIButton(
        "StartNowButton", p, {640, 120, 0},
        [h] {
            if (h) h->StartNow();
        },
        "StartNow");
    UIButton(
        "SubscriptionCloseButton", p, {1200, 660, 0},
        [h] {
            if (h) h->Cancel();
        },
        "Close");
    // This button and the privacy one pass no address; the handler already holds both from the
    // settings read at the top.
    UIButton(
        "TermsButton", p, {480, 40, 0},
        [h] {
            if (h) h->TermsAndConditions();
        },
        "Terms");
    UIButton(
        "PrivacyButton", p, {800, 40, 0},
        [h] {
            if (h) h->PrivacyPolicy();
        },
        "Privacy");
}

}  // namespace content
