/*
 * Gives tests one fixed set of publisher values: three game ids, the page and share addresses and
 * a promo code. The function is inline, so several test sources can include the header without
 * clashing definitions.
 */
#pragma once
// The publisher values tests build their reference configuration documents from.
#include "services/server_data.h"

namespace testing_support {

inline ReferenceDocumentSettings ReferenceSettings() {
    ReferenceDocumentSettings s;
    s.otherGames = {"com.quorin.first", "com.quorin.second", "com.quorin.third"};
    s.quorinAdImageURL = "http://files.example/ad.png";
    s.exitPageURL = "http://files.example/exit.html";
    s.iconFolderURL = "http://files.example/icons/";
    s.facebookShareURL = "http://share.example/fb";
    s.whatsAppShareURL = "http://share.example/wa";
    s.twitterShareURL = "http://share.example/tw";
    s.promoCode = "STUNT100";
    return s;
}

}  // namespace testing_support
