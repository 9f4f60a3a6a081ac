// kivoctl scope against the simulated unit, over raw HTTP on loopback: what it serves, and every request
// it must refuse. A refused request must leave the unit untouched: the unit's write counter and memory
// are compared before and after.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "kivoctl_fixture.h"

namespace tvr::test {
namespace {

using namespace std::chrono_literals;

struct HttpAnswer {
  // Send also leaves status at 0 when it receives something that is not an HTTP/1.1 answer.
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
  // The search includes the CRLF before the name, so the status line never matches and names must
  // match case exactly. Adding 4 skips that CRLF and the ": ". Head keeps the CRLF that ends the
  // last header, so every value ends at a CRLF. A missing header gives an empty string.
  std::string Header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// One request on a connection of its own, the answer read to the connection's end.
HttpAnswer Send(std::uint16_t port, const std::string& request) {
  HttpAnswer answer;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  // A 5-second receive timeout makes the read loop end even if the server keeps the connection
  // open without answering.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // send may take only part of the request, so the loop continues until everything is sent or an
    // error occurs. MSG_NOSIGNAL makes a closed connection return an error instead of raising
    // SIGPIPE in the test process.
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    // Reads until the server closes the connection, an error occurs or the timeout runs out.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  const std::size_t end = text.find("\r\n\r\n");
  // Text that does not start with "HTTP/1.1 ", or has no blank line after the headers, gives
  // status 0. kDropped relies on this.
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  // The three status digits begin at index 9, right after "HTTP/1.1 ".
  answer.status = std::stoi(text.substr(9, 3));
  answer.head = text.substr(0, end + 2);
  answer.body = text.substr(end + 4);
  return answer;
}

class KivoctlScope : public KivoctlTest {
 protected:
  // Starts scope on device 25 with --refresh 50, in the fixture registry's environment, and waits
  // up to 30 seconds for the first output line. The port is the text between the announced prefix
  // and the next slash, and the token is the 32 characters after "token=".
  void StartScope(const std::vector<std::string>& options) {
    std::vector<std::string> args{build::kKivoctl, "scope", Dev(), "--refresh", "50"};
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess::Options child;
    child.variables = registry.Environment();
    child.directory = dir.path();
    scope = std::make_unique<ChildProcess>(args, child);
    const std::optional<std::string> line = scope->ReadLine(30s);
    ASSERT_TRUE(line.has_value());
    const std::string prefix = "kivoctl scope: open http://127.0.0.1:";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line << scope->Errors();
    const std::size_t slash = line->find('/', prefix.size());
    port = static_cast<std::uint16_t>(std::stoi(line->substr(prefix.size(), slash - prefix.size())));
    const std::size_t equals = line->find("token=");
    token = line->substr(equals + 6, 32);
    ASSERT_EQ(token.size(), 32u);
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }

  std::string Get(const std::string& target, const std::string& extraHeaders = "") const {
    // The Host header names scope's own address, and Connection: close lets Send's read end when
    // the server closes.
    return "GET " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + extraHeaders + "Connection: close\r\n\r\n";
  }

