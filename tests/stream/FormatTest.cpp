// The records of every kind as the adapters really write them, pinned byte
// for byte, and the records that only arrive (the sync mode and the
// length-prefixed wrapper) as the readers take them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../attrlog/Support.h"
#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;
using attrlogtest::Bytes;
using attrlogtest::hex;
using attrlogtest::hexOf;
using attrlogtest::opening;
using attrlogtest::operator+;
using Records = std::vector<Bytes>;

// A stream cut into its records, each with its length field.
Records split(Bytes const& bytes) {
  Records records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
      length = length << 8 | std::to_integer<unsigned>(bytes[at + i]);
    if (at + 4 + length > bytes.size()) break;
    records.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                         bytes.begin() + std::ptrdiff_t(at + 4 + length));
    at += 4 + length;
  }
  EXPECT_EQ(at, bytes.size()) << "a record was cut off";
  return records;
}

Bytes join(Records const& records, std::size_t first, std::size_t count) {
  Bytes bytes;
  for (std::size_t i = first; i < first + count && i < records.size(); ++i)
    bytes = bytes + records[i];
  if (first + count > records.size()) ADD_FAILURE() << "only " << records.size() << " records";
  return bytes;
}

// One end of a link whose bytes the test takes as they are written. The
// opening is taken at once, so every take holds whole records only. This
// end hands out the entity ids 3, 7, 11, ...
class Stage {
 public:
  explicit Stage(std::size_t capacity = Qor::NboAttrLog::Out::defaultCapacity)
      : link(Link::Side::initiator, "peer", capacity) {
    EXPECT_EQ(hexOf(link.out()->bytes()), hexOf(opening));
    link.outputSent(opening.size());
  }

  // Publishes the entity, lets its flow-out run and takes every record.
  Records publish(Qor::Ptr<Qor::Entity> const& entity, Access peer = Access::readOnly) {
    link.publish(entity, peer);
    return output();
  }
  // The records written so far, taken without resuming any flow-out.
  Records ready() { return split(attrlogtest::drain(link.out())); }
  // Resumes the flow-outs first.
  Records output() {
    link.output();
    return ready();
  }
  // Hands the peer's record to the link; the first one follows the opening.
  void deliver(Bytes const& record) {
    link.receive(opened_ ? record : opening + record);
    opened_ = true;
  }

  Link link;

 private:
  bool opened_ = false;
};

// The settings of one handler, from triggerType to vrfName, given to `make`.
template <class Make>
auto withSettings(Make make) {
  return make(TriggerType::onIntf, true, false, true, "i", ActionKind::actionKindCli, "x", 1.5,
              true, 2.0, 3u, 0.5, 4.0, "a", "b", "c", "d", "e", "f", "g");
}

Qor::Ptr<EventConfig> newEventConfig() {
  return withSettings(
      [](auto... settings) { return Qor::makePtr<EventConfig>("c", "h", settings...); });
}
void fileHandler(Config& config) {
  withSettings([&](auto... settings) { return config.eventIs("h", settings...); });
}

// ---------------------------------------------------------------- what is written

struct WrittenCase {
  char const* kind;
  std::function<Bytes(Stage&)> write;  // drives the writers, returns the records pinned
  char const* bytes;
};

