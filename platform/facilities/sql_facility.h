#pragma once

#include <memory>
#include <string_view>

#include "platform/facility.h"

namespace tarvo::platform {

// SQLite databases the page opens by "sqlite:" + absolute path. Each open connection has a
// worker thread of its own, so calls on one database run and answer in the order they came.
class SqlFacility final : public Facility {
 public:
  SqlFacility();
  ~SqlFacility() override;
  SqlFacility(const SqlFacility&) = delete;
  SqlFacility& operator=(const SqlFacility&) = delete;

  [[nodiscard]] std::string_view word() const override { return "sql"; }
  bool handle(std::string_view command, CommandCall& call, AppHandle& app) override;
  // Finishes the queued work of every connection, then closes them all.
  void shutdown() override;

 private:
  struct Registry;
  std::unique_ptr<Registry> registry_;
};

}  // namespace tarvo::platform
