// What the engine object needs of a session: a virtual destructor (the engine
// owns and frees its sessions) and the local-context flag that the trigger
// and edit-error hooks set around their call. TDataSession derives from it.
#pragma once

namespace kestro {

class TEngineSession {
public:
  virtual ~TEngineSession() = default;

  // True while the session runs the application's code on the engine's
  // behalf (hooks, triggers); such a session never counts as a server session.
  virtual bool GetLocalContext() const = 0;
  virtual void SetLocalContext(bool value) = 0;
};

}  // namespace kestro
