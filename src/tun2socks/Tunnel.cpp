/*
 * Runs lwIP behind a TUN device and carries programs' traffic through a SOCKS5 proxy. ReadDevice
 * reads packets: HandleTcp rewrites each TCP segment so that it reaches lwIP's listener from a
 * mapped port, OnAccept starts RunConn and CarryFromProxy for each connection, and DeviceOutput
 * undoes the rewrite on what lwIP sends back. DNS questions to the tunnel's DNS address are
 * answered with pool addresses, or with real addresses when the rules send a name direct. Other
 * UDP to the routed network gets one SOCKS relay per flow. All state hangs off g between
 * StartTunnel and StopTunnel; lwIP calls need the core lock.
 */
#include "Tunnel.h"

#include "Dns.h"
#include "Packet.h"
#include "Rules.h"
#include "Socks.h"
#include "plat/thread_set.h"

// Debian's lwipopts.h declares the port's lock functions outside any C
// linkage block; they are C functions.
extern "C" {
void sys_lock_tcpip_core(void);
void sys_unlock_tcpip_core(void);
void sys_check_core_locking(void);
void sys_mark_tcpip_thread(void);
}

#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/if_tun.h>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <list>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace t2s {

namespace {

using Clock = std::chrono::steady_clock;

// lwIP's end of every connection.
constexpr uint16_t kListenPort = 1;
// Mapped ports start here, so 0 (MapFlow's "none") and kListenPort are never handed out.
constexpr uint16_t kFirstMappedPort = 1024;
// A closed connection's port waits this long before it is given again, so
// that late packets of the old one cannot reach a new one.
constexpr auto kPortRest = std::chrono::seconds(180);
// Bounds the SOCKS handshake of each TCP connection and each UDP association.
constexpr int kProxyTimeoutMs = 10000;
constexpr int kDnsTimeoutMs = 5000;
// OnAccept aborts new connections once this many are open.
constexpr int kMaxConnections = 2048;
// The limit on threads asking the DNS server at once. Past it, A questions get a pool address and
// other questions are dropped.
constexpr int kMaxDnsRelays = 64;
// UDP other than DNS: one relay of the proxy's per flow (program address
// and port, target address and port), ended after this long unused.
constexpr size_t kMaxUdpFlows = 256;
constexpr auto kUdpIdle = std::chrono::seconds(60);
// A flow whose relay could not be had is tried again after this long.
constexpr auto kUdpRetry = std::chrono::seconds(5);
// Datagrams held while the relay is being set up.
constexpr size_t kMaxUdpWaiting = 64;
// The TTL of every answer this server makes.
constexpr uint32_t kDnsTtl = 60;
// How long the real addresses of a name may take to come back before the
// name is carried through the proxy without them (a resolver asks again
// after 5 s).
constexpr int kRuleDnsTimeoutMs = 2500;
// What the rules decided for a name is kept this long, for this many names.
constexpr auto kDecisionLife = std::chrono::seconds(60);
// At this size Remember empties the whole map rather than evicting one entry.
constexpr size_t kMaxDecisions = 4096;

// What the rules decided for a name: direct with its real addresses, or
// through the proxy (no addresses).
struct Decision {
    // Empty means the name goes through the proxy.
    std::vector<uint32_t> direct;
    Clock::time_point until;
};

// One slot per mapped port, indexed by that port in State::flows. A slot may be reused only when
// it is not live and nothing has been seen on it for kPortRest.
struct Flow {
    uint32_t source = 0, destination = 0;
    uint16_t sourcePort = 0, destinationPort = 0;
    bool used = false;
    bool live = false;  // lwIP accepted it and it is not closed yet
    Clock::time_point lastSeen;
};

// Shared by lwIP's callbacks, RunConn and CarryFromProxy. State::conns holds a reference while
// lwIP keeps the raw pointer as the pcb's arg; Unhook clears that arg before the entry is dropped.
struct Conn {
    tcp_pcb* pcb = nullptr;  // under the core lock
    uint16_t mapped = 0;
    std::string host;
    uint32_t address = 0;
    uint16_t port = 0;

    std::mutex mutex;
    std::condition_variable changed;
    // Closed only by the destructor, so both relay threads can use it until the last reference
    // goes; MarkGone only shuts it down.
    int fd = -1;
    std::string toSocket;       // received from the program, not yet sent on
    bool inboundEnded = false;  // the program closed its side
    bool gone = false;          // lwIP's end is closed or failed
    // Counts OnSent calls, so CarryFromProxy can wait for lwIP to free room in its send buffer.
    uint64_t sentCount = 0;

    ~Conn() {
        if (fd >= 0) ::close(fd);
    }
};

struct UdpFlow {
    uint32_t source = 0, destination = 0;
    uint16_t sourcePort = 0, destinationPort = 0;
    // Built once per flow; datagrams to the relay are this header followed by the payload.
    std::vector<uint8_t> header;  // of every datagram sent to the relay

