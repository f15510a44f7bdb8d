// CP2P: the network link, one process-wide object through which two running
// engines join over one TCP connection for a two-player game.
//
// One engine listens (startAccept) and becomes player 0, the other connects
// (connect) and becomes player 1. Over the connection they exchange text
// lines (net/line_format.h): both players' input words in lock-step (the key
// table, net/key_table.h) and free texts for scripts. Results of accepts and
// connects and received texts reach script functions through one-shot
// notifications that the scene manager runs on the main thread
// (net/notifications.h).
//
// Threads. The main thread makes and destroys the link, runs every script
// method and the input update's key exchange. Three worker threads run the
// I/O service from construction to destruction: accept and connect
// completions on any of them, read completions on the read strand, write
// completions on the write strand (so a read and a write can complete at the
// same time). `linkLock_` guards the socket, the acceptor, the player index,
// the synchronisation flag, the key table (but not its queue, which
// synchronises itself) and the receive handler. Nobody holds it while
// posting a notification, sleeping, processing window messages or running
// script code.
//
// Sockets. Each socket lives in a shared linkSocket, held by the link while
// it is the current one and by every operation started on it, so a socket is
// closed only once nothing can use it any more. Dropping a link shuts its
// socket down and cancels what is pending; the completions that follow find
// that their socket is no longer the current one and do nothing. Script
// values are copied, called and released only on the main thread; a worker
// thread only moves them (net/notifications.h).
#pragma once

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/handler_memory.h"
#include "net/key_table.h"
#include "platform/xtal/xtal.h"

class linkSocket;
class mainThreadValue;

// A script function argument: the method declares it `Fun`, so the runtime
// refuses anything else before the method runs.
struct scriptFunction {
  xtal::Value value;
};

class CP2P {
 public:
  using inputPacket = ::inputPacket;
  using keyEntry = ::keyEntry;

  // The I/O service, no socket or listener, player index -1, every key slot
  // {0, 0}, no receive handler, and the three worker threads running.
  CP2P();
  // Stops listening, stops the I/O service and joins the threads; operations
  // still pending are dropped without running, so nothing is posted after.
  ~CP2P();
  CP2P(const CP2P&) = delete;
  CP2P& operator=(const CP2P&) = delete;

  // ---- connections (main thread) -------------------------------------------
  // Listens on the port (its low 16 bits, IPv4 any-address, address reuse)
  // for one peer; the handler is later called once with true or false. A
  // listener that cannot be opened calls it with false (and says why on
  // standard error). Replaces the socket and the listener.
  void startAccept(int32_t port, scriptFunction handler);
  // Closes the listener, if any: its pending accept's handler gets false.
  void stopAccept();
  // Connects to a numeric IPv4 or IPv6 address (no name look-up); the
  // handler is later called once with true or false (false, with a message
  // on standard error, for an address of any other form). Replaces the socket.
  void connect(const std::string& address, int32_t port, scriptFunction handler);
  // Drops the link: player index -1, synchronisation off, the receive handler
  // released, the socket shut down and closed. Nothing is sent or reported.
  void disconnect();

  // ---- lock-step keys --------------------------------------------------------
  // Sends "start_sync"; this side starts when the peer's "ok_sync" arrives.
  void startKeySync();
  // Synchronisation off on this side only; nothing is sent.
  void stopKeySync();
  // The player index while synchronising, else -1.
  int32_t isKeySync();
  // What the input update calls, each one locked step: while synchronising
  // with a peer, stores the own word in the slot three frames ahead and sends
  // it (true); otherwise nothing (false).
  bool sendOwnKey(int32_t word);
  // The current slot's pair once the peer's word is there (see CKeyTable).
  bool getKey(int32_t out[2]);
  bool keySyncOn();
  int32_t currentPlayerIndex();

  // ---- texts -----------------------------------------------------------------
  // Sends the text (up to its first NUL byte) as an "s" line; nothing without
  // a link. A text longer than the peer would take raises a script error.
  void sendString(const std::string& text);
  // The function that receives the peer's texts; emptied by every drop.
  void setRecvHandler(scriptFunction handler);
  bool isConnection();

  // The script methods, in the binder's order.
  static void bind(xtal::Value cls);

