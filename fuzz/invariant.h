#pragma once

#include <cstdio>
#include <cstdlib>

namespace tindlemarsh::fuzz {

// A decoder that accepts an input and then breaks one of its own promises is as much a finding as
// a crash: stop, so that libFuzzer keeps the input and reports it.
inline void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "Broken invariant: %s\n", invariant);
  std::abort();
}

}  // namespace tindlemarsh::fuzz