    std::mutex mutex;
    int fd = -1;  // connected to the relay once it is set up
    // Payloads that arrive before fd is set, at most kMaxUdpWaiting of them.
    std::vector<std::vector<uint8_t>> waiting;
    bool ended = false;
    // endedAt lets HandleUdp replace an ended flow once kUdpRetry has passed.
    Clock::time_point lastUsed, endedAt;
};

using UdpKey = std::tuple<uint32_t, uint16_t, uint32_t, uint16_t>;

// The tunnel's threads: the device's reader, one per connection, DNS
// question and UDP flow.
using Threads = plat::ThreadSet;

// Lock order: the core lock may be held while natMutex, connsMutex or a Conn's mutex is taken
// (HandleTcp calls lwIP's input under the core lock, and OnAccept runs inside it).
struct State {
    Config config;
    int tunFd = -1;
    int stopFd = -1;  // an eventfd, readable once the tunnel stops
    tcp_pcb* listener = nullptr;
    bool deviceAdded = false;
    // own and dns are the network's addresses +1 and +2; see TunnelOwnAddress.
    uint32_t own = 0, dns = 0;
    netif device{};
    std::unique_ptr<FakeAddressPool> pool;
    CountryTable countries;

    std::mutex decisionsMutex;
    std::unordered_map<std::string, Decision> decisions;

    std::mutex natMutex;
    // Indexed by mapped port; flowByKey maps the original (source, source port, destination,
    // destination port) to that port.
    std::vector<Flow> flows = std::vector<Flow>(65536);
    std::map<std::tuple<uint32_t, uint16_t, uint32_t, uint16_t>, uint16_t> flowByKey;
    // Moves round-robin through 1024..65535.
    uint16_t nextPort = kFirstMappedPort;

    std::mutex connsMutex;
    std::unordered_map<Conn*, std::shared_ptr<Conn>> conns;
    std::atomic<int> dnsRelays{0};

    std::mutex udpMutex;
    std::map<UdpKey, std::shared_ptr<UdpFlow>> udpFlows;

