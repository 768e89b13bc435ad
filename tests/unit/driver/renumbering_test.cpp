// --number's decision in a folder: what is numbered, and what a kept map makes of it.
#include "driver/renumbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovalin {
namespace {

using rebuild::MapStage;
using rebuild::NameMap;
using rebuild::Renaming;

// A table of the names in this order, all files but those ending in "/".
FileTable TableOf(const std::vector<std::string>& names) {
  FileTable table;
  table.limit = TableLimit::None;
  // Slots count from 1, so k is raised before it is used and ends as the entry count, 0 for no
  // names.
  int k = 0;
  for (const std::string& name : names) {
    ++k;
    const bool folder = name.ends_with('/');
    // The slash only marks a folder here and is cut off: "Album/" is stored as "Album" with Kind
    // Folder.
    table[k].DiskName = folder ? name.substr(0, name.size() - 1) : name;
    table[k].Kind = folder ? ItemKind::Folder : ItemKind::File;
  }
  table.EntryCount = static_cast<Counter>(k);
  return table;
}

// The directory listing that goes with a table: the same names and kinds, so what the decision
// finds on disk agrees with what it is asked to order.
std::vector<dos::DirectoryEntry> Here(const FileTable& table) {
  std::vector<dos::DirectoryEntry> here;
  for (int k = 1; k <= Slot(table.EntryCount); ++k)
    here.push_back({table[k].DiskName, table[k].Kind == ItemKind::Folder ? dos::EntryKind::Directory
                                                                         : dos::EntryKind::File});
  return here;
}

// Reads the names back in slot order, folders without their slash, to show whether a decision
// reordered the table.
std::vector<std::string> Names(const FileTable& table) {
  std::vector<std::string> names;
  for (int k = 1; k <= Slot(table.EntryCount); ++k) names.push_back(table[k].DiskName);
  return names;
}

const Renumber kPrefix{RenumberMode::Template, rebuild::ParseNumberTemplate("prefix").value()};
// An undo needs no template, because the old names come from the kept map.
const Renumber kUndo{RenumberMode::Undo, {}};

TEST(DecideRenumbering, NumbersTheFilesButNotFoldersJunkOrTheListFile) {
  FileTable table = TableOf({"Album/", "b.mp3", "kovalin.map", "a.mp3", "._a.mp3", ".DS_Store"});
  // No map is kept here, so this is a fresh numbering. Numbers follow the table's order and count
  // only what is numbered: b.mp3 in slot 2 gets 001 and a.mp3 in slot 4 gets 002.
  const auto job =
      DecideRenumbering(table, kPrefix, Here(table), std::nullopt, rebuild::NameRules::LongNames);
  ASSERT_TRUE(job.ok()) << job.error().line;
  EXPECT_EQ(job.value().renamings,
            (std::vector<Renaming>{{"b.mp3", "001 b.mp3"}, {"a.mp3", "002 a.mp3"}}));
  // The map starts at stage Renaming with the same pairs, which is the stage a later run finds if
  // this one is cut short.
  EXPECT_EQ(job.value().map, (NameMap{MapStage::Renaming, job.value().renamings, {}}));
  EXPECT_TRUE(job.value().note.empty());
}

TEST(DecideRenumbering, ACutRenumberingIsCompletedInTheMapsOrder) {
  // The map numbered c before a; a came home renamed, c was brought home under its
  // old name, and the order now puts c after a: the map's order holds.
  const NameMap kept{MapStage::Renaming, {{"c.mp3", "001 c.mp3"}, {"a.mp3", "002 a.mp3"}}, {}};
  FileTable table = TableOf({"Sub/", "002 a.mp3", "c.mp3"});
  const auto job =
      DecideRenumbering(table, kPrefix, Here(table), kept, rebuild::NameRules::LongNames);
  ASSERT_TRUE(job.ok()) << job.error().line;
  // a.mp3 already bears its new name, so its pair has the same name on both sides; only c.mp3
  // still changes.
  EXPECT_EQ(job.value().renamings,
            (std::vector<Renaming>{{"c.mp3", "001 c.mp3"}, {"002 a.mp3", "002 a.mp3"}}));
  // The decision reorders the table itself: the files follow the map's rows, c before a, while the
  // folder stays in front.
  EXPECT_EQ(Names(table), (std::vector<std::string>{"Sub", "c.mp3", "002 a.mp3"}));
  EXPECT_FALSE(job.value().note.empty());
}

TEST(DecideRenumbering, UndoAndTheRefusals) {
  const NameMap done{MapStage::Renamed, {{"c.mp3", "001 c.mp3"}, {"a.mp3", "002 a.mp3"}}, {}};
  FileTable table = TableOf({"001 c.mp3", "002 a.mp3"});
  // Undo turns each row of a finished map round, new name to old, and moves the stage from Renamed
  // to Undoing.
  const auto undo =
      DecideRenumbering(table, kUndo, Here(table), done, rebuild::NameRules::LongNames);
  ASSERT_TRUE(undo.ok()) << undo.error().line;
  EXPECT_EQ(undo.value().renamings,
            (std::vector<Renaming>{{"001 c.mp3", "c.mp3"}, {"002 a.mp3", "a.mp3"}}));
  EXPECT_EQ(undo.value().map.stage, MapStage::Undoing);

  // The same rows at the two unfinished stages: a cut numbering must be completed before it can be
  // undone, and a cut undo before numbering again.
  const NameMap pending{MapStage::Renaming, done.rows, {}};
  const NameMap undoing{MapStage::Undoing, done.rows, {}};
  const struct {
    Renumber renumber;
    std::optional<NameMap> kept;
    const char* says;
  } refused[] = {
      {kUndo, std::nullopt, "nothing to undo"},
      {kUndo, pending, "complete it first"},
      {kPrefix, undoing, "--number=undo to complete that first"},
  };
  for (const auto& row : refused) {
    // A decision may reorder the table it is given, so each row starts from a fresh one.
    FileTable again = TableOf({"001 c.mp3", "002 a.mp3"});
    const auto job = DecideRenumbering(again, row.renumber, Here(again), row.kept,
                                       rebuild::NameRules::LongNames);
    ASSERT_FALSE(job.ok()) << row.says;
    EXPECT_NE(job.error().line.find(row.says), std::string::npos) << job.error().line;
  }
}

}  // namespace
}  // namespace kovalin
