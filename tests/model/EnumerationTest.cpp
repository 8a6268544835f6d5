// The enumerations, their numbers and texts, and the two small value types.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <Event/Event.h>

namespace {

using Event::ActionKind;
using Event::CounterType;
using Event::TriggerType;

// The text of the range error that the call raises, or "" when it raises none.
template <class F>
std::string rangeError(F const& call) {
  // Only a RangeException becomes text. Another exception type leaves this helper and fails the
  // calling test, and a call that raises nothing yields "", which matches none of the messages
  // expected below.
  try {
    call();
  } catch (Qor::RangeException const& e) {
    return e.what();
  }
  return "";
}

// Each row ties one number to one name and goes three ways: number to enumerator, name to
// enumerator, enumerator to text. For {"onIntf", 2}, both TriggerTypeInstance calls must give 2
// and stringValue must give "onIntf", so renumbering or renaming an enumerator fails here.
TEST(EnumerationTest, EveryEnumeratorConvertsBothWays) {
  struct Case {
    std::string name;
    unsigned value;
  };
  Case const triggerTypes[] = {
      {"none", 0},      {"onBoot", 1},     {"onIntf", 2},    {"onStartupConfig", 3},
      {"orbelinVm", 4}, {"onCounters", 5}, {"onLogging", 6}, {"onMaintenance", 7}};
  for (Case const& c : triggerTypes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsigned(Event::TriggerTypeInstance(c.value)), c.value);
    EXPECT_EQ(unsigned(Event::TriggerTypeInstance(Qor::String8(c.name))), c.value);
    // The plain cast goes round TriggerTypeInstance, so stringValue is tested without depending on
    // that conversion.
    EXPECT_EQ(Event::stringValue(TriggerType(c.value)).str(), c.name);
  }
  Case const actionKinds[] = {{"actionKindBash", 0}, {"actionKindCli", 1}};
  for (Case const& c : actionKinds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsigned(Event::ActionKindInstance(c.value)), c.value);
    EXPECT_EQ(unsigned(Event::ActionKindInstance(Qor::String8(c.name))), c.value);
    EXPECT_EQ(Event::stringValue(ActionKind(c.value)).str(), c.name);
  }
  Case const counterTypes[] = {{"counterU64", 0}, {"counterS64", 1}, {"counterError", 2}};
  for (Case const& c : counterTypes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unsigned(Event::CounterTypeInstance(c.value)), c.value);
    EXPECT_EQ(unsigned(Event::CounterTypeInstance(Qor::String8(c.name))), c.value);
    EXPECT_EQ(Event::stringValue(CounterType(c.value)).str(), c.name);
  }
}

TEST(EnumerationTest, UnknownNumbersAndNamesRaiseTheEnumerationsName) {
  // 8 is the first number after onMaintenance, which is 7; 2 and 3 are the same edge for the two
  // smaller enumerations. The message is the bare name of the enumeration, without the refused
  // value.
  EXPECT_EQ(rangeError([] { Event::TriggerTypeInstance(8u); }), "TriggerType");
  EXPECT_EQ(rangeError([] { Event::TriggerTypeInstance(0xffffffffu); }), "TriggerType");
  EXPECT_EQ(rangeError([] { Event::ActionKindInstance(2u); }), "ActionKind");
  EXPECT_EQ(rangeError([] { Event::CounterTypeInstance(3u); }), "CounterType");
  // Names must match exactly. A wrong capital, a wrong small letter, an empty text and a trailing
  // blank are each refused.
  EXPECT_EQ(rangeError([] { Event::ActionKindInstance(Qor::String8("ActionKindBash")); }),
            "ActionKind");
  EXPECT_EQ(rangeError([] { Event::TriggerTypeInstance(Qor::String8("onboot")); }), "TriggerType");
  EXPECT_EQ(rangeError([] { Event::TriggerTypeInstance(Qor::String8("")); }), "TriggerType");
  EXPECT_EQ(rangeError([] { Event::CounterTypeInstance(Qor::String8("counterU64 ")); }),
            "CounterType");
}

TEST(EnumerationTest, TextForms) {
  EXPECT_EQ(Event::stringValue(TriggerType(9)), Qor::String8("TriggerType(9)"));
  // Unlike the Instance functions, stringValue accepts a number that has no enumerator and puts it
  // in the text. The number is written as signed, so 0xffffffff appears as -1.
  EXPECT_EQ(Event::stringValue(TriggerType(0xffffffffu)), Qor::String8("TriggerType(-1)"));
  EXPECT_EQ(Event::stringValue(ActionKind(5)), Qor::String8("ActionKind(5)"));
  EXPECT_EQ(Event::stringValue(CounterType(3)), Qor::String8("CounterType(3)"));
  // valueToStrep puts the stringValue text in single quotes, also when the value has no name; the
  // stream operator below writes it without quotes.
  EXPECT_EQ(Event::valueToStrep(ActionKind::actionKindCli), Qor::String8("'actionKindCli'"));
  EXPECT_EQ(Event::valueToStrep(CounterType(7)), Qor::String8("'CounterType(7)'"));
  std::ostringstream out;
  out << ActionKind::actionKindCli << ' ' << TriggerType::onBoot << ' ' << CounterType(4);
  EXPECT_EQ(out.str(), "actionKindCli onBoot CounterType(4)");
}

