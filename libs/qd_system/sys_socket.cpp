/*
 * Wraps blocking IPv4 TCP sockets in a small class family and adds helpers for host names,
 * addresses and adapters. The base class owns the handle and keeps the closed flag, the last error
 * and the last byte count. The client opens its handle in connect(), the server in its
 * constructor, and accept() returns each new connection as a plain base object; all of them
 * register the handle through mark_open(). Transfers loop until the whole size is done, and a
 * failed one closes the socket, so a caller reads the error from the object and then connects
 * anew.
 */
#include "qd_system/sys_socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "qd_base/core_log.h"
#include "qd_system/sys_thread.h"

CORE_IMPLEMENT_CLASS(SysSocketBase, CoreBaseObject)
CORE_IMPLEMENT_CLASS(SysSocketClient, SysSocketBase)
CORE_IMPLEMENT_CLASS(SysSocketServer, SysSocketBase)

namespace {

// The descriptors exist as soon as the library is loaded.
const bool s_classes_registered = (SysSocketBase::class_info(), SysSocketClient::class_info(),
                                   SysSocketServer::class_info(), true);

// Folds many system errors into a few, so the exact number is lost. ERROR_TIMEDOUT also stands for
// a reset or aborted connection and for a network that is down. Numbers not listed, 0 among them,
// give ERROR_INVOP.
SysSocketBase::Error map_errno(const int& error)
{
    switch (error) {
    case EINTR:
    case EFAULT:
    case EISCONN:
    case ENOTCONN:
    case EBADF:
    case ENOTSOCK: return SysSocketBase::ERROR_INVSOCK;
    case EACCES:
    case EINPROGRESS:
    case EALREADY:
    case ESHUTDOWN:
    case EPIPE: return SysSocketBase::ERROR_IOERR;
    case EDESTADDRREQ:
    case EADDRINUSE:
    case EADDRNOTAVAIL: return SysSocketBase::ERROR_INVADDR;
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH: return SysSocketBase::ERROR_NOHOST;
    case EWOULDBLOCK: return SysSocketBase::ERROR_WOULDBLOCK;
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT: return SysSocketBase::ERROR_TIMEDOUT;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EMSGSIZE:
    case ENOBUFS: return SysSocketBase::ERROR_MEMERR;
    default: return SysSocketBase::ERROR_INVOP;
    }
}

// getaddrinfo has its own error numbers. EAI_SYSTEM refers to errno, so this must run before
// another call can change it.
SysSocketBase::Error map_resolver_error(const int& error)
{
    switch (error) {
    case EAI_NONAME:
    case EAI_FAIL:
    case EAI_AGAIN:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return SysSocketBase::ERROR_NOHOST;
    case EAI_MEMORY: return SysSocketBase::ERROR_MEMERR;
    case EAI_SYSTEM: return map_errno(errno);
    default: return SysSocketBase::ERROR_INVOP;
    }
}

// One system call's worth of bytes at most (the count is 32-bit).
size_t chunk(const unsigned long long& remaining)
{
    // With 5 GiB left, 5368709120 is cut to 2147483647; the loops in read() and write() then ask
    // again for what remains.
    return remaining > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<size_t>(remaining);
}

}  // namespace

SysSocketBase::SysSocketBase()
    : m_port(0), m_last_error(ERROR_NONE), m_closed(true), m_last_count(0), m_no_delay(false),
      m_socket_id(new SysSocketId())
{
    (void)s_classes_registered;
}

SysSocketBase::~SysSocketBase()
{
    // Closing uses m_socket_id, so it has to come before the delete.
    close();
    delete m_socket_id;
}

// Reads errno, so call it directly after the failed call. The overload below takes a number saved
// earlier.
void SysSocketBase::set_error_from_errno() { m_last_error = map_errno(errno); }

void SysSocketBase::set_error_from_errno(const int& error) { m_last_error = map_errno(error); }

// The object owns the handle from here on, and close() or the destructor releases it. An earlier
// handle is not closed here, so the object must be closed beforehand.
void SysSocketBase::mark_open(const int& handle)
{
    m_socket_id->handle = handle;
    m_closed = false;
}

bool SysSocketBase::close()
{
    // The flag alone is not enough: is_connected() can set it while the handle is still open, and
    // that handle must still be released.
    if (m_closed && m_socket_id->handle < 0) return true;
    const int handle = m_socket_id->handle;
    // Cleared before the system call, so that a repeated close() cannot hit the same number after
    // the system has given it to another file.
    m_socket_id->handle = -1;
    m_closed = true;
    if (handle >= 0 && ::close(handle) != 0) {
        set_error_from_errno();
        return false;
    }
    return true;
}

