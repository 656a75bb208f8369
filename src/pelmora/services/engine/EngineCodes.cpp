/*
 * Holds the engines' sink pointer and the shared progress state, and forwards each reported state
 * to the sink.
 */
#include "services/engine/EngineCodes.h"

EngineEventSink* g_pEngineEventSink = nullptr;
std::atomic<int32_t> g_nEngineState{0};

void NotifyEngineState(bool send, int32_t state, int32_t reason) {
    EngineEventSink* sink = g_pEngineEventSink;
    if (!sink) return;
    if (send) sink->Send(state, reason);
    else sink->Post(state, reason);
}
