// Best-node heaps: order by delay, one entry per address, and what taking
// the best node yields for node copies and for group pointers.
#include "services/api/NodeHeap.h"
#include "services/api/NodeRequests.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Builds a node with only its address and delay set; the tests keep each node in a unique_ptr so
// they can compare what the heap hands back with the live record, or drop the record while the
// heap still holds its entry.
std::unique_ptr<ServerNode> Node(const wchar_t* ip, int32_t delay) {
    auto node = std::make_unique<ServerNode>();
    node->ip = ip;
    node->delay = delay;
    return node;
}

TEST(NodeHeap, MainHeapTakesNodesBySmallestDelayFromTheLiveList) {
    std::vector<std::unique_ptr<ServerNode>> nodes;
    ServerNodeTable byIp;
    // Two nodes tie at 35 and one has 65536, so the drain below checks both a tie and the
    // unmeasured value sinking to the end.
    for (auto [ip, delay] : {std::pair{L"10.0.0.1", 120}, {L"10.0.0.2", 35}, {L"10.0.0.3", 65536},
                             {L"10.0.0.4", 80}, {L"10.0.0.5", 35}}) {
        nodes.push_back(Node(ip, delay));
        // byIp is the live table that PopBest takes, keyed by the node's address, and it is how a
        // taken entry is turned back into a record pointer.
        byIp[nodes.back()->ip] = nodes.back().get();
    }
    MainNodeHeap heap;
    for (const auto& n : nodes) heap.Push(*n);
    EXPECT_EQ(heap.Size(), 5u);
    ASSERT_TRUE(heap.Top().has_value());
    // Top only peeks, so Size stays 5, and only the delay is checked because the test does not fix
    // which of the two 35s comes first.
    EXPECT_EQ(heap.Top()->delay, 35);

    std::vector<int32_t> delays;
    while (ServerNode* best = heap.PopBest(byIp)) delays.push_back(best->delay);
    // Not measured (65536) sinks below every measured node.
    EXPECT_EQ(delays, (std::vector<int32_t>{35, 35, 80, 120, 65536}));
    EXPECT_EQ(heap.Size(), 0u);
    EXPECT_EQ(heap.PopBest(byIp), nullptr);  // empty: none
    EXPECT_FALSE(heap.Top().has_value());
}

TEST(NodeHeap, APushedAddressReplacesItsEntry) {
    auto a = Node(L"10.0.0.1", 50);
    auto b = Node(L"10.0.0.2", 70);
    ServerNodeTable byIp = {{a->ip, a.get()}, {b->ip, b.get()}};
    MainNodeHeap heap;
    heap.Push(*a);
    heap.Push(*b);
    // Changing the record does not change the heap by itself; only the next Push carries the new
    // delay in.
    a->delay = 90;  // a later result for the same address
    heap.Push(*a);
    EXPECT_EQ(heap.Size(), 2u);
    EXPECT_EQ(heap.Top()->ip, L"10.0.0.2");
    // PopBest returns the record found in the table, b.get(), not a pointer into the heap's own
    // entry.
    EXPECT_EQ(heap.PopBest(byIp), b.get());
    EXPECT_EQ(heap.Top()->delay, 90);  // the copy carries the later delay
    // A taken node leaves the heap; a later result puts it back.
    heap.Push(*b);
    // Two entries again: a at 90, still waiting, and b, pushed back at 70.
    EXPECT_EQ(heap.Size(), 2u);
}

TEST(NodeHeap, MainHeapTopWhoseNodeVanishedYieldsNoneAndIsStillRemoved) {
    auto a = Node(L"10.0.0.1", 20);
    auto b = Node(L"10.0.0.2", 40);
    MainNodeHeap heap;
    heap.Push(*a);
    heap.Push(*b);
    ServerNodeTable reloaded = {{b->ip, b.get()}};  // a is gone
    a.reset();  // copies outlive the records
    // The best entry, a at 20, has no record in the reloaded table, so the call gives nullptr but
    // still takes that entry: the count drops from 2 to 1.
    EXPECT_EQ(heap.PopBest(reloaded), nullptr);
    EXPECT_EQ(heap.Size(), 1u);
    EXPECT_EQ(heap.PopBest(reloaded), b.get());
}

TEST(NodeHeap, GroupHeapHandsBackItsPointersAndClears) {
    ServerGroup group;
    for (auto [ip, delay] : {std::pair{L"10.1.0.1", 300}, {L"10.1.0.2", 12}, {L"10.1.0.3", 47}})
        group.nodes[ip] = Node(ip, delay);
    // The group heap holds pointers to nodes the group owns, so PopBest needs no lookup table.
    for (auto& [ip, node] : group.nodes) group.bestNodes.Push(node.get());
    group.bestNodes.Push(nullptr);  // nothing to add
    EXPECT_EQ(group.bestNodes.Size(), 3u);
    EXPECT_EQ(group.bestNodes.PopBest(), group.nodes[L"10.1.0.2"].get());
    EXPECT_EQ(group.bestNodes.PopBest(), group.nodes[L"10.1.0.3"].get());
    // Clear drops the one remaining entry, 10.1.0.1.
    group.bestNodes.Clear();
    EXPECT_EQ(group.bestNodes.Size(), 0u);
    EXPECT_EQ(group.bestNodes.PopBest(), nullptr);
    // Cleared addresses can come back.
    group.bestNodes.Push(group.nodes[L"10.1.0.1"].get());
    EXPECT_EQ(group.bestNodes.PopBest(), group.nodes[L"10.1.0.1"].get());
}

TEST(NodeHeap, ConcurrentPushesAndTakesKeepOneEntryPerAddress) {
    std::vector<std::unique_ptr<ServerNode>> nodes;
    ServerNodeTable byIp;
    for (int i = 0; i < 64; ++i) {
        // Delays run 0 to 63 and are all different, so the drain can demand a strictly rising
        // order.
        nodes.push_back(Node((L"10.2.0." + std::to_wstring(i)).c_str(), i));
        byIp[nodes.back()->ip] = nodes.back().get();
    }
    MainNodeHeap heap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // 4 threads × 50 rounds × 64 nodes gives 12800 pushes for 64 addresses, which must
            // collapse to 64 entries.
            for (int round = 0; round < 50; ++round)
                for (const auto& n : nodes) heap.Push(*n);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(heap.Size(), 64u);
    int32_t last = -1;
    while (ServerNode* best = heap.PopBest(byIp)) {
        // Strictly greater also fails if any address survived as two entries, since its delay
        // would repeat.
        EXPECT_GT(best->delay, last);
        last = best->delay;
    }
}

}  // namespace
