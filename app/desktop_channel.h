#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "app/desktop_state.h"
#include "platform/webview/webview_shell.h"
#include "update/updater.h"

namespace tindlemarsh::app {

// The page's commands are the dispatcher's commands, each on the thread the dispatcher names,
// plus the updater's operations (on the pool: they wait on the network and the disk) and the
// process restart; no other name is callable, the process's exit included. Holds the state and
// the updater by reference; both must outlive the shell's run().
class DesktopChannel final : public platform::CommandChannel {
 public:
  DesktopChannel(DesktopState& state, update::Updater& updater)
      : state_(state), updater_(updater) {}
  DesktopChannel(const DesktopChannel&) = delete;
  DesktopChannel& operator=(const DesktopChannel&) = delete;

  tl::expected<platform::CommandPlace, std::string> place(std::string_view command) const override;
  platform::CommandAnswer run(std::string_view command, const nlohmann::json& arguments) override;

 private:
  DesktopState& state_;
  update::Updater& updater_;
};

}  // namespace tindlemarsh::app
