// The error reporter that the engine's error handlers call: five values, then Report.
#pragma once

#include "db/connectionstring.h"
#include "services/messagebox.h"

#include <QList>
#include <QString>

namespace services {

class ErrorReporter {
public:
    // One call as it was made, for the tests that check the order of a report.
    struct Call {
        QString name;   // "ProcName", "ModuleName", "ErrDescription", "ErrNumber", "ErrSource",
                        // "Report"
        QString value;  // the argument as text (secrets masked by redactSecrets); empty for Report
        bool operator==(const Call&) const = default;
    };

    void ProcName(const QString& name);
    void ModuleName(const QString& name);
    void ErrDescription(const QString& description);
    void ErrNumber(qint32 number);
    void ErrSource(const QString& source);
    // Shows one modal message box (title: the module name; text: procedure, number,
    // description and source, on one line) through MessageBoxService::current(), and writes
    // "MODULE: TEXT" to the echo. The five values are then forgotten: each report is made of
    // the values set for it.
    void Report();

    // Where Report writes its line besides the message box: stderr unless changed; an empty
    // sink writes nowhere (for a program whose message boxes already print).
    void setEcho(LineSink echo) { echo_ = std::move(echo); }
    const LineSink& echo() const { return echo_; }

    const QList<Call>& calls() const { return calls_; }
    // The reports made since the calls were last cleared: a task that counts them before and
    // after it runs knows whether it reported an error.
    qsizetype reportsMade() const;
    void clearCalls() { calls_.clear(); }

    // The text Report shows for the values set so far.
    QString reportText() const;

private:
    void record(const char* name, const QString& value);

    QString procName_;
    QString moduleName_;
    QString description_;
    qint32 number_ = 0;
    QString source_;
    LineSink echo_ = stderrSink();
    QList<Call> calls_;
};

}  // namespace services
