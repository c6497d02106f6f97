// Saving and loading the local game data record (goal: under 1 ms each).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/serializer.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "temp_store.h"

namespace {

// A record as a player with purchases and a cross-promotion list has it.
GameData PlayerRecord() {
    GameData d;
    d.NoadsPurchased = true;
    d.IsSubscription50Purchased = true;
    d.GoldSubScriptionExpiryDate = "{\"value\":133500000000000000}";
    d.DiamondSubScriptionExpiryDate = "";
    d.PlatinumSubScriptionExpiryDate = "";
    d.lastBenfitGivenDate = "{\"value\":133499000000000000}";
    d.SubscriptionType = 7;
    d.miniMoregames = std::vector<std::string>{};
    for (int i = 0; i < 12; ++i) d.miniMoregames->push_back("com.maker.game" + std::to_string(i));
    d.miniMoregamesVersion = 4;
    return d;
}

struct Folder {
    std::string path;
    Folder() {
        path = testing_support::MakeTempDir("stuntline-bench");
        engine::Application::SetPersistentDataPath(path);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void BM_GameDataEncode(benchmark::State& state) {
    const GameData d = PlayerRecord();
    for (auto _ : state) benchmark::DoNotOptimize(engine::BinaryFormatter::Serialize(d.ToSerialObject()));
}
BENCHMARK(BM_GameDataEncode);

void BM_GameDataDecode(benchmark::State& state) {
    const engine::Bytes bytes = engine::BinaryFormatter::Serialize(PlayerRecord().ToSerialObject());
    for (auto _ : state) {
        auto object = engine::BinaryFormatter::Deserialize(bytes);
        benchmark::DoNotOptimize(GameData::FromSerialObject(*object));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_GameDataDecode);

// The save as the handler makes it: encode, then replace the file (write, fsync, rename). The
// record changes every time, so that every save reaches the disk.
void BM_GameDataSave(benchmark::State& state) {
    Folder folder;
    auto handler = std::make_shared<GameDataHandler>();
    handler->GameData = PlayerRecord();
    const std::string path = GameConstants_Quorin::LocalGameDataPath();
    for (auto _ : state) {
        ++handler->GameData->miniMoregamesVersion;
        benchmark::DoNotOptimize(handler->SetLocalData(path, handler->GameData));
    }
}
BENCHMARK(BM_GameDataSave)->Unit(benchmark::kMicrosecond);

// Saving the record the file already holds (a session saves an unchanged record several times):
// the file is compared, not written again.
void BM_GameDataSaveUnchanged(benchmark::State& state) {
    Folder folder;
    auto handler = std::make_shared<GameDataHandler>();
    handler->GameData = PlayerRecord();
    const std::string path = GameConstants_Quorin::LocalGameDataPath();
    handler->SetLocalData(path, handler->GameData);
    for (auto _ : state) benchmark::DoNotOptimize(handler->SetLocalData(path, handler->GameData));
}
BENCHMARK(BM_GameDataSaveUnchanged)->Unit(benchmark::kMicrosecond);

// Reading the file into the record's JSON text, as the load and the cloud sync do.
void BM_GameDataRead(benchmark::State& state) {
    Folder folder;
    auto handler = std::make_shared<GameDataHandler>();
    handler->GameData = PlayerRecord();
    const std::string path = GameConstants_Quorin::LocalGameDataPath();
    handler->SetLocalData(path, handler->GameData);
    for (auto _ : state) benchmark::DoNotOptimize(handler->getLocalGameData(path));
}
BENCHMARK(BM_GameDataRead)->Unit(benchmark::kMicrosecond);

// The whole load: read, parse the JSON text into the record, and write the file back (an
// unchanged record: compared, not written).
void BM_GameDataLoad(benchmark::State& state) {
    Folder folder;
    auto handler = std::make_shared<GameDataHandler>();
    handler->GameData = PlayerRecord();
    handler->SetLocalData(GameConstants_Quorin::LocalGameDataPath(), handler->GameData);
    for (auto _ : state) handler->NoInternetLoadGameData();
}
BENCHMARK(BM_GameDataLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
