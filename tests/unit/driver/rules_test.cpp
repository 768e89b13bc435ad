// --rules: the rules a file's bytes hold, their faults with the line, and which rule
// orders which folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/rules.h"

namespace kovalin {
namespace {

// Feeds rule texts to ParseRules and checks the rules or the fault with its line, then asks
// RuleFor and OptionsInFolder which rule orders a folder. The options made here stand for the
// command line's: each rule starts from them and changes only what it names. Folders are matched
// by their path below the top, which FolderBelowTop works out, and the last matching rule wins.
OrderOptions Defaults() {
  OrderOptions defaults;
  defaults.ordering.key = OrderKey::Natural;
  defaults.ordering.folders = FolderPlace::First;
  return defaults;
}

TEST(Rules, ReadsEachRuleOverTheCommandLinesOptions) {
  const auto parsed = ParseRules(
      "# a comment, then a blank line\r\n"
      "\n"
      "Audiobooks/**  --order=tags\r\n"
      "  Podcasts\t--order time --reverse   # not a comment: a word\n"
      "\"Kids Songs\" --playlist=\"Kids Songs/order.m3u\" --last=._*\n"
      "Shuffle --order=random --seed=7",
      Defaults());
  ASSERT_FALSE(parsed.ok()) << "'#' inside a rule is no comment";
  EXPECT_EQ(parsed.error().line, 4);

  const auto rules = ParseRules(
      "# a comment, then a blank line\r\n"
      "\n"
      "Audiobooks/**  --order=tags\r\n"
      "  Podcasts\t--order time --reverse\n"
      "\"Kids Songs\" --playlist=\"Kids Songs/order.m3u\" --last=._*\n"
      "Shuffle --order=random --seed=7",
      Defaults());
  ASSERT_TRUE(rules.ok()) << rules.error().line << ": " << rules.error().reason;
  const std::vector<FolderRule>& r = rules.value();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].line, 3);
  EXPECT_EQ(r[0].options.ordering.key, OrderKey::Tags);
  // What a rule does not say stays as the command line said it.
  EXPECT_EQ(r[0].options.ordering.folders, FolderPlace::First);
  // "--order time" in two words reads like "--order=time"; the leading blanks and the tab only
  // separate words.
  EXPECT_EQ(r[1].options.ordering.key, OrderKey::Time);
  EXPECT_EQ(r[1].options.ordering.direction, Direction::Reverse);
  // Quotes keep a blank inside one word and are then dropped, both round a whole word and after
  // the "=" of --playlist.
  EXPECT_EQ(r[2].pattern, "Kids Songs");
  EXPECT_EQ(r[2].playlist, std::optional<std::string>("Kids Songs/order.m3u"));
  EXPECT_EQ(r[2].options.last, std::vector<std::string>{"._*"});
  EXPECT_EQ(r[2].options.ordering.key, OrderKey::Natural);
  // The last line has no line end and is still read as a rule.
  EXPECT_EQ(r[3].options.ordering.seed, 7u);
}

