// test_online.cc: plot and poster from OMDb and TMDB, as served by a
// loopback server, and everything that can go wrong on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "cache.h"
#include "config.h"
#include "files.h"
#include "http.h"
#include "online.h"
#include "test_online_server.h"

using namespace cinetrove;
using cinetrove::test::StubReply;
using cinetrove::test::StubRequest;
using cinetrove::test::StubServer;

namespace {

const std::string kId = "tt0133093";
const std::string kKey = "s3cr3tKEY42";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, 'p') + "\xFF\xD9";
const long kBudgetMs = 800;
// Generous: the bound is what is checked, not the speed.
const auto kBound = std::chrono::milliseconds(kBudgetMs + 1500);

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// What a case expects on stderr: a text with SAYS in it, or nothing at all
// when SAYS is empty.
void expect_says(const std::string &err, const char *says)
{
  if (*says)
    EXPECT_TRUE(has(err, says)) << err;
  else
    EXPECT_EQ(err, "");
}

std::string omdb_json(const std::string &plot, const std::string &poster)
{
  return R"({"Title":"The Matrix","Year":"1999","Plot":")" + plot + R"(","Poster":")" + poster +
         R"(","imdbID":"tt0133093","Response":"True"})";
}

std::string tmdb_json(const std::string &overview, const std::string &poster_path)
{
  std::string pp = poster_path.empty() ? "null" : "\"" + poster_path + "\"";
  return R"({"movie_results":[{"id":603,"title":"Matrix","overview":")" + overview + R"(","poster_path":)" + pp +
         R"(}],"person_results":[],"tv_results":[],"tv_episode_results":[],"tv_season_results":[]})";
}

// Answers like the real services: OMDb on "/?i=", TMDB on "/3/find/", and
// posters on "/poster/" (OMDb) or "/t/p/" (TMDB).
struct FakeService {
  std::string de = "Ein Hacker erfährt die Wahrheit.";
  std::string en = "A hacker learns the truth.";
  std::string image = kJpeg;
  int status = 200;  // any other: every answer has this status

  StubServer::Handler handler(const std::string *base)
  {
    return [this, base](const StubRequest &r) {
      StubReply rep;
      if (r.target.rfind("/poster/", 0) == 0 || r.target.rfind("/t/p/", 0) == 0) {
        rep.content_type = "image/jpeg";
        rep.body = image;
      }
      else if (r.target.rfind("/3/find/", 0) == 0)
        rep.body = tmdb_json(has(r.target, "language=de-DE") ? de : en, "/abc123.jpg");
      else if (r.target.rfind("/?", 0) == 0)
        rep.body = omdb_json(en, *base + "/poster/SX300.jpg");
      else
        rep.status = 404;
      if (status != 200)
        rep.status = status;
      return rep;
    };
  }
};

// A FakeService behind a server on 127.0.0.1 at BASE; every answer has
// STATUS when it is not 200.
struct ServedFake {
  std::string base;
  FakeService svc;
  StubServer srv;
  explicit ServedFake(int status = 200) : svc(with_status(status)), srv(svc.handler(&base)) { base = srv.url(); }

private:
  static FakeService with_status(int status)
  {
    FakeService s;
    s.status = status;
    return s;
  }
};

class OnlineTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A proxy from the environment must not stand between us and 127.0.0.1.
    setenv("no_proxy", "127.0.0.1", 1);
  }

  Config config(const std::string &provider, const std::string &url, const std::string &lang = "en")
  {
    Config c;
    c.set("provider", provider);
    c.set("language", lang);
    c.set("omdb_url", url);
    c.set("omdb_key", kKey);
    c.set("tmdb_url", url);
    c.set("tmdb_image_url", url + "/t/p/");
    c.set("tmdb_token", kKey);
    c.set("cache_dir", cache_dir());
    c.set("online_timeout_ms", std::to_string(kBudgetMs));
    return c;
  }

  // Each case of a table starts with an empty cache.
  void new_cache() { ++cache_n_; }
  std::string cache_dir() const { return dir_ + "/cache" + std::to_string(cache_n_); }

  testsupport::TempDir tmp_{"cinetrove-online-test"};
  const std::string dir_ = tmp_.path();
  int cache_n_ = 0;
};

