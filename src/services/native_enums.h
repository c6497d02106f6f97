#pragma once
// The native dialog and share-target enumerations shared by the hub and the native bridge,
// and where an interstitial request comes from.
#include <cstdint>

// Which native alert dialog is open; decides how its answer is handled.
enum class NativeDialogType : std::int32_t {
    EXITPAGE = 0,
    PROMOPAGE = 1,
    SHAREPOPUP = 2,
    RATEPOPUP = 3,
    UPDATEPOPUP = 4,
    NONE = 5,
};

// Where a share goes: one social app, or the system share sheet (COMMON).
enum class NativeShare : std::int32_t {
    FACEBOOK = 0,
    TWITTER = 1,
    WHATSAPP = 2,
    INSTAGRAM = 3,
    COMMON = 4,
};

// Where an interstitial request comes from.
enum class RequestPage : std::int32_t {
    Menu_Page = 0,
    Game_Page = 1,
};
