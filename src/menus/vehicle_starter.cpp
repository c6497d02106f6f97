#include "menus/vehicle_starter.h"

#include "progress/game_manager.h"

RVehicleStarter::RVehicleStarter() {
    // The model table follows the economy's name table ("C1" to "C33", "C35"), then "C36",
    // which has a model but no price.
    int index = 0;
    for (std::string_view name : GameManager::DefinedNames)
        if (!name.empty()) vehvalues.emplace(std::string(name), index++);
    vehvalues.emplace("C36", index);
}

void RVehicleStarter::Start() {
    obj = this;
    SetTrue();
}

void RVehicleStarter::SetTrue() {
    if (character) character->SetActive(true);
}

const engine::Prefab* RVehicleStarter::PrefabFor(const std::string& vehicleName) const {
    auto it = vehvalues.find(vehicleName);
    if (it == vehvalues.end()) return nullptr;
    const auto index = static_cast<std::size_t>(it->second);
    return index < vehicleprefabs.size() ? &vehicleprefabs[index] : nullptr;
}
