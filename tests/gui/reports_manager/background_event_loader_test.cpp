// The background loader on its worker thread, against a seeded stand-in service.

#include "gui/reports_manager/background_event_loader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <vector>

#include "standin_remote.h"

namespace {

using qel::gui::BackgroundEventLoader;
using qel::gui::QEventList;
using qel::gui::QReportsActions;
using qel::gui::ReportsActions;

class BackgroundEventLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_standin.Connect());
        m_standin.m_service.Ctl({"seed", "180"});
        m_loader = new BackgroundEventLoader;
        m_loader->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_loader, &QObject::deleteLater);
        m_thread.start();
    }
    void TearDown() override {
        m_thread.quit();
        m_thread.wait();
    }

    // Sends a request the way the list model does: across the thread by a queued call.
    void Send(qint64 generation, std::uint32_t limit, bool connected) {
        QReportsActions request;
        request.actions = QSharedPointer<ReportsActions>::create();
        request.actions->SetLimit(limit);
        request.generation = generation;
        if (connected) request.remote = m_standin.m_remote;
        QMetaObject::invokeMethod(m_loader, "loadBatch", Qt::QueuedConnection,
                                  Q_ARG(QVariant, QVariant::fromValue(request)));
    }

    int m_argc = 1;
    char m_name[8] = "loader";
    char* m_argv[1] = {m_name};
    QCoreApplication m_app{m_argc, m_argv};
    vorn::test::StandinRemote m_standin;
    QThread m_thread;
    BackgroundEventLoader* m_loader = nullptr;
};

// Guards the pairing of replies with requests: in order, each with its own generation, and a
// failed read marked as such rather than passed off as the end of the data.
TEST_F(BackgroundEventLoaderTest, RepliesKeepOrderGenerationAndFailure) {
    QSignalSpy replies(m_loader, &BackgroundEventLoader::finished);
    Send(4, 100, true);
    Send(5, 30, true);
    Send(6, 100, false);
    for (int i = 0; i < 50 && replies.count() < 3; ++i) replies.wait(200);
    ASSERT_EQ(replies.count(), 3);
    struct Expected {
        qint64 generation;
        std::size_t events;
        bool failed;
    };
    const Expected expected[] = {{4, 100, false}, {5, 30, false}, {6, 0, true}};
    for (int i = 0; i < 3; ++i) {
        const QEventList reply = replies.at(i).at(0).value<QEventList>();
        ASSERT_TRUE(reply.events);
        EXPECT_EQ(reply.generation, expected[i].generation);
        EXPECT_EQ(reply.events->size(), expected[i].events);
        EXPECT_EQ(reply.failed, expected[i].failed);
    }
}

// Guards a request of the wrong type: it gets a reply, never a query without a query object.
TEST_F(BackgroundEventLoaderTest, ForeignRequestGetsAnEmptyFailedReply) {
    QSignalSpy replies(m_loader, &BackgroundEventLoader::finished);
    QMetaObject::invokeMethod(m_loader, "loadBatch", Qt::QueuedConnection, Q_ARG(QVariant, QVariant(42)));
    ASSERT_TRUE(replies.wait(5000));
    const QEventList reply = replies.at(0).at(0).value<QEventList>();
    EXPECT_EQ(reply.generation, 0);
    EXPECT_TRUE(reply.events->empty());
    EXPECT_TRUE(reply.failed);
}

}  // namespace
