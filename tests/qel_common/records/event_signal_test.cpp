/*
 * Sends an event record through a queued Qt signal from a worker thread to the main thread and
 * checks that it arrives whole. Qt copies the argument for the queue, so the sender's event may be
 * destroyed before the receiver runs. The record's type has to be registered first, which the
 * set-up slot does. A counting allocator shows that the copies keep their allocator and are
 * released in the end.
 */
#include <QObject>
#include <QThread>
#include <QtTest>
#include <optional>

#include "counting_allocator.h"
#include "qel_common/records/event.h"

class EventSource : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void eventArrived(const qel::Event& event);
};

class EventSignalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt cannot queue an argument whose type is not registered, so this has to run before the
    // signal test.
    void initTestCase() { QVERIFY(qel::RegisterEventMetaType() == qMetaTypeId<qel::Event>()); }

    void metaTypeIsNamedAfterTheRecord() {
        QCOMPARE(QByteArray(QMetaType::typeName(qMetaTypeId<qel::Event>())), QByteArray("qel::Event"));
    }

    // The event thread emits and forgets its event; the GUI thread must receive a whole copy.
    void eventCrossesAQueuedSignalFromAnotherThread() {
        vorn::test::CountingAllocator allocator;
        const ura::abi_v1_allocator holder(&allocator);
        EventSource source;
        QThread worker;
        // The source now lives in the worker thread, so the functor passed to invokeMethod below
        // is queued and runs there. The captured references stay valid because the test waits for
        // the result.
        source.moveToThread(&worker);
        worker.start();

        std::optional<qel::Event> received;
        QObject context;
        connect(
            &source, &EventSource::eventArrived, &context, [&received](const qel::Event& event) { received = event; },
            Qt::QueuedConnection);

        QMetaObject::invokeMethod(&source, [&source, &holder] {
            qel::Event event;
            event.id = 77;
            event.eventName = qel::types::EventName::UpdateProgressChanged;
            event.additionalFields = ura::types::vector_t<qel::AdditionalField>(holder);
            event.additionalFields.push_back(qel::AdditionalField{
                1, ura::types::variant_t(ura::types::string16_t(u"a task name long enough", holder))});
            Q_EMIT source.eventArrived(event);
        });

        // The macro keeps processing events while it waits; without that the queued call would not
        // reach this thread.
        QTRY_VERIFY(received.has_value());
        // The thread is stopped and joined before the counts are read, so the worker's own event
        // is gone by then.
        worker.quit();
        worker.wait();
        QCOMPARE(received->id, qel::Event::IdType{77});
        ura::types::variant_t name;
        QCOMPARE(received->GetAdditionalData(static_cast<qel::types::AdditionalName::Type>(1), name), ura::sOk);
        QVERIFY(name.as_string16().compare(u"a task name long enough") == 0);
        QVERIFY(received->additionalFields.get_allocator().get() == &allocator);
        received.reset();
        // This variant holds a copy of the text from the same allocator and must let go of it
        // before the count can reach zero.
        name = ura::types::variant_t();
        QCOMPARE(allocator.LiveBlocks(), std::size_t{0});
    }
};

// A core application is enough for the event loop and needs no display. The moc include that
// follows supplies the meta-object code for the Q_OBJECT classes defined in this source file.
QTEST_GUILESS_MAIN(EventSignalTest)
#include "event_signal_test.moc"
