/*
 * Runs the scan program as a child process, then reads its whole standard output as discover JSON
 * and passes the stations found and any problem to done. Both ways a scan can end go through one
 * finish step. That step clears process before calling done, so done may start the next scan.
 */
#include "ui/station_scan.h"

#include <QCoreApplication>
#include <QProcess>

Tstation_scan::Tstation_scan(QObject* parent)
    : QObject(parent), program(QCoreApplication::applicationDirPath() + "/lumenoctl") {}

void Tstation_scan::start() {
    if (process) return;
    process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    // The child reads end-of-file instead of this program's input.
    process->setStandardInputFile(QProcess::nullDevice());
    auto finish = [this](const QString& problem) {
        const QByteArray out = process->readAllStandardOutput();
        process->deleteLater();
        process = nullptr;
        const auto found = found_stations_of(std::string_view(out.constData(), out.size()));
        if (done) done(found, problem);
    };
    connect(
        process, &QProcess::finished, this, [this, finish](int status, QProcess::ExitStatus how) {
            // A crash or a non-zero exit status counts as a failure. The problem is the child's
            // trimmed standard error, or the status number when that is empty.
            if (how != QProcess::NormalExit || status != 0) {
                const QString err = QString::fromUtf8(process->readAllStandardError()).trimmed();
                finish(err.isEmpty() ? QString("the scan ended with status %1").arg(status) : err);
            } else {
                finish({});
            }
        });
    connect(process, &QProcess::errorOccurred, this, [this, finish](QProcess::ProcessError e) {
        // Only a failed start is reported here, since a process that never started emits no
        // finished signal.
        if (e == QProcess::FailedToStart)
            finish("cannot run " + program + ": " + process->errorString());
    });
    process->start();
}
