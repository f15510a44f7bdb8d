// CP2P's object, worker threads and connections: construction and
// destruction, listening, connecting, and dropping the link.
#include "net/p2p.h"

#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <exception>

#include "net/link_socket.h"
#include "net/notifications.h"

CP2P& getNetworkManager() {
  static CP2P link;
  return link;
}

CP2P::CP2P() {
  // No socket yet: this only clears the state.
  disconnect();
  work_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      ioService_.get_executor());
  writeStrand_ = std::make_unique<strand>(ioService_.get_executor());
  readStrand_ = std::make_unique<strand>(ioService_.get_executor());
  for (std::thread& worker : workers_) {
    worker = std::thread([this] {
      markNetworkThread();
      for (;;) {
        try {
          ioService_.run();
          return;
        } catch (const std::exception& error) {
          // A completion that throws (out of memory) must not take the
          // process down with it; the service goes on with the others.
          std::fprintf(stderr, "network link: %s\n", error.what());
        }
      }
    });
  }
}

CP2P::~CP2P() {
  *alive_ = false;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    closing_ = true;
    stopAcceptLocked();
  }
  work_.reset();
  ioService_.stop();
  for (std::thread& worker : workers_) worker.join();
  // Completions still pending are destroyed with the I/O service, on this
  // thread, without running.
}

namespace {

// Errors of a socket being dropped are of no interest: it goes either way.
void shutDownQuietly(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.cancel(ignored);
}

void makeLinkSocket(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  // Each line leaves at once instead of waiting to be merged with the next.
  socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  // Set before the read and write loops start, so that their operations,
  // which may start at the same time on two threads, only read the socket's
  // state.
  socket.non_blocking(true, ignored);
}

}  // namespace

void CP2P::disconnectLocked() {
  playerIndex_ = -1;
  keySync_ = false;
  syncRequests_ = 0;
  answersToSkip_ = 0;
  // Released by the main thread once no lock is held.
  if (!recvHandler_->isUndefined()) deferRelease(std::move(recvHandler_));
  if (socket_) {
    // Shut down rather than closed: a read or write may be starting on a
    // worker thread right now. The shutdown makes every operation on it end
    // at once, and the last one to end closes it.
    shutDownQuietly(socket_->tcp);
    socket_->waiting.clear();
    socket_.reset();
  }
}

void CP2P::disconnect() {
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    disconnectLocked();
  }
  releaseDeferredValues();
}

void CP2P::replaceSocketLocked() {
  if (!socket_) return;
  if (playerIndex_ != -1) {
    disconnectLocked();
    return;
  }
  // An unlinked socket: a connect may be pending on it, which this cancels.
  shutDownQuietly(socket_->tcp);
  socket_.reset();
}

void CP2P::stopAcceptLocked(const tcp::acceptor* only) {
  if (!acceptor_ || (only && acceptor_.get() != only)) return;
  boost::system::error_code ignored;
  acceptor_->close(ignored);  // a pending accept ends with an error
  acceptor_.reset();
}

void CP2P::stopAccept() {
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    stopAcceptLocked();
  }
  releaseDeferredValues();
}

void CP2P::startAccept(int32_t port, scriptFunction handler) {
  auto request = std::make_shared<mainThreadValue>(handler.value);
  boost::system::error_code error;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    replaceSocketLocked();
    ++generation_;
    stopAcceptLocked();
    auto listener = std::make_shared<tcp::acceptor>(ioService_);
    listener->open(tcp::v4(), error);
    if (!error) listener->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) listener->bind(tcp::endpoint(boost::asio::ip::address_v4::any(), uint16_t(port)), error);
    if (!error) listener->listen(tcp::socket::max_listen_connections, error);
    if (!error) {
      acceptor_ = listener;
      // The accept completes into a socket of its own, which becomes the
      // link's only if it is still wanted then.
      auto accepted = std::make_shared<linkSocket>(ioService_);
      listener->async_accept(accepted->tcp, [this, accepted, listener, generation = generation_,
                                             request](const boost::system::error_code& result) mutable {
        onAccept(result, accepted, listener, generation, std::move(request));
      });
    }
  }
  if (error) {
    std::fprintf(stderr, "CP2P::startAccept: cannot listen on port %d: %s\n", int(uint16_t(port)),
                 error.message().c_str());
    notifyFailure(std::move(request));
  }
  releaseDeferredValues();
}