  // For tests: the port the listener is bound to, 0 when not listening.
  uint16_t listeningPort();
  // For tests: copies of the key state under the lock.
  int32_t keyPosition();
  keyEntry keySlot(int slot);

 private:
  friend class linkSocket;
  using tcp = boost::asio::ip::tcp;
  using strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  using requestHandler = std::shared_ptr<mainThreadValue>;

  // Connections (p2p.cpp).
  void onAccept(const boost::system::error_code& error, const std::shared_ptr<linkSocket>& accepted,
                const std::shared_ptr<tcp::acceptor>& listener, uint64_t generation, requestHandler handler);
  void onConnect(const boost::system::error_code& error, const std::shared_ptr<linkSocket>& connecting,
                 uint64_t generation, requestHandler handler);
  // With linkLock_ held: the link's state cleared and its socket dropped;
  // the receive handler is moved out for release on the main thread.
  void disconnectLocked();
  // With linkLock_ held: the current socket is dropped (the link with it),
  // before startAccept or connect puts a new one in its place.
  void replaceSocketLocked();
  void stopAcceptLocked(const tcp::acceptor* only = nullptr);

  // Lines (line_io.cpp).
  void startRead(const std::shared_ptr<linkSocket>& from);
  void onRead(const std::shared_ptr<linkSocket>& from, const boost::system::error_code& error, std::size_t bytes);
  void parseLine(const std::shared_ptr<linkSocket>& from, std::string_view line);
  // Queues whole lines for the current socket; with linkLock_ held.
  void sendLocked(std::string_view lines);
  void sendKeyLocked(int32_t keys, int32_t slot);
  void startWriteLocked(const std::shared_ptr<linkSocket>& to);
  void onWrite(const std::shared_ptr<linkSocket>& to, const boost::system::error_code& error);
  // Lock-step reset, on the read strand, with linkLock_ held.
  void resetKeySyncLocked();

  // Notifications (notifications.cpp).
  void notifySuccess(requestHandler handler);
  void notifyFailure(requestHandler handler);
  void notifyReceive(std::string_view text);

  // Declared before the I/O service, so they outlive the operations that the
  // service destroys when it goes.
  handlerMemory readMemory_;
  handlerMemory writeMemory_;
  boost::asio::io_context ioService_;
  std::shared_ptr<linkSocket> socket_;
  std::shared_ptr<tcp::acceptor> acceptor_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::array<std::thread, 3> workers_;
  std::unique_ptr<strand> writeStrand_;
  std::unique_ptr<strand> readStrand_;
  int32_t playerIndex_ = -1;
  bool keySync_ = false;
  CKeyTable keys_;
  xtal::Handle recvHandler_;
  std::mutex linkLock_;
  // Raised by every startAccept and connect: a pending accept or connect
  // that completes after its socket was replaced finds another number and
  // neither links nor touches the current socket.
  uint64_t generation_ = 0;
  // The frame in progress of the input update: its own word, sent by
  // sendOwnKey under the synchronisation run `frameRun_` (runs are counted
  // by `syncRuns_`), until getKey gives its pair.
  bool framePending_ = false;
  int32_t frameWord_ = 0;
  uint64_t frameRun_ = 0;
  uint64_t syncRuns_ = 0;
  // This side's "start_sync" lines not answered yet, and the answers still
  // to come that belong to requests which crossed the peer's own
  // "start_sync" (both sides then start on the peer's request instead).
  uint32_t syncRequests_ = 0;
  uint32_t answersToSkip_ = 0;
  // Set when destruction begins: completions from then on post nothing.
  bool closing_ = false;
  // Shared with pending receive notifications, which stop touching the link
  // once it is destroyed (tests make and destroy links of their own).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's one link, created on first use (by the script function
// getNetworkManager or the first input update) and destroyed at process exit.
CP2P& getNetworkManager();

// The script function getNetworkManager: a non-owning reference to the link.
xtal::Value getNetworkManagerEntry(xtal::NativeCall& call);

// The class symbol of the script class CP2P (net/p2p_bind.cpp).
template <class T>
xtal::ClassSymbol& classSymbol();
template <>
xtal::ClassSymbol& classSymbol<CP2P>();