bool SysSocketBase::is_connected() const
{
    if (m_closed) return false;
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (getsockopt(m_socket_id->handle, SOL_SOCKET, SO_ERROR, &pending, &length) == 0) return true;
    // Only the flag changes; the handle stays for close() to release. The cast is needed because
    // this query is const.
    const_cast<SysSocketBase*>(this)->m_closed = true;
    return false;
}

// Waits until size bytes are there or the peer closes. If 10 are asked and the peer sends 4 and
// closes, the result is true with a last count of 4; the next read gets nothing, returns false and
// closes this side. An error after some bytes is a failure and leaves the last count at 0.
bool SysSocketBase::read(void* buffer, const unsigned long long& size)
{
    m_last_count = 0;
    m_socket_id->transfer_counter = 0;
    // On a closed socket even an empty read goes on to fail below.
    if (size == 0 && !m_closed) {
        m_last_error = ERROR_NONE;  // nothing asked, nothing to end
        return true;
    }
    bool failed = m_closed || !buffer;
    // Chosen in advance for the two cases in which the loop does not run; a failing recv replaces
    // it.
    int error = m_closed ? ENOTCONN : EFAULT;
    char* out = static_cast<char*>(buffer);
    unsigned long long received = 0;
    while (!failed && received < size) {
        const ssize_t got = ::recv(m_socket_id->handle, out + received, chunk(size - received), 0);
        if (got > 0) {
            received += static_cast<unsigned long long>(got);
            continue;
        }
        if (got == 0) break;  // the peer closed
        if (errno == EINTR) continue;
        error = errno;
        failed = true;
    }
    m_socket_id->transfer_counter = static_cast<long long>(received);
    if (!failed && received > 0) {
        m_last_error = ERROR_NONE;
        m_last_count = static_cast<long long>(received);
        return true;
    }
    // Nothing arrived: the connection is over.
    set_error_from_errno(failed ? error : 0);
    if (!m_closed) {
        // A successful close() leaves m_last_error alone, so the transfer's error remains. If
        // closing fails too, the error stored by close() stands.
        const Error kept = m_last_error;
        if (close()) m_last_error = kept;
    }
    return false;
}

// True means that the system has taken every byte, not that the peer has received them. After an
// error the count is 0 even if a part went out, and the connection is closed, so the rest cannot
// be resumed on it.
bool SysSocketBase::write(void* data, const unsigned long long& size)
{
    m_socket_id->transfer_counter = 0;
    const char* in = static_cast<const char*>(data);
    int error = 0;
    if (m_closed) error = ENOTCONN;
    else if (!data && size > 0) error = EFAULT;
    unsigned long long sent = 0;
    while (!error && sent < size) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. Here it comes back as EPIPE and becomes ERROR_IOERR.
        const ssize_t put = ::send(m_socket_id->handle, in + sent, chunk(size - sent), MSG_NOSIGNAL);
        if (put >= 0) {
            sent += static_cast<unsigned long long>(put);
            continue;
        }
        if (errno == EINTR) continue;
        error = errno;
    }
    if (error) {
        set_error_from_errno(error);
        m_last_count = 0;
        m_socket_id->transfer_counter = 0;
        if (!m_closed) {
            const Error kept = m_last_error;
            if (close()) m_last_error = kept;
        }
        return false;
    }
    m_last_error = ERROR_NONE;
    m_socket_id->transfer_counter = static_cast<long long>(sent);
    m_last_count = m_socket_id->transfer_counter;
    m_socket_id->transfer_counter = 0;
    return true;
}

bool SysSocketBase::set_no_delay(const bool& on)
{
    if (m_closed) return false;
    // On sends small writes at once instead of holding them back to join them with later ones.
    // m_no_delay changes only after the system has accepted the option.
    const int value = on ? 1 : 0;
    if (setsockopt(m_socket_id->handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
        set_error_from_errno();
        return false;
    }
    m_no_delay = on;
    return true;
}

// Returns a default-made address when the socket is closed, has no peer or the peer is not IPv4.
SysIPV4Address SysSocketBase::get_peer() const
{
    if (m_closed) return SysIPV4Address();
    sockaddr_in peer;
    socklen_t length = sizeof(peer);
    if (getpeername(m_socket_id->handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return SysIPV4Address();
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text))) return SysIPV4Address();
    // The first text is a fixed label; no name is looked up. The port arrives in network byte
    // order: bytes 1F 90 become 8080.
    return SysIPV4Address("host", text, ntohs(peer.sin_port));
}

