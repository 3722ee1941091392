// What the import tests share: the demo archive on a real database, packages made from its
// rows the way an export makes them (then edited in memory and written as real files), and a
// snapshot of the four report tables to tell whether an import changed anything.
#pragma once

#include "adtg/codec.h"
#include "adtg/dbtype.h"
#include "db/connection.h"
#include "db/convert.h"
#include "db/error.h"
#include "db/recordset.h"
#include "db/sqltext.h"
#include "state/package.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <array>

namespace importtest {

// Demo reports: a data report of archive_description_jh, a data report of archive_photo and a
// statistics report.
inline const QString kJhReport = QStringLiteral("4F9C2A7E1B3D4E5F8A6B7C8D9E0F1A2B");
inline const QString kJhName = QStringLiteral("归档文件目录");
inline const QString kPhotoReport = QStringLiteral("RPT-ZP-0001");
inline const QString kStatReport = QStringLiteral("7D2E9B4C6A1F4C3E8B5D0A9F1E2C3B4D");
inline const QString kJhGroup = QStringLiteral("archive_description_jh");

inline const QStringList& reportTables() {
    static const QStringList tables = {
        QStringLiteral("report_index"), QStringLiteral("report_info"),
        QStringLiteral("report_format"), QStringLiteral("report_data")};
    return tables;
}

// The archive schema and demo data, except that report_type may be null: not every archive
// declares it not null, and the import must treat a null type as no type.
inline void loadArchive(db::Connection& c, const QString& dialect) {
    QFile f(testsupport::schemaFile(dialect));
    if (!f.open(QIODevice::ReadOnly)) throw db::SysError(db::errnum::FileNotFound, f.fileName());
    QString schema = QString::fromUtf8(f.readAll());
    schema.replace(QStringLiteral("report_type     smallint     not null,"),
                   QStringLiteral("report_type     smallint,"));
    for (const testsupport::SqlStatement& s : testsupport::splitSql(schema)) c.execute(s.text);
    testsupport::runSqlFile(c, testsupport::demoDataFile());
}

// Every row of the four report tables as text, sorted: equal snapshots, equal contents.
inline QStringList snapshot(db::Connection& c) {
    QStringList rows;
    for (const QString& table : reportTables()) {
        QSqlQuery q(c.database());
        if (!q.exec(QStringLiteral("select * from %1").arg(table)))
            return {QStringLiteral("cannot read %1").arg(table)};
        while (q.next()) {
            QStringList cells{table};
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline QStringList column(db::Connection& c, const QString& sql) {
    QStringList out;
    QSqlQuery q(c.database());
    if (!q.exec(sql)) return {QStringLiteral("error: ") + sql};
    while (q.next()) out << (q.isNull(0) ? QStringLiteral("<null>") : q.value(0).toString());
    return out;
}

inline int count(db::Connection& c, const QString& table, const QString& reportId) {
    const QStringList n = column(c, QStringLiteral("select count(*) from %1 where report_id = %2")
                                        .arg(table, db::sqlLiteral(reportId)));
    return n.size() == 1 ? n.first().toInt() : -1;
}

// A package in memory: the four recordsets as an export of one report saves them.
struct Package {
    std::array<adtg::TableGram, 4> grams;

    adtg::TableGram& index() { return grams[0]; }
    adtg::TableGram& info() { return grams[1]; }
    adtg::TableGram& format() { return grams[2]; }
    adtg::TableGram& data() { return grams[3]; }

    static Package of(const db::ConnectionPtr& c, const QString& reportId) {
        Package p;
        for (size_t t = 0; t < 4; ++t) {
            db::Recordset rs;
            rs.setCursorLocation(db::adUseClient);
            rs.open(QStringLiteral("select * from %1 where report_id = %2")
                        .arg(reportTables()[qsizetype(t)], db::sqlLiteral(reportId)),
                    c);
            p.grams[t] = rs.tableGram();
        }
        return p;
    }

    static int columnOf(const adtg::TableGram& g, const QString& name) {
        for (size_t i = 0; i < g.columns.size(); ++i)
            if (g.columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
        throw db::SysError(db::errnum::ColumnNotFound, name);
    }

    // Sets a cell, converted to the column's type as an assignment would.
    static void set(adtg::TableGram& g, size_t row, const QString& name, const adtg::Value& v) {
        const int c = columnOf(g, name);
        g.rows[row].set(size_t(c),
                        db::convertForColumn(v, g.columns[size_t(c)], g.codePage, QString(), 0));
    }
    static void setAll(adtg::TableGram& g, const QString& name, const adtg::Value& v) {
        for (size_t r = 0; r < g.rows.size(); ++r) set(g, r, name, v);
    }

    // The column becomes nullable text of up to 50 characters, its values their text.
    static void retypeAsText(adtg::TableGram& g, const QString& name) {
        const int c = columnOf(g, name);
        adtg::Column text = g.columns[size_t(c)];
        text.type = adtg::dbtype::WStr;
        text.size = 50;
        text.precision = 255;
        text.scale = 255;
        text.flags =
            adtg::colflag::Nullable | adtg::colflag::MaybeNull | adtg::colflag::WriteUnknown;
        for (adtg::Row& row : g.rows)
            row.set(size_t(c),
                    db::convertForColumn(row.value(size_t(c)), text, g.codePage, QString(), 0));
        g.columns[size_t(c)] = text;
    }

    // Every row of all four files takes this report id.
    void setReportId(const QString& id) {
        for (adtg::TableGram& g : grams) setAll(g, QStringLiteral("report_id"), adtg::Value(id));
    }

    // What an export as format only leaves: no group, no data-source settings.
    void makeFormatOnly() {
        setAll(index(), QStringLiteral("report_group_id"), adtg::Value());
        const int type = columnOf(info(), QStringLiteral("info_type"));
        static const QStringList dataSource = {
            QStringLiteral("SQL_SELECT"), QStringLiteral("TABLES_NAME"),
            QStringLiteral("SQL_WHERE"), QStringLiteral("SQL_ORDER")};
        auto& rows = info().rows;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const adtg::Row& r) {
                                      const QString* t = r.value(size_t(type)).get<QString>();
                                      return t && dataSource.contains(*t);
                                  }),
                   rows.end());
    }

    // Writes the four files; false with the reason in `why` when one cannot be written.
    bool write(const QString& base, QString* why = nullptr) const {
        for (size_t t = 0; t < 4; ++t) {
            const QString file = base + QString(state::kPackageFiles[t].extension);
            QFile::remove(file);
            const adtg::Status st = adtg::writeFile(grams[t], file);
            if (!st) {
                if (why) *why = file + QStringLiteral(": ") + st.error().toString();
                return false;
            }
        }
        return true;
    }
};

}  // namespace importtest
