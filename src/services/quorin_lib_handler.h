#pragma once
// The game's one doorway to the maker's native support library: toasts, the loading
// indicator, alert and promo-code dialogs, the exit web page, share sheets aimed at one app,
// local notifications and the launcher-icon trick. The native side answers with messages to
// the object named "PluginManager" (which carries this component), handled here.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_library.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "services/native_enums.h"

class QuorinLibHandler_Quorin : public engine::Component {
public:
    inline static engine::Ref<QuorinLibHandler_Quorin> Instance;

    static constexpr const char* kNativeClass = "com.quorin.nativefunctionalities.MainActivity";
    static constexpr const char* kReceiverObject = "PluginManager";

    // Made when the bridge starts; null until then, or when the device has no such library.
    std::shared_ptr<engine::NativeObject> nativeFunctionalities;
    bool isWebViewShown = false;
    NativeDialogType nativeDialogType = NativeDialogType::NONE;

    [[nodiscard]] bool IsGameAlreadyInstalled(const std::string& packageName);
    void ShowToast(const std::string& msg);
    void ShowLoading();
    void DismissLoading();
    void NativeSharing(NativeShare nativeShare);
    void LoadWebView();
    void ShowWebView();
    void HideWebView();
    void ShowAlertDialog(const std::string& msg, const std::string& YesNameButton, const std::string& NoNameButton,
                         NativeDialogType type);
    void ShowAlertPromoCode(NativeDialogType type);
    void ShowAlertPromoCode(const std::string& msg, const std::string& YesNameButton, const std::string& NoNameButton,
                            NativeDialogType type);
    void HideIcon(std::int32_t HideDelayTime, std::int32_t UnHideDelaytime);
    void UnHideIcon();
    void SetLocalNotification(std::int32_t id, std::int64_t timeInMilliSeconds, const std::string& message);
    void CancelNotification(std::int32_t id);
    // The processor family: the first three characters of "os.arch", upper-cased.
    [[nodiscard]] std::string GetArchitecture() const;

    // Answers of the native side.
    void AlertCallback(const std::string& answer);
    void PromoCallback(const std::string& code);
    void WebViewCallback(const std::string& action);
    void OnShareAppNotFound(const std::string& packageName);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

private:
    void Native(const std::string& method, const engine::NativeArgs& args = {});
    void SaveLocalGameData();
};