const char* SysSocketBase::get_error_name(const Error& error)
{
    switch (error) {
    case ERROR_NONE: return "ERROR_NONE";
    case ERROR_INVOP: return "ERROR_INVOP";
    case ERROR_IOERR: return "ERROR_IOERR";
    case ERROR_INVADDR: return "ERROR_INVADDR";
    case ERROR_INVSOCK: return "ERROR_INVSOCK";
    case ERROR_NOHOST: return "ERROR_NOHOST";
    case ERROR_INVPORT: return "ERROR_INVPORT";
    case ERROR_WOULDBLOCK: return "ERROR_WOULDBLOCK";
    case ERROR_TIMEDOUT: return "ERROR_TIMEDOUT";
    case ERROR_MEMERR: return "ERROR_MEMERR";
    }
    // Reached only for a value outside the listed errors.
    return "ERROR_UNKNOWN";
}

CoreString SysSocketBase::get_hostname()
{
    char name[2048];
    if (gethostname(name, sizeof(name) - 1) != 0) return CoreString("localhost");
    // A name that was cut to fit may come without its end mark, so the last byte is set here.
    name[sizeof(name) - 1] = '\0';
    return CoreString(name);
}

// Returns 0 on success and 1 on failure, unlike the bool functions around it. host_name is written
// only on success.
int SysSocketBase::get_hostname_from_ip(const CoreString& address, CoreString& host_name)
{
    if (address.is_empty() || !sys_is_valid_ipv4(address) || address == "0.0.0.0" || address == "255.255.255.255")
        return 1;
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.get_data(), &peer.sin_addr) != 1) return 1;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as
    // the name.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof(peer), name, sizeof(name), nullptr, 0, NI_NAMEREQD) != 0)
        return 1;
    host_name = name;
    return 0;
}

bool SysSocketClient::connect(const CoreString& address, const unsigned int& port)
{
    // Ends an earlier connection first, so one object can connect repeatedly.
    close();
    m_address = address;
    m_port = port;
    m_last_error = ERROR_NONE;
    m_socket_id->handle = -1;

    char service[16];
    std::snprintf(service, sizeof(service), "%i", static_cast<int>(port));
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(address.get_data(), service, &hints, &found);
    if (resolved != 0 || !found) {
        m_last_error = resolved != 0 ? map_resolver_error(resolved) : ERROR_NOHOST;
        return false;
    }
    // Only the first address found is tried. SOCK_CLOEXEC keeps programs started by this process
    // from inheriting the connection.
    const int handle = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (handle < 0) {
        const int error = errno;
        set_error_from_errno(error);
        CORE_LOG_ERROR("SysSocketClient::connect: The socket creation has failed error: " << error << "\n");
        freeaddrinfo(found);
        return false;
    }
    mark_open(handle);
    int result;
    do {
        result = ::connect(handle, found->ai_addr, found->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Read before the handle is closed, since closing may change errno. The lines after it
        // undo mark_open().
        set_error_from_errno();
        ::close(handle);
        m_socket_id->handle = -1;
        m_closed = true;
    }
    freeaddrinfo(found);
    // A negative handle marks the failed connect; the address list has been freed on both paths by
    // now.
    if (m_socket_id->handle < 0) return false;
    set_no_delay(true);
    return true;
}

// Blocks between attempts and pauses after the last failure too: 3 failing attempts make 3 pauses.
// With 0 attempts it returns false without trying. The last error is that of the latest attempt.
bool SysSocketClient::try_connect(const CoreString& address, const unsigned int& port, const unsigned int& attempts)
{
    for (unsigned int attempt = 0; attempt < attempts; ++attempt) {
        if (connect(address, port)) return true;
        sys_sleep(100);
    }
    return false;
}

// A constructor returns no result, so a failure shows only in the closed state and the last error.
// This one listens on all local IPv4 addresses.
SysSocketServer::SysSocketServer(const unsigned int& port) : SysSocketBase()
{
    m_address = get_hostname();
    m_port = port;
    listen_on(htonl(INADDR_ANY));
}

SysSocketServer::SysSocketServer(const unsigned int& port, const CoreString& bind_address) : SysSocketBase()
{
    m_address = get_hostname();
    m_port = port;
    in_addr address;
    // Takes a numeric address, not a host name. The converted value is already in network byte
    // order, as listen_on() expects.
    if (inet_pton(AF_INET, bind_address.get_data(), &address) != 1) {
        m_last_error = ERROR_INVADDR;
        return;
    }
    listen_on(address.s_addr);
}

void SysSocketServer::listen_on(const uint32_t& address)
{
    // Checked before the port is narrowed to 16 bits, where 65536 would turn into 0 and ask the
    // system for a free port.
    if (m_port > 65535) {
        m_last_error = ERROR_INVPORT;
        return;
    }
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        set_error_from_errno();
        return;
    }
    mark_open(handle);
    // A restarted server may take its port while old connections linger.
    const int reuse = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local;
    std::memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(static_cast<uint16_t>(m_port));
    // The system cuts the queue length to its own limit, so the largest int asks for as much as it
    // allows.
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(handle, 2147483647) != 0) {
        set_error_from_errno();
        // The reason for the failure is put back after close(), which may store an error of its
        // own.
        const Error kept = m_last_error;
        close();
        m_last_error = kept;
        return;
    }
    socklen_t length = sizeof(local);
    // Port 0 lets the system choose; m_port then holds the port really taken.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) == 0) m_port = ntohs(local.sin_port);
}