    Threads threads;
};

State* g = nullptr;

// Retries only on EINTR; any other write failure drops the packet, as a lossy link would.
void WritePacket(const uint8_t* data, size_t size) {
    while (::write(g->tunFd, data, size) < 0 && errno == EINTR) {
    }
}

// --- address and port mapping -------------------------------------------

uint16_t MapFlow(uint32_t source, uint16_t sourcePort, uint32_t destination, uint16_t destinationPort, bool opening) {
    // Returns the mapped port of the flow, refreshing lastSeen, or gives a new one when the
    // segment opens a flow. It returns 0 for an unknown flow that does not open one, and when no
    // port is free.
    std::lock_guard<std::mutex> lock(g->natMutex);
    auto key = std::make_tuple(source, sourcePort, destination, destinationPort);
    auto now = Clock::now();
    auto found = g->flowByKey.find(key);
    if (found != g->flowByKey.end()) {
        g->flows[found->second].lastSeen = now;
        return found->second;
    }
    if (!opening) return 0;
    // At most 65536 - 1024 = 64512 tries, one for each mappable port, starting from nextPort.
    for (int tries = 0; tries < 65536 - kFirstMappedPort; ++tries) {
        uint16_t port = g->nextPort;
        g->nextPort = g->nextPort == 65535 ? kFirstMappedPort : uint16_t(g->nextPort + 1);
        Flow& flow = g->flows[port];
        if (flow.used && (flow.live || now - flow.lastSeen < kPortRest)) continue;
        // The reused slot's old key is erased, so it no longer leads to a port that now belongs to
        // another flow.
        if (flow.used) g->flowByKey.erase(std::make_tuple(flow.source, flow.sourcePort, flow.destination, flow.destinationPort));
        flow = Flow{source, destination, sourcePort, destinationPort, true, false, now};
        g->flowByKey[key] = port;
        return port;
    }
    return 0;
}

// The key stays mapped, so late packets of the old flow still find this port. Each one refreshes
// lastSeen and so lengthens the rest before the port is reused.
void ReleaseFlow(uint16_t port) {
    std::lock_guard<std::mutex> lock(g->natMutex);
    g->flows[port].live = false;
    g->flows[port].lastSeen = Clock::now();
}

// --- lwIP's side ----------------------------------------------------------

err_t DeviceOutput(netif*, pbuf* p, const ip4_addr_t*) {
    // lwIP's packets to the program, copied into one buffer. Only segments from kListenPort are
    // taken, and the mapped port is their destination port. The source address becomes the
    // original destination, and the ports go back to the original destination and source ports;
    // the destination address is already the program's. Every outcome returns ERR_OK, so a dropped
    // packet is no error to lwIP.
    std::vector<uint8_t> packet(p->tot_len);
    if (pbuf_copy_partial(p, packet.data(), p->tot_len, 0) != p->tot_len) return ERR_OK;
    Ipv4View v;
    TcpView segment;
    if (!ReadIpv4(packet.data(), packet.size(), v) || v.protocol != kProtoTcp || !ReadTcp(v, segment)) return ERR_OK;
    uint8_t* tcp = segment.header;
    if (segment.sourcePort != kListenPort) return ERR_OK;
    uint16_t mapped = segment.destinationPort;
    Flow flow;
    {
        std::lock_guard<std::mutex> lock(g->natMutex);
        // A copy taken under the lock, so the rewrite uses one consistent snapshot.
        flow = g->flows[mapped];
    }
    if (!flow.used || flow.source != v.destination) return ERR_OK;
    Store32(v.data + 12, flow.destination);
    Store16(tcp, flow.destinationPort);
    Store16(tcp + 2, flow.sourcePort);
    FixChecksums(v);
    WritePacket(v.data, v.size);
    return ERR_OK;
}

// The device carries no IPv6: lwIP's IPv6 output is discarded.
err_t DeviceOutput6(netif*, pbuf*, const ip6_addr_t*) { return ERR_OK; }

err_t DeviceInit(netif* n) {
    n->name[0] = 't';
    n->name[1] = 'n';
    n->mtu = 1500;
    n->output = DeviceOutput;
    n->output_ip6 = DeviceOutput6;
    return ERR_OK;
}

// Ends the wait of both relay threads of a connection.
void MarkGone(Conn* c) {
    // The shutdown wakes CarryFromProxy's poll and ends RunConn's SendAll, and notify_all wakes
    // the condition waits. fd is left open for the destructor.
    std::lock_guard<std::mutex> lock(c->mutex);
    c->gone = true;
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    c->changed.notify_all();
}

// Only the table's reference is dropped; the Conn lives on while the threads still hold theirs.
void Forget(Conn* c) {
    std::lock_guard<std::mutex> lock(g->connsMutex);
    g->conns.erase(c);
}

// With the arg and callbacks cleared, lwIP never calls back into a Conn after its pcb is closed or
// aborted.
void Unhook(tcp_pcb* pcb) {
    tcp_arg(pcb, nullptr);
    tcp_recv(pcb, nullptr);
    tcp_sent(pcb, nullptr);
    tcp_err(pcb, nullptr);
}

// Under the core lock.
void AbortConn(Conn* c) {
    // Unhooked before tcp_abort, because tcp_abort reports through the error callback, which would
    // otherwise reach OnError.
    if (c->pcb) {
        Unhook(c->pcb);
        tcp_abort(c->pcb);
        c->pcb = nullptr;
    }
    MarkGone(c);
}

// Under the core lock.
void CloseConn(Conn* c) {
    if (c->pcb) {
        Unhook(c->pcb);
        // tcp_close can fail for lack of memory; the pcb is then aborted so it is not left behind.
        if (tcp_close(c->pcb) != ERR_OK) tcp_abort(c->pcb);
        c->pcb = nullptr;
    }
}

// A null arg means the Conn was unhooked, so the data is freed and dropped. A null p is the
// program's FIN. The data is acknowledged to lwIP (tcp_recved) only after RunConn has sent it on,
// so the receive window bounds toSocket.
err_t OnRecv(void* arg, tcp_pcb*, pbuf* p, err_t) {
    Conn* c = static_cast<Conn*>(arg);
    if (!c) {
        if (p) pbuf_free(p);
        return ERR_OK;
    }
    std::lock_guard<std::mutex> lock(c->mutex);
    if (!p) {
        c->inboundEnded = true;
    } else {
        for (pbuf* q = p; q; q = q->next) c->toSocket.append(static_cast<const char*>(q->payload), q->len);
        pbuf_free(p);
    }
    c->changed.notify_all();
    return ERR_OK;
}

// lwIP calls this when the program has acknowledged data, which frees send-buffer room.
err_t OnSent(void* arg, tcp_pcb*, u16_t) {
    Conn* c = static_cast<Conn*>(arg);
    if (!c) return ERR_OK;
    std::lock_guard<std::mutex> lock(c->mutex);
    ++c->sentCount;
    c->changed.notify_all();
    return ERR_OK;
}

// gone ends both relay threads.
void OnError(void* arg, err_t) {
    Conn* c = static_cast<Conn*>(arg);
    if (!c) return;
    c->pcb = nullptr;  // lwIP has freed it
    MarkGone(c);
}

// Proxy to program: what the proxy sends goes into lwIP as fast as its send
// buffer takes it.
void CarryFromProxy(std::shared_ptr<Conn> c, int fd) {
    // poll has no timeout: MarkGone's shutdown or the proxy closing wakes it.
    std::vector<char> buffer(16384);
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // When the proxy closes its side (n == 0), only lwIP's sending side is shut, so the
        // program can still send. A receive error aborts the connection.
        if (n <= 0) {
            LOCK_TCPIP_CORE();
            if (n == 0 && c->pcb) tcp_shutdown(c->pcb, 0, 1);
            else if (n < 0) AbortConn(c.get());
            UNLOCK_TCPIP_CORE();
            return;
        }
        size_t done = 0;
        while (done < size_t(n)) {
            uint64_t seen;
            {
                std::lock_guard<std::mutex> lock(c->mutex);
                if (c->gone) return;
                // Taken before the write attempt, so an OnSent that comes between the attempt and
                // the wait is not missed.
                seen = c->sentCount;
            }
            bool wrote = false, failed = false;
            LOCK_TCPIP_CORE();
            if (!c->pcb) {
                failed = true;
            } else {
                size_t room = tcp_sndbuf(c->pcb);
                size_t length = std::min(room, size_t(n) - done);
                // A write takes at most the free send buffer, and at most 65535 bytes because of
                // tcp_write's u16_t length. For example, 16384 bytes read with 8760 free writes
                // 8760 bytes, and the rest goes after OnSent frees room.
                if (length > 0 && tcp_sndqueuelen(c->pcb) < TCP_SND_QUEUELEN) {
                    err_t e = tcp_write(c->pcb, buffer.data() + done, u16_t(std::min<size_t>(length, 0xFFFF)),
                                        TCP_WRITE_FLAG_COPY);
                    if (e == ERR_OK) {
                        done += std::min<size_t>(length, 0xFFFF);
                        wrote = true;
                        tcp_output(c->pcb);
                    } else if (e != ERR_MEM) {
                        AbortConn(c.get());
                        failed = true;
                    }
                }
            }
            UNLOCK_TCPIP_CORE();
            if (failed) return;
            if (!wrote) {
                std::unique_lock<std::mutex> lock(c->mutex);
                // Waits up to 1 s for OnSent or gone, then tries again even without a signal.
                c->changed.wait_for(lock, std::chrono::seconds(1),
                                    [&] { return c->gone || c->sentCount != seen; });
            }
        }
    }
}

