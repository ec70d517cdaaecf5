// The real editor in the application: every editor window's root view is a
// TimelineView with the system's services (its player on the real builder and
// preview, the shell's dialogs, the system timers and folder moves, the
// process-wide notification centre) and the slots the editor's areas fill.
//
// install() puts it into an application environment as the timeline factory.
// Main thread.
#pragma once

#include "App/NorvellaApp.h"
#include "Editor/EditorSlots.h"

namespace EditorSceneContent {

// Replaces `env.content.timeline`; `env.dialogs` and `env.timers` must be set.
// `editorSlots` are the pieces the window lays out (stand-ins where not built).
void install(NorvellaApp::Environment& env, EditorSlots editorSlots = EditorSlots::standIns());

// The application's own pieces: every slot an area has built, stand-ins for
// the rest.
EditorSlots standardSlots(NorvellaApp::Environment& env);

} // namespace EditorSceneContent
