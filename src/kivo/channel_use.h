#pragma once
#include "KivoInterface.h"

namespace tvr::kivo {

// A call's use of the object's connection, from its first transfer to its return; a disconnect on
// another thread waits for it. Entered() is false while a disconnect is under way.
class ChannelUse {
 public:
  explicit ChannelUse(CKIVOInterface& object) noexcept;
  ~ChannelUse();
  ChannelUse(const ChannelUse&) = delete;
  ChannelUse& operator=(const ChannelUse&) = delete;
  bool Entered() const noexcept { return entered_; }

  // Held by Disconnect_Kivo while it deletes the connection.
  class Closed {
   public:
    explicit Closed(CKIVOInterface& object) noexcept;
    ~Closed();
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;

   private:
    CKIVOInterface& object_;
  };

 private:
  CKIVOInterface& object_;
  bool entered_;
};

}  // namespace tvr::kivo
