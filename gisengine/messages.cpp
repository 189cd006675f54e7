#include "messages.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
    case Msg::DiskFull: return {"Нет места на диске: файл карты не записан", "No space left on the device: the map file was not written"};
    case Msg::NoPermission: return {"Нет прав на запись в файл карты", "No permission to write the map file"};
    case Msg::ReadOnlyFs: return {"Файловая система только для чтения: файл карты не записан", "Read-only file system: the map file was not written"};
    case Msg::IoError: return {"Ошибка ввода-вывода при записи файла карты", "Input/output error writing the map file"};
    case Msg::FileGone: return {"Файл карты удалён или переименован, пока карта открыта", "The map file was deleted or renamed while the map was open"};
    case Msg::UnknownKind: return {"Такого вида объекта нет в классификаторе карты", "The map's classifier has no such object kind"};
    case Msg::ReadOnly: return {"Карта открыта только для чтения", "Map is open read-only"};
    case Msg::AlreadyOpen: return {"Карта уже открыта", "Map is already open"};
    case Msg::OutOfMemory: return {"Недостаточно памяти", "Out of memory"};
    case Msg::Internal: return {"Внутренняя ошибка библиотеки", "Internal error of the library"};
  }
  return {"", ""};
}

// A message waiting for its entry point to return, with the hook that was
// installed when it was raised.
struct Pending {
  MAPMESSAGEHANDLER handler;
  void* user;
  std::string utf8;
};

// Per thread: how deep in entry points it is, and what they raised.
thread_local int depth = 0;
thread_local std::vector<Pending> pending;

}  // namespace

void Report(Msg id, std::string_view detail) {
  if (!enabled) return;
  const Text t = TextOf(id);
  std::string utf8 = language == 1 ? t.english : t.russian;
  if (!detail.empty()) {
    utf8 += ": ";
    utf8 += detail;
  }
  pending.push_back({handler, handlerUser, std::move(utf8)});
}

MessageScope::MessageScope() { ++depth; }

MessageScope::~MessageScope() {
  if (--depth > 0) return;
  // A hook may call the library again; what those calls raise they deliver
  // themselves.
  std::vector<Pending> batch;
  batch.swap(pending);
  for (const Pending& m : batch) {
    try {
      if (m.handler) {
        m.handler(cp1251::FromUtf8Lossy(m.utf8).c_str(), m.user);
      } else {
        std::fprintf(stderr, "zuvedoza: %s\n", m.utf8.c_str());
      }
    } catch (...) {
      // a hook's own failure is not the caller's
    }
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
