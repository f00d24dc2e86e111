#include "src/host_setup.h"

#include <memory>

#include "platform/facilities/facilities.h"
#include "src/dispatcher.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {

void set_up_builder(platform::AppBuilder& builder, platform::media::MediaSettings media) {
  builder.facility(platform::make_sql_facility())
      .facility(platform::make_shell_facility())
      .facility(platform::make_fs_facility())
      .facility(platform::make_process_facility())
      .facility(platform::make_updater_facility())
      .facility(platform::make_voice_facility([media] { return platform::media::gst_voice_backend(media); }));
  builder.manage(std::make_shared<updates::PendingUpdate>());
  builder.dispatcher(dispatch_command);
}

}  // namespace tarvo::host
