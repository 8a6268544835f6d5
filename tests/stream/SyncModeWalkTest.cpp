// A received sync mode reaches every adapter of the entity that stands under
// the record's id on any link of the process, each with writers silenced
// for the call, and then puts the message channel in mode 3.
#include "Records.h"

namespace streamtest {
namespace {

using Event::Trigger;
using Qor::SyncMode;

// An adapter that another link keeps under some id for some entity, and
// that notes what it sees when a sync mode reaches it.
class Probe : public Qor::Entity::QorNboAttrLogSa {
 public:
  Probe(Qor::Entity& entity, Link& link, EntityId const& id, bool raises)
      : QorNboAttrLogSa(Flag::enabled | Flag::weak, 1, link.out(), nullptr),
        entity_(&entity),
        raises_(raises) {
    entityIdIs(id);
  }
  Qor::Entity* qorNotifierEntity() const override { return entity_; }
  void syncModeIs(SyncMode mode) override {
    silenced.push_back(flag(Flag::applyingSyncMode));
    QorNboAttrLogSa::syncModeIs(mode);
    if (raises_) Qor::throwRangeException("the probe refuses the sync mode");
  }
  std::vector<bool> silenced;  // flag applyingSyncMode at each call

 private:
  Qor::Entity* entity_;
  bool raises_;
};

TEST(SyncModeWalk, ASyncModeReachesTheEntitysAdaptersUnderItsIdOnEveryLink) {
  struct Placement {
    bool sameEntity;
    bool sameId;
    bool raises;
    bool flagBefore;  // flag applyingSyncMode already set
    bool visited;
  };
  struct Case {
    char const* what;
    bool evenId;  // the receiver stands under an even id
    std::vector<Placement> probes;
    bool raised;
    unsigned mode;  // of the receiver's message channel afterwards
  };
  Case const cases[] = {
      {"the entity under the id on another link",
       false,
       {{true, true, false, false, true}},
       false,
       3},
      {"one whose flag was set before", false, {{true, true, false, true, true}}, false, 3},
      {"another entity under the id", false, {{false, true, false, false, false}}, false, 3},
      {"the entity under another id", false, {{true, false, false, false, false}}, false, 3},
      {"an even id", true, {{true, true, false, false, false}}, false, 3},
      {"a visit that raises ends the walk",
       false,
       {{true, true, true, false, true}, {true, true, false, false, false}},
       true,
       0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const trigger = makePtr<Trigger>("t");
    auto const other = makePtr<Trigger>("u");
    auto const entry = makePtr<Qor::MsgChannel::Constrainer::QorEntry>();
    Link receiver(Link::Side::acceptor, "peer");
    Qor::Entity::AdapterPtr const sa =
        trigger->qorNboAttrLogSaIs(Flag::enabled | Flag::weak, 1, receiver.out(), entry.ptr());
    if (c.evenId) sa->doEntityIdIs(EntityId{8, 0}, receiver.demuxer(), true);
    EntityId const id = sa->entityId();
    ASSERT_EQ(receiver.demuxer()->adapter(id), Ptr<Qor::StreamAdapter>(sa));

    // One more link for each probe, made after the receiver's.
    std::vector<std::unique_ptr<Link>> links;
    std::vector<Ptr<Probe>> probes;
    for (Placement const& s : c.probes) {
      links.push_back(std::make_unique<Link>(Link::Side::initiator, "elsewhere"));
      EntityId const under = s.sameId ? id : EntityId{id.first + 4, id.second};
      probes.push_back(
          makePtr<Probe>(s.sameEntity ? *trigger : *other, *links.back(), under, s.raises));
      probes.back()->flagIs(Flag::applyingSyncMode, s.flagBefore);
      links.back()->demuxer()->reactorIs(Ptr<Qor::StreamAdapter>(probes.back()));
    }

    Peer peer;
    peer.record(id, Qor::AttrId::syncMode, "00000002");
    bool raised = false;
    try {
      receiver.receive(peer.bytes());
    } catch (Qor::RangeException const&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raised);
    EXPECT_EQ(sa->syncMode(), c.evenId ? SyncMode::none : SyncMode::syncing);
    EXPECT_FALSE(sa->flag(Flag::applyingSyncMode));
    for (std::size_t i = 0; i < probes.size(); ++i) {
      SCOPED_TRACE("probe " + std::to_string(i));
      EXPECT_EQ(probes[i]->silenced,
                c.probes[i].visited ? std::vector<bool>{true} : std::vector<bool>{});
      if (c.probes[i].visited) {
        EXPECT_FALSE(probes[i]->flag(Flag::applyingSyncMode));
        EXPECT_EQ(probes[i]->syncMode(), SyncMode::syncing);
      }
    }
    EXPECT_EQ(entry->mode(), c.mode);
  }
}

}  // namespace
}  // namespace streamtest