TEST(EnumerationTest, AWholeTextIsOneValue) {
  auto const counterType = [](char const* text) {
    // The null pointer only carries a type: it selects the overload for CounterType.
    return Qor::strepToValue(Qor::String8(text), static_cast<CounterType*>(nullptr));
  };
  EXPECT_EQ(counterType("counterS64"), CounterType::counterS64);
  // Quotes are optional and leading blanks are skipped, so the output of valueToStrep can be read
  // back, as the round trip below shows.
  EXPECT_EQ(counterType("'counterError'"), CounterType::counterError);
  EXPECT_EQ(counterType("  counterU64"), CounterType::counterU64);
  EXPECT_EQ(Qor::strepToValue(Qor::String8(Event::valueToStrep(TriggerType::onLogging)),
                              static_cast<TriggerType*>(nullptr)),
            TriggerType::onLogging);
  // Columns count from zero. The word counterS64 fills columns 0 to 9, so the leftover text starts
  // at 10; with the two quotes in the next case it starts at 12.
  EXPECT_EQ(rangeError([&] { counterType("counterS64 x"); }),
            "junk at column 10 deserializing counterS64 x");
  EXPECT_EQ(rangeError([&] { counterType("'counterU64'junk"); }),
            "junk at column 12 deserializing 'counterU64'junk");
  EXPECT_EQ(rangeError([&] { counterType("counterX"); }), "CounterType");
  // A comma does not end the word as a blank does. The text "actionKindCli," is looked up whole
  // and fails as an unknown name, not as junk after a value.
  EXPECT_EQ(rangeError([] {
              Qor::strepToValue(Qor::String8("actionKindCli,"), static_cast<ActionKind*>(nullptr));
            }),
            "ActionKind");
}

TEST(EnumerationTest, ReadingFromAPositionMovesPastTheValue) {
  Qor::String8 const text = "onBoot onIntf";
  Qor::String8::IteratorConst position = text.begin();
  // The position is passed by reference and moved on. The first call stops at 6, on the blank
  // after "onBoot"; the second skips that blank and ends at the end of the text. Text left over is
  // no error here, in contrast to strepToValue.
  EXPECT_EQ(Event::sequenceToValue(position, text.end(), static_cast<TriggerType*>(nullptr)),
            TriggerType::onBoot);
  EXPECT_EQ(position.position(), 6u);
  EXPECT_EQ(Event::sequenceToValue(position, text.end(), static_cast<TriggerType*>(nullptr)),
            TriggerType::onIntf);
  EXPECT_EQ(position, text.end());
}

TEST(CounterValueTest, WritersOnlyStore) {
  auto value = Qor::makePtr<Event::CounterValue>();
  EXPECT_EQ(value->counterType(), CounterType::counterU64);
  EXPECT_EQ(value->u64Counter(), 0u);
  EXPECT_EQ(value->s64Counter(), 0);
  EXPECT_EQ(value->references(), 1u);
  // Changing the type must leave both numbers alone: neither is converted or cleared.
  value->counterTypeIs(CounterType::counterError);
  EXPECT_EQ(value->counterType(), CounterType::counterError);
  EXPECT_EQ(value->u64Counter(), 0u);
  EXPECT_EQ(value->s64Counter(), 0);
  // Both numbers are written before either is read. If they shared storage, -5 would overwrite the
  // largest unsigned value.
  value->u64CounterIs(0xffffffffffffffffull);
  value->s64CounterIs(-5);
  value->counterTypeIs(CounterType(9));  // no check
  EXPECT_EQ(value->u64Counter(), 0xffffffffffffffffull);
  EXPECT_EQ(value->s64Counter(), -5);
  EXPECT_EQ(unsigned(value->counterType()), 9u);
  EXPECT_EQ(Event::CounterValue::counterTypeId, 130u);
  EXPECT_EQ(Event::CounterValue::u64CounterId, 131u);
  EXPECT_EQ(Event::CounterValue::s64CounterId, 132u);
}

TEST(CounterNamesMetadataTest, EqualWhenBothIndicesAre) {
  using Metadata = Event::CounterSource::CounterNamesMetadata;
  // The unequal pairs differ in one index at a time, so a comparison that ignored either index
  // would fail.
  EXPECT_TRUE((Metadata{1, 2} == Metadata{1, 2}));
  EXPECT_FALSE((Metadata{1, 2} == Metadata{1, 3}));
  EXPECT_TRUE((Metadata{1, 2} != Metadata{1, 3}));
  EXPECT_TRUE((Metadata{0, 2} != Metadata{1, 2}));
  EXPECT_FALSE((Metadata{4, 4} != Metadata{4, 4}));
}

}  // namespace
