// The demultiplexer of one link: the adapters filed under their entity ids,
// the flow-outs that it resumes in turn, the flow-ins of records in
// progress, and the dispatch of each record that arrives.
//
// Ownership: the demultiplexer holds its adapters, the entities that the
// peer introduced (until the peer releases them) and the roots that it
// publishes or follows. It knows its output and input as counted objects.
// Destroying it, or closing it, lets every adapter go; the entities stay.
//
// Costs: a record's dispatch is one lookup of its entity id; resuming
// flow-outs is one call of each adapter's resumable output per turn.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Qor/attrlog/FlowOut.h"
#include "Qor/attrlog/IdTable.h"
#include "Qor/attrlog/In.h"
#include "Qor/attrlog/Out.h"
#include "Qor/attrlog/StreamAdapter.h"
#include "Qor/core/Entity.h"
#include "Qor/core/Export.h"
#include "Qor/core/Ptr.h"

namespace Qor::NboAttrLog {

class QOR_API Demuxer : public PtrInterface {
 public:
  enum class Side { initiator, acceptor };

  Demuxer(Side side, Ptr<Out> const& out, Ptr<In> const& in);
  ~Demuxer() override;

  Side side() const noexcept { return side_; }
  Ptr<Out> const& output() const noexcept { return out_; }
  Ptr<In> const& input() const noexcept { return in_; }

  // Adapters by entity id.
  Ptr<StreamAdapter> adapter(EntityId const& id) const;
  void reactorIs(Ptr<StreamAdapter> const& adapter);
  Ptr<StreamAdapter> reactorDel(EntityId const& id);
  std::size_t adapterCount() const noexcept { return adapters_.size(); }
  // A new id of this end's own set: odd, never handed out before.
  EntityId nextEntityId() noexcept;
  bool isOwnId(EntityId const& id) const noexcept;
  // An id of this end's own set that nextEntityId() has given already.
  bool wasHandedOut(EntityId const& id) const noexcept;

  // Gives the adapter a flow-out made with that start id, unless it has one.
  void createFlowOut(Ptr<StreamAdapter> const& adapter, ConnectDesc const& desc, bool flag,
                     AttributeId startId);
  // The adapter has a new flow-out, to resume in turn.
  void flowOutQEnq(StreamAdapter* adapter);
  // Resumes flow-outs in turn while the output has room and one of them
  // makes progress; a flow-out that owes nothing more is let go.
  void resumeFlowOuts();

  Ptr<FlowIn> flowIn(EntityId const& id) const;
  Ptr<FlowIn> flowInIs(EntityId const& id);
  void flowInDel(EntityId const& id);

  // How much of this end's stream the peer had applied when it wrote the
  // records that arrive now, as its last acknowledgement said.
  std::uint64_t peerApplied() const noexcept { return peerApplied_; }

  // This end's own changes of members (a collection's by key, a queue's by
  // index, as bytes) that the peer may not have applied yet: a record of the
  // peer's state that names such a member is older than the change. A
  // change is noted with the stream offset of its record, or `owedAt` while
  // it waits in a flow-out; a note goes once the peer acknowledges an
  // offset past it, or when the owner's adapter leaves.
  static constexpr std::uint64_t owedAt = ~std::uint64_t(0);
  void ownMemberChangeIs(EntityId const& owner, AttributeId aid, std::string_view key,
                         std::uint64_t at);
  // A record of the member began at `at`: a note of it moves there. True
  // when there was one.
  bool ownMemberChangeWrittenAt(EntityId const& owner, AttributeId aid, std::string_view key,
                                std::uint64_t at);
  // A synchronisation of the whole collection ended at `at`: the owed notes
  // of its members move there. True when there were any.
  bool ownMemberChangesWrittenAt(EntityId const& owner, AttributeId aid, std::uint64_t at);
  bool ownMemberChangePending(EntityId const& owner, AttributeId aid, std::string_view key) const;
  // Whether the member was noted at or after offset `at`.
  bool ownMemberChangeSince(EntityId const& owner, AttributeId aid, std::string_view key,
                            std::uint64_t at) const;
  std::size_t ownMemberChangeCount() const noexcept { return ownMembers_.size(); }

  // Whether the entity that the peer sent whole under that id referred to
  // an id that named nothing here (an entity that this end let go, or
  // whose announcement it passed over): what this end holds of it is not
  // what the peer holds.
  bool isUnresolved(EntityId const& id) const noexcept;

  void unknownEnumsInc(std::uint32_t count) noexcept { unknownEnums_ += count; }
  std::uint64_t unknownEnums() const noexcept { return unknownEnums_; }
  std::uint32_t level() const noexcept { return level_; }
  void levelIs(std::uint32_t level) noexcept { level_ = level; }

