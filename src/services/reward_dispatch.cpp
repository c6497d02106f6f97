#include "services/reward_dispatch.h"

std::string RewardTypeName(RewardType_Quorin type) {
    switch (type) {
        case RewardType_Quorin::None: return "None";
        case RewardType_Quorin::Coins: return "Coins";
        case RewardType_Quorin::Unlock: return "Unlock";
        case RewardType_Quorin::WatchToResume: return "WatchToResume";
        case RewardType_Quorin::DoubleReward: return "DoubleReward";
    }
    return std::to_string(static_cast<std::int32_t>(type));
}
