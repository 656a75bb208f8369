/*
 * Measures node delays on a fixed pool of worker threads. PingTargets puts a batch of copied
 * targets on a queue. Each worker takes one target at a time under the pinger's lock, measures it
 * outside the lock by TCP connect or ICMP echo, passes a reported result to the batch's sink and
 * counts the target done. A batch's pending count reaches zero once each of its targets has been
 * measured or dropped, which ends its Wait, while the pinger's running count and queue decide when
 * WaitIdle ends. CancelAll and the destructor empty the queue and count the dropped targets done,
 * so no waiter is left blocked.
 */
#include "services/api/NodePing.h"

#include "plat/net.h"
#include "plat/text.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <sys/socket.h>

PingTarget MakePingTarget(const ServerNode& node) {
    PingTarget target;
    target.ip = plat::WideToUtf8(node.ip);
    // An empty pingHost falls back to the node's address, so a node without one is pinged at its
    // own key.
    target.host = node.pingHost.empty() ? target.ip : node.pingHost;
    target.port = node.pingPort;
    target.delay = node.delay;
    return target;
}

std::vector<PingTarget> PingTargetsOf(const ServerNodeTable& table) {
    std::vector<PingTarget> targets;
    // One allocation: a list of many thousand nodes would otherwise hold a
    // grown copy and its successor at once.
    targets.reserve(table.size());
    // Null entries and private nodes give no target; the targets follow the table's key order.
    for (const auto& [ip, node] : table)
        if (node && !node->isPrivate) targets.push_back(MakePingTarget(*node));
    return targets;
}

namespace {

// The first IPv4 address of a host name or dotted address; empty when it
// does not resolve.
std::string ResolveIpv4(const std::string& host) {
    in_addr addr{};
    // A dotted address is returned as given without a lookup; otherwise the first IPv4 result of
    // getaddrinfo is turned back into text.
    if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

bool IsDottedIpv4(const std::string& host) {
    in_addr addr{};
    return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

}  // namespace

PingOutcome MeasureNode(const PingTarget& target, int timeoutMs) {
    PingOutcome outcome;
    // Up to a NUL, as the wide host was cut before.
    const std::string host = target.host.substr(0, target.host.find('\0'));
    // Any port of 1 or more selects TCP and always reports a result: a port of 70000 or a host
    // name instead of a dotted address gives a delay of -1 rather than no result.
    if (target.port >= 1) {
        // TCP: the host must be a dotted address and the port a real one.
        outcome.reported = true;
        outcome.delay = (target.port <= 65535 && IsDottedIpv4(host))
                            ? plat::TcpConnectTime(host, static_cast<uint16_t>(target.port), timeoutMs)
                            : -1;
        return outcome;
    }
    const std::string address = ResolveIpv4(host);
    if (address.empty()) return outcome;
    int error = 0;
    // The unprivileged ping socket is tried first; only an error other than a time-out leads to
    // the raw socket, and a second such error leaves the outcome unreported.
    int32_t delay = plat::IcmpEcho(address, timeoutMs, plat::IcmpSocketKind::Unprivileged, &error);
    if (delay < 0 && error != 0 && error != ETIMEDOUT)
        delay = plat::IcmpEcho(address, timeoutMs, plat::IcmpSocketKind::Raw, &error);
    if (delay < 0 && error != 0 && error != ETIMEDOUT) return outcome;  // no ICMP on this system
    outcome.reported = true;
    // A delay of 0 or below, as after a time-out, keeps the node's previous delay: a target at
    // 65536 that times out reports 65536 again.
    outcome.delay = delay > 0 ? delay : target.delay;
    return outcome;
}

// ---- PingBatch ----

void PingBatch::Cancel() { cancelled_ = true; }

bool PingBatch::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
        done_.wait(lock, [this] { return pending_ == 0; });
        return true;
    }
    return done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return pending_ == 0; });
}

void PingBatch::Deliver(const PingTarget& target, const PingOutcome& outcome) {
    // The cancel flag is read after the measure, so a batch cancelled while its ping ran delivers
    // nothing; a sink call already under way still finishes.
    if (!outcome.reported || cancelled_ || !sink_) return;
    sink_(plat::Utf8ToWide(target.ip), plat::Utf8ToWide(target.host), outcome.delay);
}