// Program to proxy, after the proxy connection is made.
void RunConn(std::shared_ptr<Conn> c) {
    // Blocks for up to 10 s; meanwhile OnRecv gathers the program's data in toSocket.
    int fd = SocksConnect(g->config.proxy, c->host, c->address, c->port, kProxyTimeoutMs);
    bool gone;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        gone = c->gone;
        // fd is stored even when gone is already set, so the destructor closes it. From here on,
        // MarkGone can shut it down.
        if (fd >= 0) c->fd = fd;
    }
    std::thread back;
    if (fd >= 0 && !gone) {
        try {
            back = std::thread(CarryFromProxy, c, fd);
        } catch (const std::system_error&) {
        }
    }
    // With no proxy connection or no thread, the program's connection is aborted.
    if (!back.joinable()) {
        LOCK_TCPIP_CORE();
        AbortConn(c.get());
        UNLOCK_TCPIP_CORE();
    } else {
        while (true) {
            std::string chunk;
            bool ended;
            {
                std::unique_lock<std::mutex> lock(c->mutex);
                c->changed.wait(lock, [&] { return c->gone || c->inboundEnded || !c->toSocket.empty(); });
                if (c->gone) break;
                // The swap takes everything buffered at once and leaves toSocket empty for OnRecv.
                chunk.swap(c->toSocket);
                ended = c->inboundEnded;
            }
            if (!chunk.empty()) {
                if (!SendAll(fd, chunk.data(), chunk.size(), 60000)) {
                    LOCK_TCPIP_CORE();
                    AbortConn(c.get());
                    UNLOCK_TCPIP_CORE();
                    break;
                }
                LOCK_TCPIP_CORE();
                // The window opens only for bytes that have reached the proxy, in steps of at most
                // 65535 because tcp_recved takes u16_t. pcb is checked because the connection may
                // have ended meanwhile.
                for (size_t left = chunk.size(); c->pcb && left > 0;) {
                    u16_t step = u16_t(std::min<size_t>(left, 0xFFFF));
                    tcp_recved(c->pcb, step);
                    left -= step;
                }
                UNLOCK_TCPIP_CORE();
            }
            // The program's FIN becomes SHUT_WR only when nothing arrived after it; otherwise the
            // next round sends that data first.
            if (ended) {
                std::lock_guard<std::mutex> lock(c->mutex);
                if (c->toSocket.empty()) {
                    ::shutdown(fd, SHUT_WR);
                    break;
                }
            }
        }
        // The reverse thread ends when the proxy closes or when MarkGone shuts the socket down.
        back.join();
    }
    // The pcb is closed and unhooked first, then the port starts its rest, and only then is the
    // Conn dropped from the table.
    LOCK_TCPIP_CORE();
    CloseConn(c.get());
    UNLOCK_TCPIP_CORE();
    ReleaseFlow(c->mapped);
    Forget(c.get());
}

err_t OnAccept(void*, tcp_pcb* pcb, err_t err) {
    if (err != ERR_OK || !pcb) return ERR_VAL;
    // The remote port is the mapped port that HandleTcp wrote as the source.
    uint16_t mapped = pcb->remote_port;
    Flow flow;
    {
        std::lock_guard<std::mutex> lock(g->natMutex);
        flow = g->flows[mapped];
        // Marked live so MapFlow never hands this port out while the connection lasts.
        if (flow.used) g->flows[mapped].live = true;
    }
    size_t count;
    {
        std::lock_guard<std::mutex> lock(g->connsMutex);
        count = g->conns.size();
    }
    // After tcp_abort the callback must return ERR_ABRT, telling lwIP that the pcb is gone.
    if (!flow.used || count >= size_t(kMaxConnections)) {
        tcp_abort(pcb);
        if (flow.used) ReleaseFlow(mapped);
        return ERR_ABRT;
    }
    auto c = std::make_shared<Conn>();
    c->pcb = pcb;
    c->mapped = mapped;
    c->address = flow.destination;
    c->port = flow.destinationPort;
    // An address handed out for a name: the proxy gets the name.
    if (g->pool->Contains(flow.destination)) c->host = g->pool->NameOf(flow.destination);
    // The callbacks are installed before the thread starts, so data that arrives during the proxy
    // handshake is kept in the Conn.
    tcp_arg(pcb, c.get());
    tcp_recv(pcb, OnRecv);
    tcp_sent(pcb, OnSent);
    tcp_err(pcb, OnError);
    tcp_nagle_disable(pcb);
    {
        std::lock_guard<std::mutex> lock(g->connsMutex);
        g->conns[c.get()] = c;
    }
    // Without a thread, everything set up here is undone and lwIP is told that the pcb was
    // aborted.
    if (!g->threads.Start([c] { RunConn(c); })) {
        Unhook(pcb);
        tcp_abort(pcb);
        c->pcb = nullptr;
        ReleaseFlow(mapped);
        Forget(c.get());
        return ERR_ABRT;
    }
    return ERR_OK;
}

