// The remote client against a real stand-in service, reached through the loader library's
// connection factory as the program reaches it.

#include "remote/remote_client_initializer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "map_service_locator.h"
#include "recording_tracer.h"
#include "remote_client.h"
#include "standin_process.h"
#include "ura/exceptions/exceptions.h"
#include "ura/rtl/object_factory.h"

namespace {

using qel::remote::UraRemoteClientInitializer;
using vorn::test::StandinProcess;

// Plain substring search, so a test can pin the telling part of a trace line without its whole
// layout. An empty list gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Wraps the real factory and counts the connections' Close calls.
class CountingConnection : public IRemoteConnection {
public:
    using interfaces = ura::InterfaceList<IRemoteConnection>;
    // The counter is borrowed, not owned: it points at the closes field of the CountingFactory
    // that made this connection, so that factory must outlive each connection it hands out.
    CountingConnection(IRemoteConnection* inner, int* closes) : m_inner(inner), m_closes(closes) {}
    virtual ~CountingConnection() = default;
    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t GetServiceLocator(ura::IServiceLocator** locator) override {
        return m_inner->GetServiceLocator(locator);
    }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused6() override { return ura::errors::eNotImplemented; }
    // The count goes up before the call is forwarded, so it tells how often Close was called,
    // whether or not the real connection's Close succeeded.
    ura::result_t Close() override {
        ++*m_closes;
        return m_inner->Close();
    }

private:
    ura::objptr_t<IRemoteConnection> m_inner;
    int* m_closes;
};

// Stands between the client and the real factory: it notes each request, forwards it, and wraps a
// successful result in a CountingConnection so that closes can be counted here too.
class CountingFactory : public IRemoteConnectionFactory {
public:
    using interfaces = ura::InterfaceList<IRemoteConnectionFactory>;
    CountingFactory() { app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(m_inner.Ref())); }
    virtual ~CountingFactory() = default;
    ura::result_t CreateRemoteRpc(const utils::anyptr_t& settings, IRemoteConnection** connection) override {
        // Counted before the real call, so failed attempts are included.
        ++creates;
        // Settings of another type leave lastField4 as it was. As it is recorded before
        // connecting, the value is known even when the connection then fails.
        if (const auto* s = settings.as<ura::remoting::ConnectionSettings>()) lastField4 = s->field4;
        ura::objptr_t<IRemoteConnection> inner;
        const ura::result_t r = m_inner->CreateRemoteRpc(settings, inner.Ref());
        // On failure nothing is wrapped and the output pointer stays unwritten, so a failed
        // attempt can never add to closes.
        if (r < 0) return r;
        *connection = ura::Object<CountingConnection, ura::SimpleObjectFactory>::Create(inner.get(), &closes).detach();
        return r;
    }
    int creates = 0;
    int closes = 0;
    // -1 means that no connection settings have arrived yet; the tests tell it apart from the 0
    // and 2 they expect later.
    int lastField4 = -1;

private:
    ura::objptr_t<IRemoteConnectionFactory> m_inner;
};

class RemoteClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_factory = ura::Object<CountingFactory, ura::SimpleObjectFactory>::Create();
        m_locator.Add(ura::ITracer::iid, &m_tracer);
        m_locator.Add(IRemoteConnectionFactory::iid, m_factory.get());
    }
    ura::types::string8_t Address() const { return m_service.SocketPath().c_str(); }

    // Members are destroyed in reverse order, so the service declared first outlives the factory,
    // the locator and the tracer.
    StandinProcess m_service;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_locator;
    ura::objptr_t<ura::Object<CountingFactory, ura::SimpleObjectFactory>> m_factory;
};

TEST_F(RemoteClientTest, UnconnectedObjectAnswersNullAndClosesNothing) {
    {
        UraRemoteClientInitializer client(&m_locator, Address());
        // Drops whatever construction traced, so the line count below belongs to
        // GetRemoteServiceLocator alone.
        m_tracer.Clear();
        EXPECT_FALSE(client.GetRemoteServiceLocator());
        EXPECT_EQ(m_tracer.LineCount(), 0u) << "asking without a connection traces nothing";
        EXPECT_EQ(m_factory->creates, 0) << "the second constructor must not connect";
    }
    EXPECT_EQ(m_factory->closes, 0);
}

