// test_choices.cc: the remote's digits choosing another match, and the
// file that remembers the choices.
#include "fixture.h"
#include "names.h"

#include "choices.h"
#include "config.h"
#include "lookup.h"
#include "overrides.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

using fixture::TempDir;

// The ID on a page's last line; 0 for a page without a match.
uint32_t shown_id(const std::string &text)
{
  // The prefix is eight characters long, so the ID's digits start at `at + 8`: "IMDb: tt9100002"
  // gives 9100002. Exactly seven digits are read, which suits the IDs used here. Searching from
  // the end keeps an earlier mention in the text from being taken.
  size_t at = text.rfind("IMDb: tt");
  return at == std::string::npos ? 0 : uint32_t(std::stoul(text.substr(at + 8, 7)));
}

// Both default to the empty string, so `{}` is a lookup without context and `{"Folge 3"}` sets the
// short text alone.
struct Context {
  const char *shorttext = "", *description = "";
};

// Every test gets a new object, and with it a new folder, so no choice carries over from one test
// to the next. Within a test the choices file is the only memory between two calls of page().
class Choices : public testing::Test {
protected:
  // Neither the overrides nor the choices file exists yet; a test that needs one writes it first
  // or makes it by choosing. The expected page texts are English, hence the fixed language.
  Choices()
  {
    cfg.set("database", fixture::standard_index());
    cfg.set("overrides", dir / "overrides");
    cfg.set("choices", dir / "choices");
    cfg.set("language", "en");
  }
  // The page for TITLE in context CTX with the digit CHOICE (-1: none).
  cinetrove::lookup::Result page(const std::string &title, Context ctx = {}, int choice = -1)
  {
    // The request is built anew and the messages are emptied for each lookup, so `err` tells about
    // the latest call only. A test that checks messages must do so before its next page() or
    // top().
    cinetrove::lookup::Request req;
    req.title = title;
    req.event.shorttext = ctx.shorttext;
    req.event.description = ctx.description;
    req.choice = choice;
    err.str("");
    return cinetrove::lookup::run(cfg, req, false, err, {});
  }
  // Asks without a digit, so it shows what is remembered or ranked first and makes no new choice.
  // It goes through page() and therefore replaces the messages in `err`.
  uint32_t top(const std::string &title, Context ctx = {}) { return shown_id(page(title, ctx).text); }
  std::string stored() { return fixture::read_file(dir / "choices"); }

  TempDir dir;
  cinetrove::Config cfg;
  std::ostringstream err;
};

// The year stands in the description and the short text stays empty, so a choice made in these
// contexts is stored as title and year, without an episode part.
constexpr Context k1978{"", "Horrorfilm, USA 1978"};
constexpr Context k2018{"", "Horrorfilm, USA 2018"};

// A row runs in two steps: the digit is pressed on the page for `made_in`, then the same title is
// looked up in `seen_in` without a digit. Different contexts in the two show how far a choice
// reaches.
struct ChoiceCase {
  const char *what, *title;
  Context made_in;  // the context of the page the digit is pressed on
  // 1 and up pick from the page's list of other matches; 0 says that the programme is not in IMDb,
  // and `answered` is then 0.
  int digit;
  uint32_t answered;     // the page after the digit
  const char *line;      // the line in the file; "" when nothing is kept
  Context seen_in;       // a later lookup ...
  uint32_t then;         // ... shows this
};

// Unchosen, "Halloween" shows 9100001, and 9100003 with the year 2018. In the remake row, digit 2
// on the 2018 page stores 9100002 under "(2018)", so a lookup with 1978 still gets 9100001. Made
// without a year, the same choice has no such limit and applies to 1978 too.
const ChoiceCase kChoiceCases[] = {
  {"second other match", "Halloween", {}, 2, 9100002, "\"Halloween\" = tt9100002\n", {}, 9100002},
  {"a choice made without a year applies where one is known", "Halloween", {}, 2, 9100002,
   "\"Halloween\" = tt9100002\n", k1978, 9100002},
  {"the year keeps remakes apart", "Halloween", k2018, 2, 9100002, "\"Halloween\" (2018) = tt9100002\n", k1978,
   9100001},
  {"the choice stays with its year", "Halloween", k2018, 2, 9100002, "\"Halloween\" (2018) = tt9100002\n", k2018,
   9100002},
  {"a year's choice leaves a page without a year", "Halloween", k2018, 2, 9100002,
   "\"Halloween\" (2018) = tt9100002\n", {}, 9100001},
  {"the short text keeps episodes apart", "Tatort", {"Taxi nach Leipzig"}, 0, 0,
   "\"Tatort\" / \"Taxi nach Leipzig\" = -\n", {"Der Anruf"}, 9100104},
  {"the episode's choice leaves the series", "Tatort", {"Taxi nach Leipzig"}, 0, 0,
   "\"Tatort\" / \"Taxi nach Leipzig\" = -\n", {}, 9100100},
  {"an episode number in the short text", "Fargo", {"Folge 3"}, 1, 9100184, "\"Fargo\" / \"Folge 3\" = tt9100184\n",
   {"Folge 4"}, 9100185},
  {"no such other match: nothing is kept", "Halloween", {}, 9, 9100001, "", {}, 9100001},
  {"0: not in IMDb", "Das Boot", {}, 0, 0, "\"Das Boot\" = -\n", {}, 0},
  {"a title with colons, dashes and parentheses", "Star Wars: Episode IV - A New Hope (1977)", {}, 0, 0,
   "\"Star Wars: Episode IV - A New Hope (1977)\" = -\n", {}, 0},
};

