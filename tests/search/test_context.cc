// test_context.cc: what the short text, description and slot tell, and
// how it decides between titles of one name; what it must never do.
#include "fixture.h"
#include "names.h"

#include "answer.h"
#include "context.h"
#include "importer.h"
#include "query.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using cinetrove::context::Kind;

// What read() should get out of one event. 0 and "" mean that the text does not tell; a row has to
// expect that as firmly as a value.
struct ReadCase {
  const char *shorttext, *description;
  int year;
  const char *country;
  Kind kind;
  int season, episode;
  bool episode_title;  // the short text may name the episode
};

// The country is kept as written, so "D/A" stays one string. A number without a season leaves the
// season 0: "Folge 1" gives 0 and 1, "S03E05" gives 3 and 5. Only a short text that is none of
// these forms, like "Das Mädchen", is left as a possible episode title.
const ReadCase kRead[] = {
  {"Abenteuerfilm, USA 1962", "", 1962, "USA", Kind::Film, 0, 0, false},
  {"Spielfilm, D 2004", "", 2004, "D", Kind::Film, 0, 0, false},
  {"Fernsehfilm, D/A 2019", "", 2019, "D/A", Kind::TvMovie, 0, 0, false},
  {"Krimiserie, D 2019", "", 2019, "D", Kind::Series, 0, 0, false},
  {"Folge 1", "", 0, "", Kind::Series, 0, 1, false},
  {"Staffel 3, Folge 5", "", 0, "", Kind::Series, 3, 5, false},
  {"Season 2, Episode 4", "", 0, "", Kind::Series, 2, 4, false},
  {"S03E05", "", 0, "", Kind::Series, 3, 5, false},
  {"Drama (1962)", "", 1962, "", Kind::Unknown, 0, 0, false},
  {"Das Mädchen", "", 0, "", Kind::Unknown, 0, 0, true},
  {"", "Spielfilm, GB 1999\nEin Mann reist 1944 in die Normandie.", 1999, "GB", Kind::Film, 0, 0, false},
  // Years in the plot are no production year; only "USA 1962" is.
  {"", "Im Jahr 1944 landen die Alliierten. Ein Film von großer Wucht, der die Zuschauer in einen Strudel aus "
       "Angst und Mut reißt, gedreht an Originalschauplätzen.", 0, "", Kind::Unknown, 0, 0, false},
  {"", "Ein Klassiker des Genres. Frankreich 1965. Mit Alain Delon.", 1965, "Frankreich", Kind::Unknown, 0, 0, false},
};

TEST(Context, ReadsYearCountryKindAndNumbers)
{
  for (const ReadCase &c : kRead) {
    cinetrove::context::Event e;
    e.shorttext = c.shorttext;
    e.description = c.description;
    auto h = cinetrove::context::read(e);
    // All rows run in one test, so this text is what tells which row failed.
    SCOPED_TRACE(std::string(c.shorttext) + " | " + c.description);
    EXPECT_EQ(h.year, c.year);
    EXPECT_EQ(h.country, c.country);
    // As plain numbers the kinds are readable in a failure message.
    EXPECT_EQ(int(h.kind), int(c.kind));
    EXPECT_EQ(h.season, c.season);
    EXPECT_EQ(h.episode, c.episode);
    // Checks only whether a title was found, not its wording.
    EXPECT_EQ(!h.episode_title.empty(), c.episode_title);
  }
}

// One lookup with its context. `minutes` is the length of the slot, 0 when it is not known.
struct Case {
  const char *what, *epg, *shorttext, *description;
  int minutes;
  const char *expect;  // IMDb ID, or "" for no match
};

// Without context the most-voted namesake wins; each row shows what turns it.
const Case kYearAndKind[] = {
  {"no context: the remake", "Die Zeitmaschine", "", "", 0, "tt9100181"},
  {"year in the short text", "Die Zeitmaschine", "Science-Fiction-Film, USA 1960", "", 0, "tt9100180"},
  {"year off by one", "Die Zeitmaschine", "Spielfilm, USA 1961", "", 0, "tt9100180"},
  {"year in the description's first line", "Meuterei auf der Bounty", "", "Abenteuerfilm, USA 1935\nTahiti.", 0,
   "tt9100182"},
  {"year with a decorated title", "Spielfilm: Meuterei auf der Bounty (Wh.)", "Abenteuerfilm, USA 1935", "", 0,
   "tt9100182"},
  {"a contradicting year counts against", "Halloween", "Horrorfilm, USA 2007", "", 0, "tt9100002"},
  {"no context: the series", "Fargo", "", "", 0, "tt9100185"},
  {"film in the short text", "Fargo", "Spielfilm, USA 1996", "", 0, "tt9100184"},
  {"kind alone", "Fargo", "Thriller-Film", "", 0, "tt9100184"},
  {"numbers of no known episode: the series", "Das Boot", "Staffel 5, Folge 9", "", 0, "tt9100011"},
  {"a series' year inside its run", "Das Boot", "Dramaserie, D 2020", "", 0, "tt9100011"},
};

