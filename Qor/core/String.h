// Counted, immutable text.
//
// A text holds its length and its hash, and its bytes (with a NUL after them)
// either in itself, when they are few, or in a block of their own, shared by
// every copy and counted. The empty text is a short one. The hash is computed
// once, when the text is made, the same way whatever form it takes and on 32
// and 64 bits alike. Texts compare byte for byte.
//
// As with std::string, data(), c_str() and view() point into the text they
// are asked of (a short text's bytes are its own): keep the text, not only
// the view, for as long as the view is read.
//
// String8 is general text, Name the name of an entity or a key; each converts
// from the other, from char const*, std::string and std::string_view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "Qor/core/Export.h"

namespace Qor {

class QOR_API Text {
 public:
  // The longest text kept in the object itself; a longer one has a block.
  static constexpr std::size_t shortCapacity = 15;

  Text() noexcept = default;
  Text(char const* text) : Text(std::string_view(text ? text : "")) {}
  Text(std::string const& text) : Text(std::string_view(text)) {}
  Text(std::string_view text);
  Text(Text const& other) noexcept
      : storage_(other.storage_), size_(other.size_), hash_(other.hash_) {
    retain();
  }
  Text(Text&& other) noexcept : storage_(other.storage_), size_(other.size_), hash_(other.hash_) {
    other.storage_ = Storage{};
    other.size_ = 0;
    other.hash_ = emptyHash;
  }
  Text& operator=(Text const& other) noexcept {
    Text(other).swap(*this);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    Text(std::move(other)).swap(*this);
    return *this;
  }
  ~Text() { release(); }

  void swap(Text& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(size_, other.size_);
    std::swap(hash_, other.hash_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  char const* data() const noexcept { return isShort() ? storage_.bytes : storage_.rep->bytes; }
  char const* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  std::uint32_t hash() const noexcept { return hash_; }

  friend bool operator==(Text const& a, Text const& b) noexcept {
    if (a.size_ != b.size_ || a.hash_ != b.hash_) return false;
    return a.data() == b.data() || a.view() == b.view();
  }
  friend bool operator<(Text const& a, Text const& b) noexcept { return a.view() < b.view(); }
  friend bool operator>(Text const& a, Text const& b) noexcept { return b < a; }

  // The hash of a text: 32-bit FNV-1a of its bytes.
  static std::uint32_t hashOf(std::string_view bytes) noexcept;
  static constexpr std::uint32_t emptyHash = 2166136261u;

 private:
  // The block of a long text: the count of its holders, then the bytes.
  struct Rep {
    std::uint32_t refs;
    char bytes[1];
  };
  // A short text's bytes, zero after its last; or a long text's block.
  union Storage {
    char bytes[shortCapacity + 1];
    Rep* rep;
  };

  bool isShort() const noexcept { return size_ <= shortCapacity; }
  void retain() const noexcept {
    if (!isShort()) retainBlock();
  }
  void release() noexcept {
    if (!isShort()) releaseBlock();
  }
  void retainBlock() const noexcept;
  void releaseBlock() noexcept;

  Storage storage_ = {};
  std::uint32_t size_ = 0;
  std::uint32_t hash_ = emptyHash;
};

QOR_API std::ostream& operator<<(std::ostream& out, Text const& text);

class QOR_API String8 : public Text {
 public:
  using Text::Text;
  String8() noexcept = default;
  String8(Text const& text) noexcept : Text(text) {}
  String8(Text&& text) noexcept : Text(std::move(text)) {}

  // A position in a text, for readers that consume it a piece at a time. It
  // holds a counted reference to the text, so a position kept between calls
  // stays on the value it was taken from when the owner stores a new one.
  class IteratorConst {
   public:
    IteratorConst() noexcept = default;
    IteratorConst(Text const& text, std::size_t position) noexcept
        : text_(text), position_(position) {}
    Text const& text() const noexcept { return text_; }
    std::size_t position() const noexcept { return position_; }
    // What is left from the position on; empty past the end.
    std::string_view rest() const noexcept {
      return position_ < text_.size() ? text_.view().substr(position_) : std::string_view();
    }
    char operator*() const noexcept { return text_.data()[position_]; }
    IteratorConst& operator++() noexcept {
      ++position_;
      return *this;
    }
    IteratorConst& operator+=(std::size_t n) noexcept {
      position_ += n;
      return *this;
    }
    friend bool operator==(IteratorConst const& a, IteratorConst const& b) noexcept {
      return a.position_ == b.position_;
    }

   protected:
    Text text_;
    std::size_t position_ = 0;
  };

  // A text that arrives a piece at a time. Until the last piece, the pieces
  // gather in a buffer of its own (appending is amortised constant per byte)
  // and position() counts the bytes gathered; the last piece makes the
  // buffer the text and sets the position back to 0, so that a position of 0
  // after a piece means the value is complete. A piece that is not the last
  // is never empty, which keeps that rule unambiguous.
  class Iterator : public IteratorConst {
   public:
    Iterator() noexcept = default;
    void pieceIs(std::string_view piece, bool last);
    std::size_t gathered() const noexcept { return last_ ? text_.size() : pending_.size(); }
    bool complete() const noexcept { return last_; }

   private:
    std::string pending_;
    bool last_ = false;
  };

  // The text from the position to the end; for a complete Iterator, all of it.
  explicit String8(IteratorConst const& from) : Text(from.rest()) {}

  IteratorConst begin() const noexcept { return {*this, 0}; }
  IteratorConst end() const noexcept { return {*this, size()}; }
};

class QorType;

class QOR_API Name : public Text {
 public:
  using Text::Text;
  static QorType* _fwkType();
  Name() noexcept = default;
  Name(Text const& text) noexcept : Text(text) {}
  Name(Text&& text) noexcept : Text(std::move(text)) {}
};

// Reads one text from [position, end): a single- or double-quoted text (a
// backslash escapes the next byte) or a bare run of bytes up to white space.
// Leading white space is skipped; position ends just after what was read.
QOR_API String8 sequenceToValue(String8::IteratorConst& position, String8::IteratorConst const& end,
                                String8*);

// The value that the whole text is, read by read(position, end): anything
// left after it raises RangeException "junk at column N deserializing TEXT".
[[noreturn]] QOR_API void throwJunkAfter(String8::IteratorConst const& position,
                                         String8 const& text);
template <class Read>
auto readWhole(String8 const& text, Read&& read) {
  String8::IteratorConst position = text.begin();
  String8::IteratorConst const end = text.end();
  auto value = read(position, end);
  if (position != end) throwJunkAfter(position, text);
  return value;
}

}  // namespace Qor

template <>
struct std::hash<Qor::Text> {
  std::size_t operator()(Qor::Text const& text) const noexcept { return text.hash(); }
};
template <>
struct std::hash<Qor::String8> : std::hash<Qor::Text> {};
template <>
struct std::hash<Qor::Name> : std::hash<Qor::Text> {};