TEST_F(OnlineTest, PlotAndPosterArriveFromEitherProvider)
{
  for (std::string provider : {"omdb", "tmdb"}) {
    SCOPED_TRACE(provider);
    new_cache();
    ServedFake fake;
    std::ostringstream err;
    online::Extras x = online::fetch(config(provider, fake.base), kId, true, err);
    EXPECT_EQ(x.plot, fake.svc.en);
    EXPECT_EQ(x.poster_jpeg, kJpeg);
    EXPECT_EQ(err.str(), "");
    auto log = fake.srv.log();
    ASSERT_EQ(log.size(), 2u);
    if (provider == "omdb") {
      EXPECT_TRUE(has(log[0].target, "i=tt0133093") && has(log[0].target, "plot=full") &&
                  has(log[0].target, "apikey=" + kKey)) << log[0].target;
    }
    else {
      EXPECT_EQ(log[0].target, "/3/find/tt0133093?external_source=imdb_id&language=en-US");
      EXPECT_EQ(log[0].headers["authorization"], "Bearer " + kKey);
      EXPECT_EQ(log[1].target, "/t/p/w342/abc123.jpg");
      // The token is for the API, not for whoever serves the pictures.
      EXPECT_EQ(log[1].headers.count("authorization"), 0u);
    }
  }
}

TEST_F(OnlineTest, TmdbTextFollowsTheLabelLanguage)
{
  struct Case {
    const char *name, *lang, *de_overview;
    int en_status;
    const char *want_plot, *last_language;
    size_t finds;
    const char *says;
  } cases[] = {
    {"German labels get German text", "de", "Ein Hacker erfährt die Wahrheit.", 200, "Ein Hacker erfährt die Wahrheit.", "de-DE", 1, ""},
    {"empty German overview falls back to English", "de", "", 200, "A hacker learns the truth.", "en-US", 2, ""},
    {"English labels ask in English only", "en", "", 200, "A hacker learns the truth.", "en-US", 1, ""},
    {"failed fallback leaves the plot out", "de", "", 500, "", "en-US", 2, "English fallback failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    new_cache();
    std::string base;
    FakeService svc;
    svc.de = c.de_overview;
    auto inner = svc.handler(&base);
    StubServer srv([&](const StubRequest &r) {
      StubReply rep = inner(r);
      if (has(r.target, "en-US"))
        rep.status = c.en_status;
      return rep;
    });
    base = srv.url();
    std::ostringstream err;
    online::Extras x = online::fetch(config("tmdb", base, c.lang), kId, false, err);
    EXPECT_EQ(x.plot, c.want_plot);
    expect_says(err.str(), c.says);
    auto log = srv.log();
    ASSERT_EQ(log.size(), c.finds);
    EXPECT_TRUE(has(log.back().target, std::string("language=") + c.last_language)) << log.back().target;
  }
}

// Every failure ends within the budget with no plot or no poster, as far as
// the failure reaches, and one line on err that says why without the key.
TEST_F(OnlineTest, FailuresEndBoundedWithOneClearLine)
{
  struct Case {
    const char *name;
    std::function<StubReply(const StubRequest &)> reply;  // nullptr: URL below
    std::string url;
    bool plot_survives;
    const char *says;
  } cases[] = {
    {"slow server", [](const StubRequest &) { StubReply r; r.delay_ms = 5000; return r; }, "", false, "imed out"},
    {"connection reset", [](const StubRequest &) { StubReply r; r.reset = true; return r; }, "", false, "reset"},
    {"bad key",
     [](const StubRequest &) {
       StubReply r;
       r.status = 401;
       // A server echoing the key must not get it into the message.
       r.body = R"({"Response":"False","Error":"Invalid API key )" + kKey +
                R"(!","status_code":7,"status_message":"Invalid API key )" + kKey + R"(","success":false})";
       return r;
     },
     "", false, "401"},
    {"malformed JSON", [](const StubRequest &) { StubReply r; r.body = R"({"Plot": "trunc)"; return r; }, "", false, "JSON"},
    {"poster that is not a JPEG",
     [](const StubRequest &r) {
       StubReply rep;
       if (has(r.target, "/poster/") || has(r.target, "/t/p/")) {
         rep.content_type = "image/jpeg";
         rep.body = "<html>Not here</html>";
       }
       else if (has(r.target, "/3/find/"))
         rep.body = tmdb_json("A hacker learns the truth.", "/abc.jpg");
       else
         rep.body = omdb_json("A hacker learns the truth.", "http://" + r.headers.at("host") + "/poster/x.jpg");
       return rep;
     },
     "", true, "not a JPEG"},
    {"connection refused", nullptr, "http://127.0.0.1:" + std::to_string(test::closed_port()), false, "onnect"},
    // TEST-NET-1 never answers: no network at all looks like this.
    {"unroutable address", nullptr, "http://192.0.2.1:9", false, ""},
  };
  for (const Case &c : cases) {
    for (std::string provider : {"omdb", "tmdb"}) {
      SCOPED_TRACE(std::string(c.name) + " at " + provider);
      new_cache();
      std::unique_ptr<StubServer> srv;
      std::string url = c.url;
      if (c.reply) {
        srv = std::make_unique<StubServer>(c.reply);
        url = srv->url();
      }
      std::ostringstream err;
      auto t0 = std::chrono::steady_clock::now();
      online::Extras x = online::fetch(config(provider, url), kId, true, err);
      auto took = std::chrono::steady_clock::now() - t0;
      EXPECT_LT(took, kBound);
      EXPECT_EQ(x.plot.empty(), !c.plot_survives);
      EXPECT_EQ(x.poster_jpeg, "");
      std::string line = err.str();
      EXPECT_TRUE(has(line, c.says)) << line;
      EXPECT_TRUE(has(line, kId)) << line;
      EXPECT_FALSE(has(line, kKey)) << line;
      EXPECT_EQ(std::system(("grep -rqF " + kKey + " '" + cache_dir() + "'").c_str()), 256) << "key in a cache file";
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
  }
}

