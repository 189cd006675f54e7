// What sending to the office database can run into, and how a sender
// reports where it stands.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace dbsync {

// Why sending is not going on.
enum class Reason {
  None,
  BadConnInfo,     // the connection string is not one: nothing to retry until it is mended
  Unreachable,     // no server answers (no network, server down, connection lost)
  Authentication,  // the server refused the user or the password
  NeedsPassword,   // the server asks for a password and none is known
  Refused,         // the server answered but refused (no such database, no rights ...)
  NoPostgis,       // the database has no PostGIS and it cannot be added
  Map,             // the map file cannot be read or its queue cannot be written
};

// A failure of sending, with the server's or the file's own words.
class SyncError : public std::runtime_error {
 public:
  SyncError(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
  Reason Why() const { return reason_; }

 private:
  Reason reason_;
};

// Where a sender stands, as it reports after every step.
struct Status {
  enum class State { Starting, Sending, UpToDate, Waiting, Stopped };
  State state = State::Starting;
  Reason reason = Reason::None;  // why it waits or stopped
  std::string detail;            // the server's or the file's words
  long long sent = 0;            // objects sent since the sender started
  long long queued = -1;         // objects in the map's queue, -1 unknown
  int retryInSeconds = 0;        // while waiting
  // Other vessels that send copies of this map (their work is kept apart).
  std::vector<std::string> otherVessels;
};

// A short English name of a reason, for logs and the command line.
const char* ReasonText(Reason reason);

}  // namespace dbsync
