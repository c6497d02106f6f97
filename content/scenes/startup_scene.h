#pragma once
// The start-up scene "PluginManager" (build index 0), with the long-lived service object, and
// the base scene "BaseScene" (build index 1) that shows the opening advert.
#include <string>

#include "services/server_data.h"
#include "services/settings.h"

namespace content {

// The packaged settings file.
std::string PackagedSettingsPath();
// The settings the scenes are built with: the installed ones, or else the packaged file
// (installed on first use). A packaged file that cannot be read is reported and gives an
// empty set, so every setting then reads as missing.
const Settings& GameSettings();

// The publisher's values of the reference configuration documents, from the settings.
ReferenceDocumentSettings ReferenceDocuments(const Settings& settings);

void BuildStartupScene();
void BuildBaseScene();

}  // namespace content
