// Start-up, version, language, messages, screen resolution, group access.
#include "engine.h"

using namespace gis;

namespace {
// Returned unchanged by mapGetMapApiVersion; nothing else in this file reads it.
constexpr int kApiVersion = 1700;
}

extern "C" {

int mapZuvEdozasStart(void) {
  return Guard(0, [] { return 1; });
}

int mapGetMapApiVersion(void) { return kApiVersion; }

int mapSetMapAccessLanguage(int language) {
  return Guard(0, [&] { return SetLanguage(language); });
}

int mapGetMapAccessLanguage(void) {
  return Guard(0, [] { return Language(); });
}

int mapMessageEnable(int enable) {
  return Guard(0, [&] { return EnableMessages(enable); });
}

void mapSetMessageHandler(MAPMESSAGEHANDLER handler, void* user) {
  Guard(0, [&] {
    SetHandler(handler, user);
    return 0;
  });
}

int mapSetScreenResolution(int dpi) {
  return Guard(0, [&] {
    Engine& e = Engine::Get();
    // A dpi outside 24..1200 is ignored rather than refused, and the call still answers with the
    // current setting: asking for 2000 while 96 is set leaves 96 and returns 96.
    if (dpi >= 24 && dpi <= 1200) e.dpi = dpi;
    return e.dpi;
  });
}

int GetGroupObjectsAccess(void) {
  return Guard(0, [] { return Engine::Get().groupAccess; });
}

int SetGroupObjectsAccess(int enable) {
  return Guard(0, [&] {
    Engine& e = Engine::Get();
    // Any nonzero input is stored as 1, and the earlier value is returned, so a caller can restore
    // the setting by passing that value back.
    const int old = e.groupAccess;
    e.groupAccess = enable != 0 ? 1 : 0;
    return old;
  });
}

}  // extern "C"