// A service's text reaches neither the cache nor the screen with control
// characters in it: only newline and tab pass. The same holds for what a
// server says when it fails.
TEST_F(OnlineTest, ControlCharactersFromAServiceAreDropped)
{
  // JSON escapes for NUL, ESC (a terminal colour), BEL, CR, DEL and C1 CSI.
  const std::string dirty = R"(A\u0000 hacker\u001b[31m learns\u0007\r the\u007f truth\u009b.\nWake up,\tNeo. Caf\u00e9)";
  const std::string clean = "A hacker[31m learns the truth.\nWake up,\tNeo. Caf\xC3\xA9";
  const std::string busy = R"(busy\u001b]0;owned\u0007\u0085)";
  auto shown = [](const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= ' ' || c == '\n' || c == '\t'; }) &&
           !has(text, "\x7f") && !has(text, "\xc2\x85");
  };
  for (std::string provider : {"omdb", "tmdb"}) {
    for (bool fail : {false, true}) {
      SCOPED_TRACE(provider + (fail ? " failing" : " answering"));
      new_cache();
      StubServer srv([&](const StubRequest &) {
        StubReply rep;
        rep.body = provider == "omdb" ? omdb_json(dirty, "N/A") : tmdb_json(dirty, "");
        if (fail) {
          rep.status = 503;
          rep.body = R"({"Response":"False","Error":")" + busy + R"(","status_message":")" + busy + R"("})";
        }
        return rep;
      });
      Config cfg = config(provider, srv.url());
      std::ostringstream err;
      online::Extras first = online::fetch(cfg, kId, false, err);
      online::Extras second = online::fetch(cfg, kId, false, err);  // from the cache
      EXPECT_EQ(srv.connections(), 1);
      EXPECT_EQ(first.plot, fail ? "" : clean);
      EXPECT_EQ(second.plot, first.plot);
      std::optional<online::Entry> e = online::Cache(cache_dir(), 1 << 20).load(kId + (provider == "omdb" ? ".omdb" : ".tmdb-en"));
      ASSERT_TRUE(e);
      EXPECT_EQ(e->plot, first.plot);
      EXPECT_TRUE(shown(e->reason)) << e->reason;
      EXPECT_TRUE(shown(err.str())) << err.str();
      EXPECT_EQ(has(err.str(), "busy]0;owned"), fail) << err.str();
    }
  }
}

