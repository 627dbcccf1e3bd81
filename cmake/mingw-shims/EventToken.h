// WebView2.h includes "EventToken.h" as the Windows SDK spells it; mingw-w64 ships the same
// header as eventtoken.h, and its file names are case-sensitive on the build machine.
#pragma once
#include <eventtoken.h>
