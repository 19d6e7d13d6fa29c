// test_match.cc: which title an EPG title finds, and which it must not.
#include "fixture.h"
#include "names.h"

#include "answer.h"
#include "normalize.h"
#include "query.h"

#include <gtest/gtest.h>

namespace {

using cinetrove::query::Index;

// One row of a lookup table: a title goes in, the ID of the best match comes out. The four tables
// below share this type, so the single test body under Match can run them all.
struct Case {
  // Names the test through NameBy and opens the failure message. gtest wants distinct names within
  // one instantiation, so rows of the same table need different texts.
  const char *what;
  // Handed to find() unchanged, with brackets, tags and blanks, so the lookup itself has to deal
  // with them.
  const char *epg;
  const char *expect;  // IMDb ID, or "" for no match
};

// The Halloween rows show how a year weighs against votes: none given finds tt9100001, (2018)
// finds tt9100003, (2008) still finds tt9100002 one year off, and (1995) finds nothing rather than
// falling back to the most votes. Rows expecting "" matter as much as the hits: they stop looser
// matching from passing unnoticed.
const Case kCases[] = {
  {"German title", "Zurück in die Zukunft", "tt9100020"},
  {"umlaut spelt out", "Zurueck in die Zukunft", "tt9100020"},
  {"umlaut dropped", "ZURUCK IN DIE ZUKUNFT", "tt9100020"},
  {"English title", "Back to the Future", "tt9100020"},
  {"English aka", "The Boat", "tt9100010"},
  {"sequel by roman numeral", "Zurück in die Zukunft II", "tt9100021"},
  {"sequel by digit for a roman title", "Rocky 2", "tt9100041"},
  {"sequel with Teil and roman numeral", "Der Pate - Teil 2", "tt9100031"},
  {"sequel number alone", "Der Pate 2", "tt9100031"},
  {"first film is not the sequel", "Der Pate", "tt9100030"},
  {"remake: most votes without a year", "Halloween", "tt9100001"},
  {"remake: year in brackets", "Halloween (2018)", "tt9100003"},
  {"remake: year off by one", "Halloween (2008)", "tt9100002"},
  {"remake: year nobody has", "Halloween (1995)", ""},
  {"sequel of the remake title", "Halloween II", "tt9100004"},
  {"film beats the series of the same title", "Das Boot", "tt9100010"},
  {"running series matches a recent year", "Tatort (2015)", "tt9100100"},
  {"title ending in a number is no year", "Blade Runner 2049", "tt9100111"},
  {"a title that is a year", "1917", "tt9100120"},
  {"colon and dash alike", "Star Wars - Episode IV: A New Hope", "tt9100070"},
  {"punctuation dropped", "Schindlers Liste...?", "tt9100050"},
  {"apostrophe dropped", "Schindlers List", "tt9100050"},
  {"accent folded", "Leon - Der Profi", "tt9100080"},
  {"original title aka", "LÉON", "tt9100080"},
  {"typo in a long title", "Schindlers Lsite", "tt9100050"},
  {"typo in a long German title", "Zurück in die Zukumft", "tt9100020"},
  {"missing word in a long title", "Herr der Ringe: Die Gefährten", "tt9100060"},
  {"long title, umlaut spelt out", "Der Herr der Ringe - Die Gefaehrten", "tt9100060"},
  {"film beats a game with more votes", "Alien", "tt9100131"},
  {"working title is no title", "Der Pate 2 Arbeitstitel", ""},
  {"longer title containing a known one", "Das Bootshaus", ""},
  {"known title with a word added", "Das Boot Reloaded", ""},
  {"plural of a two-word title", "Family Affairs", ""},
  {"two common words", "Dead Calm", "tt9100141"},
  {"typo in a title of two common words", "Dead Nigth", "tt9100140"},
  {"sequel number never fuzzy", "Zurück in die Zukunft 4", ""},
  {"episode title only", "Halloween Night Special", ""},
  {"nothing like it", "Wetten, dass..?", ""},
  {"blank title", "   ", ""},
};

// What broadcasters add to a title; a real title that looks decorated.
const Case kDecorations[] = {
  {"genre prefix", "Spielfilm: Der Pate", "tt9100030"},
  {"children's film prefix", "Kinderfilm: Zurück in die Zukunft", "tt9100020"},
  {"repeat tag", "Der Pate (Wh.)", "tt9100030"},
  {"repeat tag, long form", "Der Pate (Wdh.)", "tt9100030"},
  {"subtitled original", "Das Boot (OmU)", "tt9100010"},
  {"original version", "The Godfather (OV)", "tt9100030"},
  {"part counter", "Der Pate (2)", "tt9100030"},
  {"part of four", "Halloween (1/4)", "tt9100001"},
  {"director's cut", "Blade Runner - Director's Cut", "tt9100110"},
  {"extended version", "Der Herr der Ringe: Die Gefährten - Extended Version", "tt9100060"},
  {"trailing HD", "Alien HD", "tt9100131"},
  {"several at once", "Spielfilm: Der Pate (Wh.) HD", "tt9100030"},
  {"compilation with German quotes", "Das Beste aus „Das Boot“", "tt9100010"},
  {"year stays a hint, no tag", "Halloween (2018) (Wh.)", "tt9100003"},
  {"real title with a genre prefix", "Kinderfilm: Der Anfang", "tt9100170"},
  {"real title ending in (2)", "Gauche (2)", "tt9100171"},
  {"decoration alone", "Spielfilm: (Wh.)", ""},
};

// "&", "+", "und" and "and"; sequel numbers in words; fractions.
const Case kWords[] = {
  {"und for &", "Tom und Jerry", "tt9100150"},
  {"plus for &", "Tom + Jerry", "tt9100150"},
  {"and for &", "Tom and Jerry", "tt9100150"},
  {"German cardinal after Teil", "Der Pate - Teil zwei", "tt9100031"},
  {"German ordinal before Teil", "Zurück in die Zukunft, dritter Teil", "tt9100022"},
  {"German cardinal last", "Zurück in die Zukunft Zwei", "tt9100021"},
  {"English cardinal after Part", "The Godfather Part Two", "tt9100031"},
  {"English ordinal last", "Rocky Third", "tt9100042"},
  {"one is a number only next to Part", "Halloween Part One", ""},
  {"vulgar fraction spelt out", "Die nackte Kanone 2 1/2", "tt9100160"},
  {"vulgar fraction as sent", "Die nackte Kanone 2½", "tt9100160"},
  {"fraction is not the whole number", "Die nackte Kanone 2", ""},
};

// One slip is a typo where it points at one title and no real word.
const Case kTypos[] = {
  {"slip at the end of a word", "Zurück in die Zukunf", "tt9100020"},
  {"slip at the end of a one-word title", "Halloweem", "tt9100001"},
  {"transposition in a two-word title", "Dead Nigth", "tt9100140"},
  {"letter missing in a two-word title", "Dead Nigh", "tt9100140"},
  {"slip two titles are near", "Dead Hear", ""},
  {"slip into another real word", "Dead Call", ""},
  {"plural is another title", "Dead Hearts", ""},
  {"one-word title too short for a slip", "Rokcy", ""},
};

// Holds no state of its own; it only carries the parameter. The instantiated suites get prefixed
// names such as Titles/Match, so the plain TEST(Match, ...) further down doesn't clash with this
// fixture class.
class Match : public testing::TestWithParam<Case> {};

TEST_P(Match, FindsTheRightTitle)
{
  // Static, so the index is opened for the first row and reused by the later ones in the same
  // process. A row therefore must not depend on what an earlier lookup did.
  static Index idx(fixture::standard_index());
  const Case &c = GetParam();
  auto m = idx.find(c.epg);
  // A miss becomes "", so hits and misses go through the same comparison. For a hit the numeric ID
  // is turned into the tables' form: 9100020 becomes "tt9100020".
  std::string got = m ? cinetrove::answer::imdb_id(m->best.id) : "";
  EXPECT_EQ(got, c.expect) << c.what << ": " << c.epg;
}

// Each row runs as a test of its own, and the prefix lets one table be picked with a gtest filter.
// A new table needs a line like these, with a prefix of its own, or its rows never run.
INSTANTIATE_TEST_SUITE_P(Titles, Match, testing::ValuesIn(kCases), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Decorations, Match, testing::ValuesIn(kDecorations), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Words, Match, testing::ValuesIn(kWords), testsupport::NameBy<&Case::what>());
INSTANTIATE_TEST_SUITE_P(Typos, Match, testing::ValuesIn(kTypos), testsupport::NameBy<&Case::what>());

// The year picks the best match but doesn't narrow the list of others: the remakes of other years
// are still offered, and the 2018 film, being the best match, isn't repeated among them.
TEST(Match, OtherRemakesAreListed)
{
  Index idx(fixture::standard_index());
  auto m = idx.find("Halloween (2018)");
  // Stops the test on a miss, since the loop below dereferences the result.
  ASSERT_TRUE(m);
  std::vector<std::string> others;
  for (const auto &o : m->others)
    others.push_back(cinetrove::answer::imdb_id(o.id));
  // The films first, by votes; the short last; never the episode, the game
  // or the adult title.
  EXPECT_EQ(others, (std::vector<std::string>{"tt9100001", "tt9100002", "tt9100005"}));
}

// Compares keys with each other rather than with fixed text, so the form of a key may change as
// long as equal titles still meet.
TEST(Normalize, FoldsTheSameWay)
{
  using cinetrove::norm::key;
  // Each pair takes one kind of folding, though the first combines several: case, colon against
  // dash, and IV against 4.
  struct {
    const char *a, *b;
  } same[] = {
    {"Star Wars: Episode IV", "star wars - episode 4"},
    {"S.W.A.T.", "SWAT"},
    {"Fast & Furious", "Fast and Furious"},
    {"Straße", "STRASSE"},
    {"Ｆｕｌｌ Metal", "Full Metal"},  // compatibility forms
    {"Amélie", "Amelie"},
  };
  for (const auto &s : same)
    EXPECT_EQ(key(s.a), key(s.b)) << s.a << " / " << s.b;
  EXPECT_NE(key("I, Robot"), key("1 Robot"));  // a lone I stays a word
}

} // namespace
