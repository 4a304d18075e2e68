#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The sockets need an application object; made here unless the program's main made one.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[20] = "server_net_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

[[maybe_unused]] const auto* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
