#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "qd_system/sys_http.h"
#include "qd_system/sys_socket.h"

namespace {

// Serves one request on the loopback address: records it, then answers with
// the scripted reply (nothing when the reply is empty) and closes.
class OneShotServer {
public:
    explicit OneShotServer(std::string reply) : m_server(0, "127.0.0.1"), m_reply(std::move(reply))
    {
        m_thread = std::thread([this]() { serve(); });
    }
    ~OneShotServer() { join(); }

    unsigned short port() const { return static_cast<unsigned short>(m_server.get_port()); }
    bool listening() const { return !m_server.is_error(); }
    // The request as received, once the client is done.
    const std::string& request()
    {
        join();
        return m_request;
    }

private:
    void join()
    {
        if (m_thread.joinable()) m_thread.join();
    }

    void serve()
    {
        std::unique_ptr<SysSocketBase> connection(m_server.accept());
        if (!connection) return;
        char c = 0;
        while (m_request.find("\r\n\r\n") == std::string::npos && connection->read(&c, 1)) m_request += c;
        const size_t length_at = m_request.find("Content-Length: ");
        if (length_at != std::string::npos) {
            // The body and the two line ends after it.
            const size_t body = std::strtoul(m_request.c_str() + length_at + 16, nullptr, 10) + 4;
            std::string rest(body, '\0');
            if (connection->read(rest.data(), rest.size())) m_request += rest.substr(0, connection->last_count());
        }
        if (!m_reply.empty()) connection->write(m_reply.data(), m_reply.size());
        connection->close();
    }

    SysSocketServer m_server;
    std::string m_reply;
    std::string m_request;
    std::thread m_thread;
};

}  // namespace

TEST(SysHttp, GetSendsExactlyFourLines)
{
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(server.listening());
    // The connection goes to the resolved address; the Host line keeps the name.
    EXPECT_TRUE(sys_send_http_get_request("localhost", "/status", server.port(), 1));
    EXPECT_EQ(server.request(), "GET /status HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

TEST(SysHttp, PostSendsTheBodyAndItsLength)
{
    OneShotServer server("HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_TRUE(server.listening());
    EXPECT_TRUE(sys_send_http_post_request("127.0.0.1", "/jobs", "hello", server.port(), 2));
    EXPECT_EQ(server.request(), "POST /jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello\r\n\r\n");
}

TEST(SysHttp, OnlyAFirstLineWith200OkCounts)
{
    const struct {
        std::string reply;
        bool ok;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\nX-Note: 200 OK\r\n\r\n", false},
        {"", false},  // closed without answering
        {"HTTP/1.1 200 OK\r\n" + std::string(3000, 'x'), true},
        {"HTTP/1.1 200 OK", true},
    };
    for (const auto& c : cases) {
        OneShotServer server(c.reply);
        ASSERT_TRUE(server.listening());
        EXPECT_EQ(sys_send_http_get_request("127.0.0.1", "/", server.port(), 1), c.ok) << c.reply.substr(0, 40);
        EXPECT_FALSE(server.request().empty());
    }
}

TEST(SysHttp, RefusedWithoutAnyNetworkAccess)
{
    // A port where nothing listens: any attempt would fail the same way, but
    // these are refused before one is made.
    unsigned short port = 0;
    {
        SysSocketServer probe(0, "127.0.0.1");
        port = static_cast<unsigned short>(probe.get_port());
    }
    EXPECT_FALSE(sys_send_http_get_request("", "/", port, 1));
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1", "", port, 1));
    EXPECT_FALSE(sys_send_http_post_request("", "/", "b", port, 1));
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1", "/", port, 0));

    // CR or LF would smuggle headers or a second request.
    OneShotServer server("HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1", "/a HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET /b", server.port(), 1));
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1\r\nX-Evil: 1", "/", server.port(), 1));
    EXPECT_FALSE(sys_send_http_post_request("127.0.0.1", "/\n", "body", server.port(), 1));
    // The server is still waiting for its first client: the next, sound request.
    EXPECT_TRUE(sys_send_http_post_request("127.0.0.1", "/ok", "line one\r\nline two", server.port(), 1));
    EXPECT_EQ(server.request(), "POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: text/plain\r\nContent-Length: 18\r\n\r\nline one\r\nline two\r\n\r\n");
}
