// How the run and the dry run tell a refusal: at once, naming its directory, or once
// for the whole run, naming every directory refused for that cause.
#include <gtest/gtest.h>

#include <string>

#include "driver/preflight.h"

namespace kovalin {
namespace {

// Checks when a RefusalTeller speaks and which exit code it returns. Each Tell returns the code
// and may pass a line to the callback from say(), which appends to its Said, so that Said must
// outlive the callback. A refusal marked Telling::OncePerRun stays silent until Finish writes one
// line for the folders gathered.
struct Said {
  std::string text;
  std::function<void(std::string_view)> say() {
    return [this](std::string_view line) { text += line; };
  }
};

TEST(RefusalTeller, EachFolderAtOnce) {
  Said said;
  RefusalTeller run("");
  EXPECT_EQ(run.Tell({"no room", Exit::Refused}, "/stick", said.say()), 8);
  EXPECT_EQ(said.text, "kovalin: /stick: no room\n");
  RefusalTeller dry("the run would refuse: ");
  said.text.clear();
  // With an empty directory no folder is put in front of the sentence, and the RuntimeError comes
  // back as code 58.
  EXPECT_EQ(dry.Tell({"not a list file", RuntimeError::FileAlreadyExists}, "", said.say()), 58);
  // The sentence already names /d, so InSentence keeps the teller from naming it a second time.
  EXPECT_EQ(dry.Tell({"/d: keeps its own order", Exit::OwnOrder, RefusalNaming::InSentence}, "/d",
                     said.say()),
            4);
  EXPECT_EQ(said.text,
            "kovalin: the run would refuse: not a list file\n"
            "kovalin: the run would refuse: /d: keeps its own order\n");
}

TEST(RefusalTeller, OncePerRunNamesEveryFolder) {
  const Refusal folders{"folders cannot move", Exit::Refused, RefusalNaming::FolderInFront,
                        Telling::OncePerRun};
  const struct {
    std::vector<std::string> where;
    const char* line;
  } rows[] = {
      {{"/card"}, "kovalin: /card: folders cannot move\n"},
      {{"/card", "A"}, "kovalin: /card and A: folders cannot move\n"},
      {{"/card", "A", "B", "C"}, "kovalin: /card, A, B and C: folders cannot move\n"},
      {{"/card", "A", "B", "C", "D", "E"},
       "kovalin: /card, A, B and 3 more folders: folders cannot move\n"},
  };
  // Folders gather in the teller, so each row needs its own. Four folders are all named; six give
  // the first three and a count, 6 - 3 = 3 more.
  for (const auto& row : rows) {
    Said said;
    RefusalTeller teller("");
    for (const std::string& where : row.where)
      EXPECT_EQ(teller.Tell(folders, where, said.say()), 8);
    EXPECT_EQ(said.text, "");
    teller.Finish(said.say());
    EXPECT_EQ(said.text, row.line);
    teller.Finish(said.say());
    EXPECT_EQ(said.text, row.line) << "told twice";
  }
}

}  // namespace
}  // namespace kovalin