// WithParamInterface adds only GetParam(). TestWithParam would bring in testing::Test a second
// time beside the one Choices already derives from.
class ChoiceIsAnsweredAndRemembered : public Choices, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceIsAnsweredAndRemembered, Table)
{
  const ChoiceCase &c = GetParam();
  uint32_t before = top(c.title, c.made_in);
  // Stops a row whose title is not in the index at all, where the digit would have nothing to
  // choose from. Rows that expect 0 are let through.
  ASSERT_TRUE(before || !c.answered) << c.title << " finds nothing";
  cinetrove::lookup::Result r = page(c.title, c.made_in, c.digit);
  EXPECT_EQ(shown_id(r.text), c.answered) << r.text << err.str();
  EXPECT_EQ(r.status, c.answered ? cinetrove::lookup::Status::Found : cinetrove::lookup::Status::Declined);
  // The mark must appear exactly when a line is kept. Digit 9 on "Halloween" has no candidate
  // behind it: the page stays at 9100001, without the mark and without a line.
  EXPECT_EQ(r.text.find("(your choice)") != std::string::npos, *c.line != '\0') << r.text;
  std::string file = stored();
  // Compares the last line only. The search starts before the closing newline; with a single line
  // it finds none, and npos + 1 wraps to 0, which takes the whole file.
  EXPECT_EQ(file.empty() ? "" : file.substr(file.rfind("\n", file.size() - 2) + 1), c.line) << file;
  EXPECT_EQ(top(c.title, c.seen_in), c.then) << page(c.title, c.seen_in).text;
  // A page answered from the choice says so and still numbers candidates.
  if (*c.line) {
    // This lookup has no digit, so the mark can only come from the file. The list is matched up to
    // "(1" because its length differs between titles.
    std::string again = page(c.title, c.made_in).text;
    EXPECT_NE(again.find("(your choice)"), std::string::npos) << again;
    EXPECT_NE(again.find("\nOther matches (1"), std::string::npos) << again;
  }
}

INSTANTIATE_TEST_SUITE_P(Digits, ChoiceIsAnsweredAndRemembered, testing::ValuesIn(kChoiceCases),
                         testsupport::NameBy<&ChoiceCase::what>());

// Digit 0 moves the former top into the list as number 1, so the same page offers the way back.
TEST_F(Choices, NotInImdbPageKeepsTheCandidatesAndChoosingTheFormerTopUndoesIt)
{
  fixture::write_file(dir / "overrides", "");
  uint32_t before = top("Halloween");
  // This description holds no year, so the choice is stored under the title alone and the later
  // lookups without any context meet it too.
  cinetrove::lookup::Result r = page("Halloween", {"", "Ein Film über das Fest."}, 0);
  EXPECT_EQ(r.status, cinetrove::lookup::Status::Declined);
  // rfind() with position 0 tests for a prefix, so the page must open with exactly this text; what
  // follows the first candidate is free.
  EXPECT_EQ(r.text.rfind("Not in IMDb (your choice)\n\nBroadcaster's description: Ein Film über das Fest.\n\n"
                         "Other matches (1-4: choose, 0: not in IMDb):\n  1. Halloween (Movie, 1978)\n",
                         0),
            0u)
      << r.text;
  // The last line carries the data's date and no ID, which is why shown_id() gives 0 for such a
  // page.
  EXPECT_EQ(r.text.substr(r.text.rfind('\n', r.text.size() - 2) + 1).rfind("IMDb · data of ", 0), 0u) << r.text;

  // Kept: the next lookup says so again, and 1 brings the former top back
  // with the choice dropped.
  EXPECT_EQ(page("Halloween").status, cinetrove::lookup::Status::Declined);
  // The match chosen here is the one the ranking gives anyway, so nothing needs remembering: the
  // stored "-" line goes and the page no longer speaks of a choice.
  r = page("Halloween", {}, 1);
  EXPECT_EQ(shown_id(r.text), before);
  EXPECT_EQ(r.text.find("your choice"), std::string::npos) << r.text;
  EXPECT_EQ(stored().find("Halloween"), std::string::npos) << stored();
  EXPECT_EQ(top("Halloween"), before);
}

