// Records read back and records written by hand: what an end's adapters
// write, told as bytes or as short texts; what a peer sends; an output left
// with a chosen amount of room; and the ends that the record tests use.
//
// Texts that the tests share:
//   "begin 259", "abort 259", "end 259"   a transaction marker and its attribute
//   "whole Event::Plugins plugins =3"     a whole-entity record: type, name, id
//   "release =7"                          the sender let go of entity 7
#pragma once

#include "../attrlog/Support.h"
#include "../model/Recorder.h"
#include "../model/Settings.h"
#include "Pair.h"

#include <Qor/attrlog/Demuxer.h>
#include <Qor/attrlog/In.h>
#include <Qor/attrlog/MsgHeader.h>
#include <Qor/attrlog/Out.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace streamtest {

using attrlogtest::Bytes;
using attrlogtest::hex;
using attrlogtest::hexOf;
using Qor::AttributeId;
using Qor::AttrTransactionType;
using Qor::SyncMode;
using Qor::NboAttrLog::Demuxer;
using Qor::NboAttrLog::In;
using Qor::NboAttrLog::MsgHeader;
using FlowOutBase = Qor::NboAttrLog::FlowOut;
using Token = Qor::Connection::Out::TransactToken;
using Texts = std::vector<std::string>;
namespace AttrId = Qor::AttrId;
namespace Wire = Qor::NboAttrLog::Wire;

// ---------------------------------------------------------------- room on an output

// A filler: a record under an even id, which no end hands out, so that a
// peer skips it. The taps leave it out.
inline constexpr EntityId fillerId{2, 0};
// What a filler takes beside its text: the record's frame and the text's
// length.
inline constexpr std::size_t fillerFrame = Wire::frameSize + 4;

// Leaves exactly `free` bytes free on the output, with a filler.
inline void leaveFree(Out& out, std::size_t free) {
  std::size_t const have = out.freeBytes();
  if (have < free + fillerFrame) throw std::logic_error("the output has less room than asked for");
  out.nextHeaderIs({fillerId, 200, 1, 0, 0, 0});
  out.tokenIs(Token::payloadBegins);
  out.stringIs(Qor::String8(std::string(have - free - fillerFrame, 'f')));
  out.tokenIs(Token::recordEnds);
  if (out.freeBytes() != free) throw std::logic_error("the filler left other room than asked for");
}

// ---------------------------------------------------------------- reading records back

// Reads a stream from its first byte, record by record, leaving out fillers.
class Reader {
 public:
  // Gives `each` every record that these bytes complete, at the start of its
  // payload.
  void read(std::span<std::byte const> bytes, std::function<void(In&)> const& each) {
    in_->receive(bytes);
    while (in_->nextRecord())
      if (!(in_->header().entityId == fillerId)) each(*in_);
  }

 private:
  Ptr<In> in_ = makePtr<In>();
};

inline std::string idText(EntityId const& id) { return "=" + std::to_string(id.u64()); }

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

// A transaction marker's payload: "begin 259".
inline std::string markerText(In& in) {
  std::uint32_t const aid = in.nextU32();
  std::uint32_t const type = in.nextU32();
  char const* const names[] = {"begin", "abort", "end"};
  return std::string(type < 3 ? names[type] : "marker?") + " " + std::to_string(aid);
}

// The entity id in a whole-entity record's header.
inline constexpr EntityId wholeEntityHeaderId{1, 0};

// What a whole-entity record carries.
struct Whole {
  std::string type;
  std::string name;
  EntityId id;
};
inline bool isWhole(MsgHeader const& header) {
  return header.entityId == wholeEntityHeaderId && header.attributeId == Qor::AttrId::wholeEntity;
}
inline Whole wholeOf(In& in) {
  Whole whole;
  in.nextPayloadSection();
  whole.type = std::string(in.nextTypeId().fullName.view());
  in.nextPayloadSection();
  whole.name = std::string(in.nextString().view());
  // The identity section ends the payload: its tag, then the id.
  in.positionIs(in.payloadSize() - 8);
  whole.id = in.nextEntityId();
  return whole;
}

// ---------------------------------------------------------------- told as bytes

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

