/*
 * Serves the scope's page, its other built-in assets and two JSON endpoints over cpp-httplib, on a
 * server that caps request size and time. Bind must come first: it installs the routes and limits,
 * binds, and records the port that the RequestGuard checks. Serve then blocks while the worker
 * pool handles requests, until Stop. Each request passes Refuse (rate limit, then guard) first.
 * GET /api/snapshot reads only the pollers' published snapshots and renews the items a page
 * watches. POST /api/poke checks a write and hands it to that unit's poller, then waits for its
 * read-back outcome.
 */
#include "scope/scope_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "hex_dump.h"
#include "numbers.h"
#include "scope/bounded_http_server.h"
#include "scope/built_in_assets.h"
#include "scope/request_guard.h"
#include "status_text.h"

namespace kivoctl::scope {
namespace {

// Every request is handled on one of these pool threads, so at most eight run at once; a write
// holds its thread for up to kPokeTimeout.
constexpr std::size_t kWorkerThreads = 8;
// Larger bodies are refused by httplib before any handler runs (the limit is set in Route).
constexpr std::size_t kMaxBodyBytes = 4096;
// All a connection may send (it carries one request), and how long it may take to.
constexpr std::size_t kMaxRequestBytes = 16384;
constexpr std::chrono::milliseconds kMaxRequestTime{5000};
// One limiter serves every connection, and it is consulted before the guard.
constexpr double kRequestsPerSecond = 50;
constexpr double kRequestBurst = 100;
// A request that names more items than these caps is answered 400 before any item is parsed or
// renewed.
constexpr std::size_t kMaxRangesPerRequest = 4;
constexpr std::size_t kMaxPlotsPerRequest = 8;
// How long an HTTP worker waits for a unit's poller to carry out a write and read it back.
constexpr std::chrono::seconds kPokeTimeout{5};

// Scripts and styles only from the scope itself, never inline; no frames, no plug-ins, no other site.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void SendJson(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void SendText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Colon-separated numbers (decimal or 0x hexadecimal), each up to its maximum; the last field may be
// a letter instead (the range's access width).
std::optional<std::vector<std::uint64_t>> Fields(const std::string& text, std::size_t count, std::uint64_t max) {
  // Takes colon-separated fields and reads each with ParseNumber, bounded by max. It fails if a
  // field is not a number or if fewer than count fields exist. With count 4, "0:4:0x10:32" gives
  // 0, 4, 16, 32, while "0:4:16" gives nothing.
  std::vector<std::uint64_t> values;
  std::size_t start = 0;
  while (values.size() < count) {
    const std::size_t colon = text.find(':', start);
    // With no colon left, the field runs to the end of the text.
    const std::string_view field = std::string_view(text).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const auto number = ParseNumber(field, max);
    if (!number) return std::nullopt;
    values.push_back(*number);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The loop ends early only when the text runs out of colons.
  if (values.size() != count) return std::nullopt;
  return values;
}

}  // namespace

ScopeServer::ScopeServer(const ScopeConfig& config, const AccessToken& token, std::vector<UnitPoller*> units)
    : config_(config),
      token_(token),
      units_(std::move(units)),
      server_(std::make_unique<BoundedHttpServer>(kMaxRequestBytes, kMaxRequestTime)),
      limiter_(kRequestsPerSecond, kRequestBurst) {
  // Builds the page once from the index asset, with every __TOKEN__ replaced by the access token
  // so the page's own links carry it.
  for (const BuiltInAsset& asset : BuiltInAssets()) {
    if (asset.path != "/index.html") continue;
    page_ = std::string(asset.Text());
    static constexpr std::string_view kPlaceholder = "__TOKEN__";
    for (std::size_t at = page_.find(kPlaceholder); at != std::string::npos; at = page_.find(kPlaceholder, at)) {
      page_.replace(at, kPlaceholder.size(), token_.Text());
    }
  }
}

ScopeServer::~ScopeServer() = default;

// Route must run before the bind because the handlers and limits live on the server object. With
// port 0 the system picks a free port, which bind_to_any_port answers (-1 on failure).
// bind_to_port answers only success, so the configured port is used.
std::uint16_t ScopeServer::Bind() {
  Route();
  const int port = config_.port == 0 ? server_->bind_to_any_port(config_.bindAddress)
                                     : (server_->bind_to_port(config_.bindAddress, config_.port) ? config_.port : -1);
  if (port <= 0) {
    throw PlainFailure("cannot listen on " + config_.bindAddress + " port " + std::to_string(config_.port));
  }
  // Refuse hands port_ to the RequestGuard, so it must be set before Serve admits requests.
  port_ = static_cast<std::uint16_t>(port);
  return port_;
}

// Blocks the calling thread until Stop is called from another thread.
void ScopeServer::Serve() { server_->listen_after_bind(); }

void ScopeServer::Stop() { server_->stop(); }

// Answers true when the request has already been answered here and must go no further. The limiter
// comes first, so every request, including those the guard refuses, uses up the rate.
bool ScopeServer::Refuse(const httplib::Request& request, httplib::Response& response) {
  if (!limiter_.Admit()) {
    response.set_header("Retry-After", "1");
    SendText(response, 429, "too many requests");
    return true;
  }
  RequestFacts facts;
  const std::string host = request.get_header_value("Host");
  const std::string origin = request.get_header_value("Origin");
  const std::string site = request.get_header_value("Sec-Fetch-Site");
  const std::string token = request.get_param_value("token");
  facts.host = host;
  // Origin and Sec-Fetch-Site are passed only when sent, so the guard can tell an absent header
  // from an empty one.
  if (request.has_header("Origin")) facts.origin = origin;
  if (request.has_header("Sec-Fetch-Site")) facts.fetchSite = site;
  facts.token = token;
  const auto refusal = RequestGuard(token_, port_).Check(facts);
  if (!refusal) return false;
  // A refused request also closes its connection rather than keeping it alive.
  response.set_header("Connection", "close");
  SendText(response, refusal->httpStatus, refusal->reason);
  return true;
}

void ScopeServer::Route() {
  httplib::Server& s = *server_;
  // Each connection is handled by a pool of kWorkerThreads threads instead of httplib's default
  // pool.
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"X-Frame-Options", "DENY"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cross-Origin-Resource-Policy", "same-origin"},
                         {"Cache-Control", "no-store"}});
  // Runs before route matching, so a refused request reaches neither a handler nor a poller.
  s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    return Refuse(request, response) ? httplib::Server::HandlerResponse::Handled
                                     : httplib::Server::HandlerResponse::Unhandled;
  });
  // Gives text to errors httplib raises itself, such as 404 for an unknown path or the size
  // limits. A body a handler already set, like Snapshot's 400 text, is kept.
  s.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) SendText(response, response.status, response.status == 404 ? "not found" : "refused");
  });
  // An exception in any handler becomes a plain 500; its message is not sent to the page.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    SendText(response, 500, "the scope failed to answer");
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(page_, "text/html; charset=utf-8");
  });
  for (const BuiltInAsset& asset : BuiltInAssets()) {
    // The raw page still holds the placeholder; the page is served only at "/" through page_,
    // which has the token.
    if (asset.path == "/index.html") continue;
    std::string pattern;
    // httplib reads route patterns as regular expressions, so each dot is escaped to match only
    // itself; a path such as "/app.js" becomes "/app\.js".
    for (const char c : asset.path) {
      if (c == '.') pattern += '\\';
      pattern += c;
    }
    s.Get(pattern, [asset](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(asset.Text()), std::string(asset.contentType).c_str());
    });
  }
  s.Get("/api/snapshot", [this](const httplib::Request& q, httplib::Response& r) { Snapshot(q, r); });
  s.Post("/api/poke", [this](const httplib::Request& q, httplib::Response& r) { Poke(q, r); });
}

