/*
 * Fills the application builder with the facilities, the shared state and the command dispatcher;
 * command handlers fetch that state by its type, so the types managed here must match the ones
 * they ask for.
 */
#include "src/host_setup.h"

#include <memory>
#include <utility>

#include "platform/facilities/facilities.h"
#include "src/dispatcher.h"
#include "src/pictures/copy_command.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {

void set_up_builder(platform::AppBuilder& builder, std::function<platform::voice::VoiceBackend()> make_voice_backend,
                    pictures::DecoderSettings decoder) {
  builder.facility(platform::make_sql_facility())
      .facility(platform::make_shell_facility())
      .facility(platform::make_fs_facility())
      .facility(platform::make_process_facility())
      .facility(platform::make_updater_facility())
      .facility(platform::make_voice_facility(std::move(make_voice_backend)));
  // Registered while still empty, because the update commands answer a failure when this state is
  // absent.
  builder.manage(std::make_shared<updates::PendingUpdate>());
  builder.manage(std::make_shared<pictures::PictureCopies>(std::move(decoder)));
  builder.dispatcher(dispatch_command);
}

}  // namespace tarvo::host
