#include "services/server_data_handler.h"

void ServerDataHandler::Awake() { Instance = this; }
