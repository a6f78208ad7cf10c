/*
 * Fetches one address over plain HTTP with bare sockets. download_url_to_file() splits the address
 * into host and path, then connects, sends the request and copies the answer, stopping at the
 * first step that fails. The status line is not looked at, so an error page counts as an answer
 * too.
 */
#include "selftest/http.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "foundation/console.h"
#include "foundation/numbers.h"

namespace selftest {
namespace {

constexpr std::string_view kScheme = "http://";

// Closed, after a message, on failure.
File connect_to(const std::string& host) {
  File connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), host);
  if (!connection) {
    print_message("94499: Error C5: socket kaputt\n");
    return {};
  }
  // Limits the lookup to IPv4, to match the AF_INET socket opened above.
  const addrinfo wanted{.ai_family = AF_INET, .ai_socktype = SOCK_STREAM};
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), "80", &wanted, &found) != 0) {
    print_message("94506: cannot gethostyname %s\n", host.c_str());
    return {};
  }
  // Frees the list on every way out. Only its first address is tried.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> address(found, freeaddrinfo);
  if (connect(connection.descriptor(), address->ai_addr, address->ai_addrlen) != 0) {
    print_message("94520: C5 on connect\n");
    return {};
  }
  return connection;
}

bool send_request(const File& connection, const std::string& host, const std::string& path) {
  const std::string request = "GET /" + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the peer into an error here, where SIGPIPE would end
  // the program. A partial send counts as a failure too.
  if (send(connection.descriptor(), request.data(), request.size(), MSG_NOSIGNAL) == std::ssize(request)) return true;
  print_message("94528: kaputt writing on socket\n");
  return false;
}

bool receive_response(const File& connection, File& file, int64_t enough) {
  char buffer[1024];
  int64_t received = 0;
  // Runs until more than `enough` bytes have come, so the caller can tell an oversized answer by
  // its size. With 600, a last read begun at 600 bytes can bring the total to 1624.
  while (received <= enough) {
    const ssize_t count = recv(connection.descriptor(), buffer, sizeof buffer, 0);
    if (count == 0) break;
    if (count < 0) {
      print_message("94544: socket negative!\n");
      return false;
    }
    print_debug3("94543: read %s from socket\n", format_thousands(count).c_str());
    file.write(buffer, count);
    received += count;
  }
  return received > 0;
}

}  // namespace

bool check_http_url(const std::string& text) {
  constexpr int kLeastSlashes = 3;
  if ((!text.starts_with(kScheme) && !text.starts_with("https://")) || text.ends_with('/')) return false;
  const auto slashes = static_cast<int>(std::ranges::count(text, '/'));
  if (slashes < kLeastSlashes) print_message("94581: ERROR: at least 3 slashes needed founded %d\n", slashes);
  return slashes >= kLeastSlashes;
}

bool download_url_to_file(const std::string& url, File& file, int64_t enough) {
  print_verbose("94450: Download from URL %s\n", url.c_str());
  print_verbose("94451: to file           %s\n", file.path().c_str());
  print_debug("94473: starting *nix download\n");
  print_debug3("94480: before test1\n");
  if (!url.starts_with(kScheme)) {
    print_message("94485: Download work only on http\n");
    return false;
  }
  print_debug3("94489: before test2\n");
  const size_t slash = url.find('/', kScheme.size());
  if (slash == std::string::npos) {
    print_message("94494: cannot strchr / in hostname!\n");
    return false;
  }
  const std::string host = url.substr(kScheme.size(), slash - kScheme.size()), path = url.substr(slash + 1);
  print_debug3("94494: path |%s|\n", path.c_str());

  flush_console();  // the network may take its time
  const File connection = connect_to(host);
  return connection && send_request(connection, host, path) && receive_response(connection, file, enough);
}

}  // namespace selftest
