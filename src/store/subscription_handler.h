#pragma once
// The subscription page: three plan buttons (monthly, weekly, yearly) with their prices and
// trial texts, the chosen tier's featured vehicle, membership name and benefits, the plan
// choice and the purchase start. The store start opens it for every player without a live
// subscription. Lives on the page's scene and keeps itself in `Instance` when it wakes.
//
// Each plan button has two child groups: child 0 the compact look (its child 0 the price
// label, its child 1 the plan name), child 1 the selected look (its child 1 the description).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"
#include "services/benifits_new.h"

class SubscriptionHandler : public engine::Component {
public:
    // Which page design is authored.
    enum class SubscriptionType : std::int32_t { OLD = 0, NEW = 1 };
    static constexpr int GOLD = 0, DIAMOND = 1, PLATINUM = 2;
    // Plan buttons.
    static constexpr int Monthly = 0, Weekly = 1, Yearly = 2;
    static constexpr float OldSelectedScale = 1.584144f, NewSelectedScale = 1.150643f;

    inline static engine::Ref<SubscriptionHandler> Instance;

    SubscriptionType subscriptionType = SubscriptionType::NEW;
    std::vector<engine::Ref<engine::GameObject>> subscriptions;  // 0 monthly, 1 weekly, 2 yearly
    std::shared_ptr<engine::Sprite> NormalSprite, SelectedSprite, NormalNewSprite, SelectedNewSprite;
    engine::Ref<engine::GameObject> SubscriptionPage;
    engine::Ref<engine::GameObject> VIPButton;           // hidden once a purchase is started
    std::vector<BenifitsNew> NewUISubscriptionBenifits;  // GOLD, DIAMOND, PLATINUM
    // Catalogue positions of the OLD design's plans.
    int WeeklySubscriptionInappIndex = 0, MonthlySubscriptionInappIndex = 0, YearlySubscriptionInappIndex = 0;
    engine::Ref<engine::Image> carImage;
    engine::Ref<engine::Text> SubcriptionTypeText;
    std::vector<engine::Ref<engine::Text>> benifits;  // label 1 has two child labels for vehicle names
    // The publisher's user-licence agreement and privacy-policy pages. Settings.
    std::string termsURL, privacyURL;

    void Awake() override;
    void Start() override;

    // The Gold tier with a plan picked at random, then the page.
    void ShowSubscriptionPage();
    // The OLD design's fill.
    void LoadSubscription();
    // The tier page fill; `change` picks a plan at random.
    void LoadSubscription(int subscriptionPack, bool change);
    // A tier tab: the fill, keeping the selected plan.
    void LoadData(int subscriptionPack);
    void OnSubcriptionClicked(int index);
    void SelectionFunction(int index);
    void StartNow();
    void OldStartNow();
    void NewStartNow();
    void Cancel();
    void TermsAndConditions();
    void PrivacyPolicy();

    [[nodiscard]] int selectedIndex() const { return SelectedIndex; }
    [[nodiscard]] int selectedPack() const { return SelectedPack; }

    // "FREE For 3 days $0.99 per Week, autorenewable" for a plan button and a price.
    [[nodiscard]] static std::string PlanDescription(int button, const std::string& price);

private:
    void FillPlan(int button, int position);
    void HidePage();

    int SelectedIndex = 0;
    int SelectedPack = 0;
};