// A lost service must show as a null locator although the object still holds its connection.
TEST_F(RemoteClientTest, LostServiceGivesNullLocatorUntilReconnected) {
    UraRemoteClientInitializer client(&m_locator);
    ASSERT_EQ(client.Initialize(Address()), 0);
    EXPECT_TRUE(client.GetRemoteServiceLocator());
    EXPECT_NE(client.GetStoredServiceLocator(), nullptr);
    m_service.Kill();
    // The client learns of the loss on its own reader thread: ask (bounded) until it has.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool lost = false;
    // The trace is cleared before each attempt, so after the loop it holds only what followed the
    // last clear, and the message checked below must come from the attempt that returned null.
    while (!lost && std::chrono::steady_clock::now() < deadline) {
        m_tracer.Clear();
        lost = !client.GetRemoteServiceLocator();
        if (!lost) std::this_thread::yield();
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(Contains(m_tracer.Texts(), "Cannot get remote service locator"));
    // The stored pointer stays set after the loss, so it can't serve as a test for a live service;
    // only GetRemoteServiceLocator shows that.
    EXPECT_NE(client.GetStoredServiceLocator(), nullptr);
    m_service.Start();
    // Connect takes no address: it uses the one given to Initialize earlier.
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_TRUE(client.GetRemoteServiceLocator());
    // The client is still alive here, so this one close can't come from its destructor.
    EXPECT_EQ(m_factory->closes, 1) << "the replaced connection is closed";
}

// A failed reconnection must not throw away a connection that still works.
TEST_F(RemoteClientTest, FailedConnectKeepsTheOlderConnection) {
    UraRemoteClientInitializer client(&m_locator);
    ASSERT_EQ(client.Initialize(Address()), 0);
    m_tracer.Clear();
    const ura::result_t r = client.Initialize(ura::types::string8_t((m_service.Folder() + "/nothing").c_str()));
    EXPECT_LT(r, 0);
    // The expected text holds a line number of the client's source, so moving that call within its
    // file means changing this string as well.
    EXPECT_TRUE(Contains(m_tracer.Texts(), "remote/remote_client_initializer:53(m_factory->CreateRemoteRpc("));
    EXPECT_TRUE(Contains(m_tracer.Texts(), "Cannot create remote rpc"));
    EXPECT_TRUE(client.GetRemoteServiceLocator());
    EXPECT_EQ(m_factory->closes, 0);
}

TEST_F(RemoteClientTest, FirstFailedConnectLeavesNoLocator) {
    UraRemoteClientInitializer client(&m_locator);
    EXPECT_LT(client.Initialize(ura::types::string8_t((m_service.Folder() + "/nothing").c_str())), 0);
    EXPECT_FALSE(client.GetRemoteServiceLocator());
    // 0 rather than the initial -1 shows that the request reached the factory although connecting
    // failed. In the next test, Connect after the two-argument constructor gives 2 instead.
    EXPECT_EQ(m_factory->lastField4, 0);
}

TEST_F(RemoteClientTest, DestructionClosesTheConnection) {
    {
        UraRemoteClientInitializer client(&m_locator, Address());
        EXPECT_EQ(m_factory->lastField4, -1);
        ASSERT_EQ(client.Connect(), 0);
        EXPECT_EQ(m_factory->lastField4, 2);
    }
    // Checked after the inner scope ends, because the close is expected from the client's
    // destructor.
    EXPECT_EQ(m_factory->closes, 1);
    EXPECT_EQ(m_locator.References(), 0) << "every reference taken from the root locator is given back";
}

// Uses no fixture, since each case needs a fresh locator with its own failing lookup and no
// service has to run.
TEST(RemoteClientConstruction, MissingTracerOrFactoryThrowsWithItsMessage) {
    struct Case {
        const char* name;
        ura::iid_t failing;
        const char16_t* message;
        // Pins the order of the constructor's lookups: a missing tracer stops it before it asks
        // for the factory (0), while a missing factory is noticed on the first request (1).
        int factoryLookups;
    } const cases[] = {
        {"tracer", ura::ITracer::iid, u"Cannot get tracer", 0},
        {"factory", IRemoteConnectionFactory::iid, u"Cannot create connection factory", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::test::RecordingTracer tracer;
        vorn::test::MapServiceLocator locator;
        locator.Add(ura::ITracer::iid, &tracer);
        // In the tracer case this makes the lookup fail even though the tracer was added just
        // above.
        locator.Fail(c.failing, ura::errors::eNoInterface);
        try {
            UraRemoteClientInitializer client(&locator);
            // Records a failure without leaving the test, so the lookup and reference checks below
            // still run for this case.
            ADD_FAILURE() << "no exception";
        } catch (const ura::CheckResultFailedException& e) {
            EXPECT_TRUE(e.message() == ura::types::string16_t(c.message));
        }
        EXPECT_EQ(locator.Lookups(IRemoteConnectionFactory::iid), c.factoryLookups);
        EXPECT_EQ(tracer.References(), 1) << "only the locator keeps the tracer: what the constructor took is released";
    }
}

}  // namespace
