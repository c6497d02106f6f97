#pragma once
// Facts about the running application and device, and the few things the game may ask of it.
#include <string>
#include <vector>

namespace engine {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct DeviceInfo {
    std::string identifier = "com.stuntline.game";  // the application's package id
    std::string version = "1.0";
    std::string productName = "Stuntline";
    std::string systemLanguage = "English";  // the device language's English name
    std::string deviceModel = "Headless Device";
    std::string osArch = "aarch64";  // what the property "os.arch" answers
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::vector<std::string> installedPackages;
};

class Application {
public:
    static const std::string& identifier();
    static const std::string& version();
    static const std::string& productName();
    static const std::string& systemLanguage();
    static const std::string& deviceModel();
    static NetworkReachability internetReachability();
    // The folder where the game keeps its files (no trailing separator).
    static const std::string& persistentDataPath();
    // Opens an address in the device's browser or store; headless it is recorded and logged.
    static void OpenURL(const std::string& url);
    static const std::vector<std::string>& OpenedURLs();
    // Asks the application to end after the current frame.
    static void Quit();
    [[nodiscard]] static bool QuitRequested();

    static DeviceInfo& Device();  // settable by the runtime, the sandbox profile and tests
    static void SetPersistentDataPath(std::string path);
    static void ResetRecords();  // forgets opened addresses and a quit request
};

}  // namespace engine
