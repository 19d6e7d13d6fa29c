// online_tmdb.cc: TMDB's find-by-IMDb-ID, in the label language with an
// English fallback. The token travels only in the Authorization header.
#include "online_provider.h"

#include <nlohmann/json.hpp>

namespace cinetrove::online {

namespace {

std::string str(const nlohmann::json &j, const char *name)
{
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Poster paths look like "/f89U3ADr1oiB1s9GkdPOEpXUk5H.jpg"; anything else
// is not put into a URL.
bool valid_poster_path(const std::string &p)
{
  // The shortest path accepted is a slash and one character. A second slash fails the loop below,
  // so "/a/b.jpg" is refused and the path stays a single segment.
  if (p.size() < 2 || p[0] != '/' || p.find("..") != std::string::npos)
    return false;
  for (char c : p.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

} // namespace

// The checks run from the outside in: transport error, status, JSON shape, then hits. Each early
// return leaves the outcome at failed unless it sets not_found.
Answer read_tmdb_find(const http::Response &r)
{
  Answer f;
  if (!r.error.empty()) {
    f.error = r.error;
    return f;
  }
  // With false as the last argument a parse error gives a discarded value instead of an exception.
  // An HTML page sent with status 502 therefore still gets reported by its status.
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  std::string said = j.is_object() ? str(j, "status_message") : "";
  // not_found counts as an answer: Lookup::plot() keeps it for the full cache lifetime, not the
  // short one for failures.
  if (r.status == 404) {
    f.outcome = Answer::not_found;
    f.error = "it has no entry for this ID";
    return f;
  }
  if (r.status == 401) {
    f.error = "the token was refused, " + http_failure(r.status, said);
    return f;
  }
  if (r.status != 200) {
    f.error = http_failure(r.status, said);
    return f;
  }
  if (!j.is_object()) {
    f.error = "the answer is not valid JSON";
    return f;
  }
  const nlohmann::json *hit = nullptr;
  // Tells an empty result from a foreign answer: {"movie_results": []} is not_found, while {} has
  // neither list and is a failure.
  bool shaped = false;
  for (const char *list : {"movie_results", "tv_results"}) {
    auto it = j.find(list);
    if (it == j.end() || !it->is_array())
      continue;
    shaped = true;
    // The first movie wins over any series. The pointer refers into j, so it must not outlive this
    // function.
    if (!hit && !it->empty() && it->front().is_object())
      hit = &it->front();
  }
  if (!shaped) {
    f.error = "the answer has no result lists";
    return f;
  }
  if (!hit) {
    f.outcome = Answer::not_found;
    f.error = "it has no entry for this ID";
    return f;
  }
  f.outcome = Answer::found;
  f.plot = str(*hit, "overview");
  f.poster_url = str(*hit, "poster_path");
  return f;
}

namespace {

// One lookup makes one or two find() calls under the same deadline, so a slow first request leaves
// less time for the fallback.
class Tmdb : public Provider {
public:
  Tmdb(std::string base, std::string image_base, std::string size, std::string token, std::string lang)
    : base_(std::move(base)), image_base_(std::move(image_base)), size_(std::move(size)),
      token_(std::move(token)), lang_(std::move(lang)) {}

  Answer lookup(const std::string &id, Clock::time_point deadline) const override
  {
    Answer a;
    Answer f = find(id, lang_ == "de" ? "de-DE" : "en-US", deadline);
    if (f.outcome != Answer::found) {
      a.outcome = f.outcome;
      a.error = f.error;
      return a;
    }
    if (f.plot.empty() && lang_ != "en") {
      // TMDB leaves the overview empty where it has no translation.
      Answer en = find(id, "en-US", deadline);
      // The English poster only fills a gap. If this request fails, the answer stays found but
      // carries an error, which makes Lookup::plot() ask again once the failure expires; not_found
      // leaves no error, so the answer counts as complete.
      if (en.outcome == Answer::found) {
        f.plot = en.plot;
        if (f.poster_url.empty())
          f.poster_url = en.poster_url;
      }
      else if (en.outcome == Answer::failed)
        a.error = "the English fallback failed: " + en.error;
    }
    a.outcome = Answer::found;
    a.plot = f.plot;
    // The path brings its own leading slash: "w342" and "/x.jpg" give "/w342/x.jpg". A refused
    // path leaves poster_url empty, which Lookup::poster() takes as no poster.
    if (valid_poster_path(f.poster_url))
      a.poster_url = image_base_ + "/" + size_ + f.poster_url;
    return a;
  }

private:
  Answer find(const std::string &id, const char *language, Clock::time_point deadline) const
  {
    // The ID goes in unescaped; settle() has already held it to tt and digits.
    std::string url = base_ + "/3/find/" + id + "?external_source=imdb_id&language=" + language;
    return read_tmdb_find(bounded_get(url, {"Authorization: Bearer " + token_, "Accept: application/json"}, deadline));
  }

  std::string base_;
  std::string image_base_;
  std::string size_;
  std::string token_;
  std::string lang_;
};

bool valid_size(const std::string &s)
{
  if (s.empty() || s.size() > 16)
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

} // namespace

std::unique_ptr<Provider> make_tmdb(const Config &cfg, const std::string &token)
{
  std::string size = cfg.get("tmdb_image_size", "w342");
  // An unusable size falls back without a message, since it need not cost the user the plot.
  if (!valid_size(size))
    size = "w342";
  return std::make_unique<Tmdb>(base_url(cfg, "tmdb_url", "https://api.themoviedb.org"),
                                base_url(cfg, "tmdb_image_url", "https://image.tmdb.org/t/p/"),
                                size, token, cfg.language());
}

} // namespace cinetrove::online