// --- what is read from the device -----------------------------------------

void HandleTcp(Ipv4View& v) {
    TcpView segment;
    if (!ReadTcp(v, segment)) return;
    uint8_t* tcp = segment.header;
    uint16_t mapped =
        MapFlow(v.source, segment.sourcePort, v.destination, segment.destinationPort, segment.Opening());
    if (mapped == 0) return;
    Store32(v.data + 16, g->own);
    Store16(tcp, mapped);
    Store16(tcp + 2, kListenPort);
    FixChecksums(v);
    LOCK_TCPIP_CORE();
    // input takes the pbuf on ERR_OK; otherwise it is freed here.
    pbuf* p = pbuf_alloc(PBUF_RAW, u16_t(v.size), PBUF_RAM);
    if (p) {
        pbuf_take(p, v.data, u16_t(v.size));
        if (g->device.input(p, &g->device) != ERR_OK) pbuf_free(p);
    }
    UNLOCK_TCPIP_CORE();
}

void SendDnsReply(uint32_t to, uint16_t toPort, const uint8_t* data, size_t size) {
    // 28 bytes are added for the IPv4 (20) and UDP (8) headers, so this cap keeps the packet under
    // IPv4's 65535. The answer comes from dns:53, the server the program asked.
    if (size > 65000) return;
    std::vector<uint8_t> packet(28 + size);
    size_t length = BuildUdpPacket(packet.data(), g->dns, 53, to, toPort, data, size);
    WritePacket(packet.data(), length);
}

// Asks the first DNS server over TCP through the proxy; the answer to the
// query (same id), or empty when none came within timeoutMs.
std::vector<uint8_t> AskNameServer(const std::vector<uint8_t>& query, int timeoutMs) {
    // DNS over TCP: a two-byte length, then the message, both ways. One deadline covers all steps.
    // An answer is kept only if it is at least a 12-byte header long and its first two bytes (the
    // id) match the query's.
    std::vector<uint8_t> answer;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return ms < 0 ? 0 : int(ms);
    };
    // Callers start this only when nameservers is not empty.
    const Endpoint& server = g->config.nameservers.front();
    int fd = SocksConnect(g->config.proxy, std::string(), server.address, server.port, left());
    if (fd < 0) return answer;
    uint8_t length[2];
    Store16(length, uint16_t(query.size()));
    if (SendAll(fd, length, 2, left()) && SendAll(fd, query.data(), query.size(), left()) &&
        ReadAll(fd, length, 2, left())) {
        answer.resize(Load16(length));
        if (answer.size() < 12 || !ReadAll(fd, answer.data(), answer.size(), left()) || answer[0] != query[0] ||
            answer[1] != query[1])
            answer.clear();
    }
    ::close(fd);
    return answer;
}

// A question this server does not answer itself: asked of the DNS server.
void RelayDns(std::vector<uint8_t> query, uint32_t from, uint16_t fromPort) {
    // The answer is passed on unchanged. With none, nothing is sent and the program's resolver
    // asks again. The decrement pairs with HandleDns's increment.
    std::vector<uint8_t> answer = AskNameServer(query, kDnsTimeoutMs);
    if (!answer.empty()) SendDnsReply(from, fromPort, answer.data(), answer.size());
    --g->dnsRelays;
}

void AnswerThroughProxy(const std::vector<uint8_t>& query, const DnsQuestion& question, uint32_t from,
                        uint16_t fromPort) {
    // The pool's address for the name; connections to it then reach the device, and OnAccept gives
    // the name to the proxy.
    std::vector<uint8_t> answer = BuildDnsAnswer(query.data(), question, g->pool->AddressFor(question.name), kDnsTtl);
    SendDnsReply(from, fromPort, answer.data(), answer.size());
}

void Remember(const std::string& name, std::vector<uint32_t> direct) {
    std::lock_guard<std::mutex> lock(g->decisionsMutex);
    // Proxy decisions (empty) are remembered too, so within kDecisionLife a name is answered
    // without asking the server again.
    if (g->decisions.size() >= kMaxDecisions) g->decisions.clear();
    g->decisions[name] = Decision{std::move(direct), Clock::now() + kDecisionLife};
}

// The rules need the name's real addresses: they come from the DNS server
// through the proxy. A name that goes direct is answered with them, so that
// its traffic never reaches the device; any other, or one whose addresses do
// not come in time, gets an address of the routed network.
void DecideByRules(std::vector<uint8_t> query, DnsQuestion question, uint32_t from, uint16_t fromPort) {
    std::vector<uint8_t> answer = AskNameServer(query, kRuleDnsTimeoutMs);
    std::vector<uint32_t> addresses;
    bool direct = !answer.empty() &&
                  ParseDnsAnswerAddresses(answer.data(), answer.size(), question.id, addresses) &&
                  g->config.rules.Direct(addresses, g->countries);
    // A lookup that failed or timed out is also remembered as a proxy decision.
    if (!direct) addresses.clear();
    Remember(question.name, addresses);
    if (direct) {
        // Only the addresses, in an answer of this server's own making.
        std::vector<uint8_t> own = BuildDnsAnswer(query.data(), question, addresses, kDnsTtl);
        SendDnsReply(from, fromPort, own.data(), own.size());
    } else {
        AnswerThroughProxy(query, question, from, fromPort);
    }
    --g->dnsRelays;
}

