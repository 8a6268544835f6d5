#include "Qor/core/Exception.h"

#include "Qor/core/Ptr.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Qor {

char const* Exception::what() const noexcept { return text_.c_str(); }

RangeException::~RangeException() = default;
NameInUseException::~NameInUseException() = default;
TypeException::~TypeException() = default;
BadInputException::~BadInputException() = default;
AttrLogRecordException::~AttrLogRecordException() = default;
AttrLogEntityException::~AttrLogEntityException() = default;
EntityIdUnavailableException::~EntityIdUnavailableException() = default;

String8 format(char const* pattern, ...) {
  std::va_list args;
  va_start(args, pattern);
  std::va_list again;
  va_copy(again, args);
  int const size = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string out(size > 0 ? std::size_t(size) : 0, '\0');
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, again);
  va_end(again);
  return String8(out);
}

void throwRangeException(String8 text) { throw RangeException(std::move(text)); }

void throwNullValidPtr() { throw RangeException("null ValidPtr"); }

void throwJunkAfter(String8::IteratorConst const& position, String8 const& text) {
  throw RangeException(format("junk at column %lld deserializing %s",
                              static_cast<long long>(position.position()), text.c_str()));
}

}  // namespace Qor