// Answers one JSON document with every unit's part taken from its latest snapshot. For each range
// and plot parameter it adds the bytes or value from that snapshot, an error when the unit's watch
// list is full, or pending when no pass has read the item yet. Naming an item renews it, and that
// is what keeps the poller reading it.
void ScopeServer::Snapshot(const httplib::Request& request, httplib::Response& response) {
  const std::size_t rangeCount = request.get_param_value_count("range");
  const std::size_t plotCount = request.get_param_value_count("plot");
  if (rangeCount > kMaxRangesPerRequest || plotCount > kMaxPlotsPerRequest) {
    SendText(response, 400, "too many ranges or plotted values in one request");
    return;
  }
  // Snapshots are taken once, up front, so the range and plot lookups use the same pass that
  // "units" reports, even if a poller publishes in between.
  std::vector<std::shared_ptr<const UnitSnapshot>> latest;
  nlohmann::json units = nlohmann::json::array();
  for (UnitPoller* unit : units_) {
    latest.push_back(unit->Latest());
    units.push_back(latest.back()->UnitJson());
  }

  nlohmann::json ranges = nlohmann::json::array();
  for (std::size_t i = 0; i < rangeCount; ++i) {
    const std::string key = request.get_param_value("range", i);
    // unit:module:offset:length:w|b
    const std::size_t last = key.rfind(':');
    // The access letter follows the last colon; the rest must be four numbers of at most 0xFFFF.
    // For example, "0:4:0x10:32:w" is unit 0, module 4, bytes 16..47, read as 16 words.
    const auto fields = last == std::string::npos ? std::nullopt : Fields(key.substr(0, last), 4, 0xFFFF);
    const std::string mode = last == std::string::npos ? "" : key.substr(last + 1);
    WatchedRange range;
    bool valid = fields && (mode == "w" || mode == "b") && (*fields)[0] < units_.size() && (*fields)[1] < kModuleCount &&
                 (*fields)[3] >= 1 && (*fields)[3] <= kMaxRangeBytes && (*fields)[2] + (*fields)[3] <= kModuleBytes;
    if (valid) {
      range = {static_cast<unsigned>((*fields)[1]), static_cast<std::uint16_t>((*fields)[2]),
               static_cast<std::uint16_t>((*fields)[3]), mode == "w"};
      // Word ranges are read with 16-bit accesses, so offset and length must both be even: offset
      // 3 is refused with w but accepted with b.
      valid = !range.words || (range.offset % 2 == 0 && range.length % 2 == 0);
    }
    // One invalid item fails the whole request with 400.
    if (!valid) {
      SendText(response, 400, "a range is unit:module:offset:length:w|b, inside the module, at most " +
                                  std::to_string(kMaxRangeBytes) + " bytes, even for words");
      return;
    }
    const std::size_t unit = (*fields)[0];
    nlohmann::json entry{{"key", key}};
    // Renewing a range already watched succeeds; a new range is refused only while the unit's list
    // holds kMaxRanges live ranges.
    if (const auto refused = units_[unit]->Watches().Renew(range)) {
      entry["error"] = *refused;
    } else if (const auto found = latest[unit]->ranges.find(range); found != latest[unit]->ranges.end()) {
      // pass tells the page which pass of the unit the bytes came from.
      entry.update({{"pass", latest[unit]->pass}, {"hex", HexString(found->second)}});
    } else {
      // A range just added is read from the poller's next pass on.
      entry["pending"] = true;
    }
    ranges.push_back(entry);
  }

  nlohmann::json plots = nlohmann::json::array();
  for (std::size_t i = 0; i < plotCount; ++i) {
    const std::string key = request.get_param_value("plot", i);
    // unit:module:offset:bits
    const auto fields = Fields(key, 4, 0xFFFF);
    const bool valid = fields && (*fields)[0] < units_.size() && (*fields)[1] < kModuleCount &&
                       ((*fields)[3] == 16 || (*fields)[3] == 32) && (*fields)[2] % 2 == 0 &&
                       (*fields)[2] + (*fields)[3] / 8 <= kModuleBytes;
    if (!valid) {
      SendText(response, 400, "a plotted value is unit:module:offset:16|32, at an even offset inside the module");
      return;
    }
    const PlottedValue value{static_cast<unsigned>((*fields)[1]), static_cast<std::uint16_t>((*fields)[2]),
                             static_cast<unsigned>((*fields)[3])};
    const std::size_t unit = (*fields)[0];
    nlohmann::json entry{{"key", key}};
    if (const auto refused = units_[unit]->Watches().Renew(value)) {
      entry["error"] = *refused;
    } else if (const auto found = latest[unit]->plots.find(value); found != latest[unit]->plots.end()) {
      entry.update({{"pass", latest[unit]->pass}, {"time", latest[unit]->timeMs}, {"value", found->second}});
    } else {
      entry["pending"] = true;
    }
    plots.push_back(entry);
  }
  // The refresh period and the write setting come with every snapshot.
  SendJson(response, 200,
           {{"refreshMs", config_.refresh.count()},
            {"allowWrites", config_.allowWrites},
            {"units", units},
            {"ranges", ranges},
            {"plots", plots}});
}