// Without a slot "Fargo" is the series, 9100185. 90, 100 and 120 minutes turn it to the film,
// 9100184, while 60 still fits an episode, so the border lies between 60 and 90.
const Case kDuration[] = {
  {"a film's slot on a commercial channel", "Fargo", "", "", 120, "tt9100184"},
  {"a film's slot on a public channel", "Fargo", "", "", 100, "tt9100184"},
  {"an episode's slot", "Fargo", "", "", 60, "tt9100185"},
  {"90 minutes is no 53-minute episode", "Fargo", "", "", 90, "tt9100184"},
};

// "Die Zeitmaschine" alone gives the remake, 9100181. Rod Taylor turns it to 9100180, but "Rod
// Taylorson" must not, since names count as whole words. For "Halloween" the cast line names
// nobody of the usual 9100001, which then loses to 9100003.
const Case kCast[] = {
  {"cast of the original", "Die Zeitmaschine", "", "Mit Rod Taylor, Yvette Mimieux und Alan Young.", 0,
   "tt9100180"},
  {"cast of the remake", "Die Zeitmaschine", "", "Darsteller: Guy Pearce, Samantha Mumba", 0, "tt9100181"},
  {"cast folded like titles", "Meuterei auf der Bounty", "", "Mit CLARK GABLE und Charles Laughton", 0,
   "tt9100182"},
  {"a cast line naming nobody of it counts against", "Halloween", "", "Darsteller: Malcolm McDowell", 0,
   "tt9100003"},
  {"a name inside a word is no name", "Die Zeitmaschine", "", "Darsteller: Rod Taylorson", 0, "tt9100181"},
};

// An episode by its own title, as "Series: Episode", and by the series'
// title with the episode's title or numbers in the short text.
const Case kEpisodes[] = {
  {"own title", "Kressin und der tote Mann im Fleet", "", "", 0, "tt9100102"},
  {"own title two episodes share", "Der Anruf", "", "", 0, ""},
  {"series: episode", "Tatort: Das Mädchen", "", "", 0, "tt9100103"},
  {"series - episode", "Tatort - Das Mädchen", "", "", 0, "tt9100103"},
  {"series: episode, decorated", "Tatort: Das Mädchen (Wh.)", "", "", 0, "tt9100103"},
  {"series: unknown episode is the series", "Tatort: Ein ganz neuer Fall", "", "", 0, "tt9100100"},
  {"series: Folge N", "Tatort: Folge 3", "", "", 0, "tt9100103"},
  {"episode title in the short text", "Tatort", "Das Mädchen", "", 90, "tt9100103"},
  {"shared episode title within its series", "Tatort", "Der Anruf", "", 0, "tt9100104"},
  {"the other series' episode of that title", "Das Boot", "Der Anruf", "", 0, "tt9100015"},
  {"season and episode in the short text", "Tatort", "Staffel 2, Folge 1", "", 0, "tt9100103"},
  {"Folge counts through the seasons", "Tatort", "Folge 3", "", 0, "tt9100103"},
  {"English numbers", "Tatort", "Season 1, Episode 2", "", 0, "tt9100102"},
  {"the series' episode beats the film of its name", "Das Boot", "Die Jagd", "", 0, "tt9100013"},
  {"Staffel and Folge pick the series' episode", "Das Boot", "Staffel 2, Folge 3", "", 0, "tt9100013"},
  {"unknown short text: the series", "Tatort", "Ein ganz neuer Fall", "", 90, "tt9100100"},
  {"generic episode titles are no titles", "Episode #1.2", "", "", 0, ""},
  {"an episode title of another series stays there", "Fargo", "Das Mädchen", "", 0, "tt9100185"},
};

// Context never makes a guess of a programme the title does not match.
const Case kMustNotMatch[] = {
  {"news with a film's short text", "Tagesschau", "Spielfilm, USA 1962", "", 90, ""},
  {"weather with episode numbers", "Wetter", "Staffel 3, Folge 5", "", 5, ""},
  {"sport with a cast line", "Sportschau", "", "Mit Marlon Brando und Al Pacino", 0, ""},
  {"talk show with a year", "Markus Lanz", "Talkshow, D 2024", "", 75, ""},
  {"teleshopping", "Teleshopping", "Spielfilm", "Der Pate", 60, ""},
  {"generic word", "Nachrichten", "Science-Fiction-Film, USA 1960", "Mit Rod Taylor", 100, ""},
  {"decorated news", "Spielfilm: Tagesschau (Wh.)", "Abenteuerfilm, USA 1962", "", 0, ""},
  {"a film's title in the short text", "Tagesschau", "Der Pate", "", 0, ""},
  {"an episode's title in the short text", "Tagesschau", "Das Mädchen", "", 15, ""},
  {"news as series: episode", "Tagesschau: Das Mädchen", "", "", 15, ""},
};