void HandleDns(Ipv4View& v) {
    UdpView datagram;
    if (!ReadUdp(v, datagram)) return;
    const uint8_t* query = datagram.payload;
    size_t size = datagram.payloadSize;
    uint16_t fromPort = datagram.sourcePort;
    DnsQuestion question;
    if (!ParseDnsQuery(query, size, question)) return;
    // Copied because the device's buffer is reused by the next read, and the threads need their
    // own.
    std::vector<uint8_t> copy(query, query + size);
    if (question.klass == 1 && question.type == kDnsTypeAAAA && !question.name.empty()) {
        // The device carries no IPv6: programs use the IPv4 address.
        std::vector<uint8_t> answer = BuildDnsAnswer(query, question, 0, kDnsTtl);
        SendDnsReply(v.source, fromPort, answer.data(), answer.size());
        return;
    }
    // Class 1 A questions: a cached decision when there is one, otherwise the rules decide in a
    // thread.
    if (question.klass == 1 && question.type == kDnsTypeA && !question.name.empty()) {
        bool known = false;
        std::vector<uint32_t> direct;
        {
            std::lock_guard<std::mutex> lock(g->decisionsMutex);
            auto found = g->decisions.find(question.name);
            if (found != g->decisions.end() && found->second.until > Clock::now()) {
                known = true;
                direct = found->second.direct;
            }
        }
        if (known && !direct.empty()) {
            std::vector<uint8_t> answer = BuildDnsAnswer(query, question, direct, kDnsTtl);
            SendDnsReply(v.source, fromPort, answer.data(), answer.size());
            return;
        }
        // Without rules, a known name, or no room to ask: through the proxy.
        if (known || g->config.rules.patterns.empty() || g->config.nameservers.empty() ||
            g->dnsRelays >= kMaxDnsRelays) {
            AnswerThroughProxy(copy, question, v.source, fromPort);
            return;
        }
        // The counter rises before the thread starts and falls back if the start fails, so it
        // counts threads running or about to run.
        ++g->dnsRelays;
        uint32_t source = v.source;
        if (!g->threads.Start([copy, question, source, fromPort] { DecideByRules(copy, question, source, fromPort); })) {
            --g->dnsRelays;
            AnswerThroughProxy(copy, question, v.source, fromPort);
        }
        return;
    }
    // Any other question is relayed as it is, and dropped when no server is set or too many are in
    // flight.
    if (g->config.nameservers.empty() || g->dnsRelays >= kMaxDnsRelays) return;
    ++g->dnsRelays;
    uint32_t source = v.source;
    if (!g->threads.Start([copy, source, fromPort] { RelayDns(copy, source, fromPort); })) --g->dnsRelays;
}

// --- UDP other than DNS ------------------------------------------------------

