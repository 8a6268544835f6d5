// Generic access to the counter-name queue: reads by index, the queue's own
// operations, and the refusals that leave it as it was.
#include "Support.h"

namespace {

using namespace schematest;
using Event::CounterSource;
using schematest::PrintTo;

constexpr Qor::AttributeId names = CounterSource::counterNamesId;

// The queue as "index=value" items, with its count and version.
std::string contents(CounterSource const& source) {
  std::string out;
  for (auto const* record : source.counterNames())
    out += std::to_string(record->qor_index()) + "=" + record->value().str() + " ";
  return out + "#" + std::to_string(source.counterNames().count()) + " v" +
         std::to_string(source.counterNames().version());
}

// A source holding "a", "b", "c" at 0, 1, 2.
struct Filled {
  Qor::Ptr<CounterSource> source = Event::counterSourceFactory("source");
  Filled() {
    for (char const* value : {"a", "b", "c"}) source->counterNamesEnq(value);
  }
};

TEST(QueueInterface, AbsentIndicesReadAsEmptyText) {
  auto source = Event::counterSourceFactory("source");
  auto gi = interfaceOn(source.ptr());
  auto got = gi->attributeOp({names, Op::get}, u32(0), nullptr);
  ASSERT_TRUE(got) << "a get never answers null";
  EXPECT_EQ(textOf(got), "");
  EXPECT_FALSE(Qor::valueOf<bool>(*gi->attributeOp({names, Op::contains}, u32(0), nullptr)));
  EXPECT_EQ(u32Of(gi->attributeOp({names, Op::count}, nullptr, nullptr)), 0u);

  Filled filled;
  auto filledGi = interfaceOn(filled.source.ptr());
  EXPECT_EQ(textOf(filledGi->attributeOp({names, Op::get}, u32(1), nullptr)), "b");
  EXPECT_EQ(textOf(filledGi->attributeOp({names, Op::get}, u32(9), nullptr)), "");
  EXPECT_TRUE(Qor::valueOf<bool>(*filledGi->attributeOp({names, Op::contains}, u32(2), nullptr)));
}

TEST(QueueInterface, EnqueueAppendsAtTheAnnouncedIndex) {
  auto source = Event::counterSourceFactory("source");
  source->counterNamesMetadataIs({40, 40});
  auto gi = interfaceOn(source.ptr());
  Heard heard;
  heard.attachTo(*gi);
  unsigned int const version = u32Of(gi->attributeOp({names, Op::version}, nullptr, nullptr));

  EXPECT_EQ(gi->attributeOp({names, Op::enqueue}, u32(7), text("x")), nullptr)
      << "the key is not looked at";
  EXPECT_EQ(u32Of(gi->attributeOp({names, Op::count}, nullptr, nullptr)), 1u);
  EXPECT_NE(u32Of(gi->attributeOp({names, Op::version}, nullptr, nullptr)), version);
  ASSERT_EQ(heard.reports, (std::vector<std::string>{"259:40"}));
  EXPECT_EQ(textOf(gi->attributeOp({names, Op::get}, u32(40), nullptr)), "x");
  EXPECT_EQ(textOf(gi->attributeOp({names, Op::get}, u32(7), nullptr)), "");
}

TEST(QueueInterface, DequeueAnswersTheFirstOrEmptyText) {
  auto source = Event::counterSourceFactory("source");
  auto gi = interfaceOn(source.ptr());
  Heard heard;
  heard.attachTo(*gi);
  EXPECT_EQ(textOf(gi->attributeOp({names, Op::dequeue}, nullptr, nullptr)), "");
  EXPECT_TRUE(heard.reports.empty());

  Filled filled;
  auto filledGi = interfaceOn(filled.source.ptr());
  heard.attachTo(*filledGi);
  EXPECT_EQ(textOf(filledGi->attributeOp({names, Op::dequeue}, u32(2), text("ignored"))), "a");
  EXPECT_EQ(contents(*filled.source).substr(0, 8), "1=b 2=c ");
  EXPECT_EQ(filled.source->counterNames().count(), 2u);
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"259:0"}));
}

TEST(QueueInterface, SetAndDeleteWorkAtTheIndex) {
  Filled filled;
  auto gi = interfaceOn(filled.source.ptr());
  Heard heard;
  heard.attachTo(*gi);
  EXPECT_EQ(gi->attributeOp({names, Op::set}, u32(1), text("B")), nullptr);
  EXPECT_EQ(gi->attributeOp({names, Op::set}, u32(5), text("f")), nullptr);
  EXPECT_EQ(contents(*filled.source).substr(0, 16), "0=a 1=B 2=c 5=f ");
  auto removed = gi->attributeOp({names, Op::del}, u32(2), nullptr);
  EXPECT_EQ(textOf(removed), "c");
  EXPECT_EQ(heard.reports, (std::vector<std::string>{"259:1", "259:5", "259:2"}));

  auto absent = gi->attributeOp({names, Op::del}, u32(2), nullptr);
  EXPECT_EQ(textOf(absent), "");
  EXPECT_EQ(heard.reports.size(), 3u) << "an absent index tells nobody";
}

