#include "qd_system/sys_http.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

#include "qd_system/sys_socket.h"

namespace {

std::atomic<unsigned int> s_reply_timeout_ms{30000};

// Control characters would start a header or a request of their own, and a
// blank would end the request line's field early.
bool is_one_field(const CoreBasicString& text)
{
    for (const char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// Reads the reply into buffer (size bytes, the last kept zero) until its
// first line has ended, the buffer is full or the server closes. False when
// nothing came, the connection failed or the reply timeout passed first.
bool read_status_line(const int& handle, char* buffer, const size_t& size)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(s_reply_timeout_ms.load());
    size_t received = 0;
    while (received + 1 < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd wait{handle, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::recv(handle, buffer + received, size - 1 - received, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;  // the server closed
        const bool line_ended = std::memchr(buffer + received, '\n', static_cast<size_t>(got)) != nullptr;
        received += static_cast<size_t>(got);
        if (line_ended) break;
    }
    return received > 0;
}

bool is_digit(const char& c) { return c >= '0' && c <= '9'; }

// "HTTP/<major>.<minor> 200" followed by a blank and a reason, or by the
// line's end.
bool reports_200(const char* line, const size_t& length)
{
    const char* const end = line + length;
    const char* at = line;
    if (length < 5 || std::memcmp(at, "HTTP/", 5) != 0) return false;
    at += 5;
    const auto digits = [&]() {
        const char* start = at;
        while (at < end && is_digit(*at)) ++at;
        return at > start;
    };
    if (!digits() || at == end || *at++ != '.' || !digits()) return false;
    if (at == end || *at++ != ' ') return false;
    if (end - at < 3 || std::memcmp(at, "200", 3) != 0) return false;
    at += 3;
    return at == end || *at == ' ';
}

bool send_request(const CoreBasicString& host, const CoreString& request, const unsigned short& port,
                  const unsigned int& attempts)
{
    CoreString address;
    if (!sys_get_ipv4_from_hostname(host, address)) return false;
    SysSocketClient client;
    if (!client.try_connect(address, port, attempts)) return false;
    if (!client.write(const_cast<char*>(request.get_data()), request.get_length())) {
        client.close();
        return false;
    }
    char reply[1024];
    std::memset(reply, 0, sizeof(reply));
    const bool received = read_status_line(client.get_socket_id()->handle, reply, sizeof(reply));
    client.close();
    if (!received) return false;
    // The text ends at its first zero byte; only its first line counts.
    size_t length = std::strlen(reply);
    if (const char* line_end = static_cast<const char*>(std::memchr(reply, '\n', length)))
        length = static_cast<size_t>(line_end - reply);
    if (length > 0 && reply[length - 1] == '\r') --length;
    return reports_200(reply, length);
}

// The request line and the headers both requests begin with.
CoreString request_head(const char* method, const CoreBasicString& host, const CoreBasicString& path)
{
    CoreString request(method);
    request += ' ';
    request += path;
    request += " HTTP/1.1\r\n";
    request += "Host: ";
    request += host;
    request += "\r\n";
    request += "Connection: close\r\n";
    return request;
}

bool acceptable(const CoreBasicString& host, const CoreBasicString& path)
{
    return !host.is_empty() && !path.is_empty() && is_one_field(host) && is_one_field(path);
}

}  // namespace

bool sys_send_http_get_request(CoreBasicString host, CoreBasicString path, unsigned short port, unsigned int attempts)
{
    if (!acceptable(host, path)) return false;
    CoreString request = request_head("GET", host, path);
    request += "\r\n";
    return send_request(host, request, port, attempts);
}

bool sys_send_http_post_request(CoreBasicString host, CoreBasicString path, CoreBasicString body, unsigned short port,
                                unsigned int attempts)
{
    if (!acceptable(host, path)) return false;
    CoreString request = request_head("POST", host, path);
    request += "Content-Type: text/plain\r\n";
    request += "Content-Length: ";
    request += body.get_length();
    request += "\r\n";
    request += "\r\n";
    // Exactly the announced bytes: anything after them would be read as the
    // start of another request.
    request += body;
    return send_request(host, request, port, attempts);
}

void sys_set_http_reply_timeout(unsigned int milliseconds) { s_reply_timeout_ms.store(milliseconds); }

unsigned int sys_get_http_reply_timeout() { return s_reply_timeout_ms.load(); }
