// Work that would stall the window (loading, converting, saving or copying a million rows) runs
// on Qt's thread pool; its result comes back on the window's thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

// Runs work() on a pool thread, then done(result) on context's thread; done is dropped when
// context is destroyed first. work must only touch what it owns (copies, shared pointers).
template <typename Work, typename Done>
void run_in_background(QObject* context, Work work, Done done) {
    using Tresult = decltype(work());
    auto* watcher = new QFutureWatcher<Tresult>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}