// Reads a stream from its first byte as records. take() consumes what an
// output has ready; see() looks at bytes that go on elsewhere.
class Tap {
 public:
  std::vector<Record> take(Out& out) {
    std::span<std::byte const> const bytes = out.bytes();
    std::vector<Record> records = see(bytes);
    out.consumed(bytes.size());
    return records;
  }
  std::vector<Record> see(std::span<std::byte const> bytes) {
    std::vector<Record> records;
    reader_.read(bytes, [&](In& in) {
      auto const payload = in.peek(in.payloadSize());
      records.push_back({in.header(), Bytes(payload.begin(), payload.end())});
    });
    return records;
  }

 private:
  Reader reader_;
};

// ---------------------------------------------------------------- told as texts, on a link

// The text of a record; "" leaves it out. A class's own records are told by
// the describer that the test gives, the others by commonText().
using Describe = std::function<std::string(In&, MsgHeader const&)>;
inline std::string commonText(In& in, MsgHeader const& header) {
  if (header.attributeId == std::int32_t(Qor::AttrId::transaction)) return markerText(in);
  if (header.attributeId == std::int32_t(Qor::AttrId::release))
    return "release " + idText(header.entityId);
  if (isWhole(header)) {
    Whole const whole = wholeOf(in);
    return "whole " + whole.type + " " + whole.name + " " + idText(whole.id);
  }
  return idText(header.entityId) + " " + std::to_string(header.attributeId);
}

// Takes the bytes that a link has ready, hands them on to the peer and reads
// them itself, one text per record.
class TextTap {
 public:
  TextTap(Link& from, Link* to, Describe own) : from_(from), to_(to), own_(std::move(own)) {}

  // Everything that the link has ready, without resuming its flow-outs:
  // taken off it, handed to the peer, and told record by record.
  Texts take() {
    Bytes const bytes = attrlogtest::drain(from_.out());
    Texts texts;
    reader_.read(bytes, [&](In& in) {
      std::string text = own_(in, in.header());
      if (!text.empty()) texts.push_back(std::move(text));
    });
    if (to_) to_->receive(bytes);
    return texts;
  }
  // One resumption of the link's flow-outs, then take().
  Texts resume() {
    from_.output();
    return take();
  }
  // Resumes until the link has nothing more to send.
  Texts drain() {
    Texts all;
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
  Reader reader_;
};

// ---------------------------------------------------------------- told as member texts

// One record read back. `text` is "begin 258", "abort 258" or "end 258" for
// a transaction marker, "+key" for a member-creation record, "-key" for a
// member-deletion record, "whole name" for a whole entity, and "@id" for
// any other record.
struct TextRecord {
  std::uint64_t entity = 0;  // the header's entity id
  std::int32_t aid = 0;
  std::string text;
  std::uint64_t child = 0;  // a member-creation record's trailing entity id
};

inline Texts textsOf(std::vector<TextRecord> const& records) {
  Texts texts;
  for (TextRecord const& r : records) texts.push_back(r.text);
  return texts;
}
// The texts of the records that name one entity.
inline Texts textsOf(std::vector<TextRecord> const& records, EntityId const& id) {
  Texts texts;
  for (TextRecord const& r : records)
    if (r.entity == id.u64()) texts.push_back(r.text);
  return texts;
}

// Reads back what an output has ready and marks it sent, which frees its
// room again.
class MemberTap {
 public:
  explicit MemberTap(Ptr<Out> out) : out_(std::move(out)) {}

  // `look`, when given, sees each record first, at the start of its payload.
  std::vector<TextRecord> take(std::function<void(MsgHeader const&, In&)> const& look = {}) {
    std::vector<TextRecord> records;
    reader_.read(attrlogtest::drain(out_), [&](In& in) {
      MsgHeader const& h = in.header();
      if (look) {
        look(h, in);
        in.positionIs(0);
      }
      records.push_back(decode(h, in));
    });
    return records;
  }
  Texts texts() { return textsOf(take()); }
  Texts texts(EntityId const& id) { return textsOf(take(), id); }