TEST(Rules, RefusesAMalformedRuleWithItsLine) {
  struct Case {
    std::string text;
    int line;
    std::string reason;  // a piece of it
  };
  const std::string ok = "Music --order=name\n";
  // The reason is only searched for the piece given. The blanks after "Kids --order=name" count
  // towards the length, so that line passes the limit by its 17 characters. The NUL row gives its
  // length, 17 + 1 + 1 = 19, because a string built from the bare literal would end at the NUL.
  const std::vector<Case> cases = {
      {ok + "Kids --move", 2, "'--move' is no order option"},
      {ok + "Kids --recursive", 2, "'--recursive' is no order option"},
      {ok + "Kids --image=/dev/sda", 2, "'--image' is no order option"},
      {ok + "Kids --junk=delete", 2, "'--junk' is no order option"},
      {ok + "Kids --ordr=name", 2, "unrecognized option '--ordr=name'"},
      {ok + "Kids --order=sideways", 2, "sideways"},
      {ok + "Kids --order", 2, "requires an argument"},
      {ok + "Kids", 2, "gives no option"},
      {ok + "Kids Songs --order=name", 2, "'Songs' is no option"},
      {ok + "Kids --reverse --order=random --seed=1", 2, "cannot be combined"},
      {ok + "Kids --order=random", 2, "needs --seed"},
      {ok + "Kids --seed=3", 2, "--seed applies to --order=random only"},
      {ok + "/Kids --order=name", 2, "absolute"},
      {ok + "Kids/../.. --order=name", 2, "holds '..'"},
      {ok + "Kids//x --order=name", 2, "empty folder name"},
      {ok + "Kids/ --order=name", 2, "empty folder name"},
      {ok + "K[ids --order=name", 2, "'[' that is not closed"},
      {ok + "Kids** --order=name", 2, "'**' stands alone"},
      {ok + "\"Kids --order=name", 2, "quote is not closed"},
      {ok + "Kids --playlist=/etc/passwd", 2, "relative to the folder ordered"},
      {ok + "Kids --playlist=../../etc/passwd", 2, "leads out of the folder ordered"},
      {ok + "Kids --playlist=Kids/../../x.m3u", 2, "leads out of the folder ordered"},
      {ok + "Kids --playlist=file:///etc/passwd", 2, "relative to the folder ordered"},
      {ok + "Kids --order=name" + std::string(kLongestRuleLine, ' '), 2, "longer than"},
      {ok + std::string("Kids --order=name\0x", 19), 2, "NUL"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseRules(c.text, Defaults());
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    EXPECT_NE(parsed.error().reason.find(c.reason), std::string::npos)
        << c.text << " -> " << parsed.error().reason;
  }
}

TEST(Rules, TheLastRuleThatMatchesAFolderOrdersIt) {
  const auto parsed = ParseRules(
      "**/Live --order=time\n"
      "Audiobooks/** --order=tags\n"
      "Audiobooks/*/Extras --order=name\n"
      ". --order=dos\n"
      "Pod[ck]asts --reverse\n",
      Defaults());
  ASSERT_TRUE(parsed.ok()) << parsed.error().reason;
  FolderRules rules{"rules.txt", parsed.value()};
  struct Case {
    std::string folder;
    int line;  // 0: no rule
  };
  const std::vector<Case> cases = {
      {"", 4},  // "." is the top folder alone
      {"Music", 0},
      {"Live", 1},  // "**" matches no folder too
      {"Music/Band/Live", 1},
      {"Audiobooks", 2},
      {"audiobooks/Book 1", 2},  // without case, as the volume compares
      {"Audiobooks/Book 1/Live", 2},
      {"Audiobooks/Book 1/Extras", 3},
      {"Audiobooks/Extras", 2},
      {"Podcasts", 5},
      {"Podkasts", 5},
      {"Podcasts/Old", 0},
  };
  for (const Case& c : cases) {
    // RuleFor returns null when no rule matches, which the table of cases writes as 0.
    const FolderRule* rule = RuleFor(rules, c.folder, dos::NameCase::Blind);
    EXPECT_EQ(rule ? rule->line : 0, c.line) << "'" << c.folder << "'";
  }
  EXPECT_EQ(RuleFor(rules, "audiobooks", dos::NameCase::Exact), nullptr);

  RunOptions options;
  options.rules = std::make_shared<FolderRules>(rules);
  options.ordering.key = OrderKey::Natural;
  std::string ordered_by;
  EXPECT_EQ(
      OptionsInFolder(options, "Audiobooks/B", dos::NameCase::Blind, &ordered_by).ordering.key,
      OrderKey::Tags);
  EXPECT_EQ(ordered_by, "rules.txt:2");
  // No rule matches Music, so the run's own options come back and ordered_by is overwritten to say
  // so.
  EXPECT_EQ(OptionsInFolder(options, "Music", dos::NameCase::Blind, &ordered_by).ordering.key,
            OrderKey::Natural);
  EXPECT_EQ(ordered_by, "the command line");
}

TEST(Rules, AFoldersPathBelowTheTop) {
  struct Case {
    std::string path, top, below;
  };
  // The top folder itself gives an empty path, the form that the pattern "." matches. A slash at
  // the end of the top changes nothing, and the top is found without regard to case while the rest
  // keeps its spelling.
  const std::vector<Case> cases = {
      {".", ".", ""},
      {"Music/Album", ".", "Music/Album"},
      {"/media/stick", "/media/stick", ""},
      {"/media/stick/Music", "/media/stick/", "Music"},
      {"/Music/Album", "/music", "Album"},  // an image's folder, named in another case
      {"/", "/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderBelowTop(c.path, c.top), c.below) << c.path;
}

}  // namespace
}  // namespace kovalin
