// What one end of a link sends, read back as text, and records written by
// hand for the other end.
//
// A tap takes the bytes that a link has ready, hands them on to the peer and
// reads them itself, one text per record. Texts that the tests share:
//   "begin 259", "abort 259", "end 259"   a transaction marker and its attribute
//   "whole Event::Plugins plugins =3"     a whole-entity record: type, name, id
//   "release =7"                          the sender let go of entity 7
// A class's own records are told by the reader that the test gives.
#pragma once

#include <Qor/attrlog/In.h>
#include <Qor/attrlog/MsgHeader.h>
#include <Qor/attrlog/Out.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Pair.h"

namespace streamtest {

using Bytes = std::vector<std::byte>;
using Qor::EntityId;
using Qor::NboAttrLog::In;
using Qor::NboAttrLog::MsgHeader;
using Qor::NboAttrLog::Out;
using Token = Qor::Connection::Out::TransactToken;
namespace Wire = Qor::NboAttrLog::Wire;

// The adapter of an entity on a link's output, as its class's own.
template <class C>
Qor::Ptr<typename C::QorNboAttrLogSa> adapterOf(C const& entity, Link const& link) {
  return Qor::ptrCast<typename C::QorNboAttrLogSa>(
      entity.qorNboAttrLogSa(Qor::Entity::OutPtr(link.out())));
}

inline std::string idText(EntityId const& id) { return "=" + std::to_string(id.u64()); }

// Filler: a record under an even id, which no end hands out, so that the
// peer skips it. It leaves exactly `free` bytes free on the output.
inline constexpr EntityId fillerId{2, 0};
inline void leaveFree(Out& out, std::size_t free) {
  constexpr std::size_t frame = Wire::frameSize + 4;  // and the length of its string
  std::size_t const have = out.freeBytes();
  if (have < free + frame) throw std::logic_error("the output has less room than asked for");
  out.nextHeaderIs({fillerId, 200, 1, 0, 0, 0});
  out.tokenIs(Token::payloadBegins);
  out.stringIs(Qor::String8(std::string(have - free - frame, 'f')));
  out.tokenIs(Token::recordEnds);
}

// A value as a test shows it: quoted when short, else its length.
inline std::string valueText(std::string_view value) {
  if (value.size() <= 16) return "'" + std::string(value) + "'";
  return "<" + std::to_string(value.size()) + ">";
}

// One piece of a string, and "+" when more pieces of it follow.
inline std::string pieceText(In& in) {
  std::uint32_t const word = in.nextU32();
  std::size_t const size = word & ~Wire::pieceMoreBit;
  auto const bytes = in.peek(size);
  std::string const text(reinterpret_cast<char const*>(bytes.data()), size);
  in.nextBytes(size);
  return valueText(text) + ((word & Wire::pieceMoreBit) ? "+" : "");
}

inline std::string markerText(In& in) {
  std::uint32_t const aid = in.nextU32();
  std::uint32_t const type = in.nextU32();
  char const* const names[] = {"begin", "abort", "end"};
  return std::string(type < 3 ? names[type] : "marker?") + " " + std::to_string(aid);
}

inline bool isWhole(MsgHeader const& header) {
  return header.entityId == EntityId{1, 0} && header.attributeId == Qor::AttrId::wholeEntity;
}
inline std::string wholeText(In& in) {
  in.nextPayloadSection();
  std::string text = "whole " + std::string(in.nextTypeId().fullName.view());
  in.nextPayloadSection();
  text += " " + std::string(in.nextString().view());
  // The identity section ends the payload: its tag, then the id.
  in.positionIs(in.payloadSize() - 8);
  return text + " " + idText(in.nextEntityId());
}

// The text of a record; "" leaves it out.
using Describe = std::function<std::string(In&, MsgHeader const&)>;
inline std::string commonText(In& in, MsgHeader const& header) {
  if (header.attributeId == std::int32_t(Qor::AttrId::transaction)) return markerText(in);
  if (header.attributeId == std::int32_t(Qor::AttrId::release))
    return "release " + idText(header.entityId);
  if (isWhole(header)) return wholeText(in);
  return idText(header.entityId) + " " + std::to_string(header.attributeId);
}

class Tap {
 public:
  Tap(Link& from, Link* to, Describe own) : from_(from), to_(to), own_(std::move(own)) {}

  // Everything that the link has ready, without resuming its flow-outs:
  // taken off it, handed to the peer, and told record by record.
  std::vector<std::string> take() {
    auto const ready = from_.out()->bytes();
    Bytes const bytes(ready.begin(), ready.end());
    from_.outputSent(bytes.size());
    in_->receive(bytes);
    std::vector<std::string> texts;
    while (in_->nextRecord()) {
      if (in_->header().entityId == fillerId) continue;
      std::string text = own_(*in_, in_->header());
      if (!text.empty()) texts.push_back(std::move(text));
    }
    if (to_) to_->receive(bytes);
    return texts;
  }
  // One resumption of the link's flow-outs, then take().
  std::vector<std::string> resume() {
    from_.output();
    return take();
  }
  // Resumes until the link has nothing more to send.
  std::vector<std::string> drain() {
    std::vector<std::string> all;
    for (int round = 0; round < 1000; ++round) {
      if (from_.output().empty()) return all;
      for (std::string& text : take()) all.push_back(std::move(text));
    }
    throw std::logic_error("the link never went quiet");
  }

 private:
  Link& from_;
  Link* to_;
  Describe own_;
  Qor::Ptr<In> in_ = Qor::makePtr<In>();
};

// Records written by hand: the bytes that follow a stream's opening.
inline Bytes handMade(std::function<void(Out&)> const& write) {
  auto const out = Qor::makePtr<Out>();
  write(*out);
  auto const ready = out->bytes();
  return Bytes(ready.begin() + std::ptrdiff_t(Wire::openingSize), ready.end());
}
inline void record(Out& out, EntityId const& id, std::int32_t aid,
                   std::function<void(Out&)> const& payload) {
  out.nextHeaderIs({id, aid, 1, 0, 0, 0});
  out.tokenIs(Token::payloadBegins);
  payload(out);
  out.tokenIs(Token::recordEnds);
}
inline void marker(Out& out, EntityId const& id, Qor::AttributeId aid,
                   Qor::AttrTransactionType type) {
  record(out, id, std::int32_t(Qor::AttrId::transaction), [&](Out& o) {
    o.u32Is(aid);
    o.u32Is(std::uint32_t(type));
    o.u32Is(0);
  });
}

}  // namespace streamtest
