// The end of the run: workers are told the program is ending, waited for
// within the time given and freed; one that cannot stop in time is reported
// so that main leaves without the static destructors.
#include "core/background_work.h"

#include <QPointer>
#include <QSemaphore>
#include <QtTest>

#include <atomic>

using namespace ostrel;

namespace {

// A worker like the real ones: frees itself once finished, and gives up
// when told the program is ending unless it is stuck.
class Worker final : public QThread
{
public:
    explicit Worker(QSemaphore* gate = nullptr) : stuck(gate)
    {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
        track_worker_thread(this);
    }
    QSemaphore started;

protected:
    void run() override
    {
        started.release();
        if (stuck) {
            stuck->acquire();
            return;
        }
        while (!program_ending())
            msleep(5);
    }

private:
    QSemaphore* stuck;
};

} // namespace

class TestBackgroundWork final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workers_stop_and_are_freed_or_reported()
    {
        QSemaphore stuck;
        QPointer<Worker> willing = new Worker;
        QPointer<Worker> hanging = new Worker(&stuck);
        willing->start();
        hanging->start();
        willing->started.acquire();
        hanging->started.acquire();
        QVERIFY(!program_ending());
        QCOMPARE(running_worker_threads(), 2);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!finish_worker_threads(std::chrono::milliseconds(300)));
        QVERIFY(program_ending());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(willing.isNull()); // ended and freed
        QCOMPARE(running_worker_threads(), 1);

        stuck.release();
        QVERIFY(finish_worker_threads(std::chrono::seconds(10)));
        QVERIFY(hanging.isNull());
        QCOMPARE(running_worker_threads(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "test_background_work.moc"
