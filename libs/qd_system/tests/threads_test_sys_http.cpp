#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "qd_system/sys_http.h"
#include "qd_system/sys_socket.h"

namespace {

// Serves one request on the loopback address: reads its head and the body
// its Content-Length announces, answers with the scripted reply (nothing
// when it is empty), then closes at once or, holding the connection open,
// waits for the client to close and records whatever else it sent.
class OneShotServer {
public:
    enum Ending { CLOSE, HOLD };

    explicit OneShotServer(std::string reply, Ending ending = CLOSE)
        : m_server(0, "127.0.0.1"), m_reply(std::move(reply)), m_ending(ending)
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
            std::string body(std::strtoul(m_request.c_str() + length_at + 16, nullptr, 10), '\0');
            if (!body.empty() && connection->read(body.data(), body.size()))
                m_request += body.substr(0, connection->last_count());
        }
        if (!m_reply.empty()) connection->write(m_reply.data(), m_reply.size());
        if (m_ending == HOLD)
            while (connection->read(&c, 1)) m_request += c;
        connection->close();
    }

    SysSocketServer m_server;
    std::string m_reply;
    Ending m_ending;
    std::string m_request;
    std::thread m_thread;
};

// Sets the reply timeout for one test and puts the previous one back.
class ReplyTimeout {
public:
    explicit ReplyTimeout(unsigned int milliseconds) : m_previous(sys_get_http_reply_timeout())
    {
        sys_set_http_reply_timeout(milliseconds);
    }
    ~ReplyTimeout() { sys_set_http_reply_timeout(m_previous); }

private:
    unsigned int m_previous;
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

TEST(SysHttp, PostSendsExactlyTheAnnouncedBody)
{
    // The server reads everything the client sends until it closes: nothing
    // may follow the Content-Length bytes.
    OneShotServer server("HTTP/1.0 200 OK\r\n\r\n", OneShotServer::HOLD);
    ASSERT_TRUE(server.listening());
    EXPECT_TRUE(sys_send_http_post_request("127.0.0.1", "/jobs", "hello", server.port(), 2));
    EXPECT_EQ(server.request(), "POST /jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
}

TEST(SysHttp, TheStatusLineMustReportStatus200)
{
    const struct {
        std::string reply;
        bool ok;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.0 200 OK\n", true},
        {"HTTP/1.1 200\r\n", true},  // the reason may be left out
        {"HTTP/1.1 200 Fine\r\n", true},
        {"HTTP/1.1 200 OK\r\n" + std::string(3000, 'x'), true},  // only the first line is read
        {"HTTP/1.1 200 OK", true},  // closed before the line ended
        {"HTTP/1.1 404 Not Found\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\nX-Note: 200 OK\r\n\r\n", false},
        {"garbage 200 OK\r\n", false},
        {" HTTP/1.1 200 OK\r\n", false},
        {"HTTP/1.1 404 200 OK\r\n", false},
        {"HTTP/1.1 2000 OK\r\n", false},
        {"HTTP/1.1 200OK\r\n", false},
        {"HTTP/x.1 200 OK\r\n", false},
        {"HTTP/1.1  200 OK\r\n", false},
        {std::string("HTTP/1.1 \0 200 OK\r\n", 19), false},  // the text ends at a zero byte
        {"", false},  // closed without answering
    };
    for (const auto& c : cases) {
        OneShotServer server(c.reply);
        ASSERT_TRUE(server.listening());
        EXPECT_EQ(sys_send_http_get_request("127.0.0.1", "/", server.port(), 1), c.ok) << c.reply.substr(0, 40);
        EXPECT_FALSE(server.request().empty());
    }
}

TEST(SysHttp, ASilentServerIsGivenUpAfterTheReplyTimeout)
{
    EXPECT_EQ(sys_get_http_reply_timeout(), 30000u);
    ReplyTimeout timeout(50);
    // It reads the request, never answers and waits for the client to leave.
    OneShotServer silent("", OneShotServer::HOLD);
    ASSERT_TRUE(silent.listening());
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1", "/", silent.port(), 1));
    EXPECT_FALSE(silent.request().empty());

    // Half a status line and then nothing is no answer either.
    OneShotServer stalled("HTTP/1.1 200", OneShotServer::HOLD);
    EXPECT_FALSE(sys_send_http_get_request("127.0.0.1", "/", stalled.port(), 1));
}

TEST(SysHttp, AServerKeepingTheConnectionOpenIsJudgedByItsStatusLine)
{
    // The whole status line is there: no need to wait for the close (the
    // timeout only bounds a faulty wait).
    ReplyTimeout timeout(20000);
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", OneShotServer::HOLD);
    ASSERT_TRUE(server.listening());
    EXPECT_TRUE(sys_send_http_get_request("127.0.0.1", "/", server.port(), 1));
    EXPECT_EQ(server.request(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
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

    // Control characters and blanks would smuggle headers or a second
    // request, or end the request line's field early.
    OneShotServer server("HTTP/1.1 200 OK\r\n\r\n");
    const struct {
        CoreString host;
        CoreString path;
    } cases[] = {
        {"127.0.0.1", "/a HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET /b"},
        {"127.0.0.1\r\nX-Evil: 1", "/"},
        {"127.0.0.1", "/\n"},
        {"127.0.0.1", CoreString("/a\0b", 4)},
        {CoreString("127.0.0.1\0evil", 14), "/"},
        {"127.0.0.1", "/a b"},
        {"127.0.0.1", "/a\tb"},
        {"127.0.0.1 x", "/"},
        {"127.0.0.1\t", "/"},
        {"127.0.0.1", "/a\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(sys_send_http_get_request(c.host, c.path, server.port(), 1)) << c.path.get_data();
        EXPECT_FALSE(sys_send_http_post_request(c.host, c.path, "body", server.port(), 1)) << c.path.get_data();
    }
    // The server is still waiting for its first client: the next, sound request.
    EXPECT_TRUE(sys_send_http_post_request("127.0.0.1", "/ok", "line one\r\nline two", server.port(), 1));
    EXPECT_EQ(server.request(), "POST /ok HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: text/plain\r\nContent-Length: 18\r\n\r\nline one\r\nline two");
}
