#include "services/server_data_handler.h"

#include <memory>

#include "platform/log.h"
#include "platform/resources.h"
#include "platform/web.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"

namespace {

// One document: the reply of its address when that is a document, else the packaged copy
// `<fileName>.txt`, else nothing. `what` names the document in the log.
template <class Record>
std::optional<Record> ReadDocument(const engine::WebRequest& reply, const std::string& fileName, const std::string& what) {
    if (reply.isNetworkError() || reply.isHttpError()) {
        engine::Debug::LogWarning("The " + what + " document could not be loaded from " + reply.url() + " (" + reply.error() +
                                  "); using the packaged copy");
    } else if (std::optional<Record> record = Record::FromJson(reply.text())) {
        return record;
    } else {
        // A reply that is not a document (an error page served as a success, a cut-off
        // transfer) is as good as no reply: the packaged copy is known to be sound.
        engine::Debug::LogError("The " + what + " document from " + reply.url() +
                                " is not a configuration document; using the packaged copy");
    }
    std::optional<std::string> text = engine::Resources::LoadText(fileName + ".txt");
    if (!text) {
        engine::Debug::LogError("The packaged copy " + fileName + ".txt of the " + what +
                                " document cannot be read; this run has no " + what + " configuration");
        return std::nullopt;
    }
    std::optional<Record> record = Record::FromJson(*text);
    if (!record)
        engine::Debug::LogError("The packaged copy " + fileName + ".txt of the " + what +
                                " document is not a configuration document; this run has no " + what + " configuration");
    return record;
}

float RequestTimeOut() { return PluginManager::Instance ? PluginManager::Instance->requestTimeOut : 0.0f; }

std::shared_ptr<engine::WebRequest> DocumentRequest(const std::string& url) {
    auto request = engine::WebRequest::Get(url, RequestTimeOut());
    if (PluginManager::Instance) request->maxBytes = PluginManager::Instance->documentMaxBytes;
    return request;
}

}  // namespace

void ServerDataHandler::Awake() { Instance = this; }

engine::Coroutine ServerDataHandler::LoadServerData() {
    const std::string commonURL = PluginManager::Instance ? PluginManager::Instance->CommonDataURL : std::string();
    const std::string baseURL = PluginManager::Instance ? PluginManager::Instance->BaseDataURL : std::string();

    auto common = DocumentRequest(commonURL);
    co_await common->Send();
    CommonData = ReadDocument<::CommonData>(*common, CommomDataFileName, "common");

    auto base = DocumentRequest(baseURL);
    co_await base->Send();
    BaseData = ReadDocument<::BaseData>(*base, BaseDataFileName, "base");
    co_await engine::NextFrame{};

    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->LoadWebView();
    if (PluginManager::Instance && BaseData) PluginManager::Instance->lastShown = BaseData->AdsDelay.AdToAdDelay;
    isInitilized = true;
    if (PluginManager::Instance) PluginManager::Instance->OnServerDataLoaded();
}
