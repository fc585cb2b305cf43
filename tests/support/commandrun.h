#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How a command that ran to its end finished: exit code -1 when it could not start, crashed or
// ran out of time, with the reason in `err`.
struct CommandResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // For a failed check: what the command said.
    QByteArray report() const { return "exit " + QByteArray::number(exitCode) + "\n" + out + err; }
};

inline CommandResult
runCommand(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        result.err = (program + ": " + process.errorString()).toLocal8Bit();
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    else
        result.err += (program + " crashed").toLocal8Bit();
    return result;
}
