#pragma once
// Blocking TCP connections over IPv4: an address record, a socket base with
// reads, writes and error reporting, a client that connects with retries, a
// listening server, and host-name and address utilities. Sends never raise
// SIGPIPE.

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class SysIPV4Address {
public:
    SysIPV4Address() : m_hostname("localhost"), m_address("127.0.0.1"), m_port(80) {}
    SysIPV4Address(const CoreString& host_name, const CoreString& address, const unsigned int& port)
        : m_hostname(host_name), m_address(address), m_port(port)
    {
    }
    SysIPV4Address(const SysIPV4Address&) = default;
    SysIPV4Address& operator=(const SysIPV4Address&) = default;
    ~SysIPV4Address() = default;

    const CoreString& get_hostname() const { return m_hostname; }
    const CoreString& get_address() const { return m_address; }
    const unsigned int& get_port() const { return m_port; }
    void set_hostname(const CoreString& host_name) { m_hostname = host_name; }
    void set_address(const CoreString& address) { m_address = address; }
    void set_port(const unsigned int& port) { m_port = port; }

    bool operator==(const SysIPV4Address& other) const
    {
        return m_hostname == other.m_hostname && m_address == other.m_address && m_port == other.m_port;
    }

private:
    CoreString m_hostname;
    CoreString m_address;
    unsigned int m_port;
};

// The operating-system side of a socket, owned by its socket object.
struct SysSocketId {
    long long transfer_counter = 0;  // bytes moved by the current read or write
    int handle = -1;                 // -1: no socket
};

class SysSocketBase : public CoreBaseObject {
    CORE_DECLARE_CLASS(SysSocketBase, CoreBaseObject)
public:
    enum Error : int32_t {
        ERROR_NONE = 0,
        ERROR_INVOP,
        ERROR_IOERR,
        ERROR_INVADDR,
        ERROR_INVSOCK,
        ERROR_NOHOST,
        ERROR_INVPORT,
        ERROR_WOULDBLOCK,
        ERROR_TIMEDOUT,
        ERROR_MEMERR
    };

    ~SysSocketBase() override;
    // Sockets are owned by one object: no copies.
    SysSocketBase(const SysSocketBase&) = delete;
    SysSocketBase& operator=(const SysSocketBase&) = delete;

    bool close();
    bool is_connected() const;
    // Reads until size bytes came or the peer closed; true when at least one
    // byte came. A failing read closes the socket.
    bool read(void* buffer, const unsigned long long& size);
    // Writes every byte; a failing write closes the socket. last_count then
    // tells the bytes written.
    bool write(void* data, const unsigned long long& size);
    bool set_no_delay(const bool& on);
    bool is_no_delay() const { return m_no_delay; }

    const Error& get_last_error() const { return m_last_error; }
    bool is_error() const { return m_last_error != ERROR_NONE; }
    const long long& last_count() const { return m_last_count; }
    const CoreString& get_address() const { return m_address; }
    const unsigned int& get_port() const { return m_port; }
    SysSocketId* get_socket_id() const { return m_socket_id; }
    // Host "host", the peer's dotted address and port; the default address
    // when not connected to an IPv4 peer.
    virtual SysIPV4Address get_peer() const;

    static const char* get_error_name(const Error& error);
    static CoreString get_hostname();
    // 0 with the name found by reverse lookup; 1 otherwise.
    static int get_hostname_from_ip(const CoreString& address, CoreString& host_name);

protected:
    SysSocketBase();
    // Records the error of the last failed call (errno).
    void set_error_from_errno();
    void set_error_from_errno(const int& error);
    void set_error(const Error& error) { m_last_error = error; }
    void mark_open(const int& handle);

    CoreString m_address;
    unsigned int m_port;
    Error m_last_error;
    bool m_closed;
    long long m_last_count;
    bool m_no_delay;
    SysSocketId* m_socket_id;

    friend class SysSocketServer;
};

class SysSocketClient : public SysSocketBase {
    CORE_DECLARE_CLASS(SysSocketClient, SysSocketBase)
public:
    SysSocketClient() = default;
    ~SysSocketClient() override = default;
    // Up to attempts connections, 100 ms apart; the first that connects wins.
    bool try_connect(const CoreString& address, const unsigned int& port, const unsigned int& attempts);

private:
    bool connect(const CoreString& address, const unsigned int& port);
};

class SysSocketServer : public SysSocketBase {
    CORE_DECLARE_CLASS(SysSocketServer, SysSocketBase)
public:
    // Listens on every local address at port; is_error tells whether it
    // listens. Port 0 takes a free port, which get_port then tells.
    explicit SysSocketServer(const unsigned int& port);
    // Listens on one local IPv4 address only (e.g. "127.0.0.1").
    SysSocketServer(const unsigned int& port, const CoreString& bind_address);
    ~SysSocketServer() override = default;
    // Waits for a connection; the caller owns the result. Null on failure
    // (the server then closes).
    SysSocketBase* accept();

private:
    void listen_on(const uint32_t& address);
};

bool sys_is_valid_ipv4(CoreBasicString text);
bool sys_get_ipv4_from_hostname(CoreBasicString host, CoreString& address);
// "host", "host:" or "host:port"; port is left as it is when not given.
bool sys_parse_server_address(const CoreString& text, CoreString& host, unsigned int& port);
CoreString sys_get_mac_address();
CoreVector<CoreString> sys_get_all_mac_addresses();
