// The progress the data layer reports to a sink installed in the process, on every back end:
// each row read or written is told once, a package file, a select and a saved file as a whole,
// and the rows of an insert in batches, not one by one.
#include "db/progress.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <numeric>
#include <vector>

namespace {

const QString kReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
const QString kCopy = QStringLiteral("PROGRESS-1");

class Recorder : public db::progress::Sink {
public:
    void rowsRead(qint64 rows) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        read_.push_back(rows);
    }
    void rowsWritten(qint64 rows) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        written_.push_back(rows);
    }
    // The reports since the last take, and none from then on.
    std::vector<qint64> takeRead() { return take(read_); }
    std::vector<qint64> takeWritten() { return take(written_); }

private:
    std::vector<qint64> take(std::vector<qint64>& reports) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<qint64> taken;
        taken.swap(reports);
        return taken;
    }
    std::mutex mutex_;
    std::vector<qint64> read_;
    std::vector<qint64> written_;
};

qint64 total(const std::vector<qint64>& reports) {
    return std::accumulate(reports.begin(), reports.end(), qint64(0));
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void transfer_data() { testsupport::addBackendRows(); }
    void transfer();
};

// A report's items selected, copied many times over under another id, inserted, saved as a
// package file and read back from it: what the sink is told at each step.
void TestProgress::transfer() {
    REPORTPACK_TEST_DATABASE(db, testsupport::Content::SchemaAndDemo);
    const db::ConnectionPtr c = db.connect();
    Recorder recorder;
    const db::progress::ScopedSink installed(recorder);

    db::Recordset items;
    items.setCursorLocation(db::adUseClient);
    items.open(
        QStringLiteral("select * from report_data where report_id = ") + db::sqlLiteral(kReport),
        c);
    QCOMPARE(items.recordCount(), 10);
    QCOMPARE(recorder.takeRead(), std::vector<qint64>{10});

    db::Recordset target;
    target.setCursorLocation(db::adUseClient);
    target.open(
        QStringLiteral("select * from report_data where report_id = ") + db::sqlLiteral(kCopy), c);
    QCOMPARE(recorder.takeRead(), std::vector<qint64>{0});

    // Three whole batches and a part of one.
    const qint64 count = 3 * db::progress::kRowsPerReport + 5;
    items.moveFirst();
    std::vector<adtg::Value> item;
    for (int i = 0; i < items.fieldCount(); ++i) item.push_back(items.field(i).value());
    int id = -1;
    int itemId = -1;
    for (int i = 0; i < items.fieldCount(); ++i) {
        if (items.field(i).name() == QLatin1String("report_id")) id = i;
        if (items.field(i).name() == QLatin1String("item_id")) itemId = i;
    }
    QVERIFY(id >= 0 && itemId >= 0);
    std::vector<adtg::Row> rows;
    for (qint64 r = 0; r < count; ++r) {
        std::vector<adtg::Value> values = item;
        values[size_t(id)] = adtg::Value(kCopy);
        values[size_t(itemId)] = adtg::Value(r + 1);
        rows.emplace_back(std::move(values));
    }
    target.addNewRows(std::move(rows));
    QVERIFY(recorder.takeWritten().empty());  // nothing is written until the batch goes
    target.updateBatch();
    const std::vector<qint64> inserted = recorder.takeWritten();
    QCOMPARE(total(inserted), count);
    // An insert that told every row would make this count as many reports.
    QVERIFY2(qint64(inserted.size()) * 100 < count, qPrintable(QString::number(inserted.size())));
    for (const qint64 batch : inserted) QVERIFY(batch > 0);
    QSqlQuery q(c->database());
    QVERIFY(q.exec(QStringLiteral("select count(*) from report_data where report_id = ") +
                   db::sqlLiteral(kCopy)) &&
            q.next());
    QCOMPARE(q.value(0).toLongLong(), count);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("items.RDD"));
    target.save(file);
    QCOMPARE(recorder.takeWritten(), std::vector<qint64>{count});

    db::Recordset package;
    package.setCursorLocation(db::adUseClient);
    package.openFile(file);
    QCOMPARE(package.recordCount(), count);
    QCOMPARE(recorder.takeRead(), std::vector<qint64>{count});
    QVERIFY(recorder.takeWritten().empty());
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
