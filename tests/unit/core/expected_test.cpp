// The one result type: what it holds, what it answers, and how KOVALIN_TRY passes an
// error up through steps of other value types.
#include "core/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kovalin {
namespace {

enum class Trouble { None, Lost, Broken };

struct Note {
  int code = 0;
  std::string line;
};

TEST(Expected, HoldsOneOfValueAndError) {
  const struct {
    const char* name;
    Expected<int, Trouble> got;
    bool ok;
    int value;  // read only where ok
    Trouble error;
  } rows[] = {
      {"value", 7, true, 7, Trouble::None},
      {"zero is a value", 0, true, 0, Trouble::None},
      {"error", Trouble::Lost, false, 0, Trouble::Lost},
      // The no-error value given as an error is still a failure: only a value succeeds.
      {"no-error value as error", Trouble::None, false, 0, Trouble::None},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got.ok(), row.ok);
    EXPECT_EQ(row.got.error(), row.error);
    if (row.ok) {
      EXPECT_EQ(row.got.value(), row.value);
    }
  }
}

TEST(Expected, ErrorsWithContentAndSuccessesWithout) {
  const Expected<std::string, Note> failed = Note{62, "past the end"};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, 62);
  EXPECT_EQ(failed.error().line, "past the end");

  // A success answers the empty error, so a caller may pass error() on unchecked.
  const Expected<std::string, Note> done = std::string("kovalin.map");
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done.value(), "kovalin.map");
  EXPECT_EQ(done.error().code, 0);
  EXPECT_TRUE(done.error().line.empty());

  const Expected<std::monostate, Note> nothing_to_give;
  EXPECT_TRUE(nothing_to_give.ok());
}

TEST(Expected, MoveOnlyValuesGoInAndComeOut) {
  Expected<std::unique_ptr<int>, Trouble> held = std::make_unique<int>(5);
  ASSERT_TRUE(held.ok());
  *held.value() += 1;
  const std::unique_ptr<int> taken = std::move(held).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 6);

  Expected<std::unique_ptr<int>, Trouble> moved =
      Expected<std::unique_ptr<int>, Trouble>(std::make_unique<int>(9));
  const Expected<std::unique_ptr<int>, Trouble> target = std::move(moved);
  EXPECT_EQ(*target.value(), 9);

  // A value type with no default constructor needs none.
  struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
  };
  const Expected<Named, Trouble> named = Named("zk_temp");
  EXPECT_EQ(named.value().name, "zk_temp");
}

// Steps of three value types over one error: each passes up what fails below it and
// stops there, so `reached` tells how far a run got.
Expected<int, Trouble> Parse(Trouble trouble) {
  if (trouble != Trouble::None) return trouble;
  return 41;
}

Expected<std::string, Trouble> Describe(Trouble trouble, std::vector<std::string>& reached) {
  const Expected<int, Trouble> parsed = Parse(trouble);
  KOVALIN_TRY(parsed);
  reached.push_back("parsed");
  return std::to_string(parsed.value() + 1);
}

Expected<std::monostate, Trouble> Run(Trouble trouble, std::vector<std::string>& reached) {
  KOVALIN_TRY(Describe(trouble, reached));
  reached.push_back("described");
  return {};
}

// A function that answers the bare error takes KOVALIN_TRY as well.
Trouble Check(Trouble trouble, std::vector<std::string>& reached) {
  KOVALIN_TRY(Run(trouble, reached));
  reached.push_back("ran");
  return Trouble::None;
}

TEST(Expected, TryPassesTheFirstErrorUpAndStops) {
  const struct {
    Trouble trouble;
    std::vector<std::string> reached;
  } rows[] = {
      {Trouble::None, {"parsed", "described", "ran"}},
      {Trouble::Lost, {}},
      {Trouble::Broken, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.trouble));
    std::vector<std::string> reached;
    EXPECT_EQ(Check(row.trouble, reached), row.trouble);
    EXPECT_EQ(reached, row.reached);
  }
  std::vector<std::string> reached;
  const Expected<std::string, Trouble> described = Describe(Trouble::None, reached);
  ASSERT_TRUE(described.ok());
  EXPECT_EQ(described.value(), "42");
}

TEST(Expected, TryEvaluatesItsArgumentOnce) {
  int calls = 0;
  const auto step = [&]() -> Expected<std::monostate, Trouble> {
    ++calls;
    KOVALIN_TRY(Parse(Trouble::None));
    return {};
  };
  const auto outer = [&]() -> Expected<int, Trouble> {
    KOVALIN_TRY(step());
    return calls;
  };
  EXPECT_EQ(outer().value(), 1);
}

TEST(ExpectedDeathTest, TheValueOfAFailureStopsTheProgram) {
  const Expected<int, Trouble> failed = Trouble::Broken;
  EXPECT_DEATH((void)failed.value(), "the value of a failed step was used");
}

}  // namespace
}  // namespace kovalin