void SendToRelay(UdpFlow& flow, const uint8_t* payload, size_t size) {
    // Called with the flow's mutex held, the lock under which fd is set and closed.
    std::vector<uint8_t> datagram = flow.header;
    datagram.insert(datagram.end(), payload, payload + size);
    // A full socket drops the datagram, as a network would.
    (void)!::send(flow.fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The ended flow stays in udpFlows: until kUdpRetry passes, HandleUdp drops its datagrams instead
// of starting a new association.
void EndUdpFlow(const std::shared_ptr<UdpFlow>& flow) {
    {
        std::lock_guard<std::mutex> lock(flow->mutex);
        flow->ended = true;
        flow->endedAt = Clock::now();
        flow->waiting.clear();
        if (flow->fd >= 0) ::close(flow->fd);
        flow->fd = -1;
    }
}

// Erased only while the entry is still this flow, since HandleUdp may already have put a new one
// under the same key.
void ForgetUdpFlow(const std::shared_ptr<UdpFlow>& flow) {
    std::lock_guard<std::mutex> lock(g->udpMutex);
    auto found = g->udpFlows.find(UdpKey(flow->source, flow->sourcePort, flow->destination, flow->destinationPort));
    if (found != g->udpFlows.end() && found->second == flow) g->udpFlows.erase(found);
}

// Sets up the flow's relay, then carries the relay's datagrams back to the
// program until the proxy ends the association or the flow is left unused.
void RunUdpFlow(std::shared_ptr<UdpFlow> flow) {
    Endpoint relay;
    int control = SocksUdpAssociate(g->config.proxy, kProxyTimeoutMs, relay);
    // The UDP socket is connected to the relay, so send needs no address and recv takes datagrams
    // only from the relay.
    int fd = control < 0 ? -1 : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(relay.port);
        to.sin_addr.s_addr = htonl(relay.address);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        if (control >= 0) ::close(control);
        // Kept, ended, for a while: datagrams meanwhile are dropped.
        EndUdpFlow(flow);
        return;
    }
    {
        // The waiting payloads are sent under the same lock HandleUdp holds, so none overtakes
        // them once fd is set.
        std::lock_guard<std::mutex> lock(flow->mutex);
        flow->fd = fd;
        for (const auto& payload : flow->waiting) SendToRelay(*flow, payload.data(), payload.size());
        flow->waiting.clear();
        flow->lastUsed = Clock::now();
    }
    std::vector<uint8_t> buffer(65536), packet(65536 + 28);
    while (true) {
        pollfd p[3] = {{fd, POLLIN, 0}, {control, POLLIN, 0}, {g->stopFd, POLLIN, 0}};
        // The 1 s timeout lets the idle check run even without traffic.
        int n = ::poll(p, 3, 1000);
        if (n < 0 && errno != EINTR) break;
        if (n > 0 && p[2].revents != 0) break;
        // The association lasts as long as its control connection.
        if (n > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) break;
        if (n > 0 && (p[0].revents & POLLIN)) {
            ssize_t size = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            size_t at = size > 0 ? SocksUdpPayloadOffset(buffer.data(), size_t(size)) : 0;
            // A payload of at most 65535 - 28 = 65507 bytes fits one IPv4 packet. The reply comes
            // from the flow's destination, the address the program sent to.
            if (at > 0 && size_t(size) - at <= 65535 - 28) {
                size_t length = BuildUdpPacket(packet.data(), flow->destination, flow->destinationPort, flow->source,
                                               flow->sourcePort, buffer.data() + at, size_t(size) - at);
                WritePacket(packet.data(), length);
                std::lock_guard<std::mutex> lock(flow->mutex);
                flow->lastUsed = Clock::now();
            }
        }
        std::lock_guard<std::mutex> lock(flow->mutex);
        if (Clock::now() - flow->lastUsed > kUdpIdle) break;
    }
    ::close(control);
    EndUdpFlow(flow);
    ForgetUdpFlow(flow);
}

void HandleUdp(Ipv4View& v) {
    UdpView datagram;
    if (!ReadUdp(v, datagram)) return;
    uint8_t* udp = datagram.header;
    // The payload plus the 8-byte UDP header.
    size_t length = datagram.payloadSize + 8;
    // Only targets in the routed network, not the device's own addresses.
    if (!Network{g->config.network, g->config.prefix}.Contains(v.destination) || v.destination == g->own ||
        v.destination == g->dns)
        return;
    // Source port at udp+0, destination port at udp+2.
    UdpKey key(v.source, Load16(udp), v.destination, Load16(udp + 2));
    std::shared_ptr<UdpFlow> flow;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(g->udpMutex);
        auto found = g->udpFlows.find(key);
        if (found != g->udpFlows.end()) {
            flow = found->second;
            std::lock_guard<std::mutex> flowLock(flow->mutex);
            // An ended flow older than kUdpRetry is replaced; a younger one drops the datagram
            // below.
            if (flow->ended && Clock::now() - flow->endedAt > kUdpRetry) {
                g->udpFlows.erase(found);
                flow.reset();
            }
        }
        if (!flow) {
            // With kMaxUdpFlows flows open, datagrams of new flows are dropped.
            if (g->udpFlows.size() >= kMaxUdpFlows) return;
            flow = std::make_shared<UdpFlow>();
            flow->source = v.source;
            flow->sourcePort = Load16(udp);
            flow->destination = v.destination;
            flow->destinationPort = Load16(udp + 2);
            // An address handed out for a name: the proxy gets the name.
            std::string host = g->pool->Contains(v.destination) ? g->pool->NameOf(v.destination) : std::string();
            flow->header = SocksUdpHeader(host, v.destination, flow->destinationPort);
            flow->lastUsed = Clock::now();
            g->udpFlows[key] = flow;
            start = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(flow->mutex);
        if (flow->ended) return;
        flow->lastUsed = Clock::now();
        if (flow->fd >= 0) SendToRelay(*flow, udp + 8, length - 8);
        else if (flow->waiting.size() < kMaxUdpWaiting) flow->waiting.emplace_back(udp + 8, udp + length);
    }
    // The thread is started outside both locks. If it cannot start, the flow ends and waits
    // kUdpRetry like a failed relay.
    if (start && !g->threads.Start([flow] { RunUdpFlow(flow); })) EndUdpFlow(flow);
}

void ReadDevice() {
    std::vector<uint8_t> buffer(65536);
    while (true) {
        pollfd p[2] = {{g->tunFd, POLLIN, 0}, {g->stopFd, POLLIN, 0}};
        // A poll error other than EINTR forces a read; if the read fails, the process ends below.
        if (::poll(p, 2, -1) < 0 && errno != EINTR) p[0].revents = POLLERR;
        if (p[1].revents != 0) return;
        if (p[0].revents == 0) continue;
        ssize_t n = ::read(g->tunFd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::fprintf(stdout, "[tun] read failed: %s\n", std::strerror(errno));
            std::fflush(stdout);
            // The device can no longer be read, so the whole process ends with status 1.
            std::_Exit(1);
        }
        Ipv4View v;
        if (!ReadIpv4(buffer.data(), size_t(n), v)) continue;
        if (v.protocol == kProtoTcp) {
            HandleTcp(v);
        } else if (v.protocol == kProtoUdp && v.destination == g->dns && v.payloadSize() >= 8 &&
                   Load16(v.payload() + 2) == 53) {
            HandleDns(v);
        } else if (v.protocol == kProtoUdp && g->config.udpThroughProxy) {
            HandleUdp(v);
        }
    }
}

}  // namespace

uint32_t TunnelOwnAddress(const Config& config) { return config.network + 1; }
uint32_t TunnelDnsAddress(const Config& config) { return config.network + 2; }

