#pragma once

#include "shell/command_channel.h"

namespace tindlemarsh::commands {

// Commands answer in the form the shell's channel carries.
using shell::CommandReply;
using shell::CommandThread;

}  // namespace tindlemarsh::commands
