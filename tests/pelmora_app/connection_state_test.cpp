// The connection's table of states: what each event may change, what it
// refuses, and what a stop, a sign-out and the program's end do to an attempt.
#include "app/flow/Connection.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using State = Connection::State;
using Event = Connection::Event;

// Brings a fresh connection into the state by allowed events.
void Reach(Connection& c, State target) {
    switch (target) {
    case State::Idle:
        return;
    case State::Connecting:
        ASSERT_TRUE(c.Apply(Event::Connect));
        return;
    case State::Cancelling:
        ASSERT_TRUE(c.Apply(Event::Connect));
        ASSERT_TRUE(c.Apply(Event::Stop));
        return;
    case State::Connected:
        ASSERT_TRUE(c.Apply(Event::Connect));
        ASSERT_TRUE(c.Apply(Event::Up));
        ASSERT_TRUE(c.Apply(Event::ConnectEnded));
        return;
    case State::Disconnecting:
        ASSERT_NO_FATAL_FAILURE(Reach(c, State::Connected));
        ASSERT_TRUE(c.Apply(Event::Stop));
        return;
    case State::Ending:
        ASSERT_TRUE(c.Apply(Event::End));
        return;
    case State::Ended:
        ASSERT_TRUE(c.Apply(Event::End));
        ASSERT_TRUE(c.Apply(Event::EndDone));
        return;
    }
}

struct Row {
    State from;
    Event event;
    bool allowed;
    State to;  // the state after (the same when refused)
};

TEST(ConnectionTable, EachEventChangesOnlyWhatTheTableAllows) {
    const std::vector<Row> rows = {
        {State::Idle, Event::Connect, true, State::Connecting},
        {State::Idle, Event::Up, false, State::Idle},
        {State::Idle, Event::Stop, false, State::Idle},
        {State::Idle, Event::ConnectEnded, false, State::Idle},
        {State::Idle, Event::GaveUp, false, State::Idle},
        {State::Idle, Event::Down, false, State::Idle},
        {State::Idle, Event::End, true, State::Ending},
        {State::Idle, Event::EndDone, false, State::Idle},

        {State::Connecting, Event::Connect, false, State::Connecting},
        {State::Connecting, Event::Up, true, State::Connected},
        {State::Connecting, Event::Stop, true, State::Cancelling},
        {State::Connecting, Event::ConnectEnded, true, State::Connecting},
        {State::Connecting, Event::GaveUp, true, State::Idle},
        {State::Connecting, Event::Down, false, State::Connecting},
        {State::Connecting, Event::End, true, State::Ending},

        {State::Cancelling, Event::Connect, false, State::Cancelling},
        {State::Cancelling, Event::Up, false, State::Cancelling},
        {State::Cancelling, Event::Stop, false, State::Cancelling},
        {State::Cancelling, Event::ConnectEnded, true, State::Disconnecting},
        {State::Cancelling, Event::GaveUp, false, State::Cancelling},
        {State::Cancelling, Event::Down, false, State::Cancelling},
        {State::Cancelling, Event::End, true, State::Ending},

        {State::Connected, Event::Connect, false, State::Connected},
        {State::Connected, Event::Up, false, State::Connected},
        {State::Connected, Event::Stop, true, State::Disconnecting},
        {State::Connected, Event::ConnectEnded, false, State::Connected},
        {State::Connected, Event::Down, false, State::Connected},
        {State::Connected, Event::End, true, State::Ending},

        {State::Disconnecting, Event::Connect, false, State::Disconnecting},
        {State::Disconnecting, Event::Up, false, State::Disconnecting},
        {State::Disconnecting, Event::Stop, false, State::Disconnecting},
        {State::Disconnecting, Event::Down, true, State::Idle},
        {State::Disconnecting, Event::End, true, State::Ending},

        {State::Ending, Event::Connect, false, State::Ending},
        {State::Ending, Event::Stop, false, State::Ending},
        {State::Ending, Event::End, false, State::Ending},
        {State::Ending, Event::EndDone, true, State::Ended},

        {State::Ended, Event::Connect, false, State::Ended},
        {State::Ended, Event::Up, false, State::Ended},
        {State::Ended, Event::Stop, false, State::Ended},
        {State::Ended, Event::Down, false, State::Ended},
        {State::Ended, Event::End, false, State::Ended},
        {State::Ended, Event::EndDone, false, State::Ended},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Connection::Name(row.from)) + " + " + Connection::Name(row.event));
        Connection c;
        ASSERT_NO_FATAL_FAILURE(Reach(c, row.from));
        ASSERT_EQ(c.Current(), row.from);
        EXPECT_EQ(c.Apply(row.event).has_value(), row.allowed);
        EXPECT_EQ(c.Current(), row.to);
    }
}

