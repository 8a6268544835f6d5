// Every failure that a link's user meets says what went wrong, with which
// peer, and on which entity and attribute when it concerns one.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Records.h"

namespace streamtest {
namespace {

using namespace Event;

// A source and a copy of one Config, connected; `a` publishes, `b` follows.
struct Pairing {
  // Both entities bear the name "config", so a path in a failure's text, such as /config/h1, reads
  // the same whichever end reports it.
  Qor::Ptr<Config> config = Qor::makePtr<Config>("config");
  Qor::Ptr<Config> copy = Qor::makePtr<Config>("config");
  // Each link is given the name of its peer, not its own: a failure raised by `a` speaks of
  // "follower", one raised by `b` of "publisher".
  Link a{Link::Side::initiator, "follower"};
  Link b{Link::Side::acceptor, "publisher"};

  // The first argument is what `a` grants its peer, the second what `b` claims for its own copy.
  // They can be set apart, so that `b` believes it may write while `a` still refuses.
  explicit Pairing(Access peerAccess = Access::readOnly, Access ownAccess = Access::readOnly) {
    addHandler(*config, "h1", "one");
    b.follow(copy, ownAccess);
    a.publish(config, peerAccess);
    pump(a, b);
    // The lookup needs the copy's own h1, which exists only once the pump has carried the
    // publication across.
    memberId = adapterOf(*copy->event("h1"), b)->entityId();
    ownerId = adapterOf(*copy, b)->entityId();
  }
  EntityId memberId, ownerId;  // of the copies on b, kept for after b closes
  std::string memberIdText() const { return std::to_string(memberId.u64()); }
};

TEST(FailureTextTest, AFailureNamesThePeerAndTheEntityItConcerns) {
  struct Case {
    char const* what;
    // Must throw a Qor::Exception out of the call; returning normally counts as a test failure.
    std::function<void(Pairing&)> fail;
    // What the failure's text holds.
    std::function<std::vector<std::string>(Pairing const&)> holds;
  };
  using Pieces = std::vector<std::string>;
  Case const cases[] = {
      {"bytes that are no stream",
       [](Pairing&) {
         Link fresh(Link::Side::acceptor, "stranger");
         // The first four of these bytes are read as the stream's magic, hence 0x55555555 at byte
         // 0.
         fresh.receive(Bytes(8, std::byte(0x55)));
       },
       [](Pairing const&) {
         return Pieces{"bad input at byte 0: magic 0x55555555", "; from peer stranger"};
       }},
      {"a record length shorter than its frame",
       [](Pairing& p) {
         // `b` took the stream's opening during the pump, so these four bytes are read as the next
         // record's length, big-endian: 2.
         p.b.receive(Bytes{std::byte(0), std::byte(0), std::byte(0), std::byte(2)});
       },
       [](Pairing const&) {
         return Pieces{"a record length of 2", "; from peer publisher"};
       }},
      {"a change record shorter than its value",
       [](Pairing& p) {
         // The value is a 32-bit number but the payload holds two bytes, so reading it runs past
         // the record.
         p.b.receive(handMade([&](Peer& peer) { peer.record(p.memberId, 269, "0007"); }));
       },
       [](Pairing const& p) {
         return Pieces{"passes the record's end",
                       "; in a record of thresholdCount (269) for "
                       "/config/h1 (entity id " +
                           p.memberIdText() + ") from peer publisher"};
       }},
      {"a member's deletion with its key cut short",
       [](Pairing& p) {
         // A key starts with its 32-bit length; two bytes end inside that length, before any
         // character.
         p.b.receive(
             handMade([&](Peer& peer) { peer.record(p.ownerId, AttributeId(-258), "0001"); }));
       },
       [](Pairing const&) {
         return Pieces{"; in a record of a deletion of event (-258) for /config",
                       "from peer publisher"};
       }},
      {"a whole entity of a type nobody knows",
       [](Pairing& p) {
         p.b.receive(handMade([](Peer& peer) {
           peer.whole(
               "Event::Nothing", [](Ptr<Out> const&) {}, EntityId{9, 0});
         }));
       },
       [](Pairing const&) {
         return Pieces{"no type Event::Nothing; in a whole entity from peer publisher"};
       }},
      {"a write from a peer that may only read",
       [](Pairing&) {
         // A pair of its own, because here the copy has to accept the local change for a write to
         // reach `a` at all.
         Pairing writable(Access::readOnly, Access::readWrite);
         writable.copy->event("h1")->commandIs("mine");
         Bytes const sent(writable.b.output().begin(), writable.b.output().end());
         writable.a.receive(sent);
       },
       [](Pairing const&) {
         return Pieces{"write-update from readonly proxy: /config/h1",
                       "; in a record of command (265) for /config/h1", "from peer follower"};
       }},
      {"a local change of a read-only copy",
       [](Pairing& p) {
         p.copy->event("h1")->delayIs(9);
         p.b.output();
       },
       [](Pairing const&) {
         return Pieces{
             "read-only proxy: /config/h1 refuses a change of delay; on the link to peer "
             "publisher"};
       }},
      {"a member too large for any record",
       [](Pairing& p) {
         // The string alone is as long as a whole record may be, so its length field and the
         // record's frame push it over.
         addHandler(*p.config, "huge", std::string(Qor::NboAttrLog::maxRecordSize, 'x'));
         p.a.output();
       },
       [](Pairing const&) {
         return Pieces{"over its limit",
                       "; writing event (258) of /config; on the link to peer follower"};
       }},
      {"a member too large for any record, sent after a wait",
       [](Pairing& p) {
         leaveFree(*p.a.out(), 1000);
         addHandler(*p.config, "huge", std::string(Qor::NboAttrLog::maxRecordSize, 'x'));
         pump(p.a, p.b);
       },
       [](Pairing const&) {
         return Pieces{"over its limit", "; sending /config; on the link to peer follower"};
       }},
      {"more bytes sent than were given", [](Pairing& p) { p.a.outputSent(1000); },
       [](Pairing const&) {
         // The 0 relies on the pump in Pairing having taken all that `a` had to send.
         return Pieces{"1000 bytes consumed of 0 ready; on the link to peer follower"};
       }},
      {"an entity too large to publish",
       [](Pairing& p) {
         p.a.publish(Qor::makePtr<EventConfig>("lone", "lone", TriggerType::none, false, false,
                                               false, "", ActionKind::actionKindBash,
                                               std::string(Qor::NboAttrLog::maxRecordSize, 'x'), 0,
                                               false, 0, 0, 0, 0, "", "", "", "", "", "", ""));
       },
       [](Pairing const&) {
         return Pieces{"over its limit", "; publishing /lone to peer follower"};
       }},
      {"a call on a closed link",
       [](Pairing& p) {
         // This first failure closes the link and is caught here, so that only the one from the
         // next call reaches the loop.
         EXPECT_THROW(p.b.receive(Bytes(4, std::byte(0xff))), Qor::BadInputException);
         p.b.output();
       },
       [](Pairing const&) { return Pieces{"the link to peer publisher is closed"}; }},
      {"a socket that is none",
       [](Pairing& p) {
         int const file = ::open("/dev/null", O_RDWR);
         // On failure this leaves only the lambda; the loop then reports "no failure" as well.
         ASSERT_GE(file, 0);
         // Gives the exchange something to send, since the pump left nothing waiting.
         p.config->event("h1")->commandIs("changed");
         try {
           p.a.exchange(file);
         } catch (...) {
           ::close(file);
           // The descriptor is closed on both ways out, and the same exception goes on to the
           // loop.
           throw;
         }
         ::close(file);
       },
       [](Pairing const&) { return Pieces{"send to peer follower: "}; }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, as a failure can leave its links closed.
    Pairing p;
    std::string text;
    try {
      c.fail(p);
      ADD_FAILURE() << "no failure";
    } catch (Qor::Exception const& failure) {
      text = failure.what();
    }
    // Asked for after the failure, so the ids come from the values saved in Pairing. The pieces
    // may stand anywhere in the text, in any order.
    for (std::string const& part : c.holds(p))
      EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' is not in: " << text;
  }
}

}  // namespace
}  // namespace streamtest
