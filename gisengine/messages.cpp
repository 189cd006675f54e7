#include "messages.h"

#include <cstdio>
#include <string>

#include "cp1251.h"

namespace gis {
namespace {

// State the contract itself asks for: the access language, the switch and
// the hook. Reached only under the boundary's lock.
int language = 2;
bool enabled = true;
MAPMESSAGEHANDLER handler = nullptr;
void* handlerUser = nullptr;

struct Text {
  const char* russian;
  const char* english;
};

Text TextOf(Msg id) {
  switch (id) {
    case Msg::FileNotFound: return {"Файл не найден или недоступен", "File not found or not readable"};
    case Msg::FileCorrupt: return {"Файл повреждён или имеет неизвестный формат", "File is damaged or of an unknown format"};
    case Msg::RscMissing: return {"Классификатор карты не найден или повреждён", "Classifier of the map is missing or damaged"};
    case Msg::FileExists: return {"Файл уже существует", "File already exists"};
    case Msg::BadParameters: return {"Неверные параметры создания карты", "Invalid map creation parameters"};
    case Msg::WriteFailed: return {"Ошибка записи в файл карты", "Error writing the map file"};
    case Msg::ReadOnly: return {"Карта открыта только для чтения", "Map is open read-only"};
  }
  return {"", ""};
}

}  // namespace

void Report(Msg id, std::string_view detail) {
  if (!enabled) return;
  const Text t = TextOf(id);
  std::string utf8 = language == 1 ? t.english : t.russian;
  if (!detail.empty()) {
    utf8 += ": ";
    utf8 += detail;
  }
  const std::string text = cp1251::FromUtf8Lossy(utf8);
  if (handler) {
    handler(text.c_str(), handlerUser);
  } else {
    std::fprintf(stderr, "zuvedoza: %s\n", utf8.c_str());
  }
}

int SetLanguage(int value) {
  const int old = language;
  language = value == 1 ? 1 : 2;
  return old;
}

int Language() { return language; }

int EnableMessages(int enable) {
  const int old = enabled ? 1 : 0;
  enabled = enable != 0;
  return old;
}

void SetHandler(MAPMESSAGEHANDLER h, void* user) {
  handler = h;
  handlerUser = user;
}

}  // namespace gis
