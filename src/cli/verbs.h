// The verbs of reportpack. Each takes its arguments with the verb's own name first and
// returns the process exit code (cli::ExitCode).
#pragma once

#include <QStringList>

namespace cli {

int runDump(const QStringList& args);
int runResave(const QStringList& args);
int runImport(const QStringList& args);
int runExport(const QStringList& args);
int runUpgrade(const QStringList& args);
int runDemoDb(const QStringList& args);
int runExportDialog(const QStringList& args);
int runImportDialog(const QStringList& args);
int runList(const QStringList& args);
int runShow(const QStringList& args);
int runPlan(const QStringList& args);
int runView(const QStringList& args);
int runHistory(const QStringList& args);
int runUndo(const QStringList& args);

}  // namespace cli