 private:
  static TextRecord decode(MsgHeader const& h, In& in) {
    TextRecord r{h.entityId.u64(), h.attributeId, "", 0};
    if (h.attributeId == std::int32_t(Qor::AttrId::transaction)) {
      r.text = markerText(in);
    } else if (h.creation == Qor::memberCreationWord) {
      r.text = "+" + std::string(in.nextString().view());
      in.positionIs(in.payloadSize() - 8);
      r.child = in.nextEntityId().u64();
    } else if (isWhole(h)) {
      r.text = "whole " + wholeOf(in).name;
    } else if (h.attributeId < 0 && isText(in)) {
      r.text = "-" + std::string(in.nextString().view());
    } else {
      r.text = "@" + std::to_string(h.attributeId);
    }
    return r;
  }
  // Whether the payload is one text (a key) rather than an index.
  static bool isText(In const& in) {
    if (in.payloadSize() < 4) return false;
    std::uint32_t length = 0;
    for (std::byte b : in.peek(4)) length = length << 8 | std::to_integer<std::uint32_t>(b);
    return length == in.payloadSize() - 4;
  }

  Ptr<Out> out_;
  Reader reader_;
};

// ---------------------------------------------------------------- written by hand

// One piece of a string: its length, with pieceMoreBit while more pieces
// follow, and its bytes.
inline void writePiece(Out& out, std::string_view text, bool more) {
  out.u32Is(std::uint32_t(text.size()) | (more ? Wire::pieceMoreBit : 0u));
  for (char c : text) out.u8Is(std::uint8_t(c));
}

// The constructor values of a handler's configuration, in record order.
struct Handler {
  std::string key;
  std::uint32_t triggerType = 1;
  bool operstatus = true, ip = false, ip6 = true;
  std::string intfName = "et1";
  std::uint32_t actionKind = 1;
  std::string command = "run";
  double delay = 2.5;
  bool asynchronous = true;
  double timeout = 10;
  std::uint32_t thresholdCount = 3;
  double threshold = 1.5, pollInterval = 30;
  std::string countersCondition = "cc", logRegex = "lr", maintenanceUnitName = "mu",
              maintenanceOper = "mo", maintenanceStage = "ms", maintenanceBgpPeer = "mb",
              vrfName = "vrf";

  // A handler whose every value differs from the defaults above.
  static Handler unusual(std::string key) {
    Handler h{std::move(key)};
    h.triggerType = 5;
    h.operstatus = false;
    h.ip = true;
    h.ip6 = false;
    h.intfName = "et7";
    h.actionKind = 0;
    h.command = "show";
    h.delay = 1.25;
    h.asynchronous = false;
    h.timeout = 4.5;
    h.thresholdCount = 9;
    h.threshold = 0.5;
    h.pollInterval = 12;
    h.countersCondition = "c1";
    h.logRegex = "l1";
    h.maintenanceUnitName = "u1";
    h.maintenanceOper = "o1";
    h.maintenanceStage = "s1";
    h.maintenanceBgpPeer = "b1";
    h.vrfName = "v1";
    return h;
  }

