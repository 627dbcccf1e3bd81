// Prints the secret of one Credential Manager entry, so that a test can read back from another
// process what it wrote. Test helper only: never part of the program.
#include <cstdio>
#include <string>

#include "platform/credential_manager_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  tindlemarsh::platform::CredentialManagerStore store;
  const auto secret = store.read(argv[1], argv[2]);
  if (!secret) return 3;
  if (!*secret) return 4;
  std::fwrite((*secret)->data(), 1, (*secret)->size(), stdout);
  return 0;
}
