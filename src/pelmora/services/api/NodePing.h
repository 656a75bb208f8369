// Delay measurement of server nodes. A ping batch hands copies of its nodes'
// targets to a fixed pool of workers, so however long the list, no more than
// kPingWorkers threads and sockets are busy at once and each ping is bounded
// by its time-out. A result names the node by its address; the receiver
// looks the node up again, so a result for a node that a reload removed
// finds nothing and is dropped.
#pragma once

#include "services/api/NodeRecords.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What one ping measures, copied out of the node record. The addresses are
// kept in UTF-8 (they are checked ASCII names and numbers): a dotted address
// fits inside the string itself, so the targets of a list of many thousand
// nodes cost a fraction of the wide copies beside the records.
struct PingTarget {
    std::string ip;    // the node's key
    std::string host;  // pingHost, else ip
    int32_t port = 0;   // below 1: ICMP echo, else a TCP connect to this port
    int32_t delay = 65536;  // the node's delay before this ping
};

PingTarget MakePingTarget(const ServerNode& node);
// Ping targets of a table's nodes, private nodes left out.
std::vector<PingTarget> PingTargetsOf(const ServerNodeTable& table);

// One ICMP echo (a ping socket where the system admits one, a raw socket
// where the process may open one) or one TCP connect. The new delay, or
// none when ICMP is unavailable or the host does not resolve (no result is
// then reported): an echo without reply keeps the previous delay, a failed
// TCP connect gives -1.
struct PingOutcome {
    bool reported = false;
    int32_t delay = 65536;
};
PingOutcome MeasureNode(const PingTarget& target, int timeoutMs);

// Receives one result on a pool worker: node ip, the host pinged, the delay.
// The call may block (a send to a window); its batch waits for it.
using PingSink = std::function<void(const std::wstring& ip, const std::wstring& host, int32_t delay)>;

class PingBatch;

class NodePinger {
public:
    static constexpr int kPingWorkers = 50;
    static constexpr int kDefaultTimeoutMs = 3000;

    // The process's pinger.
    static NodePinger& Instance();

    explicit NodePinger(int workers = kPingWorkers);
    ~NodePinger();
    NodePinger(const NodePinger&) = delete;
    NodePinger& operator=(const NodePinger&) = delete;

    // Queues one ping per server node (private nodes are skipped) and
    // returns at once. The batch can be cancelled: its pings not yet
    // started are dropped and no further result reaches the sink.
    std::shared_ptr<PingBatch> PingNodes(const std::vector<const ServerNode*>& nodes, PingSink sink,
                                         int timeoutMs = kDefaultTimeoutMs);
    std::shared_ptr<PingBatch> PingTargets(std::vector<PingTarget> targets, PingSink sink,
                                           int timeoutMs = kDefaultTimeoutMs);

    // True while any queued or running ping is unfinished.
    bool Busy() const;
    // Waits until the pings queued so far have finished (timeoutMs < 0:
    // without limit); true when they have.
    bool WaitIdle(int timeoutMs = -1);
    // Drops every queued ping and cancels every batch; running pings end
    // within their time-out.
    void CancelAll();

private:
    void Worker();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Batches with targets not yet handed to a worker, oldest first. A batch
    // holds its targets once; the queue copies none of them (a list of many
    // thousand nodes would otherwise be held twice while it is handed over).
    std::deque<std::shared_ptr<PingBatch>> queue_;
    std::vector<std::weak_ptr<PingBatch>> batches_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// One call's pings: cancel it when its receiver goes away.
class PingBatch {
public:
    PingBatch(PingSink sink, int timeoutMs) : sink_(std::move(sink)), timeoutMs_(timeoutMs) {}
    // Drops the batch's pings not yet started; a result already on its way
    // may still arrive (it never waits here, since a sink may be sending to
    // the very thread that cancels).
    void Cancel();
    bool Cancelled() const { return cancelled_; }
    // Waits until every ping of the batch has finished or was dropped.
    bool Wait(int timeoutMs = -1);

private:
    friend class NodePinger;
    void Deliver(const PingTarget& target, const PingOutcome& outcome);
    void Done();

    PingSink sink_;
    int timeoutMs_;
    // Under the pinger's lock: the targets (never resized once queued) and
    // the next one to hand to a worker.
    std::vector<PingTarget> targets_;
    size_t next_ = 0;
    std::atomic<bool> cancelled_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    int pending_ = 0;
};
