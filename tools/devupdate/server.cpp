// The server on cpp-httplib. Bodies are streamed from the file through a
// content provider, which is also where the body faults act.
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "devupdate.h"
#include "selfsigned.h"

namespace qvn::devupdate {

namespace {

constexpr size_t kChunk = 256 * 1024;
// Idle keep-alive connections hold a thread each: leave room for many.
constexpr size_t kThreads = 64;
constexpr auto kTick = std::chrono::milliseconds(10);

// A manifest path that stays inside the folder: no empty, "." or ".." segment.
bool safePath(const std::string& path) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string_view seg = std::string_view(path).substr(start, end - start);
    if (seg.empty() || seg == "." || seg == ".." || seg.find('\0') != std::string_view::npos) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

class devServer final : public server {
 public:
  explicit devServer(config cfg) : cfg_(std::move(cfg)) {}
  ~devServer() override { stop(); }

  Status listen(std::unique_ptr<httplib::Server> http) {
    http_ = std::move(http);
    http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    http_->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes: without this the body of a
    // small file waits for the client's delayed acknowledgement.
    http_->set_tcp_nodelay(true);
    http_->Get(R"(/downloads/client/(.+))",
               [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    http_->Get("/_stats", [this](const httplib::Request&, httplib::Response& res) { stats(res); });
    http_->Get("/_release", [this](const httplib::Request&, httplib::Response& res) {
      released_ = true;
      res.set_content("released\n", "text/plain");
    });
    const int port = cfg_.port == 0 ? http_->bind_to_any_port("127.0.0.1")
                                    : (http_->bind_to_port("127.0.0.1", cfg_.port) ? cfg_.port : -1);
    if (port <= 0) return fail("listen on 127.0.0.1:" + std::to_string(cfg_.port) + ": address not available");
    port_ = static_cast<uint16_t>(port);
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() only reaches a server that has entered its accept loop.
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  }

  uint16_t port() const override { return port_; }

  int requestCount(const std::string& path) const override {
    std::lock_guard lock(mu_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

  void stop() override {
    if (!thread_.joinable()) return;
    stopping_ = true;
    http_->stop();
    thread_.join();
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.matches[1].str();
    {
      std::lock_guard lock(mu_);
      ++counts_[path];
    }
    const faultSet& f = cfg_.faults;
    if (auto it = f.status.find(path); it != f.status.end()) {
      res.status = it->second;
      res.set_content("status " + std::to_string(it->second) + "\n", "text/plain");
    } else if (auto to = f.redirect.find(path); to != f.redirect.end()) {
      res.set_redirect(to->second);
    } else if (!safePath(path)) {
      res.status = 400;
    } else {
      serveFile(req, path, res);
    }
  }

  // The bytes [begin, end) a request's one range asks for; the whole file
  // without a range (httplib answers several ranges itself).
  static std::pair<size_t, size_t> servedSpan(const httplib::Request& req, size_t size) {
    if (req.ranges.size() != 1) return {0, size};
    const auto [first, last] = req.ranges.front();
    if (first < 0) return {size - std::min<size_t>(static_cast<size_t>(last), size), size};  // the last N bytes
    const size_t end = last < 0 ? size : std::min(static_cast<size_t>(last) + 1, size);
    return {std::min(static_cast<size_t>(first), end), end};
  }

  void serveFile(const httplib::Request& req, const std::string& path, httplib::Response& res) {
    auto file = std::make_shared<std::ifstream>(cfg_.root + "/" + path, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(cfg_.root + "/" + path, ec);
    if (!*file || ec) {
      res.status = 404;
      return;
    }
    const faultSet& f = cfg_.faults;
    const bool reset = f.reset.contains(path), stall = f.stall.contains(path), wrong = f.wrongBytes.contains(path);
    const bool hold = f.hold.contains(path);
    const auto rate = f.bytesPerSecond.contains(path) ? f.bytesPerSecond.at(path) : 0;
    const auto trickle = std::chrono::milliseconds(f.trickleMs.contains(path) ? f.trickleMs.at(path) : 0);
    const bool silent = f.silentMidBody.contains(path);
    if (f.ignoreRanges.contains(path)) {
      // httplib cuts the body to the request's ranges; a server without
      // range support sends the whole file with 200. The request is this
      // handler's own object, only passed as const.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 200;
    }
    const auto [begin, end] = servedSpan(req, size);
    // Where a reset cuts the body off, or a silent one stops sending.
    const size_t halfway = begin + (end - begin) / 2;
    res.set_content_provider(
        size, "application/octet-stream",
        [this, file, size, reset, silent, halfway, stall, wrong, rate, trickle, hold](size_t offset, size_t length,
                                                                                     httplib::DataSink& sink) {
          if (stall) return waitForStop();
          if (hold && !waitForRelease()) return false;
          if (reset && offset >= halfway) return false;
          if (silent && offset >= halfway) return waitForStop();
          size_t want = kChunk;
          if (reset || silent) want = std::min(want, halfway - offset);
          if (rate > 0) want = std::max<size_t>(1, static_cast<size_t>(rate) / 10);
          if (trickle.count() > 0) {
            if (!pause(trickle)) return false;
            want = 1;
          }
          // No byte past what httplib asked for: a range's end is not the
          // file's, and a byte more would be read as the next response.
          std::string buf(std::min<size_t>({want, size - offset, length}), '\0');
          // A range request starts anywhere in the file.
          if (!file->seekg(static_cast<std::streamoff>(offset))) return false;
          if (!file->read(buf.data(), static_cast<std::streamsize>(buf.size()))) return false;
          if (wrong) {
            for (char& c : buf) c = static_cast<char>(~c);
          }
          if (rate > 0 && !pause(std::chrono::milliseconds(100))) return false;
          return sink.write(buf.data(), buf.size());
        });
  }

  // Holds a stalled body until the server stops; false ends the connection.
  bool waitForStop() {
    while (!stopping_) std::this_thread::sleep_for(kTick);
    return false;
  }

  // Holds a body until /_release is asked; false when the server stopped first.
  bool waitForRelease() {
    while (!released_ && !stopping_) std::this_thread::sleep_for(kTick);
    return !stopping_;
  }

  // Sleeps for d unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kTick);
    return !stopping_;
  }

  void stats(httplib::Response& res) {
    nlohmann::json requests = nlohmann::json::object();
    {
      std::lock_guard lock(mu_);
      for (const auto& [path, n] : counts_) requests[path] = n;
    }
    res.set_content(nlohmann::json{{"requests", requests}}.dump(), "application/json");
  }

  config cfg_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  mutable std::mutex mu_;
  std::map<std::string, int> counts_;
};

Result<std::unique_ptr<httplib::Server>> newHttpServer(bool tls) {
  if (!tls) return std::make_unique<httplib::Server>();
  auto cert = selfSignedCertificate("127.0.0.1");
  if (!cert) return fail(cert.error());
  auto https = std::make_unique<httplib::SSLServer>(cert->cert.get(), cert->key.get());
  if (!https->is_valid()) return fail("tls: the certificate was not accepted");
  return https;
}

}  // namespace

Result<std::unique_ptr<server>> server::start(config cfg) {
  auto http = newHttpServer(cfg.tls);
  if (!http) return fail(http.error());
  auto s = std::make_unique<devServer>(std::move(cfg));
  if (auto ok = s->listen(std::move(*http)); !ok) return fail(ok.error());
  return s;
}

}  // namespace qvn::devupdate