void CP2P::onAccept(const boost::system::error_code& error, const std::shared_ptr<linkSocket>& accepted,
                    const std::shared_ptr<tcp::acceptor>& listener, uint64_t generation, requestHandler handler) {
  bool linked = false;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    if (closing_) return;
    if (!error && generation == generation_ && acceptor_ == listener) {
      socket_ = accepted;
      playerIndex_ = 0;
      makeLinkSocket(accepted->tcp);
      linked = true;
    } else if (!error) {
      // A peer came after connect or startAccept had replaced this accept's
      // socket: it is refused, and the listener, whose one accept it used,
      // is closed. (The accepted socket closes when the last owner lets go.)
      stopAcceptLocked(listener.get());
    }
    // On an error (stopAccept, a later startAccept, exit) the listener
    // stays as it is, accepting nothing more.
  }
  if (!linked) {
    notifyFailure(std::move(handler));
    return;
  }
  // The success notification is posted before the read loop starts, so it
  // runs before any text received over this link.
  notifySuccess(std::move(handler));
  startRead(accepted);
  std::lock_guard<std::mutex> hold(linkLock_);
  stopAcceptLocked(listener.get());  // exactly one peer is accepted
}

void CP2P::connect(const std::string& address, int32_t port, scriptFunction handler) {
  auto request = std::make_shared<mainThreadValue>(handler.value);
  boost::system::error_code badAddress;
  const boost::asio::ip::address peer = boost::asio::ip::make_address(address, badAddress);
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    replaceSocketLocked();
    ++generation_;
    if (!badAddress) {
      auto connecting = std::make_shared<linkSocket>(ioService_);
      socket_ = connecting;
      // The socket is opened for the address's family by the connect; a
      // failure to open it arrives at the completion like any other.
      connecting->tcp.async_connect(
          tcp::endpoint(peer, uint16_t(port)),
          [this, connecting, generation = generation_, request](const boost::system::error_code& result) mutable {
            onConnect(result, connecting, generation, std::move(request));
          });
    }
  }
  if (badAddress) {
    std::fprintf(stderr, "CP2P::connect: \"%s\" is not a numeric IPv4 or IPv6 address\n", address.c_str());
    notifyFailure(std::move(request));
  }
  releaseDeferredValues();
}

void CP2P::onConnect(const boost::system::error_code& error, const std::shared_ptr<linkSocket>& connecting,
                     uint64_t generation, requestHandler handler) {
  bool linked = false;
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    if (closing_) return;
    if (!error && generation == generation_ && socket_ == connecting) {
      playerIndex_ = 1;
      makeLinkSocket(connecting->tcp);
      linked = true;
    }
  }
  if (!linked) {
    notifyFailure(std::move(handler));
    return;
  }
  notifySuccess(std::move(handler));
  startRead(connecting);
}

bool CP2P::isConnection() {
  std::lock_guard<std::mutex> hold(linkLock_);
  return playerIndex_ != -1;
}

int32_t CP2P::currentPlayerIndex() {
  std::lock_guard<std::mutex> hold(linkLock_);
  return playerIndex_;
}

uint16_t CP2P::listeningPort() {
  std::lock_guard<std::mutex> hold(linkLock_);
  if (!acceptor_) return 0;
  boost::system::error_code error;
  const tcp::endpoint local = acceptor_->local_endpoint(error);
  return error ? 0 : local.port();
}
