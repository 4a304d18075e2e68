/*
 * Checks that SIGTERM and SIGINT reach a callback through the Qt event loop, and that the guard's
 * lifetime bounds its hold on the handlers. The fixture supplies the application whose loop
 * delivers the signal. While a guard lives its handlers replace the earlier ones and a second
 * guard is refused; its destruction undoes both.
 */
#include "platform/system/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace vyra {
namespace {

class TerminationSignalsTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // members must stay declared before m_app: they are then built first and destroyed last.
    int m_argc = 1;
    char m_programName[16] = "vyra-test";
    char* m_argv[2] = {m_programName, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
};

class TerminationSignalsDeliveryTest : public TerminationSignalsTest,
                                       public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalsDeliveryTest, SignalReachesTheCallbackFromTheEventLoop) {
    const int raised = GetParam();
    bool raiseReturned = false;
    bool calledInsideHandler = false;
    std::vector<int> received;
    TerminationSignals guard([&](int signal) {
        // raise() returns only after the handler has run, so a callback made from within the
        // handler would still see raiseReturned as false.
        calledInsideHandler = !raiseReturned;
        received.push_back(signal);
        QCoreApplication::quit();
    });

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    // Keeps a lost signal from hanging the test: the loop ends after ten seconds and timedOut
    // tells why.
    deadline.start(10s);
    // A zero timer fires once exec() is running, so the signal arrives while the loop can deliver
    // it.
    QTimer::singleShot(0, &guard, [&] {
        ::raise(raised);
        raiseReturned = true;
    });
    QCoreApplication::exec();

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(received, std::vector<int>{raised});
    EXPECT_FALSE(calledInsideHandler);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, TerminationSignalsDeliveryTest,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

void EarlierHandler(int) {}

TEST_F(TerminationSignalsTest, EarlierHandlersComeBackAfterwards) {
    const int kSignals[] = {SIGTERM, SIGINT};
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    // What was installed before the test. The last loop puts it back, so EarlierHandler doesn't
    // stay for later tests in the same process.
    struct sigaction saved[2]{};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::sigaction(kSignals[i], &earlier, &saved[i]), 0);
    }

    {
        TerminationSignals guard([](int) {});
        for (int signal : kSignals) {
            struct sigaction current {};
            ::sigaction(signal, nullptr, &current);
            EXPECT_NE(current.sa_handler, &EarlierHandler) << signal;
        }
    }
    for (int i = 0; i < 2; ++i) {
        struct sigaction current {};
        ::sigaction(kSignals[i], nullptr, &current);
        EXPECT_EQ(current.sa_handler, &EarlierHandler) << kSignals[i];
        ::sigaction(kSignals[i], &saved[i], nullptr);
    }
}

TEST_F(TerminationSignalsTest, OnlyOneInstanceAtATime) {
    {
        TerminationSignals first([](int) {});
        // The refused guard must leave the first one alone, and the end of the block must free the
        // place for the guard below.
        EXPECT_THROW(TerminationSignals([](int) {}), std::logic_error);
    }
    EXPECT_NO_THROW(TerminationSignals([](int) {}));
}

}  // namespace
}  // namespace vyra
