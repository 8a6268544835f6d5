// The layer's exceptions. A caller's or a peer's mistake is an exception; a
// broken invariant of our own is an assertion.
//
// Every exception derives from Exception, a std::exception whose what() holds
// its text.
#pragma once

#include <cstdint>
#include <exception>

#include "Qor/core/Export.h"
#include "Qor/core/String.h"

namespace Qor {

class QOR_API Exception : public std::exception {
 public:
  using Id = std::uint32_t;

  explicit Exception(String8 text) noexcept : text_(std::move(text)) {}
  char const* what() const noexcept override;
  String8 const& text() const noexcept { return text_; }
  // A caller that knows more of the failure (the peer, the entity) adds it
  // on the way out, keeping the exception's class.
  void textIs(String8 text) noexcept { text_ = std::move(text); }

 private:
  String8 text_;
};

#define QOR_EXCEPTION(Name, Base)    \
  class QOR_API Name : public Base { \
   public:                           \
    using Base::Base;                \
    ~Name() override;                \
  };
QOR_EXCEPTION(RangeException, Exception)
QOR_EXCEPTION(NameInUseException, Exception)
QOR_EXCEPTION(TypeException, Exception)
// A peer sent bytes that break the attribute-log format; the text says what
// and at which byte offset of the stream.
QOR_EXCEPTION(BadInputException, Exception)
// The record being written was dropped; the writer begins it again.
QOR_EXCEPTION(AttrLogRecordException, Exception)
// A record names an entity that is not what its reader expects.
QOR_EXCEPTION(AttrLogEntityException, Exception)
// An entity has no id on an output yet; its writer defers it.
QOR_EXCEPTION(EntityIdUnavailableException, Exception)
#undef QOR_EXCEPTION

// printf-style formatting into a text.
[[gnu::format(printf, 1, 2)]] QOR_API String8 format(char const* pattern, ...);

[[noreturn]] QOR_API void throwRangeException(String8 text);

// The guard made around each notifiee callback: the exception id that the
// caller expects a failure of the callback to be reported with.
class Expect {
 public:
  explicit Expect(Exception::Id id) noexcept : id_(id) {}
  Expect(Expect const&) = delete;
  Expect& operator=(Expect const&) = delete;
  Exception::Id id() const noexcept { return id_; }

 private:
  Exception::Id id_;
};

}  // namespace Qor
