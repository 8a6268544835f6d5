// The generic interfaces of enumeration values and of counter values, and
// the type objects that make them.
#include <gtest/gtest.h>

#include <Event/Event.h>

#include <optional>
#include <string>
#include <utility>

#include "Qor/reflect/Builtin.h"
#include "Qor/reflect/Dir.h"

namespace {

using Qor::GenericIf;
using Op = GenericIf::Op;
using IfPtr = Qor::Ptr<GenericIf>;

// The text of the failure that call raises as E; a failure of the test if it
// raises nothing or something else.
template <class E, class F>
std::string failure(F&& call) {
  try {
    call();
  } catch (E const& e) {
    return e.what();
  } catch (std::exception const& e) {
    ADD_FAILURE() << "another exception: " << e.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

bool contains(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------- enumerations

// What the tests need of each enumeration: its enumerators 0 and 1, and an
// enumeration whose type object it must refuse.
#define ENUMERATION_CASE(E, zeroName, oneName, Other)                      \
  struct E##Case {                                                         \
    using Enum = Event::E;                                                 \
    using Wrapper = Event::E##_GenericIf_;                                 \
    static constexpr char const* name = #E;                                \
    static constexpr char const* zero = #zeroName;                         \
    static constexpr char const* one = #oneName;                           \
    static constexpr Enum oneValue = Enum::oneName;                        \
    static Qor::QorType* type() { return Event::_fwkType_##E(); }          \
    static Qor::QorType* otherType() { return Event::_fwkType_##Other(); } \
  };
ENUMERATION_CASE(ActionKind, actionKindBash, actionKindCli, TriggerType)
ENUMERATION_CASE(TriggerType, none, onBoot, ActionKind)
ENUMERATION_CASE(CounterType, counterU64, counterS64, TriggerType)
#undef ENUMERATION_CASE

// A number that names no enumerator of any of the three.
constexpr unsigned unnamed = 9;

template <class Case>
class EnumerationWrapper : public testing::Test {
 protected:
  using Enum = typename Case::Enum;
  using Wrapper = typename Case::Wrapper;

  static IfPtr fromValue(Enum value, bool isConst) {
    return Case::type()->genericIf(static_cast<void const*>(&value), isConst);
  }
  // The value of an answered interface, which must be a wrapper of this
  // enumeration.
  static Enum held(IfPtr const& gi) {
    auto const* typed = dynamic_cast<Wrapper const*>(gi.ptr());
    if (typed) return typed->value();
    ADD_FAILURE() << "not a wrapper of " << Case::name;
    return Enum(~0u);
  }
};

using Enumerations = testing::Types<ActionKindCase, TriggerTypeCase, CounterTypeCase>;
class EnumerationNames {
 public:
  template <class Case>
  static std::string GetName(int) {
    return Case::name;
  }
};
TYPED_TEST_SUITE(EnumerationWrapper, Enumerations, EnumerationNames);

TYPED_TEST(EnumerationWrapper, FromAnAddressHoldsACopyOfAnyNumber) {
  using E = typename TypeParam::Enum;
  E held = TypeParam::oneValue;
  IfPtr const gi = TypeParam::type()->genericIf(static_cast<void const*>(&held), true);
  held = E(0);
  EXPECT_EQ(this->held(gi), TypeParam::oneValue);
  EXPECT_TRUE(gi->isConst());
  EXPECT_TRUE(gi->hasNotificationActive());
  EXPECT_EQ(gi->type(), TypeParam::type());
  EXPECT_EQ(gi->strRep().str(), "'" + std::string(TypeParam::one) + "'");

  IfPtr const fromNull = TypeParam::type()->genericIf(static_cast<void const*>(nullptr), false);
  EXPECT_EQ(this->held(fromNull), E(0));
  EXPECT_EQ(fromNull->strRep().str(), "'" + std::string(TypeParam::zero) + "'");
  EXPECT_FALSE(fromNull->isConst());
  EXPECT_TRUE(fromNull->hasNotificationActive());

  IfPtr const odd = this->fromValue(E(unnamed), false);
  EXPECT_EQ(this->held(odd), E(unnamed));
  EXPECT_EQ(odd->strRep().str(), "'" + std::string(TypeParam::name) + "(9)'");
}

TYPED_TEST(EnumerationWrapper, FromTextReadsOneEnumeratorAndNothingElse) {
  Qor::QorType* const type = TypeParam::type();
  IfPtr const gi = type->genericIf(Qor::String8(TypeParam::one), true);
  EXPECT_EQ(this->held(gi), TypeParam::oneValue);
  EXPECT_TRUE(gi->isConst());
  EXPECT_TRUE(gi->hasNotificationActive());
  // The quoted text form reads back.
  EXPECT_EQ(this->held(type->genericIf(gi->strRep(), false)), TypeParam::oneValue);

  EXPECT_EQ(failure<Qor::RangeException>([&] { type->genericIf(Qor::String8("bogus"), false); }),
            TypeParam::name);
  std::string const junk = std::string(TypeParam::one) + " x";
  EXPECT_EQ(failure<Qor::RangeException>([&] { type->genericIf(Qor::String8(junk), false); }),
            "junk at column " + std::to_string(std::string(TypeParam::one).size()) +
                " deserializing " + junk);
}

TYPED_TEST(EnumerationWrapper, EveryRequestForValueAnswersAFreshNonConstCopy) {
  using E = typename TypeParam::Enum;
  IfPtr const gi = this->fromValue(TypeParam::oneValue, true);
  IfPtr const offered = this->fromValue(E(0), false);
  for (GenericIf::AttributeOp::OpId const op : {Op::get, Op::set, Op::del, Op::count, 300u}) {
    for (IfPtr const& value : {offered, IfPtr()}) {
      IfPtr const answer = gi->attributeOp({1, op}, offered, value);
      ASSERT_NE(answer, nullptr) << "operation " << op;
      EXPECT_NE(answer.ptr(), gi.ptr());
      EXPECT_EQ(this->held(answer), TypeParam::oneValue) << "operation " << op;
      EXPECT_FALSE(answer->isConst());
      EXPECT_TRUE(answer->hasNotificationActive());
    }
  }
  EXPECT_EQ(this->held(gi), TypeParam::oneValue) << "a set changes nothing";
}

TYPED_TEST(EnumerationWrapper, OtherAttributesAreUnknownWhateverTheOperation) {
  IfPtr const gi = this->fromValue(TypeParam::oneValue, true);
  for (Qor::AttributeId const id : {0u, 2u, 130u}) {
    for (GenericIf::AttributeOp::OpId const op : {Op::get, Op::set}) {
      std::string const text = failure<Qor::UnknownAttrException>([&] {
        gi->attributeOp({id, op}, nullptr, nullptr);
      });
      EXPECT_TRUE(contains(text, TypeParam::name)) << text;
    }
  }
}

TYPED_TEST(EnumerationWrapper, AnswersOnlyItsOwnTypeAndItsValueAttribute) {
  IfPtr const gi = this->fromValue(TypeParam::oneValue, false);
  void* const address = gi->voidPtrIs(Qor::Ptr<Qor::QorType const>(TypeParam::type()));
  EXPECT_EQ(*static_cast<typename TypeParam::Enum*>(address), TypeParam::oneValue);
  for (Qor::QorType* const other : {TypeParam::otherType(), Qor::Builtin<unsigned>::_fwkType()}) {
    EXPECT_EQ(
        failure<Qor::ArgTypeException>([&] { gi->voidPtrIs(Qor::Ptr<Qor::QorType const>(other)); }),
        TypeParam::name);
  }

  EXPECT_EQ(gi->attributeId("value"), 1u);
  EXPECT_THROW(gi->attributeId("Value"), Qor::UnknownAttrException) << "the base's answer";
}

TYPED_TEST(EnumerationWrapper, CloneKeepsValueAndConstFlag) {
  for (bool const isConst : {false, true}) {
    IfPtr const gi = this->fromValue(TypeParam::oneValue, isConst);
    IfPtr const copy = gi->clone();
    EXPECT_NE(copy.ptr(), gi.ptr());
    EXPECT_EQ(this->held(copy), TypeParam::oneValue);
    EXPECT_EQ(copy->isConst(), isConst);
    EXPECT_TRUE(copy->hasNotificationActive());

    GenericIf const& asConst = *gi;
    Qor::Ptr<GenericIf const> const constCopy = asConst.clone();
    EXPECT_NE(constCopy.ptr(), gi.ptr());
    EXPECT_EQ(constCopy->isConst(), isConst);
    EXPECT_EQ(constCopy->strRep(), gi->strRep());
  }
}

TEST(EnumerationValue, ValIsStoresAnyNumberAndStrRepShowsIt) {
  auto w = Qor::makePtr<Event::ActionKind_GenericIf_>(Event::ActionKind::actionKindCli, true);
  EXPECT_EQ(w->strRep().str(), "'actionKindCli'");
  w->valIs(Event::ActionKind(7));
  EXPECT_EQ(w->value(), Event::ActionKind(7));
  EXPECT_EQ(w->strRep().str(), "'ActionKind(7)'");
}

// A set of an enumeration attribute takes only a wrapper of its own
// enumeration: the other wrapper refuses in voidPtrIs, and nothing changes.
TEST(EnumerationValue, SetOfAnAttributeTakesOnlyItsOwnEnumeration) {
  auto config = Event::configFactory("config");
  auto handler = config->eventIs("h", Event::TriggerType::onBoot, false, false, false, "",
                                 Event::ActionKind::actionKindBash, "", 0.0, false, 0.0, 1, 0.0,
                                 0.0, "", "", "", "", "", "", "");
  IfPtr const gi = Qor::QorType::genericIf(handler.ptr(), false);
  Event::TriggerType const onIntf = Event::TriggerType::onIntf;
  IfPtr const trigger =
      Event::_fwkType_TriggerType()->genericIf(static_cast<void const*>(&onIntf), false);
  EXPECT_EQ(failure<Qor::ArgTypeException>([&] {
              gi->attributeOp({Event::EventConfig::actionKindId, Op::set}, nullptr, trigger);
            }),
            "TriggerType");
  EXPECT_EQ(handler->actionKind(), Event::ActionKind::actionKindBash);

  EXPECT_EQ(gi->attributeOp({Event::EventConfig::triggerTypeId, Op::set}, nullptr, trigger),
            nullptr);
  EXPECT_EQ(handler->triggerType(), Event::TriggerType::onIntf);
  IfPtr const got = gi->attributeOp({Event::EventConfig::triggerTypeId, Op::get}, nullptr, nullptr);
  EXPECT_EQ(got->strRep().str(), "'onIntf'");
}

// ---------------------------------------------------------------- counter values

Qor::Ptr<Event::CounterValue> counterValue() {
  auto value = Qor::makePtr<Event::CounterValue>();
  value->counterTypeIs(Event::CounterType::counterS64);
  value->u64CounterIs(5);
  value->s64CounterIs(-3);
  return value;
}

Event::CounterValue::GenericIf_* counterIf(IfPtr const& gi) {
  return dynamic_cast<Event::CounterValue::GenericIf_*>(gi.ptr());
}

// The object of an answered interface; none when it is no counter-value
// wrapper at all.
std::optional<Event::CounterValue*> heldObject(IfPtr const& gi) {
  if (auto* typed = counterIf(gi)) return typed->obj();
  return std::nullopt;
}

TEST(CounterValueWrapper, GetAnswersACopyWithTheWrappersConstFlag) {
  auto value = counterValue();
  for (bool const isConst : {false, true}) {
    IfPtr const gi = Qor::QorType::genericIf(value.ptr(), isConst);
    EXPECT_EQ(heldObject(gi), value.ptr());
    EXPECT_TRUE(gi->hasNotificationActive());
    IfPtr const u64 = gi->attributeOp({131, Op::get}, nullptr, nullptr);
    IfPtr const s64 = gi->attributeOp({132, Op::get}, nullptr, nullptr);
    IfPtr const kind = gi->attributeOp({130, Op::get}, nullptr, nullptr);
    EXPECT_EQ(u64->isConst(), isConst);
    EXPECT_EQ(kind->isConst(), isConst);
    EXPECT_EQ(Qor::valueOf<unsigned long long>(*u64), 5u);
    EXPECT_EQ(Qor::valueOf<long long>(*s64), -3);
    EXPECT_EQ(kind->strRep().str(), "'counterS64'");
    value->u64CounterIs(6);
    EXPECT_EQ(Qor::valueOf<unsigned long long>(*u64), 5u) << "a get answers a copy";
    value->u64CounterIs(5);
  }
}

TEST(CounterValueWrapper, SetStoresThroughTheSetter) {
  auto value = counterValue();
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(value.ptr(), false);
  EXPECT_EQ(gi->attributeOp({132, Op::set}, nullptr, Qor::valueIf(-40LL)), nullptr);
  EXPECT_EQ(value->s64Counter(), -40);
  EXPECT_EQ(gi->attributeOp({131, Op::set}, nullptr, Qor::valueIf(1ULL << 40)), nullptr);
  EXPECT_EQ(value->u64Counter(), 1ULL << 40);
  // An enumeration number is taken unchanged, also one that names nothing.
  auto const odd = Event::CounterType(unnamed);
  EXPECT_EQ(gi->attributeOp({130, Op::set}, nullptr,
                            Event::_fwkType_CounterType()->genericIf(&odd, false)),
            nullptr);
  EXPECT_EQ(value->counterType(), odd);
}

// Refused requests, each changing nothing.
struct CounterRefusal {
  char const* name;
  Qor::AttributeId attribute;
  GenericIf::AttributeOp::OpId op;
  bool isConst;
  bool withKey;
  enum class Value { none, s64, other } value;
  enum class Failure { constness, badIndex, type, notSupported, unknownAttr } failure;
  char const* named;  // what the failure's text names
};

class CounterValueRefusal : public testing::TestWithParam<CounterRefusal> {};

TEST_P(CounterValueRefusal, RaisesAndChangesNothing) {
  CounterRefusal const& r = GetParam();
  auto value = counterValue();
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(value.ptr(), r.isConst);
  IfPtr const key = r.withKey ? Qor::valueIf(1u) : nullptr;
  IfPtr const offered = r.value == CounterRefusal::Value::s64     ? Qor::valueIf(7LL)
                        : r.value == CounterRefusal::Value::other ? Qor::valueIf(7.0)
                                                                  : nullptr;
  auto const call = [&] { gi->attributeOp({r.attribute, r.op}, key, offered); };
  std::string text;
  switch (r.failure) {
    case CounterRefusal::Failure::constness:
      text = failure<Qor::ConstException>(call);
      break;
    case CounterRefusal::Failure::badIndex:
      text = failure<Qor::BadIndexAttrException>(call);
      break;
    case CounterRefusal::Failure::type:
      text = failure<Qor::ArgTypeException>(call);
      break;
    case CounterRefusal::Failure::notSupported:
      text = failure<Qor::OpNotSupportedException>(call);
      break;
    case CounterRefusal::Failure::unknownAttr:
      text = failure<Qor::UnknownAttrException>(call);
      break;
  }
  EXPECT_TRUE(contains(text, r.named)) << text;
  EXPECT_EQ(value->s64Counter(), -3);
  EXPECT_EQ(value->u64Counter(), 5u);
  EXPECT_EQ(value->counterType(), Event::CounterType::counterS64);
}

using V = CounterRefusal::Value;
using F = CounterRefusal::Failure;
constexpr char const* constText = "attempting to modify a const instance";
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterValueRefusal,
    testing::Values(
        CounterRefusal{"SetOnConst", 132, Op::set, true, false, V::s64, F::constness, constText},
        CounterRefusal{"SetOnConstBeforeKey", 132, Op::set, true, true, V::s64, F::constness,
                       constText},
        CounterRefusal{"DeleteOnConstForeignId", 999, Op::del, true, false, V::none, F::constness,
                       constText},
        CounterRefusal{"GetWithKey", 131, Op::get, false, true, V::none, F::badIndex, "u64Counter"},
        CounterRefusal{"SetWithKey", 132, Op::set, false, true, V::none, F::badIndex, "s64Counter"},
        CounterRefusal{"SetWithoutValue", 132, Op::set, false, false, V::none, F::type,
                       "s64Counter"},
        CounterRefusal{"SetWithAValueOfAnotherType", 132, Op::set, false, false, V::other, F::type,
                       "double"},
        CounterRefusal{"CountOfAValue", 130, Op::count, true, false, V::none, F::notSupported,
                       "counterType"},
        CounterRefusal{"DeleteOfAValue", 131, Op::del, false, false, V::none, F::notSupported,
                       "u64Counter"},
        CounterRefusal{"OperationAbove255", 131, 300, true, false, V::s64, F::notSupported,
                       "u64Counter"},
        CounterRefusal{"ForeignIdGoesToTheBase", 999, Op::get, false, false, V::none,
                       F::unknownAttr, "999"}),
    [](testing::TestParamInfo<CounterRefusal> const& param) {
      return std::string(param.param.name);
    });

TEST(CounterValueWrapper, InheritedIdsGoToTheBase) {
  auto value = counterValue();
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(value.ptr(), true);
  IfPtr const got = gi->attributeOp({Qor::Entity::isNondestructingId, Op::get}, nullptr, nullptr);
  EXPECT_FALSE(Qor::valueOf<bool>(*got));
  EXPECT_TRUE(got->isConst());
}

TEST(CounterValueWrapper, WithoutAnObjectRefusesGetAndSetNamingTheClass) {
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(nullptr, false);
  EXPECT_EQ(heldObject(gi), nullptr);
  EXPECT_EQ(failure<Qor::ArgTypeException>([&] {
              gi->attributeOp({131, Op::get}, nullptr, nullptr);
            }),
            "CounterValue");
  EXPECT_EQ(failure<Qor::ArgTypeException>([&] {
              gi->attributeOp({132, Op::set}, nullptr, Qor::valueIf(1LL));
            }),
            "CounterValue");
}

TEST(CounterValueWrapper, VoidPtrIsAnswersTheObjectAsCounterValueOrPtrInterface) {
  auto value = counterValue();
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(value.ptr(), false);
  IfPtr const empty = Event::CounterValue::_fwkType()->genericIf_(nullptr, false);
  for (Qor::QorType* const accepted :
       {Event::CounterValue::_fwkType(), Qor::PtrInterface::_fwkType()}) {
    Qor::Ptr<Qor::QorType const> const type(accepted);
    EXPECT_EQ(gi->voidPtrIs(type), static_cast<void*>(value.ptr()));
    EXPECT_EQ(empty->voidPtrIs(type), nullptr);
  }
  for (Qor::QorType* const refused : {Qor::Entity::_fwkType(), Event::_fwkType_CounterType()}) {
    EXPECT_EQ(failure<Qor::ArgTypeException>(
                  [&] { gi->voidPtrIs(Qor::Ptr<Qor::QorType const>(refused)); }),
              "CounterValue");
  }
}

TEST(CounterValueWrapper, AttributeIdsByName) {
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(nullptr, false);
  EXPECT_EQ(gi->attributeId("counterType"), 130u);
  EXPECT_EQ(gi->attributeId("u64Counter"), 131u);
  EXPECT_EQ(gi->attributeId("s64Counter"), 132u);
  EXPECT_EQ(gi->attributeId("isNondestructing"), Qor::Entity::isNondestructingId);
  EXPECT_THROW(gi->attributeId("value"), Qor::UnknownAttrException);
}

TEST(CounterValueWrapper, HoldsItsObjectByACountedReference) {
  auto value = counterValue();
  auto other = Qor::makePtr<Event::CounterValue>();
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(value.ptr(), true);
  auto* const w = counterIf(gi);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(value->references(), 2u);

  w->objIs(value.ptr());
  EXPECT_EQ(value->references(), 2u);
  {
    IfPtr const copy = gi->clone();
    EXPECT_EQ(heldObject(copy), value.ptr());
    EXPECT_TRUE(copy->isConst());
    EXPECT_TRUE(copy->hasNotificationActive());
    EXPECT_EQ(value->references(), 3u);
  }
  EXPECT_EQ(value->references(), 2u);

  w->objIs(other.ptr());  // allowed on a const wrapper
  EXPECT_EQ(value->references(), 1u);
  EXPECT_EQ(other->references(), 2u);
  EXPECT_EQ(std::as_const(*w).obj(), other.ptr());

  w->objIs(nullptr);
  EXPECT_EQ(other->references(), 1u);
  EXPECT_EQ(w->obj(), nullptr);
}

TEST(CounterValueType, MakesAWrapperOnNoneFromAnotherClassOrTheNullReference) {
  auto config = Event::configFactory("config");
  IfPtr const gi = Event::CounterValue::_fwkType()->genericIf_(config.ptr(), true);
  EXPECT_EQ(heldObject(gi), nullptr);
  EXPECT_TRUE(gi->isConst());
  EXPECT_TRUE(gi->hasNotificationActive());

  IfPtr const fromText = Event::CounterValue::_fwkType()->genericIf(Qor::String8("null"), false);
  EXPECT_EQ(heldObject(fromText), nullptr);
  EXPECT_TRUE(fromText->hasNotificationActive());
}

TEST(CounterValueType, FromTextRefusesAnEntityAndTextAfterTheReference) {
  Qor::QorType* const type = Event::CounterValue::_fwkType();
  auto config = Event::configFactory("valuesConfig");
  Qor::Dir::root().entityIs(config);
  Qor::String8 const name = config->fullName();
  EXPECT_THROW(type->genericIf(name, false), Qor::RangeException);
  Qor::Dir::root().entityDel(name);

  EXPECT_EQ(failure<Qor::RangeException>([&] { type->genericIf(Qor::String8("null x"), false); }),
            "junk at column 4 deserializing null x");
}

}  // namespace
