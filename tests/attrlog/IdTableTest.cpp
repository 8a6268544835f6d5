// The table of counted objects by entity id that a demultiplexer files its
// adapters in, against a plain map doing the same.
#include <Qor/attrlog/IdTable.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace attrlogtest {
namespace {

using Qor::NboAttrLog::IdTable;

struct Filed : Qor::PtrInterface {};

// Every id of the model finds its object, and the table holds nothing else.
void expectSame(IdTable<Filed> const& table, std::map<std::uint64_t, Qor::Ptr<Filed>> const& model,
                std::vector<std::uint64_t> const& ids, char const* after) {
  ASSERT_EQ(table.size(), model.size()) << after;
  for (std::uint64_t const id : ids) {
    auto const found = model.find(id);
    EXPECT_EQ(table[id], found == model.end() ? nullptr : found->second.ptr())
        << after << " id " << id;
  }
}

// Filing, filing again under an id, and removing in a seeded order, with ids
// close together and far apart (0 and the largest among them), so that
// entries crowd and removals move others back.
TEST(IdTable, FindsWhatAPlainMapFindsThroughFilingsAndRemovals) {
  std::vector<std::uint64_t> ids = {0, 1, std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t k = 0; k < 1500; ++k) ids.push_back(4 * k + 3);
  for (std::uint64_t k = 0; k < 300; ++k) ids.push_back((k << 40) | 5);
  std::mt19937_64 random(2024);
  IdTable<Filed> table;
  std::map<std::uint64_t, Qor::Ptr<Filed>> model;
  for (int step = 0; step < 20000; ++step) {
    std::uint64_t const id = ids[random() % ids.size()];
    if (random() % 3 != 0) {
      auto const object = Qor::makePtr<Filed>();
      table.insert(id, object);
      model[id] = object;
    } else {
      auto const found = model.find(id);
      Qor::Ptr<Filed> const removed = table.remove(id);
      EXPECT_EQ(removed.ptr(), found == model.end() ? nullptr : found->second.ptr()) << id;
      if (found != model.end()) model.erase(found);
    }
    if (step % 1000 == 0) expectSame(table, model, ids, "a step");
  }
  expectSame(table, model, ids, "the steps");
  // Removing everything, in another order, leaves nothing to find.
  std::vector<std::uint64_t> left;
  for (auto const& [id, object] : model) left.push_back(id);
  std::shuffle(left.begin(), left.end(), random);
  for (std::uint64_t const id : left) {
    EXPECT_EQ(table.remove(id).ptr(), model[id].ptr()) << id;
    model.erase(id);
  }
  expectSame(table, model, ids, "removing all");
}

// The table holds one reference to each object, and lets it go when the
// object is replaced, removed or taken.
TEST(IdTable, HoldsOneReferenceToEachObject) {
  IdTable<Filed> table;
  auto const first = Qor::makePtr<Filed>();
  auto const second = Qor::makePtr<Filed>();
  auto const third = Qor::makePtr<Filed>();
  table.insert(7, first);
  table.insert(11, second);
  EXPECT_EQ(first->references(), 2u);
  table.insert(7, third);  // in place of the first
  EXPECT_EQ(first->references(), 1u);
  EXPECT_EQ(third->references(), 2u);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.remove(11).ptr(), second.ptr());
  EXPECT_EQ(second->references(), 1u);
  EXPECT_EQ(table.remove(11), nullptr);
  std::vector<Qor::Ptr<Filed>> const taken = table.take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].ptr(), third.ptr());
  EXPECT_EQ(third->references(), 2u);  // the one taken out, and ours
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table[7], nullptr);
  table.insert(7, first);  // a table that was emptied takes entries again
  EXPECT_EQ(table[7], first.ptr());
}

}  // namespace
}  // namespace attrlogtest