int OpenTunDevice(const std::string& name, std::string& error) {
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("/dev/net/tun: ") + std::strerror(errno);
        return -1;
    }
    ifreq request{};
    // IFF_NO_PI makes each read a bare IP packet, which ReadDevice parses from byte 0. The request
    // is zeroed, so copying at most IFNAMSIZ - 1 bytes leaves the name terminated.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        error = name + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The order is: stop event, state, pool, country table, lwIP, device and listener, and last the
// reader thread. On failure StopTunnel undoes what was made, guided by listener and deviceAdded.
bool StartTunnel(const Config& config, int tunFd, std::string& error) {
    if (g) {
        error = "the tunnel runs already";
        return false;
    }
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        error = std::string("no stop event: ") + std::strerror(errno);
        return false;
    }
    g = new State();
    g->config = config;
    g->tunFd = tunFd;
    g->stopFd = stopFd;
    SetSocksStopFd(stopFd);
    g->own = TunnelOwnAddress(config);
    g->dns = TunnelDnsAddress(config);
    uint32_t last = config.network | ~PrefixMask(config.prefix);
    g->pool = std::make_unique<FakeAddressPool>(config.network + 256, last - 1);

    std::set<std::string> countries = config.rules.Countries();
    if (!countries.empty()) {
        // Without the table the country rule takes no name; the rest works.
        std::string tableError;
        if (!g->countries.LoadFile(CountryTable::kDefaultPath, countries, tableError))
            std::printf("[rule] %s: the country rule sends nothing direct\n", tableError.c_str());
        else
            std::printf("[rule] %zu address ranges of the country rule\n", g->countries.RangeCount());
        std::fflush(stdout);
    }

    // lwIP's own thread is started once and lives as long as the process:
    // lwIP has no way to end it.
    static std::once_flag lwipStarted;
    std::call_once(lwipStarted, [] {
        std::promise<void> ready;
        // tcpip_init calls back on lwIP's thread once it runs; waiting for that means the core
        // lock below finds the stack ready.
        tcpip_init([](void* arg) { static_cast<std::promise<void>*>(arg)->set_value(); }, &ready);
        ready.get_future().wait();
    });

    LOCK_TCPIP_CORE();
    ip4_addr_t address, mask, gateway;
    // lwIP holds addresses in network order.
    ip4_addr_set_u32(&address, lwip_htonl(g->own));
    ip4_addr_set_u32(&mask, lwip_htonl(PrefixMask(config.prefix)));
    ip4_addr_set_zero(&gateway);
    // With ip_input as input, packets passed to device.input go straight to lwIP's IP layer.
    bool ok = netif_add(&g->device, &address, &mask, &gateway, nullptr, DeviceInit, ip_input) != nullptr;
    tcp_pcb* listener = nullptr;
    if (ok) {
        // As the default interface, the device carries lwIP's replies to any program address.
        netif_set_default(&g->device);
        netif_set_link_up(&g->device);
        netif_set_up(&g->device);
        tcp_pcb* pcb = tcp_new();
        ip_addr_t bound;
        ip_addr_copy_from_ip4(bound, address);
        // Every rewritten segment reaches this one listener at own:1, with a backlog of 255.
        if (pcb && tcp_bind(pcb, &bound, kListenPort) == ERR_OK) listener = tcp_listen_with_backlog(pcb, 255);
        else if (pcb) tcp_close(pcb);
        if (listener) tcp_accept(listener, OnAccept);
    }
    g->listener = listener;
    g->deviceAdded = ok;
    UNLOCK_TCPIP_CORE();
    if (!ok || !listener) {
        error = "the network stack could not be set up";
        StopTunnel();
        return false;
    }
    if (!g->threads.Start(ReadDevice)) {
        error = "no thread for the device";
        StopTunnel();
        return false;
    }
    return true;
}

// Order of the stop: the stop event ends the waits of the reader, the UDP flows and the SOCKS
// talks. Then no thread may start, each connection is aborted, and all threads are joined. Only
// then are lwIP's pieces removed and the state freed. lwIP's own thread keeps running.
void StopTunnel() {
    if (!g) return;
    uint64_t one = 1;
    (void)!::write(g->stopFd, &one, sizeof one);
    // No thread starts from here on: the connections there are now are all
    // there will be, and each is told to end.
    g->threads.Refuse();
    // Copied out under connsMutex and aborted under the core lock afterwards, keeping the lock
    // order that OnAccept uses.
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard<std::mutex> lock(g->connsMutex);
        for (auto& [key, c] : g->conns) conns.push_back(c);
    }
    LOCK_TCPIP_CORE();
    for (auto& c : conns) AbortConn(c.get());
    UNLOCK_TCPIP_CORE();
    // The references are dropped before JoinAll, so each Conn is freed by the last thread that
    // holds it.
    conns.clear();
    g->threads.JoinAll();

    LOCK_TCPIP_CORE();
    if (g->listener) {
        // The accept callback is cleared first, so no OnAccept runs while the listener closes.
        tcp_accept(g->listener, nullptr);
        tcp_close(g->listener);
    }
    if (g->deviceAdded) netif_remove(&g->device);
    UNLOCK_TCPIP_CORE();
    // Cleared before the descriptor is closed, so no later SOCKS wait polls a closed descriptor.
    SetSocksStopFd(-1);
    ::close(g->stopFd);
    delete g;
    g = nullptr;
}

}  // namespace t2s