TEST_F(Choices, StoredChoiceWinsOverTheOverridesWhichAcceptTheSameLines)
{
  // One line has a quoted title with a year, the other a bare title. The first applies to 2018
  // only, so the 1978 lookup keeps the ranking's 9100001.
  fixture::write_file(dir / "overrides", "\"Halloween\" (2018) = tt9100004\nDer Pate = tt9100031\n");
  EXPECT_EQ(top("Halloween", k2018), 9100004u) << err.str();
  EXPECT_EQ(top("Halloween", k1978), 9100001u);
  EXPECT_EQ(top("Der Pate"), 9100031u);
  // The override's title is what the page shows; the ranking's top is listed.
  cinetrove::lookup::Result r = page("Der Pate", {}, 1);
  // Choosing the ranking's top does keep a line here, unlike without an override: if it were
  // dropped, the override would bring 9100031 back at the next lookup.
  EXPECT_EQ(shown_id(r.text), 9100030u) << r.text;
  EXPECT_EQ(top("Der Pate"), 9100030u);
  EXPECT_NE(stored().find("\"Der Pate\" = tt9100030\n"), std::string::npos) << stored();
}

TEST_F(Choices, ForgetUndoes)
{
  // These two calls leave two lines for one title, one with the year 2018 and one without, so that
  // forgetting has more than one line to remove.
  page("Halloween", k2018, 1);
  page("Halloween", {}, 2);
  page("Tatort", {"Taxi nach Leipzig"}, 0);
  ASSERT_EQ(top("Halloween"), 9100002u);
  // The count is of removed lines. The title is matched without regard to case, and both the line
  // with the year and the one without go; Tatort's stays.
  EXPECT_EQ(cinetrove::choices::forget(cfg.choices, "HALLOWEEN"), 2u);
  EXPECT_EQ(top("Halloween"), 9100001u);
  EXPECT_EQ(top("Halloween", k2018), 9100003u);
  EXPECT_EQ(page("Tatort", {"Taxi nach Leipzig"}).status, cinetrove::lookup::Status::Declined);
  EXPECT_EQ(cinetrove::choices::forget(cfg.choices, "Halloween"), 0u);

  // The same through the command line, with the list before and after.
  fixture::write_file(dir / "conf", "database = " + fixture::standard_index() + "\nchoices = " + cfg.choices + "\n");
  // The program runs as a process of its own and shares only the choices file with this test, so
  // it must see what the calls above left there.
  std::vector<std::string> env{"CINETROVE_CONF=" + (dir / "conf")};
  fixture::Run list = fixture::run({fixture::engine(), "choices"}, env);
  EXPECT_EQ(list.out, "\"Tatort\" / \"Taxi nach Leipzig\" = -\n") << list.err;
  EXPECT_EQ(fixture::run({fixture::engine(), "forget", "Tatort"}, env).status, 0);
  EXPECT_EQ(fixture::run({fixture::engine(), "choices"}, env).out, "");
  // The title was removed two lines earlier, so nothing is left to forget, and the exit status
  // says so with 1.
  EXPECT_EQ(fixture::run({fixture::engine(), "forget", "Tatort"}, env).status, 1);
}

TEST_F(Choices, DigitFromTheEnvironmentIsOneDigitOrIgnored)
{
  // -1 stands for no choice. An empty value counts as unset and passes without a message, while
  // "12", "x" and "-1" are ignored with one.
  struct Case {
    const char *value;
    int digit;
    bool said;
  } cases[] = {{"3", 3, false}, {"0", 0, false}, {"", -1, false}, {"12", -1, true}, {"x", -1, true}, {"-1", -1, true}};
  for (const Case &c : cases) {
    setenv("CINETROVE_CHOICE", c.value, 1);
    std::ostringstream e;
    EXPECT_EQ(cinetrove::lookup::choice_from_env(e), c.digit) << c.value;
    EXPECT_EQ(e.str().find("CINETROVE_CHOICE is not one digit; ignored") != std::string::npos, c.said) << c.value;
  }
  // The variable belongs to the whole test process and would otherwise reach later tests and the
  // programs they start.
  unsetenv("CINETROVE_CHOICE");
}

