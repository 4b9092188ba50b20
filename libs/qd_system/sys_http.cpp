#include "qd_system/sys_http.h"

#include <cstring>

#include "qd_system/sys_socket.h"

namespace {

// CR or LF would let the text start a header or a request of its own.
bool is_single_line(const CoreBasicString& text)
{
    for (const char& c : text)
        if (c == '\r' || c == '\n') return false;
    return true;
}

bool send_request(const CoreBasicString& host, const CoreString& request,
                  const unsigned short& port, const unsigned int& attempts)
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
    const bool received = client.read(reply, sizeof(reply));
    client.close();
    if (!received) return false;
    reply[sizeof(reply) - 1] = '\0';
    const char* end = std::strchr(reply, '\n');
    const CoreString first_line(reply, end ? static_cast<int>(end - reply) : -1);
    return first_line.find("200 OK") != CoreBasicString::npos;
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
    return !host.is_empty() && !path.is_empty() && is_single_line(host) && is_single_line(path);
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
    request += body;
    request += "\r\n\r\n";
    return send_request(host, request, port, attempts);
}