  Ptr<Event::EventConfig> into(Event::Config& config) const {
    return config.eventIs(key, Event::TriggerType(triggerType), operstatus, ip, ip6, intfName,
                          Event::ActionKind(actionKind), command, delay, asynchronous, timeout,
                          thresholdCount, threshold, pollInterval, countersCondition, logRegex,
                          maintenanceUnitName, maintenanceOper, maintenanceStage,
                          maintenanceBgpPeer, vrfName);
  }
  void write(Ptr<Out> const& out) const {
    out << Qor::String8(key) << int(triggerType) << operstatus << ip << ip6
        << Qor::String8(intfName) << int(actionKind) << Qor::String8(command) << delay
        << asynchronous << timeout << thresholdCount << threshold << pollInterval
        << Qor::String8(countersCondition) << Qor::String8(logRegex)
        << Qor::String8(maintenanceUnitName) << Qor::String8(maintenanceOper)
        << Qor::String8(maintenanceStage) << Qor::String8(maintenanceBgpPeer)
        << Qor::String8(vrfName);
  }
  static Handler read(In& in) {
    Handler h;
    h.key = in.nextString().view();
    h.triggerType = in.nextU32();
    h.operstatus = in.nextbool();
    h.ip = in.nextbool();
    h.ip6 = in.nextbool();
    h.intfName = in.nextString().view();
    h.actionKind = in.nextU32();
    h.command = in.nextString().view();
    h.delay = in.nextSeconds();
    h.asynchronous = in.nextbool();
    h.timeout = in.nextSeconds();
    h.thresholdCount = in.nextU32();
    h.threshold = in.nextSeconds();
    h.pollInterval = in.nextSeconds();
    for (std::string* text :
         {&h.countersCondition, &h.logRegex, &h.maintenanceUnitName, &h.maintenanceOper,
          &h.maintenanceStage, &h.maintenanceBgpPeer, &h.vrfName})
      *text = in.nextString().view();
    return h;
  }
  static Handler of(Event::EventConfig const& c) {
    return {std::string(c.handlerName().view()),
            std::uint32_t(c.triggerType()),
            c.operstatus(),
            c.ip(),
            c.ip6(),
            std::string(c.intfName().view()),
            std::uint32_t(c.actionKind()),
            std::string(c.command().view()),
            c.delay(),
            c.asynchronous(),
            c.timeout(),
            c.thresholdCount(),
            c.threshold(),
            c.pollInterval(),
            std::string(c.countersCondition().view()),
            std::string(c.logRegex().view()),
            std::string(c.maintenanceUnitName().view()),
            std::string(c.maintenanceOper().view()),
            std::string(c.maintenanceStage().view()),
            std::string(c.maintenanceBgpPeer().view()),
            std::string(c.vrfName().view())};
  }
  friend bool operator==(Handler const&, Handler const&) = default;
};

// Records as a peer writes them, whole, for an input that starts with them.
class Peer {
 public:
  using Payload = std::function<void(Ptr<Out> const&)>;

  // A record under this header, carrying what `payload` writes.
  Peer& record(MsgHeader const& header, Payload const& payload) {
    attrlogtest::record(out_, header, [&](Ptr<Out> const& out) {
      if (payload) payload(out);
    });
    return *this;
  }
  // A record of an entity's attribute, framed as an adapter frames it.
  Peer& record(EntityId id, AttributeId aid, Payload const& payload = {},
               std::uint32_t creation = 0) {
    return record({id, std::int32_t(aid), 1, 0, creation, 0}, payload);
  }
  // A record whose payload is these bytes, given in hex.
  Peer& record(EntityId id, AttributeId aid, std::string_view payload) {
    Bytes const bytes = hex(payload);
    return record(id, aid, [&](Ptr<Out> const& out) {
      for (std::byte b : bytes) out->u8Is(std::to_integer<std::uint8_t>(b));
    });
  }
  // A string chunk record with one piece; `more` when pieces follow.
  Peer& piece(EntityId id, AttributeId aid, std::string_view text, bool more) {
    return record(id, aid, [&](Ptr<Out> const& out) { writePiece(*out, text, more); });
  }
  Peer& marker(EntityId id, AttributeId aid, AttrTransactionType type) {
    return record(id, Qor::AttrId::transaction, [&](Ptr<Out> const& out) {
      out << (unsigned int)(aid) << (unsigned int)(type) << 0u;
    });
  }
  Peer& syncMode(EntityId id, SyncMode mode) {
    return record(id, Qor::AttrId::syncMode,
                  [&](Ptr<Out> const& out) { out << (unsigned int)(mode); });
  }
  // A member-creation record of a collection whose members have only a key.
  Peer& member(EntityId owner, AttributeId aid, std::string const& key, EntityId member) {
    return record(
        owner, aid, [&](Ptr<Out> const& out) { out << Qor::String8(key) << member; },
        Qor::memberCreationWord);
  }
  // A member-creation record of a configuration's handler.
  Peer& configMember(EntityId owner, Handler const& h, EntityId member) {
    return record(
        owner, 258,
        [&](Ptr<Out> const& out) {
          h.write(out);
          out << member;
        },
        Qor::memberCreationWord);
  }
  Peer& deletion(EntityId owner, AttributeId aid, std::string const& key) {
    return record(owner, AttributeId(-std::int32_t(aid)),
                  [&](Ptr<Out> const& out) { out << Qor::String8(key); });
  }
  // A whole-entity record: the type's name, what `construction` writes, and
  // the id.
  Peer& whole(Qor::String8 const& type, Payload const& construction, EntityId id) {
    return record({wholeEntityHeaderId, std::int32_t(Qor::AttrId::wholeEntity), 1, 0, 0, 0},
                  [&](Ptr<Out> const& out) {
                    out->currentPayloadSectionIs(Out::PayloadSection::type);
                    out << Qor::TypeId{type};
                    out->currentPayloadSectionIs(Out::PayloadSection::construction);
                    construction(out);
                    out->currentPayloadSectionIs(Out::PayloadSection::identity);
                    out << id;
                  });
  }