class Context : public testing::TestWithParam<Case> {};

// Runs an event the way a lookup does: read() turns the texts and the slot into hints, and find()
// weighs them among the titles that match the EPG title.
TEST_P(Context, PicksTheRightTitle)
{
  // Static, so the index is opened once, at the first row, and shared by all tables. Rows only
  // search it and do not depend on their order.
  static cinetrove::query::Index idx(fixture::standard_index());
  const Case &c = GetParam();
  cinetrove::context::Event e;
  e.shorttext = c.shorttext;
  e.description = c.description;
  // The event counts in seconds: 120 minutes become 7200.
  e.duration = c.minutes * 60L;
  auto m = idx.find(c.epg, cinetrove::context::read(e));
  // No match becomes "", the value the rows for news and shared episode titles expect, so a wrong
  // guess shows up with its ID.
  EXPECT_EQ(m ? cinetrove::answer::imdb_id(m->best.id) : "", c.expect) << c.what;
}

// The five tables run through the same test; the prefix tells in a test's name which table it came
// from.
INSTANTIATE_TEST_SUITE_P(YearAndKind, Context, testing::ValuesIn(kYearAndKind), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Duration, Context, testing::ValuesIn(kDuration), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Cast, Context, testing::ValuesIn(kCast), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Episodes, Context, testing::ValuesIn(kEpisodes), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(MustNotMatch, Context, testing::ValuesIn(kMustNotMatch), testsupport::NameBy<&Case::what>());

} // namespace

namespace {

// A name so common that the series is not among the titles read first:
// the episode in the short text still finds its series.
TEST(Context, EpisodeOfASeriesBehindManyNamesakes)
{
  // The additions go into a copy of the standard files and an index of its own, so the index the
  // other tests share stays as it is.
  fixture::Files f = fixture::standard();
  auto &basics = f["title.basics.tsv.gz"];
  auto &ratings = f["title.ratings.tsv.gz"];
  // Twenty films of the same name, tt9300010 to tt9300029. Starting at 10 keeps the ID at seven
  // digits. Each has at least 100000 votes, so all of them rank before the series.
  for (int i = 0; i < 20; ++i) {
    std::string id = "tt93000" + std::to_string(10 + i);
    basics.push_back(id + "\tmovie\tDer Alte\tDer Alte\t0\t" + std::to_string(1950 + i) + "\t\\N\t90\tDrama");
    ratings.push_back(id + "\t6.0\t" + std::to_string(100000 + i));
  }
  // The series and its episode get no line in the ratings, which puts the series last among its
  // namesakes. Reading only the first few titles would miss it.
  basics.push_back("tt9300001\ttvSeries\tDer Alte\tDer Alte\t0\t1977\t\\N\t60\tCrime");
  basics.push_back("tt9300002\ttvEpisode\tTod am Nachmittag\tTod am Nachmittag\t0\t1979\t\\N\t60\tCrime");
  // Ties the episode to the series as season 3, episode 4; without this line nothing leads from
  // one to the other.
  f["title.episode.tsv.gz"].push_back("tt9300002\ttt9300001\t3\t4");
  fixture::TempDir dir;
  fixture::write(f, dir.path());
  std::ostringstream log;
  cinetrove::index::import(dir.path(), dir / "imdb.sqlite", log);
  cinetrove::query::Index idx(dir / "imdb.sqlite");

  cinetrove::context::Event e;
  // No year, kind or slot is given, so the episode's title alone has to lead past the films to the
  // series.
  e.shorttext = "Tod am Nachmittag";
  auto m = idx.find("Der Alte", cinetrove::context::read(e));
  ASSERT_TRUE(m);
  EXPECT_EQ(cinetrove::answer::imdb_id(m->best.id), "tt9300002");
  // One word differs, so no episode has this title. A match is still required, because the EPG
  // title is known, but it must not be the episode; which namesake wins is left open.
  e.shorttext = "Tod am Vormittag";
  m = idx.find("Der Alte", cinetrove::context::read(e));
  ASSERT_TRUE(m);
  EXPECT_NE(cinetrove::answer::imdb_id(m->best.id), "tt9300002");
}

} // namespace
