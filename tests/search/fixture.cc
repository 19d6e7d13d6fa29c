// fixture.cc: the invented dataset and the standard index.
#include "fixture.h"

#include "importer.h"

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace fixture {

namespace {

// id, type, primary, original, adult, start, end, runtime, genres
const char *const kBasics[] = {
  "tt9100001\tmovie\tHalloween\tHalloween\t0\t1978\t\\N\t91\tHorror,Thriller",
  "tt9100002\tmovie\tHalloween\tHalloween\t0\t2007\t\\N\t109\tHorror",
  "tt9100003\tmovie\tHalloween\tHalloween\t0\t2018\t\\N\t106\tHorror,Thriller",
  "tt9100004\tmovie\tHalloween II\tHalloween II\t0\t1981\t\\N\t92\tHorror",
  "tt9100005\tshort\tHalloween\tHalloween\t0\t2015\t\\N\t12\tShort",
  "tt9100006\ttvEpisode\tHalloween\tHalloween\t0\t2010\t\\N\t22\tComedy",
  "tt9100007\tvideo\tHalloween\tHalloween\t1\t2011\t\\N\t80\tAdult",
  "tt9100008\tvideoGame\tHalloween\tHalloween\t0\t2024\t\\N\t\\N\tAction,Horror",
  "tt9100010\tmovie\tDas Boot\tDas Boot\t0\t1981\t\\N\t149\tDrama,War",
  "tt9100011\ttvSeries\tDas Boot\tDas Boot\t0\t2018\t2023\t60\tDrama,War",
  "tt9100020\tmovie\tBack to the Future\tBack to the Future\t0\t1985\t\\N\t116\tAdventure,Comedy,Sci-Fi",
  "tt9100021\tmovie\tBack to the Future Part II\tBack to the Future Part II\t0\t1989\t\\N\t108\tAdventure,Sci-Fi",
  "tt9100022\tmovie\tBack to the Future Part III\tBack to the Future Part III\t0\t1990\t\\N\t118\tWestern,Sci-Fi",
  "tt9100030\tmovie\tThe Godfather\tThe Godfather\t0\t1972\t\\N\t175\tCrime,Drama",
  "tt9100031\tmovie\tThe Godfather Part II\tThe Godfather Part II\t0\t1974\t\\N\t202\tCrime,Drama",
  "tt9100040\tmovie\tRocky\tRocky\t0\t1976\t\\N\t120\tDrama,Sport",
  "tt9100041\tmovie\tRocky II\tRocky II\t0\t1979\t\\N\t119\tDrama,Sport",
  "tt9100042\tmovie\tRocky III\tRocky III\t0\t1982\t\\N\t99\tDrama,Sport",
  "tt9100050\tmovie\tSchindler's List\tSchindler's List\t0\t1993\t\\N\t195\tBiography,Drama",
  "tt9100060\tmovie\tThe Lord of the Rings: The Fellowship of the Ring\tThe Lord of the Rings: The Fellowship of the Ring\t0\t2001\t\\N\t178\tAdventure,Fantasy",
  "tt9100070\tmovie\tStar Wars: Episode IV - A New Hope\tStar Wars\t0\t1977\t\\N\t121\tAction,Adventure",
  "tt9100080\tmovie\tLéon: The Professional\tLéon\t0\t1994\t\\N\t110\tAction,Crime",
  "tt9100090\tmovie\tFamily Affair\tFamily Affair\t0\t2002\t\\N\t95\tComedy",
  "tt9100100\ttvSeries\tTatort\tTatort\t0\t1970\t\\N\t90\tCrime",
  "tt9100110\tmovie\tBlade Runner\tBlade Runner\t0\t1982\t\\N\t117\tSci-Fi,Thriller",
  "tt9100111\tmovie\tBlade Runner 2049\tBlade Runner 2049\t0\t2017\t\\N\t164\tSci-Fi",
  "tt9100120\tmovie\t1917\t1917\t0\t2019\t\\N\t119\tWar",
  "tt9100130\tvideoGame\tAlien: Isolation\tAlien: Isolation\t0\t2014\t\\N\t\\N\tAction",
  "tt9100131\tmovie\tAlien\tAlien\t0\t1979\t\\N\t117\tHorror,Sci-Fi",
  "tt9100140\tmovie\tDead Night\tDead Night\t0\t1989\t\\N\t90\tHorror",
  "tt9100141\tmovie\tDead Calm\tDead Calm\t0\t1989\t\\N\t96\tThriller",
  "tt9100142\tmovie\tDead Man\tDead Man\t0\t1995\t\\N\t121\tWestern",
  "tt9100143\tmovie\tDead Again\tDead Again\t0\t1991\t\\N\t107\tThriller",
  "tt9100144\tmovie\tDead Heat\tDead Heat\t0\t1988\t\\N\t86\tComedy",
  "tt9100145\tmovie\tDead Heart\tDead Heart\t0\t1996\t\\N\t99\tDrama",
  "tt9100146\tmovie\tThe Last Call\tThe Last Call\t0\t2012\t\\N\t95\tDrama",
  "tt9100150\tmovie\tTom & Jerry\tTom & Jerry\t0\t2021\t\\N\t101\tAnimation,Comedy",
  "tt9100160\tmovie\tThe Naked Gun 2½: The Smell of Fear\tThe Naked Gun 2½: The Smell of Fear\t0\t1991\t\\N\t85\tComedy",
  "tt9100170\tmovie\tKinderfilm: Der Anfang\tKinderfilm: Der Anfang\t0\t2009\t\\N\t80\tFamily",
  "tt9100180\tmovie\tThe Time Machine\tThe Time Machine\t0\t1960\t\\N\t103\tSci-Fi",
  "tt9100181\tmovie\tThe Time Machine\tThe Time Machine\t0\t2002\t\\N\t96\tSci-Fi",
  "tt9100182\tmovie\tMutiny on the Bounty\tMutiny on the Bounty\t0\t1935\t\\N\t132\tAdventure",
  "tt9100183\tmovie\tMutiny on the Bounty\tMutiny on the Bounty\t0\t1962\t\\N\t178\tAdventure",
  "tt9100184\tmovie\tFargo\tFargo\t0\t1996\t\\N\t98\tCrime,Drama",
  "tt9100185\ttvSeries\tFargo\tFargo\t0\t2014\t\\N\t53\tCrime,Drama",
  "tt9100101\ttvEpisode\tTaxi nach Leipzig\tTaxi nach Leipzig\t0\t1970\t\\N\t87\tCrime",
  "tt9100102\ttvEpisode\tKressin und der tote Mann im Fleet\tKressin und der tote Mann im Fleet\t0\t1971\t\\N\t85\tCrime",
  "tt9100103\ttvEpisode\tDas Mädchen\tDas Mädchen\t0\t2022\t\\N\t88\tCrime,Drama",
  "tt9100104\ttvEpisode\tDer Anruf\tDer Anruf\t0\t2023\t\\N\t89\tCrime",
  "tt9100012\ttvEpisode\tNeue Wege\tNeue Wege\t0\t2018\t\\N\t58\tDrama,War",
  "tt9100013\ttvEpisode\tDie Jagd\tDie Jagd\t0\t2020\t\\N\t57\tDrama,War",
  "tt9100014\ttvEpisode\tEpisode #1.2\tEpisode #1.2\t0\t2018\t\\N\t58\tDrama,War",
  "tt9100015\ttvEpisode\tDer Anruf\tDer Anruf\t0\t2020\t\\N\t55\tDrama,War",
  "tt9100190\ttvEpisode\tOhne Serie\tOhne Serie\t0\t2001\t\\N\t45\tDrama",
  "tt9100171\tmovie\tGauche (2)\tGauche (2)\t0\t2005\t\\N\t90\tDrama",
};

// Votes alone must not decide between equal titles. The episode, the adult video and the game
// named Halloween carry 2,000,000, 5,000,000 and 4,000,000 votes, while the best of the films has
// 300,000, so a ranking by votes would put all three first. Titles such as tt9100150 have no row
// here, which keeps the case of an unrated title in the index. The columns are those of the header
// line that standard() puts in front.
const char *const kRatings[] = {
  "tt9100001\t7.7\t300000", "tt9100002\t6.0\t150000", "tt9100003\t6.5\t200000", "tt9100004\t6.5\t120000",
  "tt9100005\t8.0\t900000",  // a short with more votes than the films: it still loses
  "tt9100006\t9.0\t2000000", "tt9100007\t5.0\t5000000", "tt9100008\t8.0\t4000000", "tt9100010\t8.3\t250000", "tt9100011\t7.4\t30000",
  "tt9100020\t8.5\t1200000", "tt9100021\t7.8\t550000", "tt9100022\t7.4\t450000", "tt9100030\t9.2\t2100000",
  "tt9100031\t9.0\t1400000", "tt9100040\t8.1\t620000", "tt9100041\t7.3\t230000", "tt9100042\t6.8\t210000",
  "tt9100050\t9.0\t1450000", "tt9100060\t8.9\t2000000", "tt9100070\t8.6\t1400000", "tt9100080\t8.5\t1200000",
  "tt9100090\t5.9\t3000", "tt9100100\t7.2\t9000", "tt9100110\t8.1\t800000", "tt9100111\t8.0\t650000",
  "tt9100120\t8.2\t700000", "tt9100103\t7.1\t2500", "tt9100013\t7.8\t1800", "tt9100180\t7.5\t40000", "tt9100181\t6.0\t140000", "tt9100182\t7.7\t25000",
  "tt9100183\t7.2\t30000", "tt9100184\t8.1\t400000", "tt9100185\t8.9\t450000", "tt9100130\t8.7\t3000000", "tt9100131\t8.5\t950000",
};

// titleId, ordering, title, region, language, types, attributes, isOriginalTitle
const char *const kAkas[] = {
  "tt9100010\t1\tDas Boot\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100010\t2\tThe Boat\tUS\t\\N\timdbDisplay\t\\N\t0",
  "tt9100020\t1\tZurück in die Zukunft\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100020\t2\tRetour vers le futur\tFR\t\\N\timdbDisplay\t\\N\t0",
  "tt9100021\t1\tZurück in die Zukunft II\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100022\t1\tZurück in die Zukunft III\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100030\t1\tDer Pate\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100031\t1\tDer Pate – Teil II\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100031\t2\tDer Pate 2\tDE\t\\N\tworking\t\\N\t0",
  "tt9100050\t1\tSchindlers Liste\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100060\t1\tDer Herr der Ringe: Die Gefährten\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100070\t1\tKrieg der Sterne\tDE\t\\N\talternative\t\\N\t0",
  "tt9100070\t2\tStar Wars: Episode IV - Eine neue Hoffnung\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100080\t1\tLeon - Der Profi\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100080\t2\tLéon\tFR\t\\N\toriginal\t\\N\t1",
  "tt9100180\t1\tDie Zeitmaschine\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100181\t1\tDie Zeitmaschine\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100182\t1\tMeuterei auf der Bounty\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100183\t1\tMeuterei auf der Bounty\tDE\t\\N\timdbDisplay\t\\N\t0",
  "tt9100160\t1\tDie nackte Kanone 2½\tDE\t\\N\timdbDisplay\t\\N\t0",
};

// tconst, directors, writers
const char *const kCrew[] = {
  "tt9100001\tnm9200001\tnm9200001,nm9200002",
  "tt9100020\tnm9200010\tnm9200010,nm9200011",
  "tt9100030\tnm9200020\tnm9200021,nm9200020",
  "tt9100006\tnm9200099\t\\N",
  "tt9100103\tnm9200040\tnm9200041",
};

// tconst, parentTconst, seasonNumber, episodeNumber
const char *const kEpisodes[] = {
  "tt9100101\ttt9100100\t1\t1", "tt9100102\ttt9100100\t1\t2", "tt9100103\ttt9100100\t2\t1",
  "tt9100104\ttt9100100\t2\t2", "tt9100012\ttt9100011\t1\t1", "tt9100014\ttt9100011\t1\t2",
  "tt9100013\ttt9100011\t2\t3", "tt9100015\ttt9100011\t2\t4",
  "tt9100190\ttt9999999\t1\t1",  // its series is not in the dataset
};

// tconst, ordering, nconst, category, job, characters
const char *const kPrincipals[] = {
  "tt9100001\t1\tnm9200003\tactress\t\\N\t[\"Laurie Strode\"]",
  "tt9100001\t2\tnm9200004\tactor\t\\N\t[\"Dr. Sam Loomis\"]",
  "tt9100001\t3\tnm9200001\tdirector\t\\N\t\\N",
  "tt9100020\t1\tnm9200012\tactor\t\\N\t[\"Marty McFly\"]",
  "tt9100020\t2\tnm9200013\tactor\t\\N\t[\"Dr. Emmett \\\"Doc\\\" Brown\"]",
  "tt9100030\t1\tnm9200022\tactor\t\\N\t[\"Don Vito Corleone\"]",
  "tt9100030\t2\tnm9200023\tactor\t\\N\t[\"Michael Corleone\",\"Narrator\"]",
  "tt9100180\t1\tnm9200030\tactor\t\\N\t[\"George\"]",
  "tt9100181\t1\tnm9200031\tactor\t\\N\t[\"Alexander Hartdegen\"]",
  "tt9100182\t1\tnm9200032\tactor\t\\N\t[\"Fletcher Christian\"]",
  "tt9100182\t2\tnm9200033\tactor\t\\N\t[\"Captain Bligh\"]",
  "tt9100103\t1\tnm9200042\tactress\t\\N\t[\"Kommissarin Berg\"]",
  "tt9100183\t1\tnm9200022\tactor\t\\N\t[\"Fletcher Christian\"]",
};

// nconst, primaryName, birthYear, deathYear, primaryProfession, knownForTitles
const char *const kNames[] = {
  "nm9200001\tJohn Carpenter\t1948\t\\N\tdirector,writer\ttt9100001",
  "nm9200002\tDebra Hill\t1950\t2005\twriter,producer\ttt9100001",
  "nm9200003\tJamie Lee Curtis\t1958\t\\N\tactress\ttt9100001",
  "nm9200004\tDonald Pleasence\t1919\t1995\tactor\ttt9100001",
  "nm9200010\tRobert Zemeckis\t1952\t\\N\tdirector,writer\ttt9100020",
  "nm9200011\tBob Gale\t1951\t\\N\twriter\ttt9100020",
  "nm9200012\tMichael J. Fox\t1961\t\\N\tactor\ttt9100020",
  "nm9200013\tChristopher Lloyd\t1938\t\\N\tactor\ttt9100020",
  "nm9200020\tFrancis Ford Coppola\t1939\t\\N\tdirector,writer\ttt9100030",
  "nm9200021\tMario Puzo\t1920\t1999\twriter\ttt9100030",
  "nm9200022\tMarlon Brando\t1924\t2004\tactor\ttt9100030",
  "nm9200023\tAl Pacino\t1940\t\\N\tactor\ttt9100030",
  "nm9200030\tRod Taylor\t1930\t2015\tactor\ttt9100180",
  "nm9200031\tGuy Pearce\t1967\t\\N\tactor\ttt9100181",
  "nm9200032\tClark Gable\t1901\t1960\tactor\ttt9100182",
  "nm9200033\tCharles Laughton\t1899\t1962\tactor\ttt9100182",
  "nm9200040\tPetra Lindner\t1970\t\\N\tdirector\ttt9100103",
  "nm9200041\tJonas Brecht\t1975\t\\N\twriter\ttt9100103",
  "nm9200042\tKarla Weiss\t1980\t\\N\tactress\ttt9100103",
  "nm9200099\tNobody Needed\t1970\t\\N\tdirector\ttt9100006",
};

// Takes the table by reference to its array type, so N is deduced from the initializer and a new
// row needs no count changed elsewhere. A plain pointer would not compile here. The result has N +
// 1 strings: the five rows of kCrew become six lines.
template <size_t N> std::vector<std::string> with_header(const char *header, const char *const (&rows)[N])
{
  std::vector<std::string> v{header};
  // The rows keep their order in the table and follow the header, which must stay the first line
  // because it names the columns.
  v.insert(v.end(), rows, rows + N);
  return v;
}

// The folder of the built programs, as the environment gives it or else relative to the working
// directory. It is read afresh on each call and nothing checks that the folder exists, so a wrong
// one shows up only when a test starts a program from it.
std::string build_dir()
{
  // The tests run from tests/search; the engine is built in search/.
  const char *d = std::getenv("CINETROVE_SEARCH_DIR");
  // A variable that is set but empty counts as unset. Otherwise engine() would return
  // "/cinetrove-imdb", a path in the root folder.
  return d && *d ? d : "../../search";
}

} // namespace

// Returns a new map by value, so a test can drop a file or change a line in its own copy before it
// calls write(), without touching what other tests see.
Files standard()
{
  Files f;
  // The key is the file name that write() will create. In the rows, "\\N" is the two characters
  // backslash and N, the dataset's mark for a missing value: tt9100008, for one, has neither an
  // end year nor a runtime.
  f["title.basics.tsv.gz"] = with_header(
      "tconst\ttitleType\tprimaryTitle\toriginalTitle\tisAdult\tstartYear\tendYear\truntimeMinutes\tgenres", kBasics);
  f["title.ratings.tsv.gz"] = with_header("tconst\taverageRating\tnumVotes", kRatings);
  // One title can have several rows for one region, told apart by the types column: tt9100031 has
  // a German display title and a German working title. One German title can also belong to two
  // films, as Die Zeitmaschine does for 1960 and 2002, so the title alone cannot settle which one
  // is meant.
  f["title.akas.tsv.gz"] = with_header(
      "titleId\tordering\ttitle\tregion\tlanguage\ttypes\tattributes\tisOriginalTitle", kAkas);
  // The writers column holds a comma-separated list of ids, and \N where there are none. A person
  // may stand in both columns, as nm9200001 does for tt9100001.
  f["title.crew.tsv.gz"] = with_header("tconst\tdirectors\twriters", kCrew);
  // The characters column is a JSON array inside a tab-separated line, so its quotes are escaped
  // once for C++ and inner ones again for JSON. The row with Doc reaches the file as ["Dr. Emmett
  // \"Doc\" Brown"], and tt9100030 has an entry with two roles in one array.
  f["title.principals.tsv.gz"] =
      with_header("tconst\tordering\tnconst\tcategory\tjob\tcharacters", kPrincipals);
  // Season and episode numbers restart with each season, while the answer page also counts through
  // the series. tt9100103 is season 2, episode 1, and with the two episodes of season 1 before it
  // the page tests expect number 3. Adding or removing Tatort episodes can therefore change
  // expected texts.
  f["title.episode.tsv.gz"] = with_header("tconst\tparentTconst\tseasonNumber\tepisodeNumber", kEpisodes);
  // Every nconst used in the crew and principals tables has its row here, so a new credit needs a
  // name as well. One person may appear in several titles: nm9200022 is in the cast of tt9100030
  // and of tt9100183.
  f["name.basics.tsv.gz"] = with_header(
      "nconst\tprimaryName\tbirthYear\tdeathYear\tprimaryProfession\tknownForTitles", kNames);
  return f;
}

// DIR must exist already, since gzopen creates the file but no folder. A file of the same name is
// replaced. If one cannot be opened the function throws, and the files written before it stay
// where they are.
void write(const Files &files, const std::string &dir)
{
  // The map is walked in key order, so name.basics.tsv.gz is written first, whatever order
  // standard() filled it in.
  for (const auto &[name, lines] : files) {
    std::string p = dir + "/" + name;
    // Level 1 is zlib's fastest compression. The files are small and short-lived, so their size
    // matters less than the time the tests take.
    gzFile gz = gzopen(p.c_str(), "wb1");
    if (!gz)
      throw std::runtime_error("cannot write " + p);
    // Lines are stored without their line end, so one is added after each, the last included. The
    // length is passed explicitly, and the UTF-8 bytes of titles such as Léon go through
    // unchanged.
    for (const auto &l : lines) {
      gzwrite(gz, l.data(), unsigned(l.size()));
      gzwrite(gz, "\n", 1);
    }
    // Closing flushes what zlib still holds and writes the gzip trailer. Until then a reader would
    // find the file incomplete.
    gzclose(gz);
  }
}

// A folder that cannot be opened gives an empty list, just as an empty folder does, so a caller
// cannot tell the two apart. Hidden files are included, as only the two entries for the folder
// itself and its parent are dropped.
std::vector<std::string> listing(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    // Each name is copied into a string at once, because the next readdir may overwrite the entry.
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so sorting is what lets a test compare the result with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// The first caller pays for writing the dataset and importing it, and later callers get the same
// path. Tests must treat the index as read-only: one that wants to damage it works on a copy, as
// the Check fixture does.
const std::string &standard_index()
{
  // Declared before db because the initializer below uses it. Statics are destroyed in reverse
  // order, so the folder outlives the path and is removed when the process ends.
  static TempDir dir;
  // The language runs this initializer once, even with several threads. If it throws, db counts as
  // not initialized and the next call tries again.
  static std::string db = [] {
    write(standard(), dir.path());
    std::ostringstream err;
    // The index lands in the same folder as the gzipped files it is built from, so one TempDir
    // cleans up both.
    cinetrove::index::import(dir.path(), dir / "imdb.sqlite", err);
    return dir / "imdb.sqlite";
  }();
  return db;
}

// With the default folder this is a relative path, "../../search/cinetrove-imdb", so it works only
// from the working directory that build_dir() assumes.
std::string engine()
{
  return build_dir() + "/cinetrove-imdb";
}

// The path goes to fixture::run as the first argument, without a shell, so a space in the folder
// name needs no quoting.
std::string script()
{
  return build_dir() + "/cinetrove.sh";
}

} // namespace fixture
