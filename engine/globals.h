// The engine-wide objects: each exists once, as a function-local static made
// by its getter on first use, whoever asks first. Its exit-time destructor is
// registered at that moment, so at process exit the objects go in the reverse
// order of their creation; the engine has no other teardown.
//
// Every getter's object is wrapped in a trackedObject, which reports its
// destruction to an observer that tests install (to check the teardown's
// order). Subsystems above the engine (actors, maps, the network link) wrap
// their engine-wide objects the same way.
#pragma once

#include <utility>

class CScriptHost;
class CSceneManager;
class CCamera;
class CInput;
class CBGM;
class CRandom;

// The C++ getters carry the names of the script functions that return them.
CScriptHost& getScriptHost();
CSceneManager& getSceneManager();
CCamera& getCamera();
CInput& getInputManager();
CBGM& getBGMManager();
CRandom& getRandomUtil();

// Called with the name of each tracked object as its destructor runs (and
// with "onProcessExit" when the exit handler runs). Null: nothing is called.
using teardownObserver = void (*)(const char* name);
void setTeardownObserver(teardownObserver observer);
void noteDestroyed(const char* name);

template <class T>
struct trackedObject {
  template <class... Args>
  explicit trackedObject(const char* objectName, Args&&... args)
      : object(std::forward<Args>(args)...), name(objectName) {}
  ~trackedObject() { noteDestroyed(name); }
  trackedObject(const trackedObject&) = delete;
  trackedObject& operator=(const trackedObject&) = delete;

  T object;
  const char* name;
};
