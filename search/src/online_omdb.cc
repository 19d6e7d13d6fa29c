// online_omdb.cc: OMDb, keyed by IMDb ID, English only. The key must go
// into the query string, so no URL of it is ever printed.
#include "online_provider.h"

#include <memory>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace cinetrove::online {

namespace {

std::string escape(const std::string &s)
{
  std::unique_ptr<char, void (*)(void *)> e(curl_easy_escape(nullptr, s.c_str(), int(s.size())), curl_free);
  return e ? std::string(e.get()) : std::string();
}

// OMDb answers "N/A" for every missing value.
std::string field(const nlohmann::json &j, const char *name)
{
  auto it = j.find(name);
  if (it == j.end() || !it->is_string())
    return "";
  std::string v = it->get<std::string>();
  return v == "N/A" ? "" : v;
}

bool is_http_url(const std::string &u)
{
  return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0;
}

} // namespace

Answer read_omdb(const http::Response &r)
{
  Answer a;
  if (!r.error.empty()) {
    a.error = r.error;
    return a;
  }
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  std::string said = j.is_object() ? field(j, "Error") : "";
  if (r.status == 401) {
    a.error = "the key was refused, " + http_failure(r.status, said);
    return a;
  }
  if (r.status != 200) {
    a.error = http_failure(r.status, said);
    return a;
  }
  if (!j.is_object()) {
    a.error = "the answer is not valid JSON";
    return a;
  }
  if (field(j, "Response") != "True") {
    // "Movie not found!" and "Incorrect IMDb ID." are answers; anything
    // else ("Request limit reached!") is a failure worth retrying later.
    if (said.find("not found") != std::string::npos || said.find("Incorrect IMDb ID") != std::string::npos) {
      a.outcome = Answer::not_found;
      a.error = "it has no entry for this ID";
    }
    else
      a.error = said.empty() ? "the answer has no Response" : "the service said: " + said;
    return a;
  }
  a.outcome = Answer::found;
  a.plot = field(j, "Plot");
  std::string poster = field(j, "Poster");
  if (is_http_url(poster))
    a.poster_url = poster;
  return a;
}

namespace {

class Omdb : public Provider {
public:
  Omdb(std::string base, std::string key) : base_(std::move(base)), key_(std::move(key)) {}

  Answer lookup(const std::string &id, Clock::time_point deadline) const override
  {
    std::string url = base_ + "/?i=" + id + "&plot=full&r=json&apikey=" + escape(key_);
    return read_omdb(bounded_get(url, {"Accept: application/json"}, deadline));
  }

private:
  std::string base_;
  std::string key_;
};

} // namespace

std::unique_ptr<Provider> make_omdb(const Config &cfg, const std::string &key)
{
  return std::make_unique<Omdb>(base_url(cfg, "omdb_url", "https://www.omdbapi.com"), key);
}

} // namespace cinetrove::online