  std::string Poke(const std::string& target, const std::string& body, const std::string& extraHeaders = "",
                   const std::string& host = "") const {
    // Content-Length is the exact body size. An empty host argument means scope's own address, and
    // any other value replaces it in the Host header.
    return "POST " + target + " HTTP/1.1\r\nHost: " + (host.empty() ? Host() : host) + "\r\n" + extraHeaders +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  // The token becomes the first query parameter, so the requests below add further parameters with
  // '&'.
  std::string WithToken(const std::string& path) const { return path + "?token=" + token; }

  std::unique_ptr<ChildProcess> scope;
  std::uint16_t port = 0;
  std::string token;
};

// This is byte offset 256 of kPokeBody. PeekWord(1, kTarget) checks the word that the poke would
// change.
constexpr std::uint32_t kTarget = 0x0100;  // module 1
constexpr int kDropped = -1;  // refused by closing the connection, answered 400 at most

// 24 KiB of header lines: more than a connection may send.
std::string ManyHeaders() {
  std::string lines;
  // Each line is 104 to 106 bytes, and 240 of them come to roughly 25,000 bytes, well over the 16
  // KiB case below.
  for (int i = 0; i < 240; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'a') + "\r\n";
  return lines;
}
// The value 48879 is 0xBEEF, which the allowed write later reads back.
const std::string kPokeBody = R"({"unit":0,"module":1,"offset":256,"bits":16,"value":48879})";

TEST_F(KivoctlScope, ServesOnlyItsAssetsAndOnlyWithTheTokenAndItsOwnHost) {
  StartScope({});
  const HttpAnswer page = Send(port, Get(WithToken("/")));
  ASSERT_EQ(page.status, 200) << page.head;
  // The token reaches the page only through the data-token attribute. The header checks require a
  // policy that starts from nothing and allows no inline code.
  EXPECT_NE(page.body.find("data-token=\"" + token + "\""), std::string::npos);
  EXPECT_NE(page.Header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.Header("Content-Security-Policy").find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  for (const char* asset : {"/scope.js", "/scope.css", "/dygraph.min.js", "/dygraph.min.css"}) {
    EXPECT_EQ(Send(port, Get(WithToken(asset))).status, 200) << asset;
  }

  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases{
      {"no token", Get("/"), 403},
      {"no token for an asset", Get("/scope.js"), 403},
      {"a wrong token", Get("/?token=" + std::string(32, '0')), 403},
      {"a token one digit short", Get("/?token=" + token.substr(1)), 403},
      {"a foreign Host (DNS rebinding)",
       "GET " + WithToken("/") + " HTTP/1.1\r\nHost: scope.example.com:" + std::to_string(port) + "\r\n\r\n", 403},
      {"a Host with another port", "GET " + WithToken("/") + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403},
      {"no Host", "GET " + WithToken("/") + " HTTP/1.0\r\n\r\n", 403},
      {"a foreign Origin", Get(WithToken("/api/snapshot"), "Origin: http://scope.example.com\r\n"), 403},
      {"a cross-site fetch", Get(WithToken("/api/snapshot"), "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"a path outside the assets", Get(WithToken("/etc/passwd")), 404},
      {"a path climbing out", Get(WithToken("/../CMakeLists.txt")), 404},
      {"the page under another name", Get(WithToken("/index.html")), 404},
      {"a write by GET", Get(WithToken("/api/poke")), 404},
      {"a request line past 8 KiB", Get(WithToken("/") + "&x=" + std::string(10000, 'a')), 414},
      {"a range past the cap", Get(WithToken("/api/snapshot") + "&range=0:1:0:4096:b"), 400},
      {"headers past 16 KiB", Get(WithToken("/"), ManyHeaders()), kDropped},
  };
  // Every case below carries a defect in its token, host, origin, path, size or range, and expects
  // its own refusal status.
  for (const Case& c : cases) {
    const HttpAnswer answer = Send(port, c.request);
    if (c.status == kDropped) {
      // Headers that are too large may close the connection with no answer, which gives status 0,
      // or be answered with 400. Both are accepted.
      EXPECT_TRUE(answer.status == 0 || answer.status == 400) << c.what << "\n" << answer.head;
    } else {
      EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head << answer.body;
    }
    EXPECT_EQ(answer.body.find(token), std::string::npos) << c.what;  // a refusal never shows the token
  }
}

TEST_F(KivoctlScope, RefusedWritesNeverReachTheUnit) {
  StartScope({"--allow-writes"});
  // Writes are enabled here, so only the checks in each request can stop it. The write counter and
  // the target word are compared after all the cases.
  const auto writesBefore = server->Model().Counters().Writes();
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::string oversized = R"({"unit":0,"module":1,"offset":256,"bits":16,"value":48879,"pad":")" +
                                std::string(8000, 'x') + "\"}";
  // The offset 65535 write would need two bytes from the module's last byte. Module 8 is outside
  // the module numbers 0 to 7, and 256 needs nine bits for an 8-bit write.
  const std::vector<Case> cases{
      {"no token", Poke("/api/poke", kPokeBody), 403},
      {"a foreign Host", Poke(WithToken("/api/poke"), kPokeBody, "", "attacker.example:" + std::to_string(port)), 403},
      {"a foreign Origin", Poke(WithToken("/api/poke"), kPokeBody, "Origin: http://attacker.example\r\n"), 403},
      {"another port's page", Poke(WithToken("/api/poke"), kPokeBody, "Origin: http://127.0.0.1:1\r\n"), 403},
      {"a same-site page", Poke(WithToken("/api/poke"), kPokeBody, "Sec-Fetch-Site: same-site\r\n"), 403},
      {"an oversized body", Poke(WithToken("/api/poke"), oversized), 413},
      {"a form post", "POST " + WithToken("/api/poke") + " HTTP/1.1\r\nHost: " + Host() +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\na=b&c", 415},
      {"a write past the module", Poke(WithToken("/api/poke"), R"({"unit":0,"module":1,"offset":65535,"bits":16,"value":1})"), 400},
      {"a module out of range", Poke(WithToken("/api/poke"), R"({"unit":0,"module":8,"offset":0,"bits":16,"value":1})"), 400},
      {"a value wider than the write", Poke(WithToken("/api/poke"), R"({"unit":0,"module":1,"offset":256,"bits":8,"value":256})"), 400},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Send(port, c.request);
    EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head << answer.body;
  }
  EXPECT_EQ(server->Model().Counters().Writes(), writesBefore);
  EXPECT_EQ(server->Model().PeekWord(1, kTarget), 0);

  // The same write, allowed: it reaches the unit and is read back (so the checks above would see one).
  const HttpAnswer allowed = Send(port, Poke(WithToken("/api/poke"), kPokeBody, "Origin: http://" + Host() + "\r\n"));
  // The same body, with the page's own origin, returns 200 and JSON whose read-back equals the
  // value written. This shows the earlier zero counts were not just a dead write path.
  ASSERT_EQ(allowed.status, 200) << allowed.body;
  const nlohmann::json outcome = nlohmann::json::parse(allowed.body);
  EXPECT_EQ(outcome["verified"], true) << allowed.body;
  EXPECT_EQ(outcome["readBack"], 0xBEEF);
  EXPECT_EQ(server->Model().PeekWord(1, kTarget), 0xBEEF);
  EXPECT_GT(server->Model().Counters().Writes(), writesBefore);
}

TEST_F(KivoctlScope, WritesAreRefusedWithoutAllowWrites) {
  StartScope({});
  const auto writesBefore = server->Model().Counters().Writes();
  const HttpAnswer answer = Send(port, Poke(WithToken("/api/poke"), kPokeBody));
  // Without --allow-writes the refusal names the option. The 200 ms sleep spans several of the 50
  // set by --refresh before the counter is checked.
  EXPECT_EQ(answer.status, 403) << answer.body;
  EXPECT_NE(answer.body.find("--allow-writes"), std::string::npos);
  std::this_thread::sleep_for(200ms);  // a few refreshes
  EXPECT_EQ(server->Model().Counters().Writes(), writesBefore);
  EXPECT_EQ(server->Model().PeekWord(1, kTarget), 0);
}

TEST_F(KivoctlScope, ABurstOfRequestsIsCutDown) {
  StartScope({});
  int refused = 0;
  // The 200 requests go one after another, each on its own connection. At least one must get 429,
  // but the exact number is not fixed.
  for (int i = 0; i < 200; ++i) refused += Send(port, Get(WithToken("/scope.css"))).status == 429 ? 1 : 0;
  EXPECT_GT(refused, 0);
}

TEST_F(KivoctlScope, SnapshotShowsTheUnitAndTheWatchedRange) {
  StartScope({});
  server->Model().PokeWord(2, 0x40, 0x1234);
  // The range asks for 16 bytes of module 2 from 0x40. The plot reads the same place, where the
  // next word is 0, so it reports 0x1234.
  const std::string target = WithToken("/api/snapshot") + "&range=0:2:0x40:16:w&plot=0:2:0x40:32";
  nlohmann::json snapshot;
  // The first fetch asks for the range; a later one finds it read.
  for (int i = 0; i < 100; ++i) {
    const HttpAnswer answer = Send(port, Get(target));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    snapshot = nlohmann::json::parse(answer.body);
    if (snapshot["ranges"][0].contains("hex") && snapshot["units"][0]["reachable"] == true) break;
    std::this_thread::sleep_for(50ms);
  }
  const nlohmann::json& unit = snapshot["units"][0];
  EXPECT_EQ(unit["reachable"], true);
  EXPECT_EQ(unit["signature"], 0x4E01);
  EXPECT_EQ(unit["boardType"], 0xE553);
  EXPECT_EQ(unit["irig"]["available"], true);
  EXPECT_EQ(unit["interruptCounts"].size(), 5u);  // modules 0, 1, 2, 3 and 5 keep counters; 4 is the bank
  // The 16 bytes are 32 hex digits, and 0x1234 comes first, low byte first.
  EXPECT_EQ(snapshot["ranges"][0]["hex"], "34120000000000000000000000000000");
  EXPECT_EQ(snapshot["plots"][0]["value"], 0x1234);
}

}  // namespace
}  // namespace tvr::test
