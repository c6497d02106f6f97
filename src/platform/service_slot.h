#pragma once
// The install slot of one kind of outside service. Each service interface in platform/ derives
// from ServiceSlot<Itself>: the program or a test installs an implementation, and with none
// installed Installed() gives null and the game uses no such service.
//
// Installing is for the program and tests (the sandbox provides stand-ins); main thread only.
#include <memory>
#include <utility>

namespace engine {

template <class Service>
class ServiceSlot {
public:
    // Null uninstalls.
    static void Install(std::shared_ptr<Service> service) { Slot() = std::move(service); }
    [[nodiscard]] static Service* Installed() { return Slot().get(); }

private:
    static std::shared_ptr<Service>& Slot() {
        static std::shared_ptr<Service> installed;
        return installed;
    }
};

}  // namespace engine
