// Texts are bytes: a NUL or a byte from 0x80 to 0xFF is carried like any
// other, in a change, in a member's creation, in a queue element and in an
// entity sent whole, whether the text fits one record or takes several.
#include <functional>

#include "../model/Settings.h"
#include "Pair.h"

namespace streamtest {
namespace {

using namespace Event;

// Every byte value in turn, from `seed` on.
String8 everyByte(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = char((seed + i) & 0xff);
  return String8(text);
}

test::Settings settingsWith(String8 const& text) {
  test::Settings s;
  s.intfName = text;
  s.command = text;
  s.vrfName = text;
  return s;
}

TEST(TextBytes, TextsWithNulAndHighBytesArriveWhole) {
  struct Where {
    char const* what;
    std::function<void(Model& source, Link& a, String8 const& text)> write;
    // The texts that arrived; none when their entity didn't.
    std::function<std::vector<String8>(Model& copy, Link& b, String8 const& text)> read;
  };
  auto const settingsOf = [](EventConfig const* c) {
    return c ? std::vector<String8>{c->intfName(), c->command(), c->vrfName()}
             : std::vector<String8>{};
  };
  // A key made from the text's first bytes, NUL and high bytes among them.
  auto const keyOf = [](String8 const& text) {
    return String8("k" + std::string(text.view().substr(0, 8)));
  };
  Where const wheres[] = {
      {"a change of a handler's command",
       [](Model& source, Link&, String8 const& text) {
         source.config->event("h1")->commandIs(text);
       },
       [](Model& copy, Link&, String8 const&) {
         return std::vector<String8>{copy.config->event("h1")->command()};
       }},
      {"a new handler, in its key and its texts",
       [&](Model& source, Link&, String8 const& text) {
         test::eventIs(*source.config, keyOf(text), settingsWith(text));
       },
       [&](Model& copy, Link&, String8 const& text) {
         return settingsOf(copy.config->event(keyOf(text)).ptr());
       }},
      {"an element of counter names",
       [](Model& source, Link&, String8 const& text) {
         source.status->counterPlugin("snmp")->counterSources("ifTable")->counterNamesIs(7, text);
       },
       [](Model& copy, Link&, String8 const&) {
         return std::vector<String8>{
             copy.status->counterPlugin("snmp")->counterSources("ifTable")->counterNames(7)};
       }},
      {"a handler sent whole",
       [](Model&, Link& a, String8 const& text) {
         a.publish(test::makeEventConfig("loose", "h", settingsWith(text)));
       },
       [&](Model&, Link& b, String8 const&) {
         return settingsOf(Qor::ptrCast<EventConfig>(b.received("loose")).ptr());
       }},
  };
  String8 const texts[] = {String8(std::string("\0\x80\xff", 3)), everyByte(256, 0),
                           everyByte(70001, 200)};
  for (Where const& where : wheres)
    for (String8 const& text : texts) {
      SCOPED_TRACE(testing::Message() << where.what << ", " << text.size() << " bytes");
      Model source, copy;
      addHandler(*source.config, "h1", "x");
      source.status->counterPluginIs("snmp")->counterSourcesIs("ifTable");
      Link a(Link::Side::initiator, "b");
      Link b(Link::Side::acceptor, "a");
      copy.followOn(b);
      source.publishOn(a);
      pump(a, b);

      where.write(source, a, text);
      pump(a, b, 65521);
      std::vector<String8> const arrived = where.read(copy, b, text);
      ASSERT_FALSE(arrived.empty());
      for (String8 const& one : arrived) {
        EXPECT_EQ(one.size(), text.size());
        EXPECT_TRUE(one == text);
      }
      EXPECT_EQ(copy.dumpAll(), source.dumpAll());
    }
}

}  // namespace
}  // namespace streamtest
