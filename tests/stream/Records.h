// What an adapter wrote, read back record by record; records as a peer
// writes them; and an output left with a chosen amount of room.
#pragma once

#include "../attrlog/Support.h"
#include "../model/Recorder.h"
#include "../model/Settings.h"
#include "Pair.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace streamtest {

namespace Flag = Qor::Flag;
using attrlogtest::Bytes;
using attrlogtest::hex;
using attrlogtest::hexOf;
using Qor::AttributeId;
using Qor::AttrTransactionType;
using Qor::EntityId;
using Qor::makePtr;
using Qor::Ptr;
using Qor::NboAttrLog::In;
using Qor::NboAttrLog::MsgHeader;
using Qor::NboAttrLog::Out;
using FlowOutBase = Qor::NboAttrLog::FlowOut;
using Token = Qor::Connection::Out::TransactToken;

struct Record {
  MsgHeader header;
  Bytes payload;
  AttributeId aid() const { return AttributeId(header.attributeId); }
  // "258 00000009": the attribute id and the payload in hex.
  std::string summary() const { return std::to_string(header.attributeId) + " " + hexOf(payload); }
};

inline std::vector<std::string> summaries(std::vector<Record> const& records) {
  std::vector<std::string> out;
  for (Record const& r : records) out.push_back(r.summary());
  return out;
}

// The summary of a transaction marker.
inline std::string markerOf(AttributeId aid, AttrTransactionType type) {
  char text[40];
  std::snprintf(text, sizeof text, "3 %08X%08X00000000", unsigned(aid), unsigned(type));
  return text;
}

// A filler record stands under this entity id, which no adapter has.
inline constexpr EntityId fillerId{0, 0};

// Reads a stream from its first byte. take() consumes what an output has
// ready; see() looks at bytes that go on elsewhere. Neither gives fillers.
class Tap {
 public:
  std::vector<Record> take(Out& out) {
    std::span<std::byte const> const bytes = out.bytes();
    std::vector<Record> records = see(bytes);
    out.consumed(bytes.size());
    return records;
  }
  std::vector<Record> see(std::span<std::byte const> bytes) {
    in_->receive(bytes);
    std::vector<Record> records;
    while (in_->nextRecord()) {
      if (in_->header().entityId == fillerId) continue;
      auto const payload = in_->peek(in_->payloadSize());
      records.push_back({in_->header(), Bytes(payload.begin(), payload.end())});
    }
    return records;
  }

 private:
  Ptr<In> in_ = makePtr<In>();
};

// Leaves exactly `free` bytes of room on the output, after the tap has taken
// what was ready.
inline void leaveFree(Out& out, Tap& tap, std::size_t free) {
  tap.take(out);
  std::size_t const filler = out.capacity() - free;
  ASSERT_GE(filler, 32u);
  out.nextHeaderIs({fillerId, 0, 1, 0, 0, 0});
  out.tokenIs(Token::payloadBegins);
  out.stringIs(Qor::String8(std::string(filler - 32, 'f')));
  out.tokenIs(Token::recordEnds);
  ASSERT_EQ(out.freeBytes(), free);
}

// The records that a peer sends, as bytes for an input that starts with them.
class Peer {
 public:
  using Payload = std::function<void(Out&)>;

  Peer& record(EntityId id, AttributeId aid, Payload const& payload = {}) {
    out_->nextHeaderIs({id, std::int32_t(aid), 1, 0, 0, 0});
    out_->tokenIs(Token::payloadBegins);
    if (payload) payload(*out_);
    out_->tokenIs(Token::recordEnds);
    return *this;
  }
  // A record whose payload is these bytes, given in hex.
  Peer& record(EntityId id, AttributeId aid, std::string_view payload) {
    Bytes const bytes = hex(payload);
    return record(id, aid, [&](Out& out) {
      for (std::byte b : bytes) out.u8Is(std::to_integer<std::uint8_t>(b));
    });
  }
  // A string chunk record with one piece; `more` when pieces follow.
  Peer& piece(EntityId id, AttributeId aid, std::string_view text, bool more) {
    return record(id, aid, [&](Out& out) {
      out.u32Is(std::uint32_t(text.size()) | (more ? 0x80000000u : 0u));
      for (char c : text) out.u8Is(std::uint8_t(c));
    });
  }
  Peer& marker(EntityId id, AttributeId aid, AttrTransactionType type) {
    return record(id, 3, [&](Out& out) {
      out.u32Is(aid);
      out.u32Is(std::uint32_t(type));
      out.u32Is(0);
    });
  }
  Bytes bytes() { return attrlogtest::drain(out_); }

 private:
  Ptr<Out> out_ = makePtr<Out>();
};

// One record as the current record of a new input, for the explicit-input
// mode of a reader.
inline Ptr<In> inputOf(Peer& peer) {
  Ptr<In> in = makePtr<In>();
  in->receive(peer.bytes());
  in->nextRecord();
  return in;
}

// The class's own adapter and flow-out.
template <class C>
typename C::QorNboAttrLogSa* adapterOf(Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> const& sa) {
  return static_cast<typename C::QorNboAttrLogSa*>(sa.ptr());
}
template <class C>
std::uint32_t dirtyOf(FlowOutBase* flowOut) {
  return static_cast<typename C::QorNboAttrLogSa::FlowOut*>(flowOut)->qorDirtyBitSet0().bits;
}

// An end of a link whose adapters the test makes itself, and what it writes.
struct End {
  Link link{Link::Side::initiator, "peer"};
  Tap tap;
  Out& out() const { return *link.out(); }
  Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> adapterIs(Qor::Entity& entity, Flag::Word flags = 0,
                                                        Qor::PtrInterface* entry = nullptr) {
    return entity.qorNboAttrLogSaIs(Flag::enabled | Flag::weak | flags, 1, link.out(), entry);
  }
  std::vector<std::string> written() { return summaries(tap.take(out())); }
};

}  // namespace streamtest
