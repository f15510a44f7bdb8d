// How the link's network threads hand events to the main thread.
//
// Script values may be copied, called and released only on the main thread
// (the runtime counts references without locking). A network thread may
// still carry one: a mainThreadValue is made on the main thread and only
// moved by other threads; if its last owner is a network thread, the value
// waits in a list that the main thread empties (releaseDeferredValues), and
// a value that a network thread takes out of the link (the receive handler
// of a dropped link) goes the same way.
//
// Notifications are one-shot slots of the scene manager's signal: each runs
// once on the main thread, after the layer slots of the next scene update,
// in the order posted. The scene manager is made on the main thread only, so
// the network threads never make it: until the main thread hands it over
// (attachSceneManager, done by every input update, and start-up makes the
// scene manager before the first frame), notifications wait here and are
// connected in order when it comes. At process exit they stop going to the
// scene manager before it is destroyed; those posted later never run.
#pragma once

#include <boost/function.hpp>

#include "platform/xtal/xtal.h"

class CSceneManager;

// A script value owned by network code: made from a value on the main
// thread, taken out (and released) on the main thread.
class mainThreadValue {
 public:
  explicit mainThreadValue(xtal::Value value) : value_(value) {}
  ~mainThreadValue();
  mainThreadValue(const mainThreadValue&) = delete;
  mainThreadValue& operator=(const mainThreadValue&) = delete;

  // Main thread: the value, leaving this empty.
  xtal::Handle take() { return std::move(value_); }

 private:
  xtal::Handle value_;
};

// Marks the calling thread as one of the link's network threads.
void markNetworkThread();
bool onNetworkThread();

// Any thread: the value is released by the next releaseDeferredValues.
void deferRelease(xtal::Handle&& value);
// Main thread, holding no lock of the link: releases the deferred values.
void releaseDeferredValues();

// Main thread: from now on notifications go to this scene manager; those
// that waited for it are connected first, in the order they were posted.
void attachSceneManager(CSceneManager& manager);
// Any thread: connects `work` as a one-shot notification, or keeps it until
// a scene manager is attached.
void postNotification(boost::function<void()> work);
