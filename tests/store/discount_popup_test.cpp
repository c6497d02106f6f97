// The discount popup: its pieces pop in one after another, both prices are filled in, and the
// buy button buys the discount variant of the offer and closes the popup.
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/tween.h"
#include "store/discount_pop_up_handler.h"
#include "store_fixture.h"

namespace {

using engine::GameObject;
using store_test::StoreTest;

// The popup is built by hand inside the store scene and kept hidden, so each test decides when it
// is first shown.
class DiscountPopupTest : public StoreTest {
protected:
    static void BuildPopup() {
        GameObject* popup = GameObject::Create("DiscountPopup");
        auto* handler = popup->AddComponent<DiscountPopUpHandler>();
        for (int i = 0; i < 4; ++i) {
            GameObject* piece = GameObject::Create("Piece" + std::to_string(i), popup->transform());
            // A scale of 2 differs from the usual 1, so the tests can tell a return to the
            // authored scale from a tween that simply ends at 1.
            piece->transform()->SetLocalScale({2, 2, 1});
            handler->anims.emplace_back(piece);
        }
        handler->BeforePrice = GameObject::Create("BeforePrice", popup->transform())->AddComponent<engine::Text>();
        handler->PresentPrice = GameObject::Create("PresentPrice", popup->transform())->AddComponent<engine::Text>();
        // Left inactive so that a test's SetActive(true) is what fills the prices and starts the
        // tweens.
        popup->SetActive(false);
    }
    // Needs the scene from BootStore to be loaded, since front() requires at least one match.
    DiscountPopUpHandler& Popup() {
        return *GameObject::FindAllByName("DiscountPopup").front()->GetComponent<DiscountPopUpHandler>();
    }
};

TEST_F(DiscountPopupTest, PiecesPopInOneAfterAnotherWithBothPrices) {
    BootStore(true, BuildPopup);
    DiscountPopUpHandler& popup = Popup();
    popup.gameObject()->SetActive(true);
    EXPECT_EQ(popup.BeforePrice->text, "$4.99");   // unlock all, normal price
    EXPECT_EQ(popup.PresentPrice->text, "$1.99");  // the offer's discount variant
    // No frame has run since the popup was shown, so the tweens must start within the activation
    // itself. The delays are 0, 0.1, 0.2 and 0.3 seconds.
    for (std::size_t i = 0; i < popup.anims.size(); ++i) {
        SCOPED_TRACE(i);
        const auto tweens = engine::Tween::Running(popup.anims[i].get());
        ASSERT_EQ(tweens.size(), 1u);
        EXPECT_EQ(tweens[0].kind, engine::TweenKind::Scale);
        EXPECT_TRUE(tweens[0].from);
        EXPECT_FLOAT_EQ(tweens[0].args.delay, 0.1f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(tweens[0].args.time, 0.5f);
        EXPECT_EQ(tweens[0].args.ease, engine::EaseType::easeOutBack);
        // Even a piece still waiting for its delay is already at zero, so it cannot flash at full
        // size.
        EXPECT_FLOAT_EQ(popup.anims[i]->transform()->localScale().x, 0);  // from zero at once
    }
    // The last piece ends at 0.3 + 0.5 = 0.8 seconds, which these frames have to cover.
    Frames(60);
    for (const auto& piece : popup.anims) EXPECT_FLOAT_EQ(piece->transform()->localScale().x, 2);  // back to as authored

    // Shown again: it pops in again, to the authored scale.
    popup.Close();
    // A second showing must again end at 2, not at a scale left over from the first.
    popup.gameObject()->SetActive(true);
    Frames(60);
    for (const auto& piece : popup.anims) EXPECT_FLOAT_EQ(piece->transform()->localScale().x, 2);
}

TEST_F(DiscountPopupTest, BuyButtonBuysTheDiscountVariantAndCloses) {
    BootStore(true, BuildPopup);
    DiscountPopUpHandler& popup = Popup();
    popup.gameObject()->SetActive(true);
    popup.OnPresentButtonClick();
    // The popup closes within the click, before the purchase has had any frame to proceed.
    EXPECT_FALSE(popup.gameObject()->activeSelf());
    Frames(8);
    // Exactly one entry: a single click starts a single purchase, under the discount product's id.
    EXPECT_EQ(engine::LogBook::Count("Purchasing product asychronously: 'com.stuntline.unlockall.offer.deal'"), 1);
}

TEST_F(DiscountPopupTest, BeforeTheStoreStartsLabelsKeepTheirText) {
    BootStore(false, BuildPopup);
    DiscountPopUpHandler& popup = Popup();
    // Set before the popup is shown, so that any price or blank written by the handler would be
    // noticed.
    popup.BeforePrice->text = popup.PresentPrice->text = "BUY";
    popup.gameObject()->SetActive(true);
    EXPECT_EQ(popup.BeforePrice->text, "BUY");
    EXPECT_EQ(popup.PresentPrice->text, "BUY");
}

}  // namespace
