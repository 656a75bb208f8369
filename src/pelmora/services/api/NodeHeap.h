// Best-node heaps: the measured nodes ordered by delay, smallest on top, at
// most one entry per node address. The main window keeps one of node copies
// (a copy stays valid across a reload of the server list; the node it stands
// for is looked up again when it is taken); each server group keeps one of
// pointers to its own nodes. Every operation takes the heap's own lock.
#pragma once

#include "services/api/NodeRecords.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

template <typename Entry>
class NodeHeap {
    static_assert(std::is_same_v<Entry, NodeInfo> || std::is_same_v<Entry, ServerNode*>,
                  "entries are node copies or server node pointers");
    static constexpr bool kCopies = std::is_same_v<Entry, NodeInfo>;

public:
    NodeHeap() = default;
    NodeHeap(const NodeHeap&) = delete;
    NodeHeap& operator=(const NodeHeap&) = delete;

    // Inserts the node, replacing the entry of the same address.
    void Push(const NodeInfo& node)
        requires kCopies
    {
        Insert(NodeInfo(node));
    }
    void Push(ServerNode* node)
        requires(!kCopies)
    {
        if (node) Insert(node);
    }

    // Takes the entry with the smallest delay off the heap. For node copies
    // the result is the live node of that address in the server list's
    // table (none when it is no longer listed); for pointers the pointer.
    // Null when the heap is empty.
    ServerNode* PopBest(const ServerNodeTable& nodesByIp)
        requires kCopies
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Entry> top = PopTop();
        if (!top) return nullptr;
        auto found = nodesByIp.find(top->ip);
        return found == nodesByIp.end() ? nullptr : found->second;
    }
    ServerNode* PopBest()
        requires(!kCopies)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Entry> top = PopTop();
        return top ? *top : nullptr;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        index_.clear();
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }
    // The top entry, none when empty.
    std::optional<Entry> Top() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.empty()) return std::nullopt;
        return entries_.front();
    }

private:
    static const NodeInfo& Node(const NodeInfo& entry) { return entry; }
    static const NodeInfo& Node(const ServerNode* entry) { return *entry; }
    // Heap order: the smaller delay (signed) above.
    static bool Below(const Entry& a, const Entry& b) { return Node(a).delay > Node(b).delay; }

    void Insert(Entry entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::wstring ip = Node(entry).ip;
        if (!index_.insert(ip).second) {
            // Drop the old entry of the address; the others keep their order.
            entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                          [&](const Entry& e) { return Node(e).ip == ip; }),
                           entries_.end());
            std::make_heap(entries_.begin(), entries_.end(), &NodeHeap::Below);
        }
        entries_.push_back(std::move(entry));
        std::push_heap(entries_.begin(), entries_.end(), &NodeHeap::Below);
    }

    std::optional<Entry> PopTop() {
        if (entries_.empty()) return std::nullopt;
        std::pop_heap(entries_.begin(), entries_.end(), &NodeHeap::Below);
        std::optional<Entry> top(std::move(entries_.back()));
        entries_.pop_back();
        index_.erase(Node(*top).ip);
        return top;
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::set<std::wstring> index_;  // the addresses in the heap
};

// The main window's heap of node copies and a group's heap of its nodes.
using MainNodeHeap = NodeHeap<NodeInfo>;
using GroupNodeHeap = NodeHeap<ServerNode*>;
