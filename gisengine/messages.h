// The library's own messages to the user: language, on/off switch and the
// hook through which the program shows them.
#pragma once

#include <string_view>

#include "zuvedoza.h"

namespace gis {

enum class Msg {
  FileNotFound,      // the file does not exist or cannot be read
  FileCorrupt,       // the file is damaged or not of the expected kind
  RscMissing,        // the map's classifier is missing or unreadable
  FileExists,        // a new map would overwrite an existing file
  BadParameters,     // a creation record that cannot make a map
  WriteFailed,       // a change could not be stored (none of the reasons below)
  DiskFull,          // a change could not be stored: no room on the device
  NoPermission,      // a change could not be stored: not allowed to write
  ReadOnlyFs,        // a change could not be stored: read-only file system
  IoError,           // a change could not be stored: the device failed
  FileGone,          // the map file was deleted or renamed while open
  UnknownKind,       // an object whose kind the map's classifier lacks
  ReadOnly,          // the map was opened without write access
  AlreadyOpen,       // the map file is held by an open document
  OutOfMemory,       // an allocation failed
  Internal,          // any other failure inside the library
};

// Queues message `id` followed by `detail` (a file name, in UTF-8) for the
// installed hook, when messages are enabled. The hook is called when the
// outermost entry point of this thread returns (see MessageScope), never
// while the library's lock is held.
void Report(Msg id, std::string_view detail);

// Marks one entry point on this thread; when the outermost one ends, after
// the lock is released, it hands the messages queued meanwhile to the hook.
class MessageScope {
 public:
  MessageScope();
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;
};

int SetLanguage(int language);
int Language();
int EnableMessages(int enable);
void SetHandler(MAPMESSAGEHANDLER handler, void* user);

}  // namespace gis