TEST_F(OnlineTest, NothingHappensWithoutAProviderOrWithABadId)
{
  struct Case {
    const char *name, *provider, *key, *id, *says;
  } cases[] = {
    {"provider none", "none", "k", "tt0133093", ""},
    {"OMDb without key", "omdb", "", "tt0133093", ""},
    {"TMDB without token", "tmdb", "", "tt0133093", ""},
    // The settings turn an unknown provider into none, and say so there.
    {"unknown provider", "imdbpro", "k", "tt0133093", ""},
    {"ID with a path in it", "omdb", "k", "tt01/../../etc", "not an IMDb ID"},
    {"ID without digits", "tmdb", "k", "tt", "not an IMDb ID"},
    {"key with a line break", "tmdb", "a\r\nX-Evil: 1", "tt0133093", "control characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServedFake fake;
    Config cfg = config(c.provider, fake.base);
    cfg.set("omdb_key", c.key);
    cfg.set("tmdb_token", c.key);
    std::ostringstream err;
    online::Extras x = online::fetch(cfg, c.id, true, err);
    EXPECT_EQ(x.plot, "");
    EXPECT_EQ(x.poster_jpeg, "");
    EXPECT_EQ(fake.srv.connections(), 0);
    expect_says(err.str(), c.says);
  }
}

// The cache answers a repeated lookup with no request at all, whether the
// first one found something, found nothing or failed.
TEST_F(OnlineTest, RepeatedLookupIsAnsweredFromTheCache)
{
  struct Case {
    const char *name, *provider;
    int status;
    bool first_wants_poster;
    const char *ttl_days;
    int second_connections;  // made by the second fetch
  } cases[] = {
    {"OMDb answer", "omdb", 200, true, "7", 0},
    {"TMDB answer", "tmdb", 200, true, "7", 0},
    {"failure is remembered briefly", "tmdb", 500, true, "7", 0},
    {"plot cached, poster fetched when first asked", "omdb", 200, false, "7", 1},
    {"expired answer is asked again, the same poster is kept", "omdb", 200, true, "0", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    new_cache();
    ServedFake fake(c.status);
    Config cfg = config(c.provider, fake.base);
    cfg.set("cache_ttl_days", c.ttl_days);
    std::ostringstream err1, err2;
    online::Extras first = online::fetch(cfg, kId, c.first_wants_poster, err1);
    int before = fake.srv.connections();
    online::Extras second = online::fetch(cfg, kId, true, err2);
    EXPECT_EQ(fake.srv.connections() - before, c.second_connections);
    EXPECT_EQ(second.plot, first.plot);
    if (c.status == 200) {
      EXPECT_EQ(second.plot, fake.svc.en);
      EXPECT_EQ(second.poster_jpeg, kJpeg);
      EXPECT_EQ(err2.str(), "");
    }
    else
      EXPECT_TRUE(has(err2.str(), "not asked again")) << err2.str();
  }
}

// cached() answers without the network exactly when fetch() would, and
// otherwise leaves the lookup to fetch().
TEST_F(OnlineTest, CacheAloneSettlesWhatItCan)
{
  struct Case {
    const char *name, *provider;
    int status;              // of the server for the fetch() before
    bool fetch_first, first_wants_poster, want_poster;
    bool settled;
    const char *says;
  } cases[] = {
    {"nothing cached yet", "omdb", 200, false, false, true, false, ""},
    {"fresh answer with poster", "tmdb", 200, true, true, true, true, ""},
    {"poster not fetched yet", "omdb", 200, true, false, true, false, ""},
    {"plot alone was asked for", "omdb", 200, true, false, false, true, ""},
    {"recent failure", "tmdb", 500, true, true, true, true, "not asked again"},
    {"no provider", "none", 200, false, false, true, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    new_cache();
    ServedFake fake(c.status);
    Config cfg = config(c.provider, fake.base);
    std::ostringstream err1, err2;
    online::Extras first;
    if (c.fetch_first)
      first = online::fetch(cfg, kId, c.first_wants_poster, err1);
    int before = fake.srv.connections();
    std::optional<online::Extras> x = online::cached(cfg, kId, c.want_poster, err2);
    EXPECT_EQ(fake.srv.connections(), before);
    ASSERT_EQ(x.has_value(), c.settled);
    if (x) {
      EXPECT_EQ(x->plot, first.plot);
      EXPECT_EQ(x->poster_jpeg, c.want_poster ? first.poster_jpeg : "");
    }
    expect_says(err2.str(), c.says);
  }
}

// A cache that cannot take new files cannot remember a failure: each lookup
// says so and why, once, and asks the service with a short budget, so a
// healthy service still answers and a silent one costs far less than the
// budget the settings give.
TEST_F(OnlineTest, UnwritableCacheIsNamedAndShortensTheBudget)
{
  struct Case {
    const char *name;
    std::function<std::string(const std::string &)> make;  // the cache folder, made under the given one
    const char *why;
  } cases[] = {
    {"folder cannot be created", [](const std::string &d) { testsupport::WriteFile(d + "/file", "x"); return d + "/file/cache"; },
     "Not a directory"},
    {"folder not private", [](const std::string &d) { mkdir((d + "/c").c_str(), 0777); chmod((d + "/c").c_str(), 0777); return d + "/c"; },
     "not private"},
    {"folder read-only", [](const std::string &d) { mkdir((d + "/c").c_str(), 0500); return d + "/c"; }, "Permission denied"},
  };
  for (const Case &c : cases) {
    if (geteuid() == 0 && std::string(c.why) == "Permission denied")
      continue;  // root writes there all the same
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (silent ? ", silent service" : ", healthy service"));
      new_cache();
      mkdir(cache_dir().c_str(), 0700);
      std::string base;
      FakeService svc;
      auto inner = svc.handler(&base);
      StubServer srv([&](const StubRequest &r) {
        StubReply rep = inner(r);
        rep.delay_ms = silent ? 20000 : 0;
        return rep;
      });
      base = srv.url();
      Config cfg = config("omdb", base);
      cfg.set("online_timeout_ms", "8000");
      cfg.set("cache_dir", c.make(cache_dir()));
      std::ostringstream err;
      auto t0 = std::chrono::steady_clock::now();
      online::Extras x = online::fetch(cfg, kId, true, err);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
      EXPECT_EQ(x.plot, silent ? "" : svc.en);
      EXPECT_EQ(x.poster_jpeg, silent ? "" : kJpeg);
      std::string line = err.str();
      EXPECT_TRUE(has(line, "failures cannot be remembered (") && has(line, c.why)) << line;
      EXPECT_EQ(line.find("remembered"), line.rfind("remembered")) << "said once: " << line;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
  }
}

TEST_F(OnlineTest, StaleAnswerServesWhenTheRefreshFails)
{
  std::string base;
  FakeService svc;
  auto inner = svc.handler(&base);
  bool down = false;
  StubServer srv([&](const StubRequest &r) {
    StubReply rep = inner(r);
    rep.reset = down;
    return rep;
  });
  base = srv.url();
  Config cfg = config("omdb", base);
  cfg.set("cache_ttl_days", "0");
  std::ostringstream err;
  online::fetch(cfg, kId, true, err);
  down = true;
  online::Extras x = online::fetch(cfg, kId, true, err);
  EXPECT_EQ(x.plot, svc.en);
  EXPECT_EQ(x.poster_jpeg, kJpeg);
  EXPECT_TRUE(has(err.str(), "reset")) << err.str();
}

TEST_F(OnlineTest, CacheIsPrivateAndKeepsToItsSize)
{
  std::string dir = dir_ + "/a/b";
  online::Cache cache(dir, 1000);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string poster = kJpeg + std::string(300, 'x');  // three of these exceed 1000 bytes
  const char *keys[] = {"tt1.omdb", "tt2.omdb", "tt3.omdb"};
  for (int i = 0; i < 3; ++i) {
    online::Entry e;
    e.plot = "plot";
    cache.store(keys[i], e);
    cache.store_poster(keys[i], poster);
    // Distinct ages, oldest first, without sleeping.
    for (const char *ext : {".json", ".jpg"}) {
      timeval tv[2] = {{1000000 + i * 10, 0}, {1000000 + i * 10, 0}};
      utimes((dir + "/" + keys[i] + ext).c_str(), tv);
    }
  }
  cache.evict();
  EXPECT_FALSE(cache.load("tt1.omdb"));
  EXPECT_FALSE(cache.poster("tt1.omdb"));
  EXPECT_TRUE(cache.load("tt3.omdb"));
  EXPECT_TRUE(cache.poster("tt3.omdb"));

  // A record that is not JSON, or a "poster" that is not a JPEG, is a miss.
  testsupport::WriteFile(dir + "/tt9.omdb.json", "{broken");
  testsupport::WriteFile(dir + "/tt9.omdb.jpg", "GIF89a");
  EXPECT_FALSE(cache.load("tt9.omdb"));
  EXPECT_FALSE(cache.poster("tt9.omdb"));

  EXPECT_THROW(online::Cache(dir_ + "/shared", 1000).store("../x", online::Entry{}), std::invalid_argument);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  EXPECT_THROW(online::Cache(dir, 1000), std::runtime_error);
}

// A record is checked field by field: a wrong type or a time out of range
// makes it a miss (then the service is asked again), never a crash or an
// undefined conversion.
TEST_F(OnlineTest, CacheRecordsOfTheWrongShapeAreMisses)
{
  struct Case {
    const char *name, *record;
    bool hit;
  } cases[] = {
    {"as written", R"({"fetched":1700000000,"plot":"p","poster_url":"","failed":0,"reason":"","poster_failed":0,"poster_reason":""})", true},
    {"fields missing", R"({"plot":"p"})", true},
    {"huge float time", R"({"fetched":1e300,"plot":"p"})", false},
    {"float time", R"({"fetched":1700000000.5,"plot":"p"})", false},
    {"time past the signed range", R"({"failed":18446744073709551615,"plot":"p"})", false},
    {"time in the year 10000", R"({"poster_failed":253402300800,"plot":"p"})", false},
    {"negative time", R"({"fetched":-1,"plot":"p"})", false},
    {"time as a string", R"({"fetched":"1700000000","plot":"p"})", false},
    {"plot as a number", R"({"fetched":1700000000,"plot":42})", false},
    {"reason as an object", R"({"failed":1700000000,"reason":{"a":1}})", false},
    {"plot as null", R"({"fetched":1700000000,"plot":null})", false},
    {"an array, not an object", R"([1700000000,"p"])", false},
  };
  online::Cache cache(dir_ + "/records", 1 << 20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(dir_ + "/records/tt1.omdb.json", c.record);
    std::optional<online::Entry> e = cache.load("tt1.omdb");
    ASSERT_EQ(e.has_value(), c.hit);
    EXPECT_EQ(e.value_or(online::Entry{}).plot, c.hit ? "p" : "");
  }

  // In a lookup such a record costs one request, which replaces it.
  ServedFake fake;
  Config cfg = config("omdb", fake.base);
  cfg.set("cache_dir", dir_ + "/records");
  testsupport::WriteFile(dir_ + "/records/" + kId + ".omdb.json", R"({"fetched":1e300,"plot":"old"})");
  std::ostringstream err;
  EXPECT_EQ(online::fetch(cfg, kId, false, err).plot, fake.svc.en);
  EXPECT_EQ(online::fetch(cfg, kId, false, err).plot, fake.svc.en);
  EXPECT_EQ(fake.srv.connections(), 1);
}

TEST_F(OnlineTest, GetKeepsToItsSizeCap)
{
  StubServer srv([](const StubRequest &) {
    StubReply r;
    r.body = std::string(5000, 'x');
    return r;
  });
  http::Options opt;
  opt.max_body_bytes = 1000;
  http::Response r = http::get(srv.url() + "/big", opt);
  EXPECT_TRUE(has(r.error, "longer than 1000 bytes")) << r.error;
  EXPECT_EQ(r.body, "");
  opt.max_body_bytes = 5000;
  r = http::get(srv.url() + "/big", opt);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body.size(), 5000u);
}

} // namespace
