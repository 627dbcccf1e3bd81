#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "app/desktop_state.h"
#include "platform/webview/webview_shell.h"

namespace tindlemarsh::app {

// The page's commands are the dispatcher's commands, each on the thread the dispatcher names;
// no other name is callable. Holds the one DesktopState by reference; it must outlive the
// shell's run().
class DesktopChannel final : public platform::CommandChannel {
 public:
  explicit DesktopChannel(DesktopState& state) : state_(state) {}
  DesktopChannel(const DesktopChannel&) = delete;
  DesktopChannel& operator=(const DesktopChannel&) = delete;

  tl::expected<platform::CommandPlace, std::string> place(std::string_view command) const override;
  platform::CommandAnswer run(std::string_view command, const nlohmann::json& arguments) override;

 private:
  DesktopState& state_;
};

}  // namespace tindlemarsh::app
