/*
 * Runs a loopback TCP proxy on its own thread that forwards each accepted connection to the test
 * server's Unix socket and counts the bytes each client has sent; once that count reaches
 * stallAfter_, the proxy stops reading the directions the stall mode covers but keeps both sockets
 * open. The constructor binds a port the kernel picks and then starts Run. The destructor writes
 * one byte into the wake pipe, which makes Run leave its loop and close every open link before the
 * join returns. Only Run touches the list of links; stalled_ is the one value other threads read,
 * through the atomic.
 */
#include "stallproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pgserver.h"

namespace pgtest {
namespace {

// Loops because send may accept only part of the buffer; an error or a zero return gives false,
// and Run then closes the link.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);  // a closed end is no signal
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Returns -1 when the socket or the connect fails, closing any socket it made; a path longer than
// sun_path is cut off, and the zeroed address keeps the last byte as a terminator.
int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// One proxied connection. Links are never erased, only marked closed, so the indexes kept in Run's
// whose list stay valid for the whole pass.
struct Link {
  int client = -1, server = -1;
  std::size_t fromClient = 0;
  bool stalled = false, closed = false;
  // An open link that has not stalled forwards both ways. Once stalled, it forwards only client
  // bytes and only under Stall::Replies; with Stall::Both nothing moves.
  bool Forwards(bool fromClient, StallingProxy::Stall stall) const {
    return !closed && (!stalled || (fromClient && stall == StallingProxy::Stall::Replies));
  }
};

}  // namespace

StallingProxy::StallingProxy(const PgServer& server, std::size_t stallAfter, Stall stall)
    : target_(server.SocketFolder() + "/.s.PGSQL.5432"), stallAfter_(stallAfter), stall_(stall) {
  // The zeroed sin_port asks the kernel for a free port, which getsockname then reads back into a
  // for port_.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
      ::pipe(wake_) != 0)
    throw std::runtime_error("the proxy cannot listen");
  port_ = ntohs(a.sin_port);
  // The thread is started last, so Run finds every member already set.
  thread_ = std::thread([this] { Run(); });
}

StallingProxy::~StallingProxy() {
  // One byte is enough to wake Run's poll; the write's result is not needed.
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string StallingProxy::ConnInfo(const std::string& database, const std::string& user) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database +
         " user=" + (user.empty() ? "postgres" : user);
}

void StallingProxy::Run() {
  std::vector<Link> links;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    // The wake pipe is always slot 0 and the listener slot 1; the list is rebuilt on each pass
    // because links open, stall and close between passes.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<std::pair<std::size_t, bool>> whose;  // link, from the client
    // What a stalled link no longer forwards is left unread, its end open.
    for (std::size_t i = 0; i < links.size(); ++i)
      for (const bool fromClient : {true, false})
        if (links[i].Forwards(fromClient, stall_)) {
          fds.push_back({fromClient ? links[i].client : links[i].server, POLLIN, 0});
          whose.emplace_back(i, fromClient);
        }
    // A failed poll, such as one interrupted by a signal, is simply retried; the timeout of -1
    // waits with no bound.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // A wake event ends the loop before any accept or forwarding in the same pass.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A client is kept only when the server side connects too; otherwise the accepted socket is
      // closed again.
      const int server = client >= 0 ? ConnectUnix(target_) : -1;
      if (server >= 0) links.push_back({client, server});
      else if (client >= 0) ::close(client);
    }
    for (std::size_t f = 2; f < fds.size(); ++f) {
      if (!fds[f].revents) continue;
      Link& link = links[whose[f - 2].first];
      const bool fromClient = whose[f - 2].second;
      // Checked again because an earlier descriptor in this same pass may have closed or stalled
      // this link.
      if (!link.Forwards(fromClient, stall_)) continue;
      std::size_t want = buffer.size();
      // Caps the read so the count lands exactly on stallAfter_. With stallAfter_ 100 and 60 bytes
      // already forwarded, a 90-byte message passes only 40 bytes; the other 50 stay unread in the
      // kernel.
      if (fromClient && stallAfter_ > 0 && !link.stalled) want = std::min(want, stallAfter_ - link.fromClient);
      const ssize_t n = ::read(fromClient ? link.client : link.server, buffer.data(), want);
      // End of file or an error on the read side, or a failed write to the other side, closes both
      // ends of the link.
      if (n <= 0 || !WriteAll(fromClient ? link.server : link.client, buffer.data(), static_cast<std::size_t>(n))) {
        ::close(link.client);
        ::close(link.server);
        link.closed = true;
        continue;
      }
      // Only bytes from the client count toward the stall.
      if (!fromClient) continue;
      link.fromClient += static_cast<std::size_t>(n);
      // Stalls exactly once per link and counts it for Stalled().
      if (stallAfter_ > 0 && !link.stalled && link.fromClient >= stallAfter_) {
        link.stalled = true;
        ++stalled_;
      }
    }
  }
  // On stop, closes the links that are still open; links already closed are skipped so their
  // descriptors are not closed twice.
  for (Link& link : links)
    if (!link.closed) {
      ::close(link.client);
      ::close(link.server);
    }
}

}  // namespace pgtest