// Each literal is one record or several, each laid out as
//   length  entity id (first word, second word)  attribute id  variable-length flag
//   value size  creation word  trailing byte   token 1  payload  token 3
// The trailing byte has bit 0 set in a record that carries the sender's
// state (a whole entity, a member's creation, what the resumable output
// writes), and bit 1 in a record of a member or element that this end
// changed itself, which asks the peer for an acknowledgement.
// A string is its U32 length and its bytes; a piece of one, its U32 header
// (the length, and bit 31 while more pieces follow) and its bytes. A section
// of the whole-entity record opens with the byte E0 | its number.
TEST(FormatTest, EveryRecordKindAsTheAdaptersWriteIt) {
  WrittenCase const cases[] = {
      // Change records.
      {"bool change: isNondestructing (6), flag 0, size 1",
       [](Stage& s) {
         auto trigger = Qor::makePtr<Trigger>("t");
         s.publish(trigger);
         trigger->isNondestructingIs(true);
         Bytes const record = join(s.output(), 0, 1);
         trigger->isNondestructingIs(false);  // else it outlives its last reference
         return record;
       },
       "00000019 00000003 00000000 00000006 00 00000001 00000000 00  01 01 03"},
      {"bool change: EventConfig ip (261), flag 0, size 1",
       [](Stage& s) {
         auto handler = newEventConfig();
         s.publish(handler);
         handler->ipIs(true);
         return join(s.output(), 0, 1);
       },
       "00000019 00000003 00000000 00000105 00 00000001 00000000 00  01 01 03"},
      {"U32 change: Trigger genId (258), flag 0, size 4",
       [](Stage& s) {
         auto trigger = Qor::makePtr<Trigger>("t");
         s.publish(trigger);
         trigger->genIdIs(9);
         return join(s.output(), 0, 1);
       },
       "0000001C 00000003 00000000 00000102 00 00000004 00000000 00  01 00000009 03"},
      {"enumeration change: EventConfig triggerType (259) as a 32-bit number, flag 1, size 0",
       [](Stage& s) {
         auto handler = newEventConfig();
         s.publish(handler);
         handler->triggerTypeIs(TriggerType::onMaintenance);
         return join(s.output(), 0, 1);
       },
       "0000001C 00000003 00000000 00000103 01 00000000 00000000 00  01 00000007 03"},
      {"Seconds change: EventConfig delay (266) as a double, flag 1, size 0",
       [](Stage& s) {
         auto handler = newEventConfig();
         s.publish(handler);
         handler->delayIs(-0.25);
         return join(s.output(), 0, 1);
       },
       "00000020 00000003 00000000 0000010A 01 00000000 00000000 00  01 BFD0000000000000 03"},
      {"string chunk: EventConfig intfName (263), one last piece",
       [](Stage& s) {
         auto handler = newEventConfig();
         s.publish(handler);
         handler->intfNameIs("eth0");
         return join(s.output(), 0, 1);
       },
       "00000020 00000003 00000000 00000107 01 00000000 00000000 00  01 00000004 65746830 03"},

      // Whole-entity records: header entity id 1, attribute 136; the adapter's
      // own id travels in section 4.
      {"whole entity: Trigger, the name only",
       [](Stage& s) { return join(s.publish(Qor::makePtr<Trigger>("t")), 0, 1); },
       "0000003A 00000001 00000000 00000088 01 00000000 00000000 01  01"
       " E1 0000000E 4576656E743A3A54726967676572"  // "Event::Trigger"
       " E3 00000001 74"                            // "t"
       " E4 00000003 00000000"
       " 03"},
      {"whole entity: EventConfig, its name, handlerName and twenty settings",
       [](Stage& s) { return join(s.publish(newEventConfig()), 0, 1); },
       "000000A0 00000001 00000000 00000088 01 00000000 00000000 01  01"
       " E1 00000012 4576656E743A3A4576656E74436F6E666967"  // "Event::EventConfig"
       " E3 00000001 63 00000001 68"                        // name "c", handlerName "h"
       " 00000002 01 00 01 00000001 69"                     // onIntf, true, false, true, "i"
       " 00000001 00000001 78"                              // actionKindCli, "x"
       " 3FF8000000000000 01 4000000000000000"              // 1.5, true, 2.0
       " 00000003 3FE0000000000000 4010000000000000"        // 3, 0.5, 4.0
       " 00000001 61 00000001 62 00000001 63 00000001 64"   // "a" to "g"
       " 00000001 65 00000001 66 00000001 67"
       " E4 00000003 00000000"
       " 03"},
      {"whole entity of a referenced EventMgrPlugin without counterStatus (reference 0), then "
       "the Plugins entity-reference record (258, U64 id)",
       [](Stage& s) {
         auto plugins = Qor::makePtr<Plugins>("P");
         s.publish(plugins);
         plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p", nullptr));
         return join(s.output(), 0, 2);
       },
       "00000049 00000001 00000000 00000088 01 00000000 00000000 01  01"
       " E1 00000015 4576656E743A3A4576656E744D6772506C7567696E"  // "Event::EventMgrPlugin"
       " E3 00000001 70 0000000000000000"                         // "p", no counterStatus
       " E4 00000007 00000000"
       " 03"
       " 00000020 00000003 00000000 00000102 01 00000000 00000000 00  01 0000000000000007 03"},

      // Member records: creation word 151, the member's values, then the
      // child adapter's id; a deletion names the negated id and the key.
      {"member creation: Config event, handlerName and twenty settings, then the child's id",
       [](Stage& s) {
         auto config = Qor::makePtr<Config>("g");
         s.publish(config);
         fileHandler(*config);
         return join(s.output(), 0, 1);
       },
       "00000082 00000003 00000000 00000102 01 00000000 00000097 01  01"
       " 00000001 68"
       " 00000002 01 00 01 00000001 69 00000001 00000001 78"
       " 3FF8000000000000 01 4000000000000000 00000003 3FE0000000000000 4010000000000000"
       " 00000001 61 00000001 62 00000001 63 00000001 64 00000001 65 00000001 66 00000001 67"
       " 00000007 00000000"
       " 03"},
      {"member creation: Status counterPlugin (259), the name, then the child's id",
       [](Stage& s) {
         auto status = Qor::makePtr<Status>("s");
         s.publish(status);
         status->counterPluginIs("p");
         return join(s.output(), 0, 1);
       },
       "00000025 00000003 00000000 00000103 01 00000000 00000097 01  01 00000001 70 00000007 "
       "00000000 03"},
      {"member deletion: Config event (-258) with the key",
       [](Stage& s) {
         auto config = Qor::makePtr<Config>("g");
         fileHandler(*config);
         s.publish(config);
         config->eventDel("h");
         return join(s.output(), 0, 1);
       },
       "0000001D 00000003 00000000 FFFFFEFE 01 00000000 00000000 00  01 00000001 68 03"},
      {"member deletion: Status counterPlugin (-259) with the name",
       [](Stage& s) {
         auto status = Qor::makePtr<Status>("s");
         status->counterPluginIs("p");
         s.publish(status);
         status->counterPluginDel("p");
         return join(s.output(), 0, 1);
       },
       "0000001D 00000003 00000000 FFFFFEFD 01 00000000 00000000 00  01 00000001 70 03"},

      // The counter-name queue.
      {"queue element: counterNames (259), the index, then a piece",
       [](Stage& s) {
         auto source = Qor::makePtr<CounterSource>("q");
         s.publish(source);
         source->counterNamesIs(0, "ab");
         return join(s.output(), 0, 1);
       },
       "00000022 00000003 00000000 00000103 01 00000000 00000000 00  01 00000000 00000002 6162 03"},
      {"queue deletion: -259 with the index",
       [](Stage& s) {
         auto source = Qor::makePtr<CounterSource>("q");
         source->counterNamesEnq("a");
         source->counterNamesEnq("b");
         s.publish(source);
         source->counterNamesDel(1);
         return join(s.output(), 0, 1);
       },
       "0000001C 00000003 00000000 FFFFFEFD 01 00000000 00000000 00  01 00000001 03"},
      {"queue bounds: 258, first index and next index, the next lifted past the last element",
       [](Stage& s) {
         auto source = Qor::makePtr<CounterSource>("q");
         source->counterNamesEnq("a");
         source->counterNamesEnq("b");
         s.publish(source);
         source->counterNamesMetadataIs({1, 1});
         return join(s.output(), 0, 1);
       },
       "00000020 00000003 00000000 00000102 01 00000000 00000000 00  01 00000001 00000002 03"},

      // Transaction markers: attribute 3, payload id, type, 0.
      {"transaction markers begin (0) and end (2) of a full synchronisation of Config event",
       [](Stage& s) {
         Records const records = s.publish(Qor::makePtr<Config>("g"));
         // The whole entity and isNondestructing go first.
         return join(records, 2, 2);
       },
       "00000024 00000003 00000000 00000003 01 00000000 00000000 01  01 00000102 00000000 00000000 "
       "03"
       " 00000024 00000003 00000000 00000003 01 00000000 00000000 01  01 00000102 00000002 "
       "00000000 03"},
      {"transaction marker abort (1) of a half-sent command (265), then the new value whole",
       [](Stage& s) {
         auto handler = newEventConfig();
         s.publish(handler);
         handler->commandIs(String8(std::string(40000, 'x')));
         // The first piece went out; the rest waits in the flow-out.
         EXPECT_EQ(s.ready().size(), 1u);
         handler->commandIs("y");
         return join(s.output(), 0, 2);
       },
       "00000024 00000003 00000000 00000003 01 00000000 00000000 01  01 00000109 00000001 00000000 "
       "03"
       " 0000001D 00000003 00000000 00000109 01 00000000 00000000 01  01 00000001 79 03"},

      // The release record: attribute 1, nothing in the payload.
      {"release of a plug-in that this end introduced, after its deletion from Plugins",
       [](Stage& s) {
         auto plugins = Qor::makePtr<Plugins>("P");
         plugins->pluginIs(Qor::makePtr<EventMgrPlugin>("p", nullptr));
         s.publish(plugins);
         plugins->pluginDel("p");
         return join(s.output(), 0, 2);
       },
       "0000001D 00000003 00000000 FFFFFEFE 01 00000000 00000000 00  01 00000001 70 03"
       " 00000018 00000007 00000000 00000001 01 00000000 00000000 00  01 03"},

      // A peer that may write can send state of its own: a record of a
      // member that this end changed asks it to acknowledge (trailing bit 1),
      // and an acknowledgement (entity id 1, attribute 2) gives the stream
      // offset after the last record applied.
      {"member deletion on a link whose peer may write: it asks for an acknowledgement",
       [](Stage& s) {
         auto config = Qor::makePtr<Config>("g");
         fileHandler(*config);
         s.publish(config, Access::readWrite);
         config->eventDel("h");
         return join(s.output(), 0, 1);
       },
       "0000001D 00000003 00000000 FFFFFEFE 01 00000000 00000000 02  01 00000001 68 03"},
      {"acknowledgement of a record that asked for one, at the next output",
       [](Stage& s) {
         // The peer releases an entity unknown here, and asks.
         s.deliver(hex("00000018 00000009 00000000 00000001 01 00000000 00000000 02  01 03"));
         return join(s.output(), 0, 1);
       },
       "00000020 00000001 00000000 00000002 00 00000008 00000000 00  01 0000000000000024 03"},
  };
  for (WrittenCase const& c : cases) {
    SCOPED_TRACE(c.kind);
    Stage stage(64 * 1024);
    EXPECT_EQ(hexOf(c.write(stage)), hexOf(hex(c.bytes)));
  }
}

