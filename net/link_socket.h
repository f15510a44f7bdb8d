// One TCP socket of the link, with what its reads and writes use.
//
// The link holds its current socket through a shared pointer, and so does
// every operation started on it: the socket, its receive buffer and the
// bytes of the write in flight live until the last of them has completed,
// whenever the link drops or replaces the socket. The socket is closed by
// its destruction, at a moment when no thread can be using it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <string>

#include "net/line_format.h"

class linkSocket {
 public:
  explicit linkSocket(boost::asio::io_context& io) : tcp(io), received(lineProtocol::kMaxLineBytes) {
    // Room for many key lines, so that the frames' lines, queued behind a
    // write or swapped in as the next one, never make either buffer grow.
    writing.reserve(kLineRoom);
    waiting.reserve(kLineRoom);
  }
  linkSocket(const linkSocket&) = delete;
  linkSocket& operator=(const linkSocket&) = delete;

  static constexpr std::size_t kLineRoom = 512;

  boost::asio::ip::tcp::socket tcp;

  // Received bytes not yet taken as lines: whole lines and the start of the
  // next one, never more than the longest line the link accepts. Touched
  // only by the read loop, one step at a time on the read strand.
  boost::asio::streambuf received;

  // Guarded by the link's lock. At most one write is in flight: `writing`
  // holds its bytes, untouched until it completes; lines sent meanwhile wait
  // in `waiting`, in order, and go out together as the next write.
  std::string writing;
  std::string waiting;
  bool writeInFlight = false;
};
