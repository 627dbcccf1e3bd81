/* The one function of libsodium's core.c that the Windows subset needs: core.c itself would
   bring in every algorithm's start-up. A misused call ends the program, as libsodium's does
   when no handler is set. */
#include <stdlib.h>

void sodium_misuse(void) { abort(); }