// ---------------------------------------------------------------- what is read

TEST(FormatTest, SyncModeRecordReachesTheAdaptersSyncMode) {
  Stage stage;
  auto trigger = Qor::makePtr<Trigger>("t");
  stage.publish(trigger, Access::readWrite);
  Qor::Entity::AdapterPtr const adapter = adapterOf(*trigger, stage.link);
  ASSERT_TRUE(adapter);
  stage.deliver(hex("0000001C 00000003 00000000 00000087 00 00000004 00000000 00  01 00000002 03"));
  EXPECT_EQ(adapter->syncMode(), Qor::SyncMode::syncing);
  stage.deliver(hex("0000001C 00000003 00000000 00000087 00 00000004 00000000 00  01 00000003 03"));
  EXPECT_EQ(adapter->syncMode(), Qor::SyncMode::done);
}

// In the wrapper records below the payload opens with the U16 length L and
// the U16 value end E, both counted from the payload's start, then the
// 32-bit integers among which the reader looks for one of its own ids.

TEST(FormatTest, WrapperNamingADeletionIdIsReadAsThatDeletion) {
  struct Case {
    char const* what;
    char const* record;
  } const cases[] = {
      // L 12: the integers 300 (none of Config's) and -258; then the key "h".
      {"the id within L",
       "00000029 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 000C 0000 0000012C FFFFFEFE 00000001 68 03"},
      // L 6 ends inside -258, which is read whole; then the key "h".
      {"L ending inside the id",
       "00000025 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 0006 0000 FFFFFEFE 00000001 68 03"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    auto config = Qor::makePtr<Config>("g");
    fileHandler(*config);
    stage.publish(config, Access::readWrite);
    ASSERT_TRUE(config->event("h"));
    stage.deliver(hex(c.record));
    EXPECT_FALSE(config->event("h"));
  }
}

struct UnwrappedCase {
  char const* what;
  char const* reader;  // "Config", "Status" or "CounterPluginStatus"
  char const* record;
  std::size_t consumed;  // payload bytes that the reader took
};

TEST(FormatTest, WrapperNamingNoneOfTheReadersIdsGoesToTheBaseReader) {
  UnwrappedCase const cases[] = {
      {"144 takes L bytes and one U32 more", "Config",
       "0000002C 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 000C 0000 0000012C 00000103 DDDDDDDD EEEEEEEE 03",
       16},
      {"-144 takes L bytes only", "Config",
       "0000002C 00000003 00000000 FFFFFF70 01 00000000 00000000 00  01"
       " 000C 0000 0000012C 00000103 DDDDDDDD EEEEEEEE 03",
       12},
      {"an integer that L ends inside is read whole", "Status",
       "00000028 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 000A 0000 0000012C 0102 DDDDDDDD EEEE 03",
       16},
      {"259 belongs to Status, not to CounterPluginStatus", "CounterPluginStatus",
       "00000028 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 0008 0000 00000103 DDDDDDDD EEEEEEEE 03",
       12},
      {"an L of 4 holds no integers", "Config",
       "00000024 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 0004 0000 DDDDDDDD EEEEEEEE 03",
       8},
  };
  for (UnwrappedCase const& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    Qor::Ptr<Qor::Entity> entity;
    std::string const reader = c.reader;
    if (reader == "Config") {
      auto config = Qor::makePtr<Config>("g");
      fileHandler(*config);
      entity = config;
    } else if (reader == "Status") {
      auto status = Qor::makePtr<Status>("s");
      status->eventIs("h");
      status->counterPluginIs("p");
      entity = status;
    } else {
      auto plugin = Qor::makePtr<CounterPluginStatus>("p");
      plugin->counterSourcesIs("q");
      entity = plugin;
    }
    stage.publish(entity, Access::readWrite);
    // The record is read from an input of its own, so that what the reader
    // took can be seen.
    auto in = Qor::makePtr<Qor::NboAttrLog::In>();
    in->receive(opening + hex(c.record));
    ASSERT_TRUE(in->nextRecord());
    adapterOf(*entity, stage.link)
        ->handleAttrDeserialization(in->header().attributeId, 0, std::uint32_t(in->payloadSize()),
                                    in);
    EXPECT_EQ(in->position(), c.consumed);
    // A member record read from an input is answered with the member's
    // state; the base reader answers nothing.
    EXPECT_TRUE(stage.ready().empty());
  }
}

TEST(FormatTest, WrappedMemberCreationSkipsToTheValueEnd) {
  struct Case {
    char const* what;
    char const* record;
  } const cases[] = {
      // L 8 holds 259; the U32 after it is dropped; the name "p" ends at 17.
      {"E past the values: the bytes up to E are skipped",
       "00000035 00000003 00000000 00000090 01 00000000 00000097 00  01"
       " 0008 0015 00000103 00000000 00000001 70 DEADBEEF 00000005 00000000 03"},
      {"E at the values' end skips nothing",
       "00000031 00000003 00000000 00000090 01 00000000 00000097 00  01"
       " 0008 0011 00000103 00000000 00000001 70 00000005 00000000 03"},
      {"E 0 skips nothing",
       "00000031 00000003 00000000 00000090 01 00000000 00000097 00  01"
       " 0008 0000 00000103 00000000 00000001 70 00000005 00000000 03"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    auto status = Qor::makePtr<Status>("s");
    stage.publish(status, Access::readWrite);
    stage.deliver(hex(c.record));
    Qor::Ptr<CounterPluginStatus> const member = status->counterPlugin("p");
    ASSERT_TRUE(member);
    Qor::Entity::AdapterPtr const child = adapterOf(*member, stage.link);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->entityId(), (Qor::EntityId{5, 0}));
    EXPECT_EQ(stage.link.demuxer()->adapter({5, 0}), child);
  }
}

TEST(FormatTest, WrapperPointingOutsideItsRecordIsBadInput) {
  struct Case {
    char const* what;
    char const* record;
  } const cases[] = {
      {"L beyond the record",
       "00000029 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 0100 0000 0000012C FFFFFEFE 00000001 68 03"},
      {"L back inside its own length and value end",
       "00000029 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 0002 0000 0000012C FFFFFEFE 00000001 68 03"},
      {"E beyond the record of a deletion",
       "00000029 00000003 00000000 00000090 01 00000000 00000000 00  01"
       " 000C 0014 0000012C FFFFFEFE 00000001 68 03"},
      {"E beyond the record of a creation",
       "00000031 00000003 00000000 00000090 01 00000000 00000097 00  01"
       " 0008 0020 00000103 00000000 00000001 70 00000005 00000000 03"},
      {"E back before the end of a creation's values",
       "00000031 00000003 00000000 00000090 01 00000000 00000097 00  01"
       " 0008 0006 00000103 00000000 00000001 70 00000005 00000000 03"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Stage stage;
    auto status = Qor::makePtr<Status>("s");
    status->eventIs("h");
    stage.publish(status, Access::readWrite);
    EXPECT_THROW(stage.deliver(hex(c.record)), Qor::BadInputException);
    EXPECT_TRUE(status->event("h")) << "nothing of the record was applied";
    EXPECT_FALSE(status->counterPlugin("p")) << "nothing of the record was applied";
  }
}

}  // namespace
}  // namespace streamtest
