// One end of a connection without a transport: an output and its paired
// input under one demultiplexer, the records that its adapters write read
// back as short texts, and records written by hand as a peer would send
// them.
#pragma once

#include <gtest/gtest.h>

#include <Event/Event.h>
#include <Qor/attrlog/Demuxer.h>
#include <Qor/attrlog/Link.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace membertest {

using Bytes = std::vector<std::byte>;
using Qor::AttributeId;
using Qor::EntityId;
using Qor::Ptr;
using Qor::NboAttrLog::Demuxer;
using Qor::NboAttrLog::In;
using Qor::NboAttrLog::MsgHeader;
using Qor::NboAttrLog::Out;
using Token = Qor::Connection::Out::TransactToken;
namespace Flag = Qor::Flag;

// What a link gives the roots it publishes.
inline constexpr Flag::Word linked = Flag::enabled | Flag::weak;

// One record read back. `text` is "begin 258", "abort 258" or "end 258" for
// a transaction marker, "+key" for a member-creation record, "-key" for a
// member-deletion record, "whole name" for a whole entity, and "@id" for
// any other record.
struct Rec {
  std::uint64_t entity = 0;  // the header's entity id
  std::int32_t aid = 0;
  std::string text;
  std::uint64_t child = 0;  // a member-creation record's trailing entity id
};

inline std::vector<std::string> textsOf(std::vector<Rec> const& records) {
  std::vector<std::string> texts;
  for (Rec const& r : records) texts.push_back(r.text);
  return texts;
}
// The texts of the records that name one entity.
inline std::vector<std::string> textsOf(std::vector<Rec> const& records, EntityId const& id) {
  std::vector<std::string> texts;
  for (Rec const& r : records)
    if (r.entity == id.u64()) texts.push_back(r.text);
  return texts;
}

// Reads back what an output has ready and marks it sent, which frees its
// room again. Records that fill() wrote are left out.
class Tap {
 public:
  explicit Tap(Ptr<Out> out) : out_(std::move(out)) {}

  // `look`, when given, sees each record first, at the start of its payload.
  std::vector<Rec> take(std::function<void(MsgHeader const&, In&)> const& look = {}) {
    auto const ready = out_->bytes();
    Bytes const bytes(ready.begin(), ready.end());
    out_->consumed(bytes.size());
    in_->receive(bytes);
    std::vector<Rec> records;
    while (in_->nextRecord()) {
      MsgHeader const& h = in_->header();
      if (h.entityId == EntityId{} && h.attributeId == 0) continue;
      if (look) {
        look(h, *in_);
        in_->positionIs(0);
      }
      records.push_back(decode(h, *in_));
    }
    return records;
  }
  std::vector<std::string> texts() { return textsOf(take()); }
  std::vector<std::string> texts(EntityId const& id) { return textsOf(take(), id); }

 private:
  static Rec decode(MsgHeader const& h, In& in) {
    Rec r{h.entityId.u64(), h.attributeId, "", 0};
    if (h.attributeId == std::int32_t(Qor::AttrId::transaction)) {
      std::uint32_t const aid = in.nextU32();
      std::uint32_t const type = in.nextU32();
      char const* const names[] = {"begin ", "abort ", "end "};
      r.text = (type < 3 ? names[type] : "marker ") + std::to_string(aid);
    } else if (h.creation == Qor::memberCreationWord) {
      r.text = "+" + std::string(in.nextString().view());
      in.positionIs(in.payloadSize() - 8);
      r.child = in.nextEntityId().u64();
    } else if (h.attributeId == std::int32_t(Qor::AttrId::wholeEntity)) {
      in.nextPayloadSection();
      in.nextTypeId();
      in.nextPayloadSection();
      r.text = "whole " + std::string(in.nextString().view());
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
  Ptr<In> in_ = Qor::makePtr<In>();
};

// An output, its input and their demultiplexer, as a link has them, with a
// tap on the output. Records given to receive() are applied as a link
// applies them.
struct End {
  explicit End(std::size_t capacity = Out::defaultCapacity,
               Demuxer::Side side = Demuxer::Side::initiator)
      : out(Qor::makePtr<Out>(capacity)),
        in(Qor::makePtr<In>()),
        demuxer(Qor::makePtr<Demuxer>(side, out, in)),
        tap(out) {
    tap.take();  // the stream's opening
  }

  template <class E>
  Ptr<typename E::QorNboAttrLogSa> attach(Ptr<E> const& entity, Flag::Word flags = linked,
                                          Qor::PtrInterface* entry = nullptr) {
    return Qor::ptrCast<typename E::QorNboAttrLogSa>(
        Ptr<Qor::Entity::QorNboAttrLogSa>(entity->qorNboAttrLogSaIs(flags, 1, out, entry)));
  }

  // Leaves the output without room: a record that no reader knows takes
  // what is free beyond less than ampleSpace.
  void fill() {
    std::size_t const free = out->freeBytes();
    if (free < Qor::NboAttrLog::ampleSpace) return;
    out->nextHeaderIs({EntityId{}, 0, 1, 0, 0, 0});
    out << Token::payloadBegins;
    out << Qor::String8(std::string(free - Qor::NboAttrLog::ampleSpace + 1, 'f'));
    out << Token::recordEnds;
  }

  void receive(Bytes const& bytes) {
    in->receive(bytes);
    while (in->nextRecord()) demuxer->dispatch();
  }

  Ptr<Out> out;
  Ptr<In> in;
  Ptr<Demuxer> demuxer;
  Tap tap;
};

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

// Records as a peer writes them, whole, for an input to take.
class Peer {
 public:
  void configMember(EntityId const& owner, Handler const& h, EntityId const& member) {
    record(owner, 258, Qor::memberCreationWord, [&] {
      h.write(out_);
      out_ << member;
    });
  }
  // A member-creation record of a collection whose members have only a key.
  void member(EntityId const& owner, AttributeId aid, std::string const& key,
              EntityId const& member) {
    record(owner, aid, Qor::memberCreationWord, [&] { out_ << Qor::String8(key) << member; });
  }
  void deletion(EntityId const& owner, AttributeId aid, std::string const& key) {
    record(owner, AttributeId(-std::int32_t(aid)), 0, [&] { out_ << Qor::String8(key); });
  }
  void marker(EntityId const& owner, AttributeId aid, Qor::AttrTransactionType type) {
    record(owner, Qor::AttrId::transaction, 0,
           [&] { out_ << (unsigned int)(aid) << (unsigned int)(type) << 0u; });
  }
  void syncMode(EntityId const& owner, Qor::SyncMode mode) {
    record(owner, Qor::AttrId::syncMode, 0, [&] { out_ << (unsigned int)(mode); });
  }
  // Everything written since the last call, the stream's opening first.
  Bytes bytes() {
    auto const ready = out_->bytes();
    Bytes const bytes(ready.begin(), ready.end());
    out_->consumed(bytes.size());
    return bytes;
  }

 private:
  void record(EntityId const& id, AttributeId aid, std::uint32_t creation,
              std::function<void()> const& payload) {
    out_->nextHeaderIs({id, std::int32_t(aid), 1, 0, creation, 0});
    out_ << Token::payloadBegins;
    payload();
    out_ << Token::recordEnds;
  }

  Ptr<Out> out_ = Qor::makePtr<Out>();
};

// The keys of a keyed collection in its own order.
template <class Map>
std::vector<std::string> keysOf(Map const& map) {
  std::vector<std::string> keys;
  for (typename Map::IteratorConst it(&map); it; it.advance())
    keys.push_back(std::string(Qor::String8(it.record()->fwkKey()).view()));
  return keys;
}

}  // namespace membertest
