// Bytes for the attribute log's tests: literals written and spelled as hex,
// and the records of an output read back through an input.
#pragma once

#include <gtest/gtest.h>

#include <Qor/attrlog/In.h>
#include <Qor/attrlog/Out.h>
#include <Qor/core/Exception.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace attrlogtest {

using Bytes = std::vector<std::byte>;
using Qor::NboAttrLog::In;
using Qor::NboAttrLog::MsgHeader;
using Qor::NboAttrLog::Out;
using Token = Qor::Connection::Out::TransactToken;

// "51 4E 41 4C" -> those bytes; spaces are for the eye.
inline Bytes hex(std::string_view text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(std::byte(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Those bytes -> "514E414C": upper-case hex without spaces, as a literal
// is compared.
inline std::string hexOf(std::span<std::byte const> bytes) {
  static char const digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::byte b : bytes) {
    text += digits[std::to_integer<unsigned>(b) >> 4];
    text += digits[std::to_integer<unsigned>(b) & 0xF];
  }
  return text;
}

inline Bytes operator+(Bytes a, Bytes const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes copy(std::span<std::byte const> bytes) { return Bytes(bytes.begin(), bytes.end()); }

inline Bytes const opening = hex("514E414C 00000001");

// One record: header, token 1, whatever `payload` writes, token 3.
inline void record(Qor::Ptr<Out> const& out, MsgHeader const& header,
                   std::function<void(Qor::Ptr<Out> const&)> const& payload) {
  out->nextHeaderIs(header);
  out << Token::payloadBegins;
  payload(out);
  out << Token::recordEnds;
}

// Everything the output has ready, taken off it.
inline Bytes drain(Qor::Ptr<Out> const& out) {
  Bytes bytes = copy(out->bytes());
  out->consumed(bytes.size());
  return bytes;
}

// The text of the exception of type E that `action` raises, or "" if none;
// an exception of another type goes on.
template <class E>
std::string failureOf(std::function<void()> const& action) {
  try {
    action();
  } catch (E const& failure) {
    return failure.what();
  }
  return "";
}
// The text of the BadInputException that `action` raises, or "" if none.
inline std::string badInputOf(std::function<void()> const& action) {
  return failureOf<Qor::BadInputException>(action);
}

}  // namespace attrlogtest