// The file: a bad line, a link, a folder that cannot take it, and two
// lookups at once.
TEST_F(Choices, BadLineIsReportedAndTheOthersApply)
{
  fixture::write_file(dir / "choices", "# mine\n\"Halloween\" = tt9100002\n\"Unclosed = tt9100001\n"
                                       "Das Boot = tt12x\n\"Der Pate\" (72) = -\n\"Rocky\" = tt9100041\n");
  EXPECT_EQ(top("Halloween"), 9100002u);
  // The comparison is of the whole text, so one lookup reports each bad line once, in file order,
  // and says nothing about the comment line.
  EXPECT_EQ(err.str(), dir / "choices:3: expected `EPG title = tt0123456` or `EPG title = -`\n" + dir /
                           "choices:4: expected `EPG title = tt0123456` or `EPG title = -`\n" + dir /
                           "choices:5: expected `EPG title = tt0123456` or `EPG title = -`\n");
  EXPECT_EQ(top("Rocky"), 9100041u);
  // A change keeps what it cannot read, for the person who wrote it.
  page("Rocky", {}, 1);
  // Choosing Rocky's top match drops its line, which rewrites the file. The comment and the three
  // unreadable lines must come through that unchanged and in place.
  EXPECT_EQ(stored(), "# mine\n\"Halloween\" = tt9100002\n\"Unclosed = tt9100001\nDas Boot = tt12x\n"
                      "\"Der Pate\" (72) = -\n");
}

TEST_F(Choices, FileThatCannotBeWrittenStillAnswersTheChoice)
{
  struct Case {
    const char *what;
    std::function<std::string(const TempDir &)> make;  // returns the `choices` path
    const char *says;
  } cases[] = {
    {"a symbolic link",
     [](const TempDir &d) {
       fixture::write_file(d / "elsewhere", "\"Halloween\" = tt9100003\n");
       // The target names 9100003, so a lookup that followed the link would show that instead of
       // the ranking's 9100001.
       symlink((d / "elsewhere").c_str(), (d / "choices").c_str());
       return d / "choices";
     },
     "is a symbolic link"},
    {"its folder is a file",
     [](const TempDir &d) {
       fixture::write_file(d / "plain", "");
       return d / "plain/choices";
     },
     "Not a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    // Later lookups in this round use the case's own folder, which lasts until the round ends, so
    // page() and top() must stay inside the loop.
    cfg.set("choices", c.make(d));
    EXPECT_EQ(top("Halloween"), 9100001u) << "a linked file is not read";
    cinetrove::lookup::Result r = page("Halloween", {}, 2);
    EXPECT_EQ(shown_id(r.text), 9100002u) << err.str();
    EXPECT_NE(err.str().find("this choice is answered but cannot be remembered: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // Without the digit the ranking's top is back, which shows that the choice above held for its
    // own page only.
    EXPECT_EQ(top("Halloween"), 9100001u);
  }
  EXPECT_EQ(fixture::read_file(dir / "elsewhere"), "") << "the link's target is never written";
}

// Each choice reads the whole file and puts it back with one line more, so two processes that
// overlap could lose a line. Real processes are started because threads here would not test what
// holds between programs.
TEST_F(Choices, TwoLookupsChoosingAtOnceKeepBothLines)
{
  fixture::write_file(dir / "conf", "database = " + fixture::standard_index() + "\nchoices = " + cfg.choices +
                                        "\noverrides = /nonexistent\n");
  mkdir((dir / "proc").c_str(), 0755);
  const char *titles[] = {"Halloween", "Rocky", "Das Boot", "The Time Machine", "Fargo", "Der Pate"};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<testsupport::Process>> running;
    for (const char *t : titles) {
      testsupport::ProcessOptions o;
      // Each process gets its own output name, so that the choices file is what they contend for.
      // Digit 0 works for every title and gives a line that is easy to predict.
      o.env = {"CINETROVE_CONF=" + (dir / "conf"), "CINETROVE_PROC=" + (dir / "proc"),
               "CINETROVE_MOVIEDATA=" + (dir / ("out-" + std::string(t))), "CINETROVE_IMG=" + (dir / "img"),
               "CINETROVE_CHOICE=0"};
      o.discardOut = true;
      running.push_back(std::make_unique<testsupport::Process>(
          std::vector<std::string>{fixture::engine(), "script", t, "VDRPLUGIN_NOIMG"}, o));
    }
    // Waiting starts only after all six are running; finishing each one inside the loop above
    // would run them one after another and test nothing.
    for (auto &p : running)
      EXPECT_EQ(p->Finish(20000).status, 0) << p->Err();
    for (const char *t : titles)
      EXPECT_NE(stored().find("\"" + std::string(t) + "\" = -\n"), std::string::npos) << round << ": " << stored();
    // The count is exact, so an entry beyond the expected ten, such as a temporary file never
    // renamed, fails the round.
    EXPECT_EQ(fixture::listing(dir.path()).size(), 6 + 4u) << "a temporary was left";
    // The next round starts without the file again, so creating it is contested too, and lines
    // from this round cannot satisfy the next round's checks.
    unlink(cfg.choices.c_str());
  }
}

} // namespace