struct Refused {
  char const* name;
  bool isConst;
  Qor::AttributeId id;
  GenericIf::AttributeOp::OpId op;
  std::function<IfPtr()> key;
  std::function<IfPtr()> value;
  std::string expected;
};

class QueueRefusal : public testing::TestWithParam<Refused> {};

TEST_P(QueueRefusal, LeavesTheQueueAndTellsNobody) {
  Refused const& c = GetParam();
  Filled filled;
  std::string const before = contents(*filled.source);
  auto gi = interfaceOn(filled.source.ptr(), c.isConst);
  Listener listener(filled.source.ptr());
  EXPECT_EQ(failureOfOp(*gi, c.id, c.op, c.key ? c.key() : nullptr, c.value ? c.value() : nullptr),
            c.expected);
  EXPECT_EQ(contents(*filled.source), before);
  EXPECT_TRUE(listener.reports().empty());
}

std::string const constRefusal = "const: attempting to modify a const instance";

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRefusal,
    testing::Values(
        Refused{"EnqueueWithoutValue", false, names, Op::enqueue, nullptr, nullptr,
                "type: counterNames"},
        Refused{"EnqueueOfANumber", false, names, Op::enqueue, nullptr, [] { return u32(1); },
                "type: U32"},
        Refused{"SetWithoutKeyOrValue", false, names, Op::set, nullptr, nullptr, "type: qor_index"},
        Refused{"SetWithoutKey", false, names, Op::set, nullptr, [] { return text("x"); },
                "type: qor_index"},
        Refused{"SetWithoutValue", false, names, Op::set, [] { return u32(1); }, nullptr,
                "type: counterNames"},
        Refused{"SetAtATextIndex", false, names, Op::set, [] { return text("1"); },
                [] { return text("x"); }, "type: String8"},
        Refused{"DeleteWithoutKey", false, names, Op::del, nullptr, nullptr, "type: qor_index"},
        Refused{"GetWithoutKey", false, names, Op::get, nullptr, nullptr, "type: qor_index"},
        Refused{"ContainsOfANameIndex", false, names, Op::contains, [] { return name("1"); },
                nullptr, "type: Name"},
        Refused{"EnqueueOnConst", true, names, Op::enqueue, nullptr, [] { return text("x"); },
                constRefusal},
        Refused{"DequeueOnConst", true, names, Op::dequeue, nullptr, nullptr, constRefusal},
        Refused{"SetOnConst", true, names, Op::set, [] { return u32(1); }, [] { return text("x"); },
                constRefusal},
        Refused{"DeleteOnConst", true, names, Op::del, [] { return u32(1); }, nullptr,
                constRefusal},
        Refused{"OperationAfterDequeue", false, names, 132, nullptr, nullptr,
                "not supported: counterNames does not support operation 132"},
        Refused{"OperationAboveTheModifying", true, names, 256, nullptr, nullptr,
                "not supported: counterNames does not support operation 256"},
        Refused{"MetadataGet", false, CounterSource::counterNamesMetadataId, Op::get, nullptr,
                nullptr, "unknown attribute: unknown attribute of CounterSource: attribute 258"},
        Refused{"MetadataDequeue", false, CounterSource::counterNamesMetadataId, Op::dequeue,
                nullptr, nullptr,
                "unknown attribute: unknown attribute of CounterSource: attribute 258"},
        Refused{"MetadataSetOnConst", true, CounterSource::counterNamesMetadataId, Op::set, nullptr,
                [] { return text("x"); }, constRefusal}),
    [](testing::TestParamInfo<Refused> const& param) { return std::string(param.param.name); });

TEST(QueueInterface, ConstInterfaceReadsIntoConstValues) {
  Filled filled;
  auto gi = interfaceOn(filled.source.ptr(), true);
  for (auto op : {Op::get, Op::count, Op::version, Op::contains}) {
    auto got = gi->attributeOp({names, op}, u32(0), nullptr);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->isConst()) << op;
  }
  EXPECT_EQ(textOf(gi->attributeOp({names, Op::get}, u32(0), nullptr)), "a");
}

TEST(QueueInterface, WithoutEntityIsRefusedNamingTheClass) {
  auto gi = noEntity<CounterSource>(false);
  EXPECT_EQ(failureOfOp(*gi, names, Op::enqueue, nullptr, text("x")), "type: CounterSource");
  EXPECT_EQ(failureOfOp(*gi, names, Op::dequeue), "type: CounterSource");
  EXPECT_EQ(failureOfOp(*gi, names, Op::get, u32(0)), "type: CounterSource");
  EXPECT_EQ(failureOfOp(*gi, names, Op::set, u32(0)), "type: counterNames")
      << "the arguments are looked at first";
}

}  // namespace
