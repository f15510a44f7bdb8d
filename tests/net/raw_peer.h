// A peer written for the tests: a plain blocking TCP socket on 127.0.0.1
// that sends exact bytes and reads lines, every wait bounded by a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nettest {

inline sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket listening on an ephemeral port of 127.0.0.1; the port goes to
// `port`.
inline int listeningSocket(int backlog, uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, backlog);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

// A port on which nobody listens right now (the kernel's pick, released).
inline uint16_t unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A listener that never accepts, its queue filled by connections that are
// never taken, so that a further connect to it stays pending.
struct stuckListener {
  stuckListener() {
    listener = listeningSocket(0, port);
    for (int& filler : fillers) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in target = loopback(port);
      ::connect(filler, reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    // Give the handshakes that can finish the time to do so.
    ::usleep(100 * 1000);
  }
  ~stuckListener() {
    for (int filler : fillers) ::close(filler);
    ::close(listener);
  }
  stuckListener(const stuckListener&) = delete;
  stuckListener& operator=(const stuckListener&) = delete;

  int listener = -1;
  int fillers[8];
  uint16_t port = 0;
};

class rawPeer {
 public:
  rawPeer() = default;
  rawPeer(const rawPeer&) = delete;
  rawPeer& operator=(const rawPeer&) = delete;
  ~rawPeer() {
    close();
    if (listener_ >= 0) ::close(listener_);
  }

  bool connectTo(uint16_t port) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close();
      return false;
    }
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
  }

  // Listens on an ephemeral port of 127.0.0.1 and returns it.
  uint16_t listen() {
    listener_ = listeningSocket(4, port_);
    return port_;
  }
  uint16_t port() const { return port_; }

  bool acceptOne(int timeoutMs = 5000) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    close();
    fd_ = ::accept(listener_, nullptr, nullptr);
    return fd_ >= 0;
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(std::size_t(sent));
    }
    return true;
  }

  // The next line without its line feed, or nothing when none came in time
  // or the connection ended.
  std::optional<std::string> readLine(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // True when the other side closes the connection before the deadline;
  // bytes that arrive first are kept for readLine.
  bool closedByOtherSide(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fill(deadline)) {
    }
    return ended_;
  }

  // Nothing more arrives within the time (for "no line is sent" checks).
  bool quietFor(int ms) {
    const std::size_t before = pending_.size();
    fill(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    return pending_.size() == before && !ended_;
  }

  const std::string& unread() const { return pending_; }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    ended_ = false;
  }

  // Ends the connection with a reset instead of an orderly close.
  void abort() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close();
  }

 private:
  // Reads what arrives until the deadline; false at the deadline or the end.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 || ended_) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) != 1) return false;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    pending_.append(buffer, std::size_t(got));
    return true;
  }

  int fd_ = -1;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::string pending_;
  bool ended_ = false;
};

}  // namespace nettest
