// test_match.cc: which title an EPG title finds, and which it must not.
#include "fixture.h"
#include "names.h"

#include "answer.h"
#include "normalize.h"
#include "query.h"

#include <gtest/gtest.h>

namespace {

using cinetrove::query::Index;

struct Case {
  const char *what;
  const char *epg;
  const char *expect;  // IMDb ID, or "" for no match
};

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
  {"typo in a title of two common words", "Dead Nigth", ""},
  {"sequel number never fuzzy", "Zurück in die Zukunft 4", ""},
  {"episode title only", "Halloween Night Special", ""},
  {"nothing like it", "Wetten, dass..?", ""},
  {"blank title", "   ", ""},
};

class Match : public testing::TestWithParam<Case> {};

TEST_P(Match, FindsTheRightTitle)
{
  static Index idx(fixture::standard_index());
  const Case &c = GetParam();
  auto m = idx.find(c.epg);
  std::string got = m ? cinetrove::answer::imdb_id(m->best.id) : "";
  EXPECT_EQ(got, c.expect) << c.what << ": " << c.epg;
}

INSTANTIATE_TEST_SUITE_P(Titles, Match, testing::ValuesIn(kCases), testsupport::NameBy<&Case::what>());

TEST(Match, OtherRemakesAreListed)
{
  Index idx(fixture::standard_index());
  auto m = idx.find("Halloween (2018)");
  ASSERT_TRUE(m);
  std::vector<std::string> others;
  for (const auto &o : m->others)
    others.push_back(cinetrove::answer::imdb_id(o.id));
  // The films first, by votes; the short last; never the episode or adult title.
  EXPECT_EQ(others, (std::vector<std::string>{"tt9100001", "tt9100002", "tt9100005"}));
}

TEST(Normalize, FoldsTheSameWay)
{
  using cinetrove::norm::key;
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