  // Everything written since the last call, the stream's opening first.
  Bytes bytes() { return attrlogtest::drain(out_); }

 private:
  Ptr<Out> out_ = makePtr<Out>();
};

// Records written by hand for an input that has its stream's opening
// already: the bytes of a peer's records that follow the opening.
inline Bytes handMade(std::function<void(Peer&)> const& write) {
  Peer peer;
  write(peer);
  Bytes const bytes = peer.bytes();
  return Bytes(bytes.begin() + std::ptrdiff_t(Wire::openingSize), bytes.end());
}

// One record as the current record of a new input, for the explicit-input
// mode of a reader.
inline Ptr<In> inputOf(Peer& peer) {
  Ptr<In> in = makePtr<In>();
  in->receive(peer.bytes());
  in->nextRecord();
  return in;
}

// ---------------------------------------------------------------- the ends

// The class's own adapter and flow-out.
template <class C>
typename C::QorNboAttrLogSa* adapterOf(Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> const& sa) {
  return static_cast<typename C::QorNboAttrLogSa*>(sa.ptr());
}
template <class C>
std::uint32_t dirtyOf(FlowOutBase* flowOut) {
  return static_cast<typename C::QorNboAttrLogSa::FlowOut*>(flowOut)->qorDirtyBitSet0().bits;
}

// An end of a link whose adapters the test makes itself, and what it
// writes, told as bytes.
struct LinkEnd {
  Link link{Link::Side::initiator, "peer"};
  Tap tap;
  Out& out() const { return *link.out(); }
  Qor::ValidPtr<Qor::Entity::QorNboAttrLogSa> adapterIs(Qor::Entity& entity, Flag::Word flags = 0,
                                                        Qor::PtrInterface* entry = nullptr) {
    return entity.qorNboAttrLogSaIs(linked | flags, 1, link.out(), entry);
  }
  std::vector<std::string> written() { return summaries(tap.take(out())); }
  // Takes what was written, then leaves exactly `free` bytes of room.
  void leaveFree(std::size_t free) {
    tap.take(out());
    streamtest::leaveFree(out(), free);
  }
};

// An output, its input and their demultiplexer, as a link has them, without
// the link, and what the output writes, told as member texts. Records given
// to receive() are applied as a link applies them.
struct BareEnd {
  explicit BareEnd(std::size_t capacity = Out::defaultCapacity,
                   Demuxer::Side side = Demuxer::Side::initiator)
      : out(makePtr<Out>(capacity)),
        in(makePtr<In>()),
        demuxer(makePtr<Demuxer>(side, out, in)),
        tap(out) {
    tap.take();  // the stream's opening
  }

  template <class E>
  Ptr<typename E::QorNboAttrLogSa> attach(Ptr<E> const& entity, Flag::Word flags = linked,
                                          Qor::PtrInterface* entry = nullptr) {
    return adapterIs(entity, out, flags, entry);
  }

  // Leaves the output without room, if it has any: a filler whose text is a
  // byte longer than the room beyond ampleSpace.
  void fill() {
    if (out->freeBytes() >= Qor::NboAttrLog::ampleSpace)
      leaveFree(*out, Qor::NboAttrLog::ampleSpace - 1 - fillerFrame);
  }

  void receive(Bytes const& bytes) {
    in->receive(bytes);
    while (in->nextRecord()) demuxer->dispatch();
  }

  Ptr<Out> out;
  Ptr<In> in;
  Ptr<Demuxer> demuxer;
  MemberTap tap;
};

}  // namespace streamtest