void PingBatch::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each target calls Done exactly once, measured or dropped; the last call brings pending_ to
    // zero and wakes every Wait.
    if (--pending_ == 0) done_.notify_all();
}

// ---- NodePinger ----

NodePinger& NodePinger::Instance() {
    static NodePinger pinger;
    return pinger;
}

NodePinger::NodePinger(int workers) {
    // A count below 1 still starts one worker, so queued batches always drain.
    if (workers < 1) workers = 1;
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Worker(); });
}

NodePinger::~NodePinger() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Workers return only once the queue is empty, which CancelAll makes it; join then waits
        // for running pings to end within their time-out.
        stopping_ = true;
    }
    CancelAll();
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::shared_ptr<PingBatch> NodePinger::PingNodes(const std::vector<const ServerNode*>& nodes, PingSink sink,
                                                 int timeoutMs) {
    std::vector<PingTarget> targets;
    for (const ServerNode* node : nodes)
        if (node && !node->isPrivate) targets.push_back(MakePingTarget(*node));
    return PingTargets(std::move(targets), std::move(sink), timeoutMs);
}

std::shared_ptr<PingBatch> NodePinger::PingTargets(std::vector<PingTarget> targets, PingSink sink, int timeoutMs) {
    auto batch = std::make_shared<PingBatch>(std::move(sink), timeoutMs);
    // pending_ is set before any worker can see the batch; an empty list returns a batch that is
    // never queued and whose Wait returns at once.
    batch->pending_ = static_cast<int>(targets.size());
    if (targets.empty()) return batch;
    batch->targets_ = std::move(targets);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Expired batches are pruned on each call, so the list of weak pointers does not grow with
        // every batch ever made.
        batches_.erase(std::remove_if(batches_.begin(), batches_.end(),
                                      [](const std::weak_ptr<PingBatch>& b) { return b.expired(); }),
                       batches_.end());
        batches_.push_back(batch);
        queue_.push_back(batch);
    }
    wake_.notify_all();
    return batch;
}

bool NodePinger::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ > 0 || !queue_.empty();
}

bool NodePinger::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto idle = [this] { return running_ == 0 && queue_.empty(); };
    if (timeoutMs < 0) {
        idle_.wait(lock, idle);
        return true;
    }
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

void NodePinger::CancelAll() {
    // Each batch with the number of its pings that no worker took.
    std::vector<std::pair<std::shared_ptr<PingBatch>, size_t>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::shared_ptr<PingBatch>& batch : queue_) {
            // A partly handed-out batch counts only the targets no worker took: 10 targets with
            // next_ at 4 drop 6.
            const size_t left = batch->targets_.size() - batch->next_;
            batch->next_ = batch->targets_.size();
            dropped.emplace_back(std::move(batch), left);
        }
        queue_.clear();
        for (const auto& weak : batches_)
            if (auto batch = weak.lock()) batch->Cancel();
        // With nothing running, the emptied queue makes the pinger idle, so WaitIdle callers are
        // woken here.
        if (running_ == 0) idle_.notify_all();
    }
    // The dropped targets are counted done after the pinger's lock is released, each under its
    // batch's own lock, so their Wait calls can return.
    for (auto& [batch, left] : dropped)
        for (size_t i = 0; i < left; ++i) batch->Done();
}

void NodePinger::Worker() {
    for (;;) {
        std::shared_ptr<PingBatch> batch;
        const PingTarget* target = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Reached only when stopping_ is set: a worker finishes the queue before it exits.
            if (queue_.empty()) return;
            batch = queue_.front();
            // The vector is never resized once queued: the element stays put
            // while the batch lives.
            target = &batch->targets_[batch->next_++];
            // The batch leaves the queue once its last target is handed out; the local shared_ptr
            // keeps its targets alive while this worker measures.
            if (batch->next_ == batch->targets_.size()) queue_.pop_front();
            ++running_;
        }
        // A cancelled batch's target is skipped but still counted done.
        if (!batch->Cancelled()) {
            const PingOutcome outcome = MeasureNode(*target, batch->timeoutMs_);
            batch->Deliver(*target, outcome);
        }
        batch->Done();
        std::lock_guard<std::mutex> lock(mutex_);
        // Idle is signalled only when the last running ping ends with nothing queued.
        if (--running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}
