/*
 * Does the out-of-line work of texts: hashing, placing the bytes, counting the holders of a block,
 * and building texts from pieces or from a parsed range. The length alone tells which member of
 * storage_ is live, so the constructor sets size_ before it asks isShort(). Pieces and parsed
 * bytes gather in a std::string first, because a Text can't grow once made.
 */
#include "Qor/core/String.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

#include "Qor/core/Ptr.h"

namespace Qor {

namespace {
std::atomic_ref<std::uint32_t> counter(std::uint32_t& refs) { return std::atomic_ref(refs); }
}  // namespace

std::uint32_t Text::hashOf(std::string_view bytes) noexcept {
  std::uint32_t h = emptyHash;
  // Unsigned, since a signed char above 0x7F would sign-extend and hash differently from one
  // platform to another.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

Text::Text(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a text of 4 GiB or more");
  size_ = std::uint32_t(text.size());
  hash_ = hashOf(text);
  char* bytes = storage_.bytes;
  if (!isShort()) {
    // Counted from the offset of bytes, not sizeof(Rep), which includes padding: 16 bytes of text
    // need 4 + 16 + 1 = 21.
    void* memory = std::malloc(offsetof(Rep, bytes) + text.size() + 1);
    if (!memory) throw std::bad_alloc();
    storage_.rep = static_cast<Rep*>(memory);
    storage_.rep->refs = 1;
    bytes = storage_.rep->bytes;
  }
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
}

void Text::retainBlock() const noexcept {
  if (VFPtrInterface::enableThreadSafePointers)
    counter(storage_.rep->refs).fetch_add(1, std::memory_order_relaxed);
  else
    ++storage_.rep->refs;
}

void Text::releaseBlock() noexcept {
  std::uint32_t left;
  // Release and acquire together let the last holder see the others finished with the block before
  // it is freed.
  if (VFPtrInterface::enableThreadSafePointers)
    left = counter(storage_.rep->refs).fetch_sub(1, std::memory_order_acq_rel) - 1;
  else
    left = --storage_.rep->refs;
  if (left == 0) std::free(storage_.rep);
}

// Pieces "ab" and "cd" leave the position at 2, then 4; a last piece "e" makes the text "abcde"
// and the position 0.
void String8::Iterator::pieceIs(std::string_view piece, bool last) {
  if (last_) {  // a new value begins
    pending_.clear();
    text_ = Text();
    last_ = false;
  }
  pending_.append(piece);
  if (!last) {
    position_ = pending_.size();
    return;
  }
  text_ = Text(std::string_view(pending_));
  // Swapping gives the buffer's memory back, which clear() need not do.
  std::string().swap(pending_);
  position_ = 0;
  last_ = true;
}

std::ostream& operator<<(std::ostream& out, Text const& text) { return out << text.view(); }

String8 sequenceToValue(String8::IteratorConst& position, String8::IteratorConst const& end,
                        String8*) {
  auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (position != end && space(*position)) ++position;
  // Nothing but white space reads as the empty text, just as '' does.
  if (position == end) return {};
  std::string out;
  char const quote = *position;
  if (quote == '\'' || quote == '"') {
    ++position;
    // A missing closing quote is no error: the text then runs to the end.
    while (position != end && *position != quote) {
      if (*position == '\\') {
        ++position;
        if (position == end) break;
      }
      out.push_back(*position);
      ++position;
    }
    if (position != end) ++position;  // the closing quote
    return String8(out);
  }
  while (position != end && !space(*position)) {
    out.push_back(*position);
    ++position;
  }
  return String8(out);
}

}  // namespace Qor
