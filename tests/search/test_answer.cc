// test_answer.cc: the answer page's layout, and the programme's context
// reaching the engine from the environment and the options.
#include "fixture.h"
#include "names.h"

#include "answer.h"
#include "config.h"
#include "lookup.h"
#include "schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using fixture::TempDir;

// Finds the last line without its line end. For "a\nb\n" e is 3, the newline before it is at 1,
// and the result is "b". A text without a newline comes back whole. Only one trailing newline is
// dropped, so a page that ended in a blank line would give an empty string and fail the
// comparison.
std::string last_line(const std::string &text)
{
  size_t e = text.size() - (text.size() && text.back() == '\n' ? 1 : 0);
  size_t nl = text.rfind('\n', e - 1);
  return text.substr(nl == std::string::npos ? 0 : nl + 1, e - (nl == std::string::npos ? 0 : nl + 1));
}

// Settings for a lookup inside the test process, on the shared index. The overrides path does not
// exist, so no such file on the machine can change an answer. The caller gets its own copy and may
// set further keys.
cinetrove::Config standard(const std::string &lang)
{
  cinetrove::Config cfg;
  cfg.set("database", fixture::standard_index());
  cfg.set("overrides", "/nonexistent");
  cfg.set("language", lang);
  return cfg;
}

// One event title and the start of the page it must give. Only that start is compared, so credits
// or matches further down can change without touching these cases.
struct PageCase {
  const char *what, *lang, *title, *description;
  bool title_line;
  const char *head;  // the page's first lines, up to and including the facts line
};

// The first, second, fourth and fifth cases all reach tt9100030 on a German page. The rule is that
// a line appears only if the viewer does not already see it: Der Pate as event title adds the
// original title, The Godfather adds the German one. In English both are the same, which leaves
// just the facts line. The last case asks for the title line, so it stays although it equals the
// event title.
const PageCase kPages[] = {
  {"German title as the event title", "de", "Der Pate", "", false,
   "Originaltitel: The Godfather\nFilm, 1972, 175 Min.\n"},
  {"English event title on a German page", "de", "The Godfather", "", false, "Der Pate\nFilm, 1972, 175 Min.\n"},
  {"English page repeats nothing", "en", "The Godfather", "", false, "Movie, 1972, 175 min\n"},
  {"decorations do not make the title differ", "de", "Spielfilm: Der Pate (Wh.)", "", false,
   "Originaltitel: The Godfather\nFilm, 1972, 175 Min.\n"},
  {"MPlayer keeps the title line", "de", "Der Pate", "", true,
   "Der Pate\nOriginaltitel: The Godfather\nFilm, 1972, 175 Min.\n"},
};

class Page : public testing::TestWithParam<PageCase> {};

// The status is asserted first, since comparing the text makes no sense if nothing was found. A
// page shorter than the expected head makes substr return less, so the comparison fails instead of
// throwing.
TEST_P(Page, ShowsTitleLinesOnlyWhereTheyAddSomething)
{
  const PageCase &c = GetParam();
  cinetrove::lookup::Request req{c.title, {}, c.title_line};
  std::ostringstream err;
  auto r = cinetrove::lookup::run(standard(c.lang), req, false, err, {});
  ASSERT_EQ(r.status, cinetrove::lookup::Status::Found) << err.str();
  EXPECT_EQ(r.text.substr(0, std::string(c.head).size()), c.head) << r.text;
}

INSTANTIATE_TEST_SUITE_P(Answer, Page, testing::ValuesIn(kPages), testsupport::NameBy<&PageCase::what>());

// An episode names its series, season and number, and has its own data.
TEST(Answer, EpisodeNamesItsSeries)
{
  std::ostringstream err;
  cinetrove::lookup::Request req{"Tatort", {}, false};
  // The title names only the series. The episode comes from the short text, so the year, genres
  // and credits must be those of tt9100103: 2022 and two genres, where the series has 1970 and
  // Crime alone.
  req.event.shorttext = "Das Mädchen";
  auto de = cinetrove::lookup::run(standard("de"), req, false, err, {});
  // rfind with position 0 can match only at the start, so this is a test for a prefix. The rating
  // row 7.1 and 2500 must come out with German separators, as 7,1 and 2.500.
  EXPECT_EQ(de.text.rfind("Das Mädchen\nTatort, Folge 3 (Staffel 2, 1), 2022, 88 Min.\nGenre: Krimi, Drama\n"
                          "Bewertung: 7,1/10 (2.500 Stimmen)\nRegie: Petra Lindner\nDrehbuch: Jonas Brecht\n"
                          "Darsteller:\n  Karla Weiss (Kommissarin Berg)\n",
                          0),
            0u)
      << de.text;
  // Here series and episode arrive together in the title, with no short text, and must lead to the
  // same episode.
  auto en = cinetrove::lookup::run(standard("en"), {"Tatort: Das Mädchen"}, false, err, {});
  EXPECT_EQ(en.text.rfind("Das Mädchen\nTatort, episode 3 (season 2, 1), 2022, 88 min\n", 0), 0u) << en.text;
  EXPECT_NE(en.text.find("\nIMDb: tt9100103 · data of "), std::string::npos) << en.text;
}

