#pragma once

// Every portable facility of the host, one factory each. The window facility is the window
// system's own and comes with its backend.

#include <memory>
#include <string>

#include "platform/event_listeners.h"
#include "platform/facility.h"
#include "platform/voice/voice_backend.h"

namespace tarvo::platform {

// "app": facts about the application; the web engine version the program was built against,
// or the one the running program reports.
[[nodiscard]] std::unique_ptr<TableFacility> make_app_facility();
[[nodiscard]] std::unique_ptr<TableFacility> make_app_facility(std::string toolkit_version);
// "path": POSIX path arithmetic and the base folders of the desktop.
[[nodiscard]] std::unique_ptr<TableFacility> make_path_facility();
// "fs": file access, only paths a scope allows.
[[nodiscard]] std::unique_ptr<TableFacility> make_fs_facility();
// "process": ending or restarting the program.
[[nodiscard]] std::unique_ptr<TableFacility> make_process_facility();
// "shell": running programs and opening things, only what a scope names.
[[nodiscard]] std::unique_ptr<TableFacility> make_shell_facility();
// "sql": SQLite databases the page opens by "sqlite:" + absolute path. Each open connection
// has a worker thread of its own, so calls on one database run and answer in the order they
// came; the exit clean-up finishes the queued work of every connection, then closes them all.
[[nodiscard]] std::unique_ptr<TableFacility> make_sql_facility();
// "updater": self-update commands the page does not use.
[[nodiscard]] std::unique_ptr<TableFacility> make_updater_facility();
// "voice": the page's voice room, its media carried by the host. The backend is made at the
// first call that needs it. Main thread only; events "voice-connection", "voice-participants"
// and "voice-microphone" report every change (the participant changes of one burst as one event).
[[nodiscard]] std::unique_ptr<TableFacility> make_voice_facility(std::function<voice::VoiceBackend()> make_backend);
// The payload of the "voice-participants" event.
[[nodiscard]] OrderedJson voice_participants_payload(const std::vector<voice::RoomParticipant>& participants);
// "event": the page's listen, unlisten, emit and emit_to. Main thread only.
[[nodiscard]] std::unique_ptr<TableFacility> make_event_facility(std::shared_ptr<EventListeners> listeners,
                                                                 PageScriptRunner run);

}  // namespace tarvo::platform
