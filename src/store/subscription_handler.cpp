/*
 * Fills the subscription page, tracks the picked tier and plan, and passes the purchase on to the
 * plugin manager. A fill writes prices, names and descriptions into the plan buttons; a selection
 * then swaps their looks and remembers the index. The purchase turns that index, with the
 * remembered tier in the NEW design, into a catalogue position, so the fill and the selection
 * decide what is bought. Scene references are checked before use, so a page with parts left out
 * still gets the rest.
 */
#include "store/subscription_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "progress/pref_keys.h"
#include "services/plugin_manager.h"
#include "store/inapp_purchase_handler.h"
#include "store/subscription_benefits.h"

using engine::GameObject;
using engine::Text;
using engine::Transform;

namespace {

// Null for an empty reference or an index past the last child, so lookups nest without a check at
// each step: in Child(Child(plan, 1), 1) a missing link gives null all the way out. The index must
// not be negative.
Transform* Child(const engine::Ref<GameObject>& o, int index) {
    if (!o || index >= o->transform()->childCount()) return nullptr;
    return o->transform()->GetChild(index);
}
Transform* Child(Transform* t, int index) { return t && index < t->childCount() ? t->GetChild(index) : nullptr; }
Text* TextOn(Transform* t) { return t ? t->gameObject()->GetComponent<Text>() : nullptr; }
void Show(Transform* t, bool shown) {
    if (t) t->gameObject()->SetActive(shown);
}

// Indexed by plan button, so the order has to stay that of Monthly = 0, Weekly = 1, Yearly = 2.
const char* const kPlanNames[] = {"Monthly", "Weekly", "Yearly"};

}  // namespace

void SubscriptionHandler::Awake() { Instance = this; }

void SubscriptionHandler::Start() {
    // Without a connection the store never starts; the recorded subscription is checked here.
    if (!PluginManager::isInternetAvailable) SubscriptionBenefits::OnOfflineMenu();
    // The store started before any page was there (a guest or a first start goes through the
    // login scene): its offer opens with the first page that comes up.
    if (InappPurchaseHandler* store = InappPurchaseHandler::Instance.get(); store && store->subscriptionOfferPending) {
        // Cleared before the subscription check, so the offer is used up even when the player
        // turns out to be subscribed, and the next page to start does not open it again.
        store->subscriptionOfferPending = false;
        if (!store->isAnyOneSubscribed) ShowSubscriptionPage();
    }
}

std::string SubscriptionHandler::PlanDescription(int button, const std::string& price) {
    switch (button) {
        case Monthly: return "FREE For 7 days " + price + " per Month, autorenewable";
        case Weekly: return "FREE For 3 days " + price + " per Week, autorenewable";
        case Yearly: return "FREE For 30 days " + price + " per Year, autorenewable";
        default: return {};
    }
}

// `button` picks the page's button, `position` the catalogue product behind it. The description's
// price comes from the preferences, under the product's catalogue entry; without a store, or with
// a position outside its catalogue, it is the default price.
void SubscriptionHandler::FillPlan(int button, int position) {
    if (button >= static_cast<int>(subscriptions.size())) return;
    const engine::Ref<GameObject>& plan = subscriptions[static_cast<std::size_t>(button)];
    Transform* compact = Child(plan, 0);
    if (PluginManager::Instance)
        PluginManager::Instance->SetProductText(position, TextOn(Child(compact, 0)), PluginManager::InAppPriceType::Subscription);
    if (Text* name = TextOn(Child(compact, 1))) name->text = kPlanNames[button];
    std::string price(PrefKeys::ProductPriceDefault);
    if (InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
        store && position >= 0 && position < static_cast<int>(store->InAppProducts.size()))
        price = engine::PlayerPrefs::GetString(store->InAppProducts[static_cast<std::size_t>(position)],
                                               PrefKeys::ProductPriceDefault);
    if (Text* description = TextOn(Child(Child(plan, 1), 1))) description->text = PlanDescription(button, price);
}

void SubscriptionHandler::ShowSubscriptionPage() {
    LoadSubscription(GOLD, true);
    if (SubscriptionPage) SubscriptionPage->SetActive(true);
}

void SubscriptionHandler::LoadSubscription() {
    FillPlan(Monthly, MonthlySubscriptionInappIndex);
    FillPlan(Weekly, WeeklySubscriptionInappIndex);
    FillPlan(Yearly, YearlySubscriptionInappIndex);
    SelectionFunction(engine::Random::Range(0, static_cast<int>(subscriptions.size())));
}