TEST(Answer, LastLineMarksEveryPage)
{
  using cinetrove::answer::marker;
  // Sets just the two dates and the language, and leaves the rest of the page at its defaults.
  auto page = [](const char *data, const char *ratings, const char *lang) {
    cinetrove::answer::Page p;
    p.dataset_date = data;
    p.ratings_date = ratings;
    p.lang = lang;
    return p;
  };
  EXPECT_EQ(marker(9100030, page("2026-12-22", "", "de")), "IMDb: tt9100030 · Daten vom 22.12.2026\n");
  EXPECT_EQ(marker(9100030, page("2026-12-22", "", "en")), "IMDb: tt9100030 · data of 2026-12-22\n");
  // Id 0 stands for a page without a title, so the number and its colon go. With no dataset date
  // as well, the line says that there is no data.
  EXPECT_EQ(marker(0, page("2026-12-22", "", "de")), "IMDb · Daten vom 22.12.2026\n");
  EXPECT_EQ(marker(0, page("", "", "de")), "IMDb · keine Daten\n");
  EXPECT_EQ(marker(0, page("", "", "en")), "IMDb · no data\n");
  // A ratings-only night dates the ratings apart; the same day says nothing more.
  EXPECT_EQ(marker(9100030, page("2026-12-15", "2026-12-22", "de")),
            "IMDb: tt9100030 · Daten vom 15.12.2026, Bewertungen vom 22.12.2026\n");
  EXPECT_EQ(marker(9100030, page("2026-12-15", "2026-12-22", "en")),
            "IMDb: tt9100030 · data of 2026-12-15, ratings of 2026-12-22\n");
  EXPECT_EQ(marker(9100030, page("2026-12-22", "2026-12-22", "de")), "IMDb: tt9100030 · Daten vom 22.12.2026\n");

  std::ostringstream err;
  auto found = cinetrove::lookup::run(standard("de"), {"Der Pate"}, false, err, {});
  // The date is that of the freshly built index, so only the part before it can be compared.
  EXPECT_EQ(last_line(found.text).rfind("IMDb: tt9100030 · Daten vom ", 0), 0u) << found.text;

  cinetrove::Config none = standard("de");
  none.set("database", "/nonexistent/imdb.sqlite");
  cinetrove::lookup::Request req{"Der Pate", {}, false};
  req.event.description = "Mafia-Epos von Francis Ford Coppola.";
  // Without an index the lookup still returns a page: the broadcaster's description is kept, and
  // the last line marks it like any other.
  auto missing = cinetrove::lookup::run(none, req, false, err, {});
  EXPECT_EQ(missing.status, cinetrove::lookup::Status::NoIndex);
  EXPECT_NE(missing.text.find("\nBeschreibung des Senders: Mafia-Epos von Francis Ford Coppola.\n"), std::string::npos)
      << missing.text;
  EXPECT_EQ(last_line(missing.text), "IMDb · keine Daten");
}

TEST(Answer, OtherMatchesNameKindAndYear)
{
  std::ostringstream err;
  // The year in brackets picks the 2018 film. The others follow with films first, 300,000 votes
  // before 150,000, and then the short, although it has 900,000.
  auto r = cinetrove::lookup::run(standard("de"), {"Halloween (2018)"}, false, err, {});
  EXPECT_NE(r.text.find("\nWeitere Treffer (1-3: auswählen, 0: nicht in der IMDb):\n  1. Halloween (Film, 1978)\n"
                        "  2. Halloween (Film, 2007)\n  3. Halloween (Kurzfilm, 2015)\n\nIMDb: tt9100003 · Daten vom "),
            std::string::npos)
      << r.text;

  // At most five; the title it matched under when that is not the one shown.
  cinetrove::query::Details series;
  series.type = cinetrove::schema::kSeries;
  series.title = "Das Boot";
  series.y1 = 2018;
  // Six entries, one more than may be shown. The first is then matched as DAS BOOT, which differs
  // from the title only in case and so gets no "as" note, unlike The Boat. With no end year set,
  // the range stays open.
  std::vector<cinetrove::answer::Alternative> six(6, {series, "The Boat"});
  six[0].matched = "DAS BOOT";
  std::string block = cinetrove::answer::alternatives(six, "en");
  EXPECT_EQ(block.rfind("\nOther matches:\n  Das Boot (TV series, 2018–)\n  Das Boot (TV series, 2018–), as \"The Boat\"\n",
                        0),
            0u)
      << block;
  // One newline for the blank line, one for the heading and five for the entries make 7, so the
  // sixth was cut.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 7);
}

// The plugin sets CINETROVE_*; by hand the options say the same and win.
TEST(Answer, BroadcastersTextArrivesFromEnvironmentAndOptions)
{
  TempDir dir;
  fixture::write_file(dir / "cinetrove.conf", "database = " + fixture::standard_index() +
                                                  "\noverrides = /nonexistent\nlanguage = de\n");
  // The output paths point into the test's folder, so the script leaves the shared files in /tmp
  // alone.
  std::vector<std::string> env{"CINETROVE_CONF=" + (dir / "cinetrove.conf"), "CINETROVE_PROC=" + (dir / "proc"),
                               "CINETROVE_MOVIEDATA=" + (dir / "moviedata"), "CINETROVE_IMG=" + (dir / "img.jpg"),
                               "CINETROVE_DESCRIPTION=Aus der Umgebung: \"$(rm -rf /)\" `x`"};
  // The text must come through letter for letter. fixture::run starts no shell, so if the command
  // or the backquotes were expanded, it would be the script's doing.
  const std::string want = "\nBeschreibung des Senders: Aus der Umgebung: \"$(rm -rf /)\" `x`\n";
  fixture::Run r = fixture::run({fixture::script(), "Der Pate", "VDRPLUGIN_NOIMG"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(fixture::read_file(dir / "moviedata").find(want), std::string::npos) << fixture::read_file(dir / "moviedata");

  r = fixture::run({fixture::engine(), "lookup", "Der Pate"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;

  // The environment still holds the other text, so finding this one shows that the option wins.
  r = fixture::run({fixture::engine(), "lookup", "--description", "Von Hand.", "Der Pate"}, env);
  EXPECT_NE(r.out.find("\nBeschreibung des Senders: Von Hand.\n"), std::string::npos) << r.out;
}

} // namespace