// A stop while the connect worker runs waits for its end before the
// disconnect: the worker's attempt is cancelled at once, the reason kept.
TEST(ConnectionTable, AStopDuringTheConnectCancelsItsAttemptAndWaitsForItsWorker) {
    Connection c;
    ASSERT_TRUE(c.Apply(Event::Connect));
    std::shared_ptr<ConnectAttempt> attempt = c.Attempt();
    ASSERT_TRUE(attempt);
    EXPECT_FALSE(attempt->Cancelled());
    EXPECT_TRUE(c.Apply(Event::Stop, 42));
    EXPECT_TRUE(attempt->Cancelled());
    EXPECT_TRUE(attempt->CancelFlag().load());
    EXPECT_EQ(c.Current(), State::Cancelling);
    // The worker's later failure report changes nothing: the first stop's reason holds.
    EXPECT_FALSE(c.Apply(Event::Stop, 7));
    EXPECT_EQ(c.StopReason(), 42);
    // An engine start the worker would begin now is refused.
    EXPECT_FALSE(c.BeginEngineStart(*attempt));
    EXPECT_FALSE(c.EngineStarting());
    // The engine's late report brings nothing up.
    EXPECT_FALSE(c.Apply(Event::Up));
    EXPECT_TRUE(c.Apply(Event::ConnectEnded));
    EXPECT_EQ(c.Current(), State::Disconnecting);
    EXPECT_TRUE(c.Apply(Event::Down));
    EXPECT_EQ(c.Current(), State::Idle);
    EXPECT_EQ(c.Attempt(), nullptr);
    // A new attempt has a token of its own.
    ASSERT_TRUE(c.Apply(Event::Connect));
    EXPECT_NE(c.Attempt(), attempt);
    EXPECT_FALSE(c.Attempt()->Cancelled());
}

// The program's end from another thread while an engine starts: the end
// sees the start (and waits for it), or the start sees the end.
TEST(ConnectionTable, TheEndCancelsTheAttemptAndNoEngineStartsAfterIt) {
    Connection c;
    ASSERT_TRUE(c.Apply(Event::Connect));
    std::shared_ptr<ConnectAttempt> attempt = c.Attempt();
    ASSERT_TRUE(c.BeginEngineStart(*attempt));
    EXPECT_TRUE(c.EngineStarting());
    EXPECT_TRUE(std::async(std::launch::async, [&] { return c.Apply(Event::End); }).get());
    EXPECT_TRUE(attempt->Cancelled());
    EXPECT_TRUE(c.EngineStarting());  // the end waits for this one
    c.EndEngineStart();
    EXPECT_FALSE(c.BeginEngineStart(*attempt));
    // The worker's end after the program's end is taken and changes nothing.
    EXPECT_TRUE(c.Apply(Event::ConnectEnded));
    EXPECT_EQ(c.Current(), State::Ending);
    EXPECT_TRUE(c.Apply(Event::EndDone));
    EXPECT_FALSE(c.Apply(Event::Connect));
}

// Sign-out in each state: at once when idle, a stop first when a connection
// is made or up, at the end of one being ended, never once the program ends.
TEST(ConnectionTable, SignOutInEachState) {
    struct Case {
        State state;
        Connection::SignOutStep step;
    };
    for (const Case& c : {Case{State::Idle, Connection::SignOutStep::Now},
                          Case{State::Connecting, Connection::SignOutStep::StopFirst},
                          Case{State::Connected, Connection::SignOutStep::StopFirst},
                          Case{State::Cancelling, Connection::SignOutStep::AtEnd},
                          Case{State::Disconnecting, Connection::SignOutStep::AtEnd},
                          Case{State::Ending, Connection::SignOutStep::Never},
                          Case{State::Ended, Connection::SignOutStep::Never}}) {
        SCOPED_TRACE(Connection::Name(c.state));
        Connection connection;
        ASSERT_NO_FATAL_FAILURE(Reach(connection, c.state));
        EXPECT_EQ(connection.AskSignOut(), c.step);
        const bool waits = c.step == Connection::SignOutStep::StopFirst || c.step == Connection::SignOutStep::AtEnd;
        if (c.step == Connection::SignOutStep::StopFirst) {
            ASSERT_TRUE(connection.Apply(Event::Stop));
            if (connection.Current() == State::Cancelling) {
                ASSERT_TRUE(connection.Apply(Event::ConnectEnded));
            }
        } else if (connection.Current() == State::Cancelling) {
            ASSERT_TRUE(connection.Apply(Event::ConnectEnded));
        }
        if (waits) {
            ASSERT_EQ(connection.Current(), State::Disconnecting);
            ASSERT_TRUE(connection.Apply(Event::Down));
        }
        // Taken once, at the connection's end.
        EXPECT_EQ(connection.TakeSignOut(), waits);
        EXPECT_FALSE(connection.TakeSignOut());
    }
}

}  // namespace
