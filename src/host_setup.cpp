#include "src/host_setup.h"

#include <memory>

#include "platform/facilities/fs_facility.h"
#include "platform/facilities/process_facility.h"
#include "platform/facilities/shell_facility.h"
#include "platform/facilities/sql_facility.h"
#include "platform/facilities/updater_facility.h"
#include "src/dispatcher.h"
#include "src/updates/pending_update.h"

namespace tarvo::host {

void set_up_builder(platform::AppBuilder& builder) {
  builder.facility<platform::SqlFacility>()
      .facility<platform::ShellFacility>()
      .facility<platform::FsFacility>()
      .facility<platform::ProcessFacility>()
      .facility<platform::UpdaterFacility>();
  builder.manage(std::make_shared<updates::PendingUpdate>());
  builder.dispatcher(dispatch_command);
}

}  // namespace tarvo::host