// Blocks until a client connects; the caller owns the returned object. An error other than an
// interruption also closes the listening socket, so later calls return null with ERROR_INVSOCK.
SysSocketBase* SysSocketServer::accept()
{
    if (m_closed) {
        m_last_error = ERROR_INVSOCK;
        return nullptr;
    }
    int handle;
    do {
        handle = ::accept4(m_socket_id->handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        set_error_from_errno();
        const Error kept = m_last_error;
        close();
        m_last_error = kept;
        return nullptr;
    }
    // After 5 idle seconds the system probes the peer, then each second, so that a vanished peer
    // is noticed without traffic. A refused option is logged and the connection is still used.
    const int on = 1, idle = 5, interval = 1;
    if ((setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
         setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
         setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0))
        CORE_LOG_INFO("Failure initializing keepalive TCP value.\n");
    SysSocketBase* connection = new SysSocketBase();
    connection->mark_open(handle);
    connection->set_no_delay(true);
    return connection;
}

bool sys_is_valid_ipv4(CoreBasicString text)
{
    in_addr address;
    return !text.is_empty() && inet_pton(AF_INET, text.get_data(), &address) == 1;
}

bool sys_get_ipv4_from_hostname(CoreBasicString host, CoreString& address)
{
    // Cleared first, so the address is empty whenever the result is false. Otherwise it is the
    // first IPv4 address found.
    address.clear();
    if (host.is_empty()) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.get_data(), nullptr, &hints, &found) != 0) return false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        char text[100];
        const sockaddr_in* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) && text[0]) {
            address = text;
            break;
        }
    }
    freeaddrinfo(found);
    return !address.is_empty();
}

// The port is written only when the text holds one, so the caller sets its default beforehand:
// "box:8080" sets it, "box" and "box:" leave it. "box:70000" and texts with two colons are
// refused. host may already have changed when false is returned.
bool sys_parse_server_address(const CoreString& text, CoreString& host, unsigned int& port)
{
    if (text.is_empty()) return false;
    const unsigned int colon = text.find(':');
    if (colon == CoreBasicString::npos) {
        host = text;
        return true;
    }
    if (text.find(':', colon + 1) != CoreBasicString::npos) return false;
    host = text.sub_string(0, colon);
    if (host.is_empty()) return false;
    const CoreString number = text.sub_string(colon + 1);
    if (number.is_empty()) return true;
    // Decimal digits only, and a port that exists.
    if (!number.is_number() || number.find_first_of(".eE+-") != CoreBasicString::npos || number.get_length() > 5)
        return false;
    // At most five characters get here, so the value cannot overflow; the range check then refuses
    // 65536 to 99999.
    const unsigned int value = number.to_uint();
    if (value > 65535) return false;
    port = value;
    return true;
}

CoreVector<CoreString> sys_get_all_mac_addresses()
{
    CoreVector<CoreString> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An adapter can be listed once per address family, and some entries have no address at
        // all. The AF_PACKET entry is the one that carries the hardware address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The loopback adapter has an all-zero address: it has none.
        bool any = false;
        for (unsigned int i = 0; i < link->sll_halen; ++i) any |= link->sll_addr[i] != 0;
        if (!any) continue;
        CoreString text;
        char byte[4];
        for (unsigned int i = 0; i < link->sll_halen && i < sizeof(link->sll_addr); ++i) {
            if (i) text += ':';
            // Two lowercase hex digits for each byte: 0, 26, 43 become "00:1a:2b".
            std::snprintf(byte, sizeof(byte), "%.2x", static_cast<unsigned int>(link->sll_addr[i]));
            text += byte;
        }
        addresses.add(text);
    }
    freeifaddrs(list);
    return addresses;
}

// Takes the first adapter in the order the system lists them. Without one the result is the
// all-zero text, not an empty string.
CoreString sys_get_mac_address()
{
    const CoreVector<CoreString> addresses = sys_get_all_mac_addresses();
    return addresses.is_empty() ? CoreString("00:00:00:00:00:00") : addresses[0];
}