// A tier outside the list is logged and changes nothing, so the former tier stays both shown and
// remembered for the purchase.
void SubscriptionHandler::LoadSubscription(int subscriptionPack, bool change) {
    if (subscriptionPack < 0 || subscriptionPack >= static_cast<int>(NewUISubscriptionBenifits.size())) {
        engine::Debug::LogError("SubscriptionHandler: no tier " + std::to_string(subscriptionPack));
        return;
    }
    SelectedPack = subscriptionPack;
    const BenifitsNew& t = NewUISubscriptionBenifits[static_cast<std::size_t>(subscriptionPack)];
    FillPlan(Monthly, t.MonthlyIndex);
    FillPlan(Weekly, t.WeeklyIndex);
    FillPlan(Yearly, t.YearlyIndex);
    if (carImage) carImage->sprite = t.carImage;
    if (SubcriptionTypeText) SubcriptionTypeText->text = t.memberShipType;
    for (std::size_t i = 0; i < t.benifits.size() && i < benifits.size(); ++i) {
        if (!benifits[i]) continue;
        benifits[i]->text = t.benifits[i];
        if (i != 1) continue;
        Transform* line = benifits[i]->transform();
        for (int c = 0; c < 2; ++c)
            if (Text* name = TextOn(Child(line, c)))
                name->text = static_cast<std::size_t>(c) < t.carNames.size() ? t.carNames[static_cast<std::size_t>(c)] : "";
    }
    if (change) SelectionFunction(engine::Random::Range(0, static_cast<int>(subscriptions.size())));
}

// With Weekly (1) selected, LoadData(2) sets SelectedPack to 2 and leaves SelectedIndex at 1, so
// NewStartNow buys the WeeklyIndex of tier 2.
void SubscriptionHandler::LoadData(int subscriptionPack) { LoadSubscription(subscriptionPack, false); }

void SubscriptionHandler::OnSubcriptionClicked(int index) { SelectionFunction(index); }

// Passing 1 in the NEW design gives button 1 the selected sprite, its child 1 and a scale of
// 1.150643, while the others go back to the normal sprite, child 0 and scale 1. An index that
// matches no button leaves them all compact.
void SubscriptionHandler::SelectionFunction(int index) {
    SelectedIndex = index;
    const bool isNew = subscriptionType == SubscriptionType::NEW;
    const float selectedScale = isNew ? NewSelectedScale : OldSelectedScale;
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
        const engine::Ref<GameObject>& plan = subscriptions[i];
        if (!plan) continue;
        const bool selected = static_cast<int>(i) == index;
        if (auto* image = plan->GetComponent<engine::Image>())
            image->sprite = selected ? (isNew ? SelectedNewSprite : SelectedSprite) : (isNew ? NormalNewSprite : NormalSprite);
        Show(Child(plan, 0), !selected);
        Show(Child(plan, 1), selected);
        const float s = selected ? selectedScale : 1.0f;
        plan->transform()->SetLocalScale({s, s, s});
    }
}

void SubscriptionHandler::StartNow() {
    if (subscriptionType == SubscriptionType::NEW) NewStartNow();
    else OldStartNow();
}

void SubscriptionHandler::OldStartNow() {
    // Listed by plan button, not in the order the header declares the fields: SelectedIndex 1 has
    // to give the weekly position.
    const int positions[] = {MonthlySubscriptionInappIndex, WeeklySubscriptionInappIndex, YearlySubscriptionInappIndex};
    if (SelectedIndex >= 0 && SelectedIndex < 3 && PluginManager::Instance)
        PluginManager::Instance->PurchaseProduct(positions[SelectedIndex], PluginManager::InAppPriceType::Subscription);
    HidePage();
}

void SubscriptionHandler::NewStartNow() {
    if (SelectedPack >= 0 && SelectedPack < static_cast<int>(NewUISubscriptionBenifits.size()) && SelectedIndex >= 0 &&
        SelectedIndex < 3 && PluginManager::Instance) {
        const BenifitsNew& t = NewUISubscriptionBenifits[static_cast<std::size_t>(SelectedPack)];
        const int positions[] = {t.MonthlyIndex, t.WeeklyIndex, t.YearlyIndex};
        PluginManager::Instance->PurchaseProduct(positions[SelectedIndex], PluginManager::InAppPriceType::Subscription);
    }
    HidePage();
}

void SubscriptionHandler::HidePage() {
    if (SubscriptionPage) SubscriptionPage->SetActive(false);
    if (VIPButton) VIPButton->SetActive(false);
}

// Closing without a purchase leaves the VIP button as it is, where HidePage hides it too.
void SubscriptionHandler::Cancel() {
    if (SubscriptionPage) SubscriptionPage->SetActive(false);
}

void SubscriptionHandler::TermsAndConditions() {
    if (!termsURL.empty()) engine::Application::OpenURL(termsURL);
}

void SubscriptionHandler::PrivacyPolicy() {
    if (!privacyURL.empty()) engine::Application::OpenURL(privacyURL);
}