  // Raises NameInUseException when the entity is bound on this link under
  // another id than `id`: its old references must not be taken for it.
  void checkEphemeralEntityDeletion(Entity* entity, EntityId const& id, bool);

  // Roots: published ones are held; followed ones are held and bound to the
  // peer's entity of their class and name when it arrives.
  void publishedIs(Ptr<Entity> const& entity, Flag::Word flags);
  void followedIs(Ptr<Entity> const& entity, Flag::Word flags);
  // What the peer sent as a whole entity and this end doesn't follow.
  Ptr<Entity> received(Name const& name) const;
  // Whether this end follows the entity, or the root that it is a member of.
  bool follows(Entity const& entity) const;
  // Sends an entity that travels only because another refers to it.
  Ptr<StreamAdapter> introduce(Entity* entity);

  // Applies the input's current record.
  void dispatch();
  // Makes each whole record of the input current in turn and applies it.
  void dispatchReady();
  // The peer let go of the entity it introduced under that id.
  void releaseEntity(EntityId const& id);
  // This end's entity under that id is gone: the peer hears it at the next
  // output, before any flow-out is resumed, room or not. Where the peer may
  // write, its name is kept, and the peer is asked to acknowledge the
  // release.
  void releaseQEnq(EntityId const& id, std::string_view name = {});
  // Whether the peer may write anything on this link.
  bool peerMayWrite() const;
  // The name of the entity that this end let go under that id, while a
  // record of the peer's may still refer to it (until the peer
  // acknowledges the release); null otherwise.
  std::string const* letGoName(EntityId const& id) const;
  std::size_t letGoCount() const noexcept { return letGo_.size(); }
  // The demultiplexer whose record is being applied on this thread, or null.
  static Demuxer* current() noexcept;

  // A writer's failure, raised by the link's next call.
  void writerFailureIs(std::exception_ptr failure) noexcept;
  std::exception_ptr writerFailureDel() noexcept;

  // Lets every adapter go; later records and flow-outs are refused.
  void close() noexcept;
  bool closed() const noexcept { return closed_; }

 private:
  // Sends the entity whole under an adapter made with those flags.
  Ptr<StreamAdapter> sendWhole(Entity* entity, Flag::Word flags);
  // What dispatch does once the demultiplexer is the one applying.
  void apply();
  void receiveWholeEntity();
  void receiveAcknowledgement();
  void writeReleases();
  [[noreturn]] void refuseClosed() const;
  Ptr<StreamAdapter> bind(Ptr<Entity> const& entity, EntityId const& id, Flag::Word flags);

  Side side_;
  Ptr<Out> out_;
  Ptr<In> in_;
  IdTable<StreamAdapter> adapters_;
  std::unordered_map<std::uint64_t, Ptr<FlowIn>> flowIns_;
  struct Queued {
    Ptr<StreamAdapter> adapter;
    Ptr<FlowOut> flowOut;
  };
  std::deque<Queued> flowOuts_;
  std::unordered_map<std::uint64_t, Ptr<Entity>> held_;
  std::vector<Ptr<Entity>> roots_;
  std::vector<EntityId> releases_;
  struct LetGo {
    std::string name;
    std::uint64_t at;  // where its release was written, or owedAt
  };
  std::unordered_map<std::uint64_t, LetGo> letGo_;
  struct Follow {
    Ptr<Entity> entity;
    Flag::Word flags;
  };
  std::map<String8, Follow> followed_;  // by "type name/entity name"
  std::uint64_t nextId_ = 0;
  std::uint64_t peerApplied_ = 0;
  // Notes of own member changes, each under the owner's id and the
  // attribute id, in network byte order, and then the key: the notes of one
  // owner, and of one of its collections, stand together.
  std::map<std::string, std::uint64_t> ownMembers_;
  std::set<std::uint64_t> unresolved_;  // of held_, until released
  bool acknowledgementAsked_ = false;
  std::uint64_t unknownEnums_ = 0;
  std::uint32_t level_ = 0;
  std::exception_ptr writerFailure_;
  bool closed_ = false;
};

// The demultiplexer of an input, or null.
QOR_API Ptr<Demuxer> demuxFor(Ptr<In const> const& in);

// Every demultiplexer of the process, in the order they were made.
class QOR_API DemuxerManager {
 public:
  std::vector<Demuxer*> const& nboDemuxerIterator() const noexcept { return demuxers_; }

 private:
  friend class Demuxer;
  std::vector<Demuxer*> demuxers_;
};

}  // namespace Qor::NboAttrLog

namespace Qor {
QOR_API NboAttrLog::DemuxerManager& globalNboAttrLogDemuxerManager();
using NboAttrLog::demuxFor;
}  // namespace Qor
