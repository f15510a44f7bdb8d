// CP2P's line traffic: the read loop that cuts received bytes into lines and
// handles each in order, and sending with one write in flight at a time.
#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "net/line_format.h"
#include "net/link_socket.h"
#include "net/p2p.h"

void CP2P::startRead(const std::shared_ptr<linkSocket>& from) {
  // Completes once the buffer holds a line feed (at once when it already
  // does), or with an error: the peer closed, the socket was dropped, or the
  // buffer is full without a line feed (a line longer than the link takes).
  boost::asio::async_read_until(
      from->tcp, from->received, '\n',
      boost::asio::bind_executor(
          *readStrand_, usingMemory(readMemory_, [this, from](const boost::system::error_code& error,
                                                              std::size_t bytes) { onRead(from, error, bytes); })));
}

void CP2P::onRead(const std::shared_ptr<linkSocket>& from, const boost::system::error_code& error, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    // A socket dropped or replaced meanwhile: no line, no further read, and
    // the current link is left alone.
    if (socket_ != from) return;
    if (error) {
      disconnectLocked();
      return;
    }
  }
  const auto data = from->received.data();
  const std::string_view line(static_cast<const char*>(data.data()), bytes - 1);
  parseLine(from, line);
  from->received.consume(std::min(bytes, from->received.size()));
  startRead(from);
}

void CP2P::parseLine(const std::shared_ptr<linkSocket>& from, std::string_view line) {
  const lineProtocol::receivedLine received = lineProtocol::readLine(line);
  switch (received.kind) {
    case lineProtocol::lineKind::key:
      // Taken by the main thread's next getKey, or emptied by the next reset.
      keys_.push(received.packet);
      break;
    case lineProtocol::lineKind::text: notifyReceive(received.text); break;
    case lineProtocol::lineKind::startSync: {
      // The reset and the queueing of the reply under one hold of the lock:
      // the input update sends its key lines under the lock too, so "ok_sync"
      // goes out before any key line of the new run.
      std::lock_guard<std::mutex> hold(linkLock_);
      if (socket_ != from) break;
      resetKeySyncLocked();
      sendLocked(lineProtocol::kOkSyncLine);
      // Our own requests crossed this one: both sides start now, on the
      // peer's request, and the answers to ours start nothing.
      answersToSkip_ += syncRequests_;
      syncRequests_ = 0;
      break;
    }
    case lineProtocol::lineKind::okSync: {
      std::lock_guard<std::mutex> hold(linkLock_);
      if (socket_ != from) break;
      if (answersToSkip_ > 0) {
        --answersToSkip_;
        break;
      }
      // With several requests out, only the answer to the last starts the
      // run: the peer reset again for each, so key lines of its earlier
      // runs come before that answer and go with this side's reset.
      if (syncRequests_ > 1) {
        --syncRequests_;
        break;
      }
      syncRequests_ = 0;
      resetKeySyncLocked();
      break;
    }
    case lineProtocol::lineKind::none: break;
  }
}

void CP2P::sendLocked(std::string_view lines) {
  // Only a link carries lines: a socket that is still connecting has none.
  if (!socket_ || playerIndex_ == -1) return;
  linkSocket& to = *socket_;
  if (to.writeInFlight) {
    to.waiting.append(lines);
    return;
  }
  to.writing.assign(lines);
  to.writeInFlight = true;
  startWriteLocked(socket_);
}

void CP2P::startWriteLocked(const std::shared_ptr<linkSocket>& to) {
  boost::asio::async_write(
      to->tcp, boost::asio::buffer(to->writing),
      boost::asio::bind_executor(
          *writeStrand_, usingMemory(writeMemory_, [this, to](const boost::system::error_code& error, std::size_t) {
            onWrite(to, error);
          })));
}

void CP2P::onWrite(const std::shared_ptr<linkSocket>& to, const boost::system::error_code& error) {
  std::lock_guard<std::mutex> hold(linkLock_);
  if (socket_ != to) return;
  if (error) {
    disconnectLocked();  // the waiting lines go with it
    return;
  }
  if (to->waiting.empty()) {
    to->writeInFlight = false;
    return;
  }
  // Whole lines, in the order sent, as one write.
  to->writing.swap(to->waiting);
  to->waiting.clear();
  startWriteLocked(to);
}

void CP2P::sendString(const std::string& text) {
  // A script string's text ends at its first NUL byte.
  const std::string_view sent = std::string_view(text).substr(0, text.find('\0'));
  if (sent.size() > lineProtocol::kMaxTextBytes) {
    xtal::raise(xtal::str("CP2P::sendString: the text is " + std::to_string(sent.size()) + " bytes, more than the " +
                          std::to_string(lineProtocol::kMaxTextBytes) + " a peer accepts; nothing was sent"));
    return;
  }
  std::string line;
  lineProtocol::writeTextLine(line, sent);
  std::lock_guard<std::mutex> hold(linkLock_);
  sendLocked(line);
}
