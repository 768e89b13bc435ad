// Renumbering: templates, the new names, and the checks before anything changes.
#include "rebuild/renumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovalin::rebuild {
namespace {

TEST(NumberTemplate, ParsesFieldsPresetsAndRefusals) {
  using P = TemplatePiece;
  const struct {
    const char* text;
    std::vector<TemplatePiece> pieces;  // empty: refused
    int most;
  } rows[] = {
      {"{n:03} {name}.{ext}",
       {P{Field::Number, "", 3}, P{Field::Text, " ", 0}, P{Field::Name, "", 0},
        P{Field::Text, ".", 0}, P{Field::Extension, "", 0}},
       0},
      {"prefix",
       {P{Field::Number, "", 3}, P{Field::Text, " ", 0}, P{Field::Name, "", 0},
        P{Field::Text, ".", 0}, P{Field::Extension, "", 0}},
       0},
      {"dfplayer",
       {P{Field::Number, "", 3}, P{Field::Text, ".", 0}, P{Field::Extension, "", 0}},
       255},
      {"dfplayer-mp3",
       {P{Field::Number, "", 4}, P{Field::Text, ".", 0}, P{Field::Extension, "", 0}},
       3000},
      {"Track {n}", {P{Field::Text, "Track ", 0}, P{Field::Number, "", 0}}, 0},
      {"{{{n}}}", {P{Field::Text, "{", 0}, P{Field::Number, "", 0}, P{Field::Text, "}", 0}}, 0},
      {"{name}.{ext}", {}, 0},  // no number
      {"", {}, 0},              // no number
      {"{n:3}", {}, 0},         // the width is written with its zero
      {"{n:010}", {}, 0},       // at most nine digits
      {"{title}{n}", {}, 0},    // unknown field
      {"{n", {}, 0},            // not closed
      {"{n}}", {}, 0},          // closes nothing
      {"{n}/{name}", {}, 0},    // a file keeps its folder
      {"{n}\\{name}", {}, 0},
      {"dfplayerx", {}, 0},  // not a preset, and no number
  };
  for (const auto& row : rows) {
    const auto parsed = ParseNumberTemplate(row.text);
    if (row.pieces.empty()) {
      EXPECT_FALSE(parsed.ok()) << row.text;
      EXPECT_FALSE(parsed.error().line.empty()) << row.text;
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << row.text << ": " << parsed.error().line;
    EXPECT_EQ(parsed.value().pieces, row.pieces) << row.text;
    EXPECT_EQ(parsed.value().most, row.most) << row.text;
  }
}

TEST(NumberTemplate, NewNames) {
  const struct {
    const char* pattern;
    int n;
    const char* file;
    const char* expected;
  } rows[] = {
      {"prefix", 1, "07 - Title.mp3", "001 Title.mp3"},
      {"prefix", 12, "Title.mp3", "012 Title.mp3"},
      {"prefix", 1234, "Title.mp3", "1234 Title.mp3"},  // wider than the padding
      {"prefix", 2, "001 Title.mp3", "002 Title.mp3"},  // a second run renumbers
      {"prefix", 3, "03. Song.Live.flac", "003 Song.Live.flac"},
      {"prefix", 4, "001.mp3", "004 001.mp3"},  // only a number: it stays the name
      {"prefix", 5, "README", "005 README"},    // no extension, no dot
      {"prefix", 6, ".hidden", "006 .hidden"},  // a leading dot is no extension
      {"prefix", 7, "2001 A Space Odyssey.mp3", "007 A Space Odyssey.mp3"},
      {"dfplayer", 9, "My Song.MP3", "009.MP3"},
      {"dfplayer-mp3", 42, "x.wav", "0042.wav"},
      {"{n}-{name}", 3, "_01_Intro.ogg", "3-_01_Intro"},  // the number must lead
  };
  for (const auto& row : rows) {
    const auto parsed = ParseNumberTemplate(row.pattern);
    ASSERT_TRUE(parsed.ok()) << row.pattern;
    EXPECT_EQ(NewName(parsed.value(), row.n, row.file), row.expected)
        << row.pattern << " " << row.file;
  }
}

TEST(NumberTemplate, NewNameOfANewNameIsTheSame) {
  // The run after a finished renumbering (or one that completes it) changes nothing.
  const auto prefix = ParseNumberTemplate("prefix").value();
  for (const std::string file : {"07 - Title.mp3", "Title", "001.mp3", "9_a.b.c"}) {
    const std::string once = NewName(prefix, 7, file);
    EXPECT_EQ(NewName(prefix, 7, once), once) << file;
  }
}

TEST(NameRules, LongAndShortNames) {
  const struct {
    const char* name;
    NameRules rules;
    bool allowed;
  } rows[] = {
      {"001 Title.mp3", NameRules::LongNames, true},
      {"001 Title.mp3", NameRules::ShortNames, false},  // a blank, and too long
      {"001.MP3", NameRules::ShortNames, true},
      {"001.mp3", NameRules::ShortNames, true},
      {"12345678.MP3", NameRules::ShortNames, true},
      {"123456789.MP3", NameRules::ShortNames, false},
      {"001.MPEG", NameRules::ShortNames, false},
      {"001.A.B", NameRules::ShortNames, false},
      {"001", NameRules::ShortNames, true},
      {"001 What?.mp3", NameRules::LongNames, false},
      {"a:b", NameRules::LongNames, false},
      {"tab\there", NameRules::LongNames, false},
      {"ends in a dot.", NameRules::LongNames, false},
      {"ends in a blank ", NameRules::LongNames, false},
      {"", NameRules::LongNames, false},
      {"..", NameRules::LongNames, false},
      {"Überall – Ärger.mp3", NameRules::LongNames, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(NameRuleBroken(row.name, row.rules).empty(), row.allowed) << row.name;
  // 255 UTF-16 units: "é" is one, an emoji two.
  EXPECT_TRUE(NameRuleBroken(std::string(255, 'a'), NameRules::LongNames).empty());
  EXPECT_FALSE(NameRuleBroken(std::string(256, 'a'), NameRules::LongNames).empty());
  std::string accents;
  for (int k = 0; k < 255; ++k) accents += "é";
  EXPECT_TRUE(NameRuleBroken(accents, NameRules::LongNames).empty());
  std::string emoji;
  for (int k = 0; k < 128; ++k) emoji += "\xf0\x9f\x8e\xb5";
  EXPECT_FALSE(NameRuleBroken(emoji, NameRules::LongNames).empty());
}

TEST(Renaming, ClashesAndLimitsRefuseTheWhole) {
  const auto prefix = ParseNumberTemplate("prefix").value();
  const auto dfplayer = ParseNumberTemplate("dfplayer").value();
  const auto plan = [](const NumberTemplate& t, std::vector<std::string> files) {
    return PlanRenaming(t, files).value();
  };
  // Two files whose names differ only in their number get different numbers.
  EXPECT_EQ(plan(prefix, {"02 A.mp3", "01 A.mp3"}),
            (std::vector<Renaming>{{"02 A.mp3", "001 A.mp3"}, {"01 A.mp3", "002 A.mp3"}}));
  // Numbers change places, but the names stay apart: no file takes another's name.
  EXPECT_EQ(CheckRenaming(plan(prefix, {"002 B.mp3", "001 A.mp3"}), {"002 B.mp3", "001 A.mp3"},
                          NameRules::LongNames),
            std::nullopt);
  // A second run in the same order keeps every name, case included.
  EXPECT_EQ(CheckRenaming({{"001.mp3", "001.mp3"}, {"002.MP3", "002.mp3"}}, {"001.mp3", "002.MP3"},
                          NameRules::LongNames),
            std::nullopt);
  // A swap is refused: after a cut, a name could not tell which file it is.
  EXPECT_EQ(CheckRenaming({{"001.mp3", "002.mp3"}, {"002.mp3", "001.mp3"}}, {"001.mp3", "002.mp3"},
                          NameRules::LongNames)
                ->line,
            "cannot renumber 001.mp3 -> 002.mp3: another entry of the folder has that name");
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> staying;
    NameRules rules;
    const char* names;  // what the refusal names ("" for none)
  } rows[] = {
      {{"a.mp3", "b.mp3"}, {"notes.txt"}, NameRules::LongNames, ""},
      {{"a.mp3", "b.mp3"}, {"002 B.mp3"}, NameRules::LongNames, "another entry"},
      {{"1 x.mp3", "2 X.MP3"}, {}, NameRules::LongNames, ""},  // different numbers
      {{"Zk_Temp"}, {}, NameRules::LongNames, ""},
      {{"What?.mp3"}, {}, NameRules::LongNames, "character"},
      {{"a.mp3"}, {}, NameRules::ShortNames, "8.3"},
  };
  for (const auto& row : rows) {
    const auto refusal = CheckRenaming(plan(prefix, row.files), row.staying, row.rules);
    if (std::string(row.names).empty()) {
      EXPECT_EQ(refusal, std::nullopt) << refusal.value_or(RenumberRefusal{}).line;
    } else {
      ASSERT_TRUE(refusal.has_value()) << row.files[0];
      EXPECT_NE(refusal->line.find(row.names), std::string::npos) << refusal->line;
    }
  }
  // A fixed name template gives every file the same name.
  const auto same = ParseNumberTemplate("{n:03}.{ext}").value();
  EXPECT_EQ(CheckRenaming(plan(same, {"a.mp3", "b.mp3"}), {"001.MP3"}, NameRules::LongNames)->line,
            "cannot renumber a.mp3 -> 001.mp3: another entry of the folder has that name");
  // DFPlayer's numbered folders stop at 255 files.
  EXPECT_TRUE(PlanRenaming(dfplayer, std::vector<std::string>(255, "x.mp3")).ok());
  const auto too_many = PlanRenaming(dfplayer, std::vector<std::string>(256, "x.mp3"));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().line,
            "the folder holds 256 files to renumber, and this scheme numbers at most 255");
  // The run's own names are never a new name.
  EXPECT_EQ(CheckRenaming({{"a", "ZK_TEMP"}}, {}, NameRules::LongNames)->line,
            "cannot renumber a -> ZK_TEMP: another entry of the folder has that name");
}

TEST(NameMap, TextRoundTripsAndRefusesWhatItDidNotWrite) {
  const NameMap map{MapStage::Renamed, {{"07 - Title.mp3", "001 Title.mp3"}, {"b", "002 b"}}, {}};
  EXPECT_EQ(MapText(map),
            "kovalin renumbering 1\nrenamed\n07 - Title.mp3\t001 Title.mp3\nb\t002 b\n");
  EXPECT_EQ(ParseMapText(MapText(map)), map);
  const NameMap twice{MapStage::Renaming, {{"001 b", "002 b"}}, {{"b", "001 b"}}};
  EXPECT_EQ(ParseMapText(MapText(twice)), twice);
  for (const char* text :
       {"", "kovalin renumbering 1\n", "kovalin renumbering 1\ndone\n",
        "kovalin renumbering 1\nrenamed\na\tb",  // cut short
        "kovalin renumbering 1\nrenamed\nab\n", "kovalin renumbering 1\nrenamed\n\tb\n",
        "kovalin renumbering 1\nrenamed\na\tb\x01\n", "other\nrenamed\n"}) {
    EXPECT_EQ(ParseMapText(text), std::nullopt) << text;
  }
}

TEST(NameMap, ASecondRenumberingIsUndoneToTheFirstNames) {
  const std::vector<Renaming> first = {
      {"a.mp3", "001 a.mp3"}, {"b.mp3", "002 b.mp3"}, {"c.mp3", "003 c.mp3"}};
  // The second run keeps a's name, renumbers b and does not take c (excluded).
  EXPECT_EQ(Composed(first, {{"001 a.mp3", "001 a.mp3"},
                             {"002 b.mp3", "001 b.mp3"},
                             {"new.mp3", "002 new.mp3"}}),
            (std::vector<Renaming>{{"a.mp3", "001 a.mp3"},
                                   {"b.mp3", "001 b.mp3"},
                                   {"new.mp3", "002 new.mp3"},
                                   {"c.mp3", "003 c.mp3"}}));
  EXPECT_EQ(Composed({}, first), first);
}

TEST(NameMap, WhatIsLeftAfterACut) {
  const NameMap map{MapStage::Renaming,
                    {{"c.mp3", "001 c.mp3"}, {"a.mp3", "002 a.mp3"}, {"b.mp3", "003 b.mp3"}},
                    {}};
  // c came home renamed, a is under its old name, b is gone: the map's order holds.
  EXPECT_EQ(RenamingsLeft(map, Direction::Forward, {"a.mp3", "001 c.mp3", "x.mp3"}),
            (std::vector<Renaming>{{"001 c.mp3", "001 c.mp3"}, {"a.mp3", "002 a.mp3"}}));
  EXPECT_EQ(
      RenamingsLeft(map, Direction::Back, {"a.mp3", "001 c.mp3", "003 b.mp3"}),
      (std::vector<Renaming>{{"001 c.mp3", "c.mp3"}, {"a.mp3", "a.mp3"}, {"003 b.mp3", "b.mp3"}}));
}

}  // namespace
}  // namespace kovalin::rebuild
