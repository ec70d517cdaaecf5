// The cloud subsystem's views in the shell's scenes: the account sheet, the
// "My Videos" window's content and the bug-report sheet, all working on the
// account they are given and on one shared network manager.
#pragma once

#include "App/NorvellaApp.h"

class QNetworkAccessManager;

namespace CloudSceneContent {
// Fills the account, "My Videos" and bug-report slots of `env.content`.
// `network` must outlive every view made.
void install(NorvellaApp::Environment& env, QNetworkAccessManager& network);
} // namespace CloudSceneContent