// Checks the whole write here, so a poller only gets a write that lies inside one module at width
// 8, 16 or 32. The HTTP worker then blocks until the poller has written and read back, or until
// kPokeTimeout passes.
void ScopeServer::Poke(const httplib::Request& request, httplib::Response& response) {
  if (!config_.allowWrites) {
    SendText(response, 403, "writes are off: start the scope with --allow-writes");
    return;
  }
  // The Content-Type must start with application/json; a charset suffix still passes.
  if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    SendText(response, 415, "a write is a JSON document");
    return;
  }
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object; every field below then comes out missing and the request gets 400.
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  const auto number = [&body](const char* name, std::uint64_t max) -> std::optional<std::uint64_t> {
    // Negative and fractional numbers fail is_number_unsigned, and values above max are refused as
    // well.
    if (!body.is_object() || !body.contains(name) || !body[name].is_number_unsigned()) return std::nullopt;
    const std::uint64_t value = body[name].get<std::uint64_t>();
    return value <= max ? std::optional(value) : std::nullopt;
  };
  const auto unit = number("unit", units_.empty() ? 0 : units_.size() - 1);
  const auto module = number("module", kModuleCount - 1);
  const auto offset = number("offset", kModuleBytes - 1);
  const auto bits = number("bits", 32);
  const bool widthKnown = bits && (*bits == 8 || *bits == 16 || *bits == 32);
  // The bound follows the width: 0xFF for 8 bits, 0xFFFF for 16, 0xFFFFFFFF for 32. value is only
  // read once bits is one of these.
  const auto value = widthKnown ? number("value", *bits == 32 ? 0xFFFFFFFFull : (1ull << *bits) - 1) : std::nullopt;
  // 16- and 32-bit writes need an even offset, and the last written byte (offset plus 1, 2 or 4
  // bytes) must lie inside the module.
  if (units_.empty() || !unit || !module || !offset || !widthKnown || !value ||
      (*bits > 8 && *offset % 2 != 0) || *offset + *bits / 8 > kModuleBytes) {
    SendText(response, 400,
             "a write is {\"unit\", \"module\" 0..7, \"offset\", \"bits\" 8|16|32, \"value\"}, inside the module, "
             "16 and 32 bits at even offsets");
    return;
  }
  const PokeRequest poke{static_cast<unsigned>(*module), static_cast<std::uint16_t>(*offset),
                         static_cast<unsigned>(*bits), static_cast<std::uint32_t>(*value)};
  const PokeResult result = units_[*unit]->Poke(poke, kPokeTimeout);
  nlohmann::json answer{{"verified", result.verified}, {"message", result.message}};
  // The answer is 200 even when the write was not verified. readBack is sent when no library
  // status was reported; status and its text are sent when one was.
  if (!result.status) answer["readBack"] = result.readBack;
  if (result.status) {
    answer["status"] = *result.status;
    answer["statusText"] = StatusText(*result.status);
  }
  SendJson(response, 200, answer);
}

}  // namespace kivoctl::scope
