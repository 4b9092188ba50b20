/*
 * Exercises the socket classes over the loopback address, with real connections instead of mocks.
 * Servers ask for port 0 and the tests read back the number they got, so no fixed port has to be
 * free. Where both ends must act at once, a second thread accepts and serves while the test body
 * plays the client. Results pass between the two through plain locals, which may be read only
 * after the join.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_socket.h"

namespace {

// A port on the loopback address where nothing listens.
unsigned int closed_port()
{
    // The port number is fetched while the server still exists; the server is gone when the
    // function returns, which leaves a number that was free a moment ago.
    SysSocketServer server(0, "127.0.0.1");
    return server.get_port();
}

// Asks the system for the near end of the connection, so that a client's own port can be compared
// with the peer port the server sees. The port arrives in network byte order, hence ntohs.
unsigned int local_port(const SysSocketBase& socket)
{
    sockaddr_in local;
    socklen_t length = sizeof(local);
    getsockname(socket.get_socket_id()->handle, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

}  // namespace

TEST(SysSocket, ErrorNames)
{
    EXPECT_STREQ(SysSocketBase::get_error_name(SysSocketBase::ERROR_NONE), "ERROR_NONE");
    // Raw numbers pin the numeric values of the enumeration: 7 has to keep its name, and 12, which
    // has none, must yield the fallback text.
    EXPECT_STREQ(SysSocketBase::get_error_name(static_cast<SysSocketBase::Error>(7)), "ERROR_WOULDBLOCK");
    EXPECT_STREQ(SysSocketBase::get_error_name(SysSocketBase::ERROR_MEMERR), "ERROR_MEMERR");
    EXPECT_STREQ(SysSocketBase::get_error_name(static_cast<SysSocketBase::Error>(12)), "ERROR_UNKNOWN");
    EXPECT_TRUE(SysSocketClient::class_info().is_kindof(SysSocketBase::class_info()));
    EXPECT_EQ(str(SysSocketServer::class_info().get_name()), "SysSocketServer");
}

TEST(SysSocket, ServerAddressTexts)
{
    // Host starts as "old" and port as 1, so each row also shows what a failed parse leaves
    // behind. "a:b:c" changes neither, ":7000" empties the host, and "render01:70000" fails on the
    // port although the host has already been stored.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        unsigned int port;
    } cases[] = {
        {"render01:7000", true, "render01", 7000}, {"render01", true, "render01", 1},
        {"render01:", true, "render01", 1},        {":7000", false, "", 1},
        {"a:b:c", false, "old", 1},                {"render01:70.5", false, "render01", 1},
        {"render01:x", false, "render01", 1},      {"render01:-5", false, "render01", 1},
        {"render01:70000", false, "render01", 1},  {"", false, "old", 1},
    };
    for (const auto& c : cases) {
        CoreString host("old");
        unsigned int port = 1;
        EXPECT_EQ(sys_parse_server_address(c.text, host, port), c.ok) << c.text;
        EXPECT_EQ(str(host), c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(SysSocket, AddressUtilities)
{
    EXPECT_TRUE(sys_is_valid_ipv4("10.0.0.1"));
    EXPECT_FALSE(sys_is_valid_ipv4(""));
    EXPECT_FALSE(sys_is_valid_ipv4("10.0.0"));
    EXPECT_FALSE(sys_is_valid_ipv4("render01"));

    CoreString address("x");
    EXPECT_TRUE(sys_get_ipv4_from_hostname("127.0.0.1", address));
    EXPECT_EQ(str(address), "127.0.0.1");
    EXPECT_FALSE(sys_get_ipv4_from_hostname("", address));
    EXPECT_TRUE(address.is_empty());

    CoreString name("kept");
    // A result of 1 means no name was found. The output keeps its former text in that case, unlike
    // the address lookup above, which empties its output on failure.
    EXPECT_EQ(SysSocketBase::get_hostname_from_ip("0.0.0.0", name), 1);
    EXPECT_EQ(SysSocketBase::get_hostname_from_ip("255.255.255.255", name), 1);
    EXPECT_EQ(SysSocketBase::get_hostname_from_ip("", name), 1);
    EXPECT_EQ(SysSocketBase::get_hostname_from_ip("not an address", name), 1);
    EXPECT_EQ(str(name), "kept");
    EXPECT_FALSE(SysSocketBase::get_hostname().is_empty());

    SysIPV4Address defaults;
    EXPECT_EQ(str(defaults.get_hostname()), "localhost");
    EXPECT_EQ(str(defaults.get_address()), "127.0.0.1");
    EXPECT_EQ(defaults.get_port(), 80u);
    SysIPV4Address other("h", "1.2.3.4", 5);
    EXPECT_FALSE(other == defaults);
    other = defaults;
    EXPECT_TRUE(other == defaults);
}

TEST(SysSocket, MacAddressesAreLowerCaseHexPairs)
{
    const CoreVector<CoreString> all = sys_get_all_mac_addresses();
    const std::string first = str(sys_get_mac_address());
    // Without any address the single-address call falls back to six zero pairs; otherwise it must
    // agree with the first entry of the list.
    if (all.is_empty()) EXPECT_EQ(first, "00:00:00:00:00:00");
    else EXPECT_EQ(first, str(all[0]));
    for (const CoreString& text : all) {
        const std::string mac = str(text);
        // A text of n pairs has 3n - 1 characters, so the remainder by 3 is 2: six pairs give 17
        // characters, and 17 % 3 is 2. The colons then sit at the indices 2, 5, 8 and so on.
        ASSERT_EQ(mac.size() % 3, 2u) << mac;
        for (size_t i = 0; i < mac.size(); ++i) {
            if (i % 3 == 2) EXPECT_EQ(mac[i], ':') << mac;
            else EXPECT_NE(std::string("0123456789abcdef").find(mac[i]), std::string::npos) << mac;
        }
    }
}

TEST(SysSocket, ConnectingWhereNothingListens)
{
    CoreLogCapture log(3);
    SysSocketClient client;
    EXPECT_FALSE(client.try_connect("127.0.0.1", closed_port(), 3));
    EXPECT_EQ(client.get_last_error(), SysSocketBase::ERROR_NOHOST);
    EXPECT_TRUE(client.is_error());
    EXPECT_FALSE(client.is_connected());

    SysSocketClient untried;
    // With a last argument of 0 the call returns false but sets no error, so is_error() alone does
    // not tell a caller that the connection is missing.
    EXPECT_FALSE(untried.try_connect("127.0.0.1", closed_port(), 0));
    EXPECT_TRUE(untried.get_address().is_empty());  // nothing was tried
    EXPECT_FALSE(untried.is_error());
    EXPECT_EQ(log.get_count(), 0u);

    // A closed socket refuses everything and reports the default peer.
    char byte = 0;
    EXPECT_FALSE(untried.read(&byte, 1));
    EXPECT_FALSE(untried.write(&byte, 1));
    EXPECT_FALSE(untried.set_no_delay(true));
    const SysIPV4Address peer = untried.get_peer();
    EXPECT_TRUE(peer == SysIPV4Address());
    EXPECT_TRUE(untried.close());
}

TEST(SysSocket, LoopbackExchangeAndClose)
{
    SysSocketServer server(0, "127.0.0.1");
    ASSERT_FALSE(server.is_error()) << SysSocketBase::get_error_name(server.get_last_error());
    ASSERT_NE(server.get_port(), 0u);

    // The serving thread fills these without a lock; the join below is what makes reading them
    // correct.
    std::string received;
    unsigned int peer_port = 0;
    std::string peer_host, peer_address;
    std::thread serving([&]() {
        std::unique_ptr<SysSocketBase> connection(server.accept());
        // A failed ASSERT inside the lambda only ends the lambda, not the test, so the client side
        // would still carry on.
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(connection->is_no_delay());
        const SysIPV4Address peer = connection->get_peer();
        peer_host = str(peer.get_hostname());
        peer_address = str(peer.get_address());
        peer_port = peer.get_port();
        char hello[5];
        ASSERT_TRUE(connection->read(hello, sizeof(hello)));
        received.assign(hello, sizeof(hello));
        char ten[] = "0123456789";
        // The array holds 11 bytes with its terminator; only the ten digits are sent.
        EXPECT_TRUE(connection->write(ten, 10));
        EXPECT_EQ(connection->last_count(), 10);
        // Closing ends the client's read, which asks for 100 bytes and would otherwise go on
        // waiting for the other 90.
        EXPECT_TRUE(connection->close());
    });

    SysSocketClient client;
    ASSERT_TRUE(client.try_connect("127.0.0.1", server.get_port(), 1));
    EXPECT_TRUE(client.is_connected());
    EXPECT_TRUE(client.is_no_delay());
    EXPECT_EQ(str(client.get_address()), "127.0.0.1");
    EXPECT_EQ(client.get_peer().get_port(), server.get_port());
    EXPECT_EQ(str(client.get_peer().get_hostname()), "host");
    // Taken while the connection is open, because the failing read further down closes the socket
    // and its port could no longer be queried.
    const unsigned int own_port = local_port(client);
    char hello[] = "hello";
    ASSERT_TRUE(client.write(hello, 5));

    char buffer[100];
    EXPECT_TRUE(client.read(buffer, sizeof(buffer)));  // the peer closed after 10 bytes
    // A short read still returns true, so last_count() is what tells how much of the buffer is
    // valid.
    EXPECT_EQ(client.last_count(), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_FALSE(client.read(buffer, sizeof(buffer)));  // nothing more: the socket closes
    EXPECT_FALSE(client.is_connected());
    EXPECT_TRUE(client.is_error());
    serving.join();

    EXPECT_EQ(received, "hello");
    EXPECT_EQ(peer_host, "host");
    EXPECT_EQ(peer_address, "127.0.0.1");
    EXPECT_EQ(peer_port, own_port);
}

TEST(SysSocket, LargeWritesArriveWholeAndInOrder)
{
    SysSocketServer server(0, "127.0.0.1");
    ASSERT_FALSE(server.is_error());
    std::vector<char> data(1000000);
    // The pattern starts 0, 138, 25 and repeats every 251 bytes. As 251 is odd, blocks of a power
    // of two in size do not line up with it, and a lost or swapped block shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 251);
    std::vector<char> got(data.size());
    bool read_ok = false;
    long long count = 0;
    std::thread serving([&]() {
        std::unique_ptr<SysSocketBase> connection(server.accept());
        ASSERT_NE(connection, nullptr);
        // A single call has to collect the full million bytes, however many pieces they arrive in.
        read_ok = connection->read(got.data(), got.size());
        count = connection->last_count();
    });
    SysSocketClient client;
    ASSERT_TRUE(client.try_connect("127.0.0.1", server.get_port(), 1));
    EXPECT_TRUE(client.set_no_delay(false));
    EXPECT_FALSE(client.is_no_delay());
    EXPECT_TRUE(client.set_no_delay(true));
    EXPECT_TRUE(client.is_no_delay());
    EXPECT_TRUE(client.write(data.data(), data.size()));
    EXPECT_EQ(client.last_count(), static_cast<long long>(data.size()));
    serving.join();
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(count, static_cast<long long>(data.size()));
    EXPECT_TRUE(got == data);
}

TEST(SysSocket, WritingToAClosedPeerFailsWithoutASignal)
{
    SysSocketServer server(0, "127.0.0.1");
    ASSERT_FALSE(server.is_error());
    SysSocketClient client;
    ASSERT_TRUE(client.try_connect("127.0.0.1", server.get_port(), 1));
    delete server.accept();  // the peer goes away at once
    std::vector<char> data(65536, 'x');
    bool failed = false;
    // The first writes may succeed, since the system can buffer data before it learns that the
    // peer is gone. The loop therefore repeats until one fails, with a limit of 10000 writes so
    // that it ends in any case.
    for (int i = 0; i < 10000 && !failed; ++i) failed = !client.write(data.data(), data.size());
    EXPECT_TRUE(failed);  // and the process is still here: no SIGPIPE
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.last_count(), 0);
    // Which of the two errors appears depends on how the system reports the broken connection.
    EXPECT_TRUE(client.get_last_error() == SysSocketBase::ERROR_IOERR ||
                client.get_last_error() == SysSocketBase::ERROR_TIMEDOUT)
        << SysSocketBase::get_error_name(client.get_last_error());
}

TEST(SysSocket, ServerFailures)
{
    SysSocketServer first(0, "127.0.0.1");
    ASSERT_FALSE(first.is_error());
    // The first server has to stay in scope here, as it is what occupies the port.
    SysSocketServer second(first.get_port(), "127.0.0.1");
    EXPECT_EQ(second.get_last_error(), SysSocketBase::ERROR_INVADDR);  // the port is taken
    EXPECT_EQ(second.accept(), nullptr);
    SysSocketServer nowhere(0, "not an address");
    EXPECT_TRUE(nowhere.is_error());
    EXPECT_FALSE(nowhere.is_connected());
    // Ports have 16 bits, so 70000 lies above the limit of 65535 and must be refused, not cut down
    // to 4464.
    SysSocketServer too_high(70000, "127.0.0.1");
    EXPECT_EQ(too_high.get_last_error(), SysSocketBase::ERROR_INVPORT);
}
